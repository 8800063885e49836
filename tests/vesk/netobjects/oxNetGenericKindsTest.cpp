// The generic request and response kinds over real connections: the library's requests
// against the independent Python peer (tests/peer/generic_peer.py) as the answering side,
// its responses serving the peer as the asking side, the refusals of the file kinds and
// stores that break their form.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "net/oxSecureTCPEndpoint.h"
#include "netobjects/cenNReqAddReverseConnection.h"
#include "netobjects/oxNetReqNetToProperties.h"
#include "netobjects/oxNetReqNetToStream.h"
#include "netobjects/oxNetReqPropertiesToNet.h"
#include "netobjects/oxNetReqReadFile.h"
#include "netobjects/oxNetReqStreamToNet.h"
#include "netobjects/oxNetReqWriteFile.h"
#include "netobjects/oxNetResNetToProperties.h"
#include "netobjects/oxNetResNetToStream.h"
#include "netobjects/oxNetResPropertiesToNet.h"
#include "netobjects/oxNetResReadFile.h"
#include "netobjects/oxNetResStreamToNet.h"
#include "netobjects/oxNetResWriteFile.h"
#include "netobjects/oxServerInfo.h"
#include "netobjects/oxServerNetRequest.h"
#include "netobjects/oxSimpleNetRequest.h"
#include "netobjects/oxSimpleNetResponse.h"
#include "oxLogCapture.h"
#include "oxNetTestObjects.h"
#include "oxPeerProcess.h"
#include "oxTestSupport.h"
#include "util/oxProperties.h"

using namespace oxnettest;

namespace {

namespace fs = std::filesystem;

// The type numbers under which the Python peer serves and asks for the kinds without one.
constexpr uint16_t kSimple = 40;
// The server kind's number follows the simple kind's; the peer serves and asks for each of these
// six numbers, so a change here must match it there.
constexpr uint16_t kServer = 41;
constexpr uint16_t kStreamToNet = 42;
constexpr uint16_t kNetToStream = 43;
constexpr uint16_t kPropertiesToNet = 44;
constexpr uint16_t kNetToProperties = 45;

// Expected word for word as the error text of the peer's REPLY line when a response refuses a
// store on its first packet.
const std::string kUnexpected =
    "Got unexpected data while handling the request. The server and the client might be incompatible.";

// Byte i is (7 * i + 3) mod 251, as the Python peer makes it.
std::string pattern(size_t inLength) {
    // Every byte value stays below 251, so it fits in a char; for example byte 0 is 3, byte 1 is
    // 10 and byte 36 is 255 mod 251 = 4. The run repeats every 251 bytes, so a shifted or dropped
    // chunk shows up as a mismatch.
    std::string theBytes(inLength, '\0');
    for (size_t i = 0; i < inLength; ++i) theBytes[i] = static_cast<char>((7 * i + 3) % 251);
    return theBytes;
}

// Four bytes, most significant first: u32(60000) is 00 00 EA 60. It writes the counts, sizes and
// lengths that go into hand-made bodies and packets.
std::string u32(uint32_t inValue) {
    return bytes({int(inValue >> 24), int((inValue >> 16) & 0xFF), int((inValue >> 8) & 0xFF), int(inValue & 0xFF)});
}

// A kind without a type of its own, given one, a raw body and an answer kept as bytes.
template <class Base, uint16_t Type>
class Request : public Base {
public:
    using Base::Base;
    // The fixed Type stands in for the base's own number, so the same base can be sent under the
    // peer's numbers or, with oxNOT_WriteFile, as a hand-made file write.
    uint16_t getType() const override { return Type; }
    // Appends, so calls add up; the tests put the whole body once, before executing the request.
    void putBody(const std::string& inBytes) {
        this->itsBody.putData(inBytes.data(), static_cast<uint32_t>(inBytes.size()));
    }
    // Keeps every answer byte the reader still holds, unparsed, and always reports success, so the
    // test compares the raw answer itself instead of relying on the base's parsing.
    uint16_t readFromNet(oxNetReader& ioReader) override {
        itsAnswer = readRest(ioReader);
        return oxErr_noError;
    }
    std::string itsAnswer;
};

// Only gives a generic response base a type number so it can sit in a factory table; the
// constructor arguments pass straight through to the base.
template <class Base, uint16_t Type>
class Response : public Base {
public:
    using Base::Base;
    uint16_t getType() const override { return Type; }
};

// Answers the request code plus one and the request's bytes reversed.
class ReversingSimpleResponse : public oxSimpleNetResponse {
public:
    uint16_t getType() const override { return kSimple; }
    // For request code 7 and body "hello" it answers code 8 and "olleh". The cast to uint8_t
    // wraps, so a request code of 255 would be answered with 0.
    uint16_t readFromNet(oxNetReader& ioReader) override {
        const std::string theData = readRest(ioReader);
        const std::string theReversed(theData.rbegin(), theData.rend());
        itsBody.putData(theReversed.data(), static_cast<uint32_t>(theReversed.size()));
        setAnswerCode(static_cast<uint8_t>(getRequestCode() + 1));
        return oxErr_noError;
    }
};

// Answers "data:" and then pattern(70000) from a stream of its own.
class PatternStreamResponse : public oxNetResStreamToNet {
public:
    // itsData is initialised before the body is built, and setStream is given a pointer to this
    // member, so the stream lives exactly as long as the response object.
    PatternStreamResponse() : itsData(pattern(70000)) {
        itsBody.putData("data:", 5);
        setStream(&itsData);
    }
    uint16_t getType() const override { return kStreamToNet; }

private:
    std::istringstream itsData;
};

// Three items of 12000 bytes and a small one: the third does not fit behind the first two
// in a packet of 30000 bytes.
oxProperties largeStore() {
    // 12000 bytes times three is 36000, more than a 30000-byte packet, so the first two items plus
    // their keys leave no room for the third; that forces the second packet that kLargeStoreLine
    // reports.
    oxProperties theStore;
    theStore.setProperty("first", std::string(12000, 'a'));
    theStore.setProperty("second", std::string(12000, 'b'));
    theStore.setProperty("third", std::string(12000, 'c'));
    theStore.setProperty("fourth", "x");
    return theStore;
}

// The peer's summary of largeStore(); both the request test and the response test expect it, so
// the two directions are checked against one line.
const std::string kLargeStoreLine =
    "PROPERTIES count=4 items=first:12000,second:12000,third:12000,fourth:1 whole=yes packets=2";

// The items are kept in the order the store visits them, and that order is compared with
// kPeerStore element by element, so a different visit order fails the tests.
std::vector<std::pair<std::string, std::string>> itemsOf(const oxProperties& inStore) {
    std::vector<std::pair<std::string, std::string>> theItems;
    inStore.visitItems(0, [&](const std::string& inKey, const std::string& inValue) {
        theItems.emplace_back(inKey, inValue);
        return true;
    });
    return theItems;
}

const std::vector<std::pair<std::string, std::string>> kPeerStore = {
    {"alpha", "1"}, {"Beta", "two"}, {"gamma", "three"}};

std::vector<std::string> namesIn(const std::string& inDirectory) {
    std::vector<std::string> theNames;
    // Sorted so the comparisons do not depend on the order in which the file system lists entries.
    for (const auto& theEntry : fs::directory_iterator(inDirectory)) theNames.push_back(theEntry.path().filename());
    std::sort(theNames.begin(), theNames.end());
    return theNames;
}

}  // namespace

// Each request is followed by a readLine that waits for the peer's summary of what it received, so
// the requests run strictly one after another on the one connection.
TEST(oxNetGenericKinds, RequestsAgainstThePythonServer) {
    oxtest::PeerProcess thePeer("generic_peer.py", {"server"});
    const uint16_t thePort = thePeer.readPort();
    oxServerInfo theInfo;
    auto theHandler =
        oxNetObjectHandler::connectToServer("", oxIPv6("127.0.0.1"), thePort, "peer", nullptr, 0, theInfo, true);
    ASSERT_TRUE(theHandler);

    // Code before the body; the answer's code and length come off its first packet.
    Request<oxSimpleNetRequest, kSimple> theSimple(7);
    // The answer code is one more than the request code and the body comes back reversed, which
    // shows both fields crossed the wire.
    theSimple.putBody("hello");
    theHandler->executeRequest(&theSimple);
    EXPECT_EQ(thePeer.readLine(), "SIMPLE code=7 body=hello packets=1");
    EXPECT_EQ(theSimple.getAnswerCode(), 8);
    EXPECT_EQ(theSimple.getAnswerLength(), 5u);
    EXPECT_EQ(theSimple.itsAnswer, "olleh") << "the second answer packet carries no prefix";

    // The server id is rewritten in place; the rest of the body stays.
    Request<oxServerNetRequest, kServer> theServer;
    theServer.putBody("rest");
    theHandler->executeRequest(&theServer);
    // Before setServerId the id field goes out as FFFFFFFF; the same object is then sent again
    // with a new id, and the body after the id is unchanged.
    EXPECT_EQ(thePeer.readLine(), "SERVER FFFFFFFF rest");
    theServer.setServerId(0x01020304);
    theHandler->executeRequest(&theServer);
    EXPECT_EQ(thePeer.readLine(), "SERVER 01020304 rest");

    // A stream after the body, over three packets.
    std::istringstream theSource(pattern(70000));
    // The body comes first; the stream's 70000 bytes follow it and are checked against the peer's
    // own pattern.
    Request<oxNetReqStreamToNet, kStreamToNet> theStream(&theSource);
    theStream.putBody("data:");
    theHandler->executeRequest(&theStream);
    EXPECT_EQ(thePeer.readLine(), "STREAM body=data length=70000 content=match packets=3");

    std::istringstream theFile(pattern(45000));
    oxNetReqWriteFile theWrite;
    // The true flag shows up as flag=1 in the peer's line.
    ASSERT_TRUE(theWrite.setup("dir/name.bin", &theFile, true));
    theHandler->executeRequest(&theWrite);
    EXPECT_EQ(thePeer.readLine(), "WRITEFILE name=dir/name.bin flag=1 size=0 length=45000 content=match packets=2");

    // A stream that cannot be read is an error, not an empty file.
    std::ifstream theMissing("/nonexistent/file");
    oxNetReqWriteFile theUnreadable;
    // setup accepts a stream that failed to open; the failure only comes when the data is read
    // during sending.
    ASSERT_TRUE(theUnreadable.setup("empty.bin", &theMissing, false));
    EXPECT_EQ(failureCode(*theHandler, theUnreadable), oxErr_readFile);
    EXPECT_EQ(theUnreadable.getErrorMessage().getText(), "Error reading the data to be sent.");
    EXPECT_EQ(thePeer.readLine(), "ABORTED 7 1540");  // no data went out before the error

    // Answers streamed into the caller's streams, in several packets.
    std::ostringstream theAnswer;
    Request<oxNetReqNetToStream, kNetToStream> theNetStream(&theAnswer);
    // The body holds only the length, 60000 as four bytes, telling the peer how many pattern bytes
    // to stream back.
    theNetStream.putBody(u32(60000));
    theHandler->executeRequest(&theNetStream);
    EXPECT_EQ(thePeer.readLine(), "NETSTREAM 60000");
    EXPECT_EQ(theAnswer.str(), pattern(60000));

    std::ostringstream theRead;
    oxNetReqReadFile theReadFile;
    // The name is one the peer answers with pattern(50000); the reported file size must match the
    // bytes that reach the caller's stream.
    ASSERT_TRUE(theReadFile.setup("pattern-50000", &theRead, false));
    theHandler->executeRequest(&theReadFile);
    EXPECT_EQ(thePeer.readLine(), "READFILE pattern-50000 0 packets=1");
    EXPECT_EQ(theReadFile.getFileSize(), 50000u);
    EXPECT_EQ(theRead.str(), pattern(50000));

    // A store whose third item does not fit behind the first two starts a second packet.
    oxProperties theStore = largeStore();
    // Sending clears the modified flag, so it is checked before and after.
    ASSERT_TRUE(theStore.isModified());
    Request<oxNetReqPropertiesToNet, kPropertiesToNet> theProperties(theStore);
    theHandler->executeRequest(&theProperties);
    EXPECT_EQ(thePeer.readLine(), kLargeStoreLine);
    EXPECT_FALSE(theStore.isModified());

    // An item larger than a packet is refused before anything goes out.
    oxProperties theHuge;
    // One item of 40000 bytes cannot fit in any packet of the size used here, so splitting between
    // items cannot help.
    theHuge.setProperty("huge", std::string(40000, 'h'));
    Request<oxNetReqPropertiesToNet, kPropertiesToNet> theRefused(theHuge);
    EXPECT_EQ(failureCode(*theHandler, theRefused), oxErr_invalidArgument);
    EXPECT_EQ(theRefused.getErrorMessage().getText(), "The property \"huge\" is too large to be sent.");
    EXPECT_EQ(theRefused.getState(), oxNOS_error);

    oxProperties theFetched;
    Request<oxNetReqNetToProperties, kNetToProperties> theFetch(theFetched);
    theHandler->executeRequest(&theFetch);
    EXPECT_EQ(itemsOf(theFetched), kPeerStore);
    // Fetching fills the store without marking it modified, and the items arrive in the peer's
    // order.
    EXPECT_FALSE(theFetched.isModified());

    // Without a server process this record has no GUID; all eleven fields are there.
    cenNReqAddReverseConnection theReverse("reverse me");
    EXPECT_EQ(theReverse.getTypeName(), "oxNOT_AddReverseConnection");
    theHandler->executeRequest(&theReverse);
    EXPECT_EQ(thePeer.readLine(), "REVERSE reverse me 4160 12 1 no-guid complete");

    // The peer prints DONE only after its side of the connection ends, so this also checks the
    // disconnect reached it.
    oxNetObjectHandler::disconnect(theHandler.get());
    EXPECT_EQ(thePeer.readLine(), "DONE");
}

TEST(oxNetGenericKinds, ResponsesServeThePythonClient) {
    // The factory lambdas capture these locals by reference, so they must outlive the handler
    // thread; stopAndJoin below runs before any of them is read.
    oxtest::TempDir theDir;
    const std::string theShared = theDir.file("shared");
    fs::create_directory(theShared);
    oxtest::writeFile(theShared + "/pattern.bin", pattern(50000));
    std::ostringstream theStreamed;
    oxProperties theOutgoing = largeStore();
    oxProperties theIncoming;

    oxNetObjectFactoryTable theTable;
    // Each entry makes a fresh response for its type number; the handler calls it when a request
    // of that number arrives.
    theTable[kSimple] = [](uint16_t) -> oxNetObject* { return new ReversingSimpleResponse; };
    theTable[kStreamToNet] = [](uint16_t) -> oxNetObject* { return new PatternStreamResponse; };
    theTable[kNetToStream] = [&](uint16_t) -> oxNetObject* {
        return new Response<oxNetResNetToStream, kNetToStream>(&theStreamed);
    };
    theTable[kPropertiesToNet] = [&](uint16_t) -> oxNetObject* {
        return new Response<oxNetResPropertiesToNet, kPropertiesToNet>(theOutgoing);
    };
    theTable[kNetToProperties] = [&](uint16_t) -> oxNetObject* {
        return new Response<oxNetResNetToProperties, kNetToProperties>(theIncoming);
    };
    theTable[oxNOT_ReadFile] = [&](uint16_t) -> oxNetObject* { return new oxNetResReadFile(theShared); };
    theTable[oxNOT_WriteFile] = [&](uint16_t) -> oxNetObject* { return new oxNetResWriteFile(theShared); };

    // startListen is given port 0 and the peer is then told getListenPort(), so the test does not
    // depend on a fixed free port.
    oxSecureTCPEndpoint theListener(nullptr, 20000, false);
    ASSERT_EQ(theListener.startListen(0, oxIPv6("127.0.0.1")), oxErr_noError);
    oxtest::PeerProcess thePeer("generic_peer.py",
                                {"client", "--port", std::to_string(theListener.getListenPort()), "simple",
                                 "readfile:pattern.bin", "writefile:written.bin:45000", "stream", "netstream:50000",
                                 "properties-get", "properties-put", "properties-overcount"});
    std::unique_ptr<oxNetEndpoint> theEndpoint = theListener.acceptSecure();
    ASSERT_NE(theEndpoint, nullptr);
    // The handler serves the accepted connection as the answering side; the handshake and
    // authorisation flags are set before start so the peer's first request is not refused.
    oxNetObjectHandler theHandler(nullptr, std::move(theEndpoint), true, oxNetObjectHandler::kDefaultMaxPacket);
    theHandler.setServerHandshake(true);
    theHandler.setAuthorised(true);
    theHandler.setFactoryTable(theTable);
    theHandler.start();

    // The peer runs its actions in the order given, one line each; the actions that only send data
    // get a REPLY line whose first field matches the action's place in that list.
    EXPECT_EQ(thePeer.readLine(), "SIMPLE answer=8 length=5 body=olleh");
    EXPECT_EQ(thePeer.readLine(), "READFILE size=50000 length=50000 content=match packets=2");
    EXPECT_EQ(thePeer.readLine(), "REPLY 3 7 0x08 0 ");
    EXPECT_EQ(thePeer.readLine(), "STREAM body=data length=70000 content=match packets=3");
    EXPECT_EQ(thePeer.readLine(), "REPLY 5 43 0x08 0 ");
    EXPECT_EQ(thePeer.readLine(), kLargeStoreLine);
    EXPECT_EQ(thePeer.readLine(), "REPLY 7 45 0x08 0 ");
    // Refused on its first packet, before the items that the count announced.
    EXPECT_EQ(thePeer.readLine(), "REPLY 8 45 0x08 772 " + kUnexpected);
    EXPECT_EQ(thePeer.readLine(), "DONE");
    theHandler.stopAndJoin(0);  // the handler thread is done with the shared stream and stores

    // These checks come after stopAndJoin so the handler thread has finished writing the file,
    // stream and store.
    EXPECT_EQ(oxtest::readFile(theShared + "/written.bin"), pattern(45000));
    EXPECT_EQ(theStreamed.str(), pattern(50000));
    EXPECT_EQ(itemsOf(theIncoming), kPeerStore);
    // The overcounted store was refused on its first packet, so theIncoming holds only the items
    // from properties-put.
    EXPECT_TRUE(theIncoming.isModified()) << "the responses leave the flag as it is";
    EXPECT_TRUE(theOutgoing.isModified());
}

TEST(oxNetGenericKinds, FileKindsRefuseNamesOutsideTheirDirectoryAndTooLargeFiles) {
    oxtest::TempDir theDir;
    const std::string theShared = theDir.file("shared");
    const std::string theOutside = theDir.file("outside");
    fs::create_directories(theShared + "/sub");
    fs::create_directory(theOutside);
    oxtest::writeFile(theOutside + "/secret.txt", "secret");
    oxtest::writeFile(theShared + "/inside.txt", "inside");
    // Two links point outside the shared directory, one at a file and one at a directory; link-in
    // is relative and stays inside, so only links that leave the directory should be refused.
    fs::create_symlink(theOutside + "/secret.txt", theShared + "/link-out");
    fs::create_symlink(theOutside, theShared + "/dir-out");
    fs::create_symlink("inside.txt", theShared + "/link-in");

    constexpr uint64_t kLimit = 1000;
    oxNetObjectFactoryTable theTable;
    theTable[oxNOT_ReadFile] = [&](uint16_t) -> oxNetObject* { return new oxNetResReadFile(theShared); };
    // With a limit of 1000, a write of exactly 1000 bytes must pass and one of 1001 must fail,
    // whether the excess is in the data or only in the announced size.
    theTable[oxNOT_WriteFile] = [&](uint16_t) -> oxNetObject* { return new oxNetResWriteFile(theShared, kLimit); };
    Connection theConnection(oxNetObjectHandler::kDefaultMaxPacket, theTable);
    theConnection.server->setAuthorised(true);
    oxtest::LogCapture theLog;

    struct Case {
        const char* what;
        bool write;
        std::string name;
        std::string content;  // written, or expected from a read
        uint32_t announced;   // the size field of a write
        uint16_t code;
        std::string text = std::string();  // of the error, where it matters
    };
    // Every ".." segment is refused, even sub/../inside.txt, which resolves inside; missing files
    // and directories fail with an open error rather than an access error.
    const Case theCases[] = {
        {"absolute", false, theOutside + "/secret.txt", "", 0, oxErr_accessNotAllowed,
         "Access to the file \"" + theOutside + "/secret.txt\" is not allowed."},
        {"absolute", true, theOutside + "/new.txt", "x", 0, oxErr_accessNotAllowed},
        {"parent segment", false, "../outside/secret.txt", "", 0, oxErr_accessNotAllowed},
        {"parent segment inside the name", true, "sub/../../outside/new.txt", "x", 0, oxErr_accessNotAllowed},
        {"parent segment that stays inside", false, "sub/../inside.txt", "", 0, oxErr_accessNotAllowed},
        {"link out", false, "link-out", "", 0, oxErr_accessNotAllowed},
        {"link out", true, "link-out", "x", 0, oxErr_accessNotAllowed},
        {"directory link out", true, "dir-out/new.txt", "x", 0, oxErr_accessNotAllowed},
        {"too large", true, "big.bin", std::string(kLimit + 1, 'b'), 0, oxErr_unexpectedData},
        {"announced too large", true, "big.bin", "b", kLimit + 1, oxErr_unexpectedData},
        {"missing", false, "missing.txt", "", 0, oxErr_openFile, "Error opening file \"missing.txt\"."},
        {"into a missing directory", true, "nodir/new.txt", "x", 0, oxErr_openFile,
         "Error opening file \"nodir/new.txt\" error: 0x2."},
        {"a directory", false, "sub", "", 0, oxErr_openFile},
        {"link inside", false, "link-in", "inside", 0, oxErr_noError},
        {"plain", true, "sub/new.txt", std::string(kLimit, 'n'), 0, oxErr_noError},
    };
    // The cases share one connection and run in table order, so a case that leaves the connection
    // unusable would also fail every case after it.
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(std::string(theCase.what) + (theCase.write ? " write " : " read ") + theCase.name);
        if (theCase.write) {
            // The head as the row gives it: name, text-mode flag, size.
            std::istringstream theContent(theCase.content);
            // Built by hand rather than with oxNetReqWriteFile, so each row sets the name and the
            // announced size independently of how many content bytes actually follow.
            Request<oxNetReqStreamToNet, oxNOT_WriteFile> theRequest(&theContent);
            // The name ends in a NUL byte, then a zero flag byte, then the four-byte size; the
            // rows with announced 0 leave the real length to the data itself.
            theRequest.putBody(theCase.name + std::string(1, '\0') + bytes({0}) + u32(theCase.announced));
            EXPECT_EQ(failureCode(*theConnection.client, theRequest), theCase.code);
            if (!theCase.text.empty()) {
                EXPECT_EQ(theRequest.getErrorMessage().getText(), theCase.text);
            }
        } else {
            std::ostringstream theContent;
            oxNetReqReadFile theRequest;
            ASSERT_TRUE(theRequest.setup(theCase.name, &theContent, false));
            EXPECT_EQ(failureCode(*theConnection.client, theRequest), theCase.code);
            if (!theCase.text.empty()) {
                EXPECT_EQ(theRequest.getErrorMessage().getText(), theCase.text);
            }
            // A refused read must leave the caller's stream empty; only link-in delivers "inside".
            EXPECT_EQ(theContent.str(), theCase.content);
        }
    }
    // Only the write into a missing directory is checked in the log, with the same text that
    // reaches the requester.
    EXPECT_TRUE(theLog.has(0, "WriteFile: Error opening file \"nodir/new.txt\" error: 0x2."));

    // Nothing outside was touched, the links are still links, no refused or partial file
    // and no temporary file is left.
    EXPECT_EQ(namesIn(theOutside), std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(oxtest::readFile(theOutside + "/secret.txt"), "secret");
    // Refused writes left neither big.bin nor any file in the directories the links point to.
    EXPECT_EQ(namesIn(theShared), (std::vector<std::string>{"dir-out", "inside.txt", "link-in", "link-out", "sub"}));
    EXPECT_TRUE(fs::is_symlink(theShared + "/link-out"));
    EXPECT_EQ(namesIn(theShared + "/sub"), std::vector<std::string>{"new.txt"});
    EXPECT_EQ(oxtest::readFile(theShared + "/sub/new.txt"), std::string(kLimit, 'n'));
}

TEST(oxNetGenericKinds, ACutOffWriteLeavesTheOldFile) {
    oxtest::TempDir theDir;
    const std::string theTarget = theDir.file("target.bin");
    oxtest::writeFile(theTarget, "old");
    oxNetObjectFactoryTable theTable;
    theTable[oxNOT_WriteFile] = [&](uint16_t) -> oxNetObject* { return new oxNetResWriteFile(theDir.str()); };
    RawConnection theRaw(false, theTable);
    theRaw.handler->setAuthorised(true);
    theRaw.handler->start();

    // The first packet of a WriteFile (0x03: new, from the requester), never its last.
    theRaw.peer->send(bytes({0, 1, oxNOT_WriteFile, 0x03, 0, 0}) + "target.bin" + bytes({0, 0}) + u32(0) + "new data");
    // A second entry beside target.bin is the file the response writes into before the data is
    // complete; the peer is closed only after it exists.
    ASSERT_TRUE(oxtest::waitUntil([&] { return namesIn(theDir.str()).size() == 2; })) << "the temporary file";
    theRaw.peer->close();
    EXPECT_FALSE(oxThread::waitForEvent(kPatienceMs, theRaw.handler->getFinishedEvent()));
    // After the cut-off only target.bin remains: the unfinished file is gone and the old content
    // was not replaced.
    EXPECT_EQ(namesIn(theDir.str()), std::vector<std::string>{"target.bin"});
    EXPECT_EQ(oxtest::readFile(theTarget), "old");
}

TEST(oxNetGenericKinds, StoresThatBreakTheirFormAre772) {
    oxProperties theStore;
    oxNetObjectFactoryTable theTable;
    theTable[kNetToProperties] = [&](uint16_t) -> oxNetObject* {
        return new Response<oxNetResNetToProperties, kNetToProperties>(theStore);
    };
    RawConnection theRaw(false, theTable);
    theRaw.handler->setAuthorised(true);
    theRaw.handler->start();

    // One item is a key and a value, each ending in a NUL byte; a count in four bytes comes first
    // in the first packet.
    const std::string a = std::string("a") + '\0' + "1" + '\0';
    const std::string b = std::string("b") + '\0' + "2" + '\0';
    struct Case {
        const char* what;
        std::vector<std::string> packets;
        uint16_t code;
    };
    // The first five break the form in different ways; the last sends the same items whole, one
    // per packet, and must pass.
    const Case theCases[] = {
        {"an item split across packets", {u32(2) + a + "b" + '\0', std::string("2") + '\0'}, oxErr_unexpectedData},
        {"fewer items than counted", {u32(3) + a, b}, oxErr_unexpectedData},
        {"more items than counted", {u32(1) + a + b}, oxErr_unexpectedData},
        {"a count the limit cannot hold", {u32(0x7FFFFFFF) + a, b}, oxErr_unexpectedData},
        {"no count", {std::string("xy")}, oxErr_unexpectedData},
        {"whole items, one packet each", {u32(2) + a, b}, oxErr_noError},
    };
    // A fresh id for each case, placed in the second byte of every packet; each answer is read
    // before the next case starts, so the id check ties the answer to its case.
    int theId = 0;
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        ++theId;
        for (size_t i = 0; i < theCase.packets.size(); ++i) {
            // The first packet carries 0x02, the last 0x08 and every packet 0x01: a one-packet
            // case sends 0x0B, and a two-packet case sends 0x03 and then 0x09.
            const int theStatus = (i == 0 ? 0x02 : 0) | (i + 1 == theCase.packets.size() ? 0x08 : 0) | 0x01;
            theRaw.peer->send(bytes({0, theId, kNetToProperties, theStatus, 0, 0}) + theCase.packets[i]);
        }
        std::string theAnswer;
        ASSERT_TRUE(theRaw.peer->receiveObject(theAnswer));
        ASSERT_GE(theAnswer.size(), 6u);
        EXPECT_EQ(theAnswer.substr(0, 2), bytes({0, theId}));
        // The answer code is the big-endian pair of bytes after the four header bytes before it.
        EXPECT_EQ((uint8_t(theAnswer[4]) << 8) | uint8_t(theAnswer[5]), theCase.code);
    }
    theRaw.handler->stopAndJoin(0);
    // Read after stopAndJoin so the handler thread is done with the store; the last case left b
    // set to 2.
    EXPECT_EQ(theStore.getValue("b"), "2");
}
