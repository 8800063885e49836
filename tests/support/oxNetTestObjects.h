#pragma once
// Objects and connections shared by the connection handler tests: loopback endpoint
// pairs, a raw peer that speaks packets written by hand, and small requests and
// responses.

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <zlib.h>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxTCPEndpoint.h"
#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxNetReqConnect.h"
#include "netobjects/oxNetRequest.h"
#include "netobjects/oxNetResConnect.h"
#include "netobjects/oxNetResponse.h"
#include "netobjects/oxServerSettings.h"
#include "netobjects/oxThreadedNetResponse.h"
#include "util/oxIPv6.h"
#include "util/oxPreferences.h"

namespace oxnettest {

// Bound of every wait for something that is bound to happen: generous, so that a loaded
// machine does not turn a slow answer into a failure.
inline constexpr int32_t kPatienceMs = 30000;

inline std::string bytes(std::initializer_list<int> inBytes) {
    std::string theText;
    for (int theByte : inBytes) theText.push_back(static_cast<char>(theByte));
    return theText;
}

// A packet: the marker ('<' plain, '(' compressed), the big-endian length, the payload as
// it is given and '>'.
inline std::string frame(const std::string& inPayload, char inMarker = '<') {
    const auto n = static_cast<uint32_t>(inPayload.size());
    return inMarker + bytes({int(n >> 24), int((n >> 16) & 0xFF), int((n >> 8) & 0xFF), int(n & 0xFF)}) + inPayload +
           ">";
}

// The zlib stream (RFC 1950) of the text at level 6.
inline std::string zlibCompress(const std::string& inText) {
    uLongf theSize = compressBound(inText.size());
    std::string theOut(theSize, '\0');
    compress2(reinterpret_cast<Bytef*>(theOut.data()), &theSize, reinterpret_cast<const Bytef*>(inText.data()),
              inText.size(), 6);
    theOut.resize(theSize);
    return theOut;
}

struct EndpointPair {
    std::unique_ptr<oxNetEndpoint> client;
    std::unique_ptr<oxNetEndpoint> server;
};

inline EndpointPair makePair() {
    const oxIPv6 theLoopback("127.0.0.1");
    oxTCPEndpoint theListener(nullptr, 5000);
    EndpointPair thePair;
    if (theListener.startListen(0, theLoopback) != oxErr_noError) return thePair;
    auto theClient = std::make_unique<oxTCPEndpoint>(nullptr, 5000);
    if (theClient->connect(theLoopback, theListener.getListenPort()) != oxErr_noError) return thePair;
    thePair.server = theListener.accept();
    thePair.client = std::move(theClient);
    return thePair;
}

// The far side of a connection, speaking hand-written packets.
class RawPeer {
public:
    explicit RawPeer(std::unique_ptr<oxNetEndpoint> inEndpoint) : itsEndpoint(std::move(inEndpoint)) {}
    void send(const std::string& inPayload) {
        const std::string theWire = frame(inPayload);
        itsEndpoint->write(theWire.data(), static_cast<uint32_t>(theWire.size()));
        itsEndpoint->flush();
    }
    // The next packet's payload; false on time-out or end of connection.
    bool receive(std::string& outPayload, int32_t inTimeoutMs = kPatienceMs) {
        itsEndpoint->itsTimeout = inTimeoutMs;
        uint8_t theHead[5];
        if (itsEndpoint->readExact(theHead, 5) != oxErr_noError) return false;
        const uint32_t n = (uint32_t{theHead[1]} << 24) | (uint32_t{theHead[2]} << 16) | (uint32_t{theHead[3]} << 8) |
                           uint32_t{theHead[4]};
        std::string theRest(n + 1, '\0');
        if (itsEndpoint->readExact(theRest.data(), n + 1) != oxErr_noError) return false;
        if (theHead[0] != '<' || theRest.back() != '>') return false;
        outPayload = theRest.substr(0, n);
        return true;
    }
    // The next payload that is not a keep-alive.
    bool receiveObject(std::string& outPayload, int32_t inTimeoutMs = kPatienceMs) {
        while (receive(outPayload, inTimeoutMs)) {
            if (outPayload.size() < 3 || outPayload[2] != 0) return true;
        }
        return false;
    }
    void close() { itsEndpoint->close(); }
    oxNetEndpoint& endpoint() { return *itsEndpoint; }

private:
    std::unique_ptr<oxNetEndpoint> itsEndpoint;
};

// The bytes from the reader's position to its end.
inline std::string readRest(oxNetReader& ioReader) {
    std::string theBytes(ioReader.remaining(), '\0');
    if (!theBytes.empty()) ioReader.getData(theBytes.data(), static_cast<uint32_t>(theBytes.size()));
    return theBytes;
}

// Sends the request and waits for it: 0, or the code it failed with.
inline uint16_t failureCode(oxNetObjectHandler& ioHandler, oxNetRequest& ioRequest) {
    try {
        ioHandler.executeRequest(&ioRequest);
    } catch (const oxException& theException) {
        return theException.errorMessage.getErrorValue();
    }
    return 0;
}

// A request with a byte body whose answer is kept as bytes.
class BlobRequest : public oxNetRequest {
public:
    BlobRequest(uint16_t inType, const std::string& inBody) : itsType(inType) {
        itsBody.putData(inBody.data(), static_cast<uint32_t>(inBody.size()));
    }
    uint16_t getType() const override { return itsType; }
    uint16_t readFromNet(oxNetReader& ioReader) override {
        itsAnswer = readRest(ioReader);
        return 0;
    }
    std::string itsAnswer;

private:
    uint16_t itsType;
};

// Answers with the request's bytes reversed.
class ReverseResponse : public oxNetResponse {
public:
    explicit ReverseResponse(uint16_t inType, bool inNeedsAuthority = true)
        : itsType(inType), itsNeedsAuthority(inNeedsAuthority) {}
    uint16_t getType() const override { return itsType; }
    bool needsAuthority() const override { return itsNeedsAuthority; }
    uint16_t readFromNet(oxNetReader& ioReader) override {
        const std::string theData = readRest(ioReader);
        std::string theReversed(theData.rbegin(), theData.rend());
        itsBody.putData(theReversed.data(), static_cast<uint32_t>(theReversed.size()));
        return 0;
    }

private:
    uint16_t itsType;
    bool itsNeedsAuthority;
};

class TestConnectResponse : public oxNetResConnect {
public:
    TestConnectResponse() : oxNetResConnect(769, true, false) {}
    uint16_t getType() const override { return oxNOT_Connect; }
    std::string getTypeName() const override { return "oxNOT_Connect"; }
    std::string getName() const override { return "Connect"; }
};

// Work on its own thread: reads a u32 and answers it doubled; 0 throws an oxException.
class DoublingResponse : public oxThreadedNetResponse {
public:
    uint16_t getType() const override { return 0x8013; }
    bool needsAuthority() const override { return false; }
    uint16_t execute(oxNetReader& ioReader) override {
        const uint32_t theValue = ioReader.getUInt32();
        if (theValue == 0) throw oxException(1234, "Nothing to double.");
        itsBody.putUInt32(theValue * 2);
        return 0;
    }
};

inline oxNetObjectFactoryTable testFactories() {
    oxNetObjectFactoryTable theTable;
    theTable[oxNOT_Connect] = [](uint16_t) -> oxNetObject* { return new TestConnectResponse; };
    theTable[0x8014] = [](uint16_t inType) -> oxNetObject* { return new ReverseResponse(inType); };
    theTable[3] = [](uint16_t inType) -> oxNetObject* { return new ReverseResponse(inType, false); };
    theTable[0x8013] = [](uint16_t) -> oxNetObject* { return new DoublingResponse; };
    return theTable;
}

// A server as its connections see it: a preference file (bound to no path until a test
// binds it), nothing updatable, the addresses of the logins it hears of, the failures
// before login and the connections that ended before a login (from the handler threads).
class LoginNotes : public oxServerSettings {
public:
    struct Failure {
        oxIPv6 peer;
        EarlyFailure failure;
        std::string cause;
    };

    oxPreferences& getPreferences() override { return itsPreferences; }
    bool isUpdatable() override { return false; }
    bool isCompressionAllowed() override { return false; }
    bool isCrashDumpEnabled() override { return false; }
    void noteLogin(const oxIPv6& inPeer) override { itsLogins.push_back(inPeer); }
    void noteFailureBeforeLogin(const oxIPv6& inPeer, EarlyFailure inFailure, const std::string& inCause) override {
        std::lock_guard theLock(itsFailureMutex);
        itsFailures.push_back({inPeer, inFailure, inCause});
    }
    std::vector<Failure> failures() const {
        std::lock_guard theLock(itsFailureMutex);
        return itsFailures;
    }
    struct End {
        oxIPv6 peer;
        EarlyEnd end;
        bool operator==(const End&) const = default;
        friend void PrintTo(const End& inEnd, std::ostream* outStream) {
            *outStream << inEnd.peer.toString(true) << (inEnd.end == EarlyEnd::orderly ? " orderly" : " fault");
        }
    };
    void noteEndBeforeLogin(const oxIPv6& inPeer, EarlyEnd inEnd, int64_t /*inHeldMs*/) override {
        std::lock_guard theLock(itsFailureMutex);
        itsEndsBeforeLogin.push_back({inPeer, inEnd});
    }
    std::vector<End> endsBeforeLogin() const {
        std::lock_guard theLock(itsFailureMutex);
        return itsEndsBeforeLogin;
    }

    oxPreferences itsPreferences{false, true};
    std::vector<oxIPv6> itsLogins;

private:
    mutable std::mutex itsFailureMutex;
    std::vector<Failure> itsFailures;
    std::vector<End> itsEndsBeforeLogin;
};

// Two handlers over loopback TCP; the server side serves the table.
class Connection {
public:
    explicit Connection(uint32_t inMaxPacket = oxNetObjectHandler::kDefaultMaxPacket,
                        oxNetObjectFactoryTable inTable = testFactories()) {
        EndpointPair thePair = makePair();
        client = std::make_unique<oxNetObjectHandler>(nullptr, std::move(thePair.client), true, inMaxPacket);
        server = std::make_unique<oxNetObjectHandler>(nullptr, std::move(thePair.server), true, inMaxPacket);
        server->setFactoryTable(std::move(inTable));
        client->start();
        server->start();
    }
    std::unique_ptr<oxNetObjectHandler> client;
    std::unique_ptr<oxNetObjectHandler> server;
};

// A handler serving the table on one side, a raw peer on the other.
struct RawConnection {
    explicit RawConnection(bool inStart = true, oxNetObjectFactoryTable inTable = testFactories()) {
        EndpointPair thePair = makePair();
        handler = std::make_unique<oxNetObjectHandler>(nullptr, std::move(thePair.client), false,
                                                       oxNetObjectHandler::kDefaultMaxPacket);
        handler->setFactoryTable(std::move(inTable));
        peer = std::make_unique<RawPeer>(std::move(thePair.server));
        if (inStart) handler->start();
    }
    std::unique_ptr<oxNetObjectHandler> handler;
    std::unique_ptr<RawPeer> peer;
};

}  // namespace oxnettest
