// The secure channel against the independent Python peer (tests/peer/secure_peer.py) in
// both roles, with the peer's deviations that the channel must refuse.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <ctime>
#include <string>
#include <vector>

#include "messages/oxErrorCodes.h"
#include "net/oxRSACryptor.h"
#include "net/oxSecureTCPEndpoint.h"
#include "oxLogCapture.h"
#include "oxPeerProcess.h"
#include "oxTestThread.h"
#include "threads/oxSingleEvent.h"
#include "util/oxClock.h"

namespace {

// The IPv4 loopback address held as an oxIPv6. Every listener here binds it and every client
// connects to it, so no case leaves the machine.
const oxIPv6 kLoopback(127, 0, 0, 1);

// Reads one line with readRawLine, taking at most inMaxLength bytes. A failed or incomplete read
// becomes the text "error N" with its code, so a comparison with the expected line fails and shows
// that code. A carriage return left at the end is dropped, so lines compare by their text alone.
std::string readLineFrom(oxNetEndpoint& ioEndpoint, uint32_t inMaxLength = 256) {
    std::string theLine;
    bool theComplete = false;
    const uint16_t theResult = ioEndpoint.readRawLine(theLine, inMaxLength, theComplete);
    if (theResult != oxErr_noError || !theComplete) return "error " + std::to_string(theResult);
    if (!theLine.empty() && theLine.back() == '\r') theLine.pop_back();
    return theLine;
}

// Installs a settings source that yields default ChannelSettings with allowUnencrypted set. Every
// handshake after this call in the same case accepts a peer without encryption, until TearDown
// sets the source back to nullptr.
void allowUnencrypted() {
    oxSecureTCPEndpoint::setSettingsSource([] {
        oxSecureTCPEndpoint::ChannelSettings theSettings;
        theSettings.allowUnencrypted = true;
        return theSettings;
    });
}

// One static listener is shared across the suite. After each case the settings source and the
// monotonic clock source are reset; both are process-wide, so a case that overrides them cannot
// change the next one.
class SecureChannel : public ::testing::Test {
protected:
    // One listener (one 2048-bit key pair) serves every server-role case.
    static void SetUpTestSuite() {
        // Port 0 in startListen lets the system pick the port, and each case reads it back with
        // getListenPort.
        theListener = new oxSecureTCPEndpoint(nullptr, 20000, false);
        ASSERT_EQ(theListener->startListen(0, kLoopback), oxErr_noError);
    }
    static void TearDownTestSuite() {
        delete theListener;
        theListener = nullptr;
    }
    void TearDown() override {
        oxSecureTCPEndpoint::setSettingsSource(nullptr);
        oxClock::setMonotonicSource(nullptr);
    }

    // Starts the Python client against the listener and accepts its connection.
    std::unique_ptr<oxSecureTCPEndpoint> acceptPeer(std::unique_ptr<oxtest::PeerProcess>& outPeer,
                                                    std::vector<std::string> inOptions) {
        // Puts "client --port N" in front of the caller's options, so cases pass only the peer's
        // deviations. The peer is started before acceptSecure so there is a connection to accept;
        // acceptSecure takes only the TCP connection and leaves the handshake pending. EXPECT is
        // used rather than ASSERT because gtest's ASSERT macros work only in functions returning
        // void.
        inOptions.insert(inOptions.begin(), {"client", "--port", std::to_string(theListener->getListenPort())});
        outPeer = std::make_unique<oxtest::PeerProcess>("secure_peer.py", inOptions);
        auto theEndpoint = theListener->acceptSecure();
        EXPECT_NE(theEndpoint, nullptr);
        return theEndpoint;
    }

    static oxSecureTCPEndpoint* theListener;
};

oxSecureTCPEndpoint* SecureChannel::theListener = nullptr;

TEST_F(SecureChannel, ServerRoleAgainstPythonClient) {
    std::unique_ptr<oxtest::PeerProcess> thePeer;
    auto theEndpoint = acceptPeer(thePeer, {});
    ASSERT_NE(theEndpoint, nullptr);
    EXPECT_TRUE(theEndpoint->isHandshakePending());
    uint8_t theByte = 0;
    uint32_t theOne = 1;
    EXPECT_EQ(theEndpoint->netRead(&theByte, theOne), oxErr_netConnect);  // not before the handshake

    // acceptHandshake runs the server side against the waiting Python client. Once it returns, the
    // endpoint encrypts, and it compresses because this client offered compression.
    ASSERT_EQ(theEndpoint->acceptHandshake(), oxErr_noError);
    EXPECT_TRUE(theEndpoint->isEncrypting());
    EXPECT_TRUE(theEndpoint->isCompressing());  // accepted endpoints offer compression
    EXPECT_EQ(theEndpoint->getBufferSize(), 10240U);
    // The peer prints the four feature values it settled on. The cases below show that the fourth
    // drops to 0 with --no-compress and the third with --no-encrypt.
    EXPECT_EQ(thePeer->readLine(), "HANDSHAKE 1 0 1 1");
    // The key text: 584 hex characters of a 2048-bit key with exponent 17.
    const std::string theKeyLine = thePeer->readLine();
    EXPECT_EQ(theKeyLine.rfind("KEY 584 17 ", 0), 0U) << theKeyLine;
    EXPECT_EQ(theListener->itsCryptor.itsPublicKey.size(), 584U);

    // Data goes in both directions: the client's greeting arrives decrypted, and the peer prints
    // what it got with a RECEIVED prefix, then exits with 0.
    EXPECT_EQ(readLineFrom(*theEndpoint), "hello from python");
    ASSERT_EQ(theEndpoint->putLine("from c++"), oxErr_noError);
    ASSERT_EQ(theEndpoint->flush(), oxErr_noError);
    EXPECT_EQ(thePeer->readLine(), "RECEIVED from c++");
    EXPECT_EQ(thePeer->wait(), 0);
}

// With --no-compress the client does not offer compression, and the server follows it: no
// compression, and 0 in the peer's fourth field.
TEST_F(SecureChannel, ServerRoleFollowsTheClientOnCompression) {
    std::unique_ptr<oxtest::PeerProcess> thePeer;
    auto theEndpoint = acceptPeer(thePeer, {"--no-compress"});
    ASSERT_EQ(theEndpoint->acceptHandshake(), oxErr_noError);
    EXPECT_FALSE(theEndpoint->isCompressing());
    EXPECT_EQ(thePeer->readLine(), "HANDSHAKE 1 0 1 0");
}

// The peer sends an RSA block that does not decrypt under the listener's key. The handshake fails
// with oxErr_netConnect and the endpoint closes the socket, which makes the peer exit with 1.
TEST_F(SecureChannel, ServerRoleRefusesGarbageCiphertext) {
    std::unique_ptr<oxtest::PeerProcess> thePeer;
    auto theEndpoint = acceptPeer(thePeer, {"--garbage-ciphertext"});
    EXPECT_EQ(theEndpoint->acceptHandshake(), oxErr_netConnect);
    EXPECT_FALSE(theEndpoint->isOpen());
    EXPECT_EQ(thePeer->wait(), 1);  // the peer sees the connection closed
}

// The key material of a session is accepted once per key pair: a recorded session sent
// again brings the same RSA block and is refused. Once the pair has accepted as many
// sessions as it may, the next connection gets a new pair (under which nothing recorded
// before decrypts) and a new record.
TEST(SecureChannelSessions, KeyMaterialIsAcceptedOncePerKeyPair) {
    // This case uses its own listener, not the suite's, because a capacity of 2 makes it change
    // key pairs. That would change the key every other server-role case sees.
    oxSecureTCPEndpoint theListener(nullptr, 20000, false);
    theListener.setSessionCapacity(2);
    ASSERT_EQ(theListener.startListen(0, kLoopback), oxErr_noError);
    // The server's key as the client saw it, or the handshake's error.
    const auto handshake = [&theListener](char inFill) {
        oxtest::PeerProcess thePeer("secure_peer.py", {"client", "--port", std::to_string(theListener.getListenPort()),
                                                       "--key-material", std::string(128, inFill)});
        const std::unique_ptr<oxSecureTCPEndpoint> theEndpoint = theListener.acceptSecure();
        const uint16_t theResult = theEndpoint->acceptHandshake();
        if (theResult != oxErr_noError) {
            EXPECT_EQ(thePeer.wait(), 1);
            return "error " + std::to_string(theResult);
        }
        EXPECT_EQ(thePeer.readLine(), "HANDSHAKE 1 0 1 1");
        const std::string theKey = thePeer.readLine();
        EXPECT_EQ(readLineFrom(*theEndpoint), "hello from python");
        EXPECT_EQ(theEndpoint->putLine("bye"), oxErr_noError);
        EXPECT_EQ(theEndpoint->flush(), oxErr_noError);
        EXPECT_EQ(thePeer.wait(), 0);
        return theKey;
    };
    // Trace with capacity 2. The first 'a' is session one of pair 1. The second 'a' is refused
    // with 515, the value oxErr_netConnect has, and does not count. 'b' is session two of pair 1,
    // so the same key comes back. The next 'a' then gets pair 2 with a new key and a new record,
    // so it is taken. A final 'a' is refused under pair 2.
    const std::string theFirstKey = handshake('a');
    EXPECT_EQ(theFirstKey.rfind("KEY ", 0), 0u) << theFirstKey;
    EXPECT_EQ(handshake('a'), "error 515");
    EXPECT_EQ(handshake('b'), theFirstKey);
    const std::string theSecondKey = handshake('a');
    EXPECT_EQ(theSecondKey.rfind("KEY ", 0), 0u) << theSecondKey;
    EXPECT_NE(theSecondKey, theFirstKey);
    EXPECT_EQ(handshake('a'), "error 515");
}

TEST_F(SecureChannel, ServerRoleRefusesBadCiphertextLengths) {
    // Neither 0 nor 2049 may be taken as the client's ciphertext length. Each pass starts its own
    // peer and expects the endpoint closed.
    for (const char* theLength : {"0", "2049"}) {
        std::unique_ptr<oxtest::PeerProcess> thePeer;
        auto theEndpoint = acceptPeer(thePeer, {"--answer-length", theLength});
        EXPECT_EQ(theEndpoint->acceptHandshake(), oxErr_netConnect) << theLength;
        EXPECT_FALSE(theEndpoint->isOpen());
    }
}

TEST_F(SecureChannel, ServerRoleRefusesDowngradeUnlessAllowed) {
    std::unique_ptr<oxtest::PeerProcess> thePeer;
    // Without allowUnencrypted, a client that declines encryption is refused; the peer sees the
    // connection closed and exits with 1.
    auto theRefused = acceptPeer(thePeer, {"--no-encrypt"});
    EXPECT_EQ(theRefused->acceptHandshake(), oxErr_netConnect);
    EXPECT_EQ(thePeer->wait(), 1);

    allowUnencrypted();
    // Assigning thePeer replaces the refused client's process object with a new one.
    auto theAllowed = acceptPeer(thePeer, {"--no-encrypt"});
    ASSERT_EQ(theAllowed->acceptHandshake(), oxErr_noError);
    EXPECT_FALSE(theAllowed->isEncrypting());
    // A third field of 0 means no encryption was agreed while compression stays on. The greeting
    // then arrives in plain text through the same read path.
    EXPECT_EQ(thePeer->readLine(), "HANDSHAKE 1 0 0 1");
    EXPECT_EQ(readLineFrom(*theAllowed), "hello from python");
}

// The client is a plain TCP endpoint that sends raw header bytes itself. They are written and
// flushed before acceptSecure, so the handshake finds them already waiting.
TEST_F(SecureChannel, ServerRoleRefusesAWrongMagic) {
    oxTCPEndpoint theClient(nullptr, 20000);
    ASSERT_EQ(theClient.connect(kLoopback, theListener->getListenPort()), oxErr_noError);
    // Ten bytes: four letters the listener does not accept as magic, then the four feature values
    // the peer reports for a full handshake, then two zero bytes.
    const uint8_t theHeader[] = {'O', 'X', 'S', 'M', 1, 0, 1, 1, 0, 0};
    ASSERT_EQ(theClient.write(theHeader, sizeof(theHeader)), oxErr_noError);
    ASSERT_EQ(theClient.flush(), oxErr_noError);
    auto theEndpoint = theListener->acceptSecure();
    ASSERT_NE(theEndpoint, nullptr);
    EXPECT_EQ(theEndpoint->acceptHandshake(), oxErr_netConnect);
    EXPECT_FALSE(theEndpoint->isOpen());
}

TEST_F(SecureChannel, CancelEndsAHandshakeWithASilentClient) {
    oxSingleEvent theCancel;
    // The cancel event is set on the listener only around acceptSecure. The endpoint accepted in
    // between keeps it, as the oxErr_stopped below shows. It is cleared at once so later cases on
    // the shared listener accept without it.
    theListener->setCancelEvent(&theCancel);
    // Connects and then never writes, so acceptHandshake blocks on its first read.
    oxTCPEndpoint theSilent(nullptr, 2000);
    ASSERT_EQ(theSilent.connect(kLoopback, theListener->getListenPort()), oxErr_noError);
    auto theEndpoint = theListener->acceptSecure();
    theListener->setCancelEvent(nullptr);
    ASSERT_NE(theEndpoint, nullptr);
    // The canceller sets theCancel once the test thread waits, so the cancel lands while
    // acceptHandshake is blocked on the silent client. The handshake then ends with oxErr_stopped
    // and closes the endpoint.
    oxSetWhenWaiting theCanceller(theCancel, oxThread::getWaitingThread());
    theCanceller.start();
    EXPECT_EQ(theEndpoint->acceptHandshake(), oxErr_stopped);
    EXPECT_FALSE(theEndpoint->isOpen());
}

// The monotonic clock moved on by hand: the system's reading plus an offset.
std::atomic<int64_t> gClockOffsetSeconds{0};

// Monotonic source for oxClock: the system's CLOCK_MONOTONIC reading plus gClockOffsetSeconds.
// With tv_sec 100 and an offset of 20 it reports 120 s. Nanoseconds become microseconds by
// dividing by 1000, so 999999 ns gives 999 µs.
void offsetClock(int64_t& outSeconds, int64_t& outMicroseconds) {
    timespec theNow{};
    ::clock_gettime(CLOCK_MONOTONIC, &theNow);
    outSeconds = theNow.tv_sec + gClockOffsetSeconds.load();
    outMicroseconds = theNow.tv_nsec / 1000;
}

// A client that hands out each step of its handshake well within the time-out of one
// read, but takes longer than that for the whole: the server drops it.
TEST_F(SecureChannel, ServerHandshakeHasOneDeadlineForAllItsSteps) {
    // The offset is a global that outlives each case, so it is reset to 0 here; TearDown removes
    // the source again.
    gClockOffsetSeconds = 0;
    oxClock::setMonotonicSource(&offsetClock);
    // Moves the clock the server reads forward at once. Each step counts as 10 s while the real
    // reads finish quickly, so no single read's own time-out can be what ends the handshake.
    const auto theStep = [](int64_t inSeconds) { gClockOffsetSeconds += inSeconds; };

    oxTCPEndpoint theClient(nullptr, 20000);
    ASSERT_EQ(theClient.connect(kLoopback, theListener->getListenPort()), oxErr_noError);
    auto theEndpoint = theListener->acceptSecure();
    ASSERT_NE(theEndpoint, nullptr);
    uint16_t theResult = oxErr_noError;
    // The server side runs on its own thread so the test thread can play the client one step at a
    // time. theResult is read only after join.
    oxTestThread theServer([&] { theResult = theEndpoint->acceptHandshake(); });
    theServer.start();

    // Each step is read in one piece 10 s after the one before it: 20 s in all.
    const auto theHello = oxSecureHeader{{1, 0, 1, 0}, 0}.toBytes();
    ASSERT_EQ(theClient.write(theHello.data(), static_cast<uint32_t>(theHello.size())), oxErr_noError);
    ASSERT_EQ(theClient.flush(), oxErr_noError);
    std::array<uint8_t, oxSecureHeader::kSize> theAnswerBytes{};
    // The server answers with a header whose length is that of its key text, then sends that many
    // bytes of key. Both are read in full before the clock moves.
    ASSERT_EQ(theClient.readExact(theAnswerBytes.data(), oxSecureHeader::kSize), oxErr_noError);
    oxSecureHeader theAnswer;
    ASSERT_TRUE(theAnswer.fromBytes(theAnswerBytes));
    // A local cryptor given only the server's public key text encrypts 64 bytes of key material.
    // encrypt returns 0 when it cannot encrypt, so the ASSERT stops the case if the key text was
    // unusable.
    oxRSACryptor theCryptor;
    theCryptor.itsPublicKey.resize(theAnswer.length);
    ASSERT_EQ(theClient.readExact(theCryptor.itsPublicKey.data(), theAnswer.length), oxErr_noError);
    std::array<uint8_t, 64> theKeyMaterial{};
    std::array<uint8_t, 512> theCipherText{};
    const int theLength = theCryptor.encrypt(theKeyMaterial.data(), 64, theCipherText.data());
    ASSERT_GT(theLength, 0);

    theStep(10);
    // The second header repeats the features the server answered with and carries the ciphertext
    // length instead of 0.
    const auto theSecond = oxSecureHeader{theAnswer.features, static_cast<uint16_t>(theLength)}.toBytes();
    ASSERT_EQ(theClient.write(theSecond.data(), static_cast<uint32_t>(theSecond.size())), oxErr_noError);
    ASSERT_EQ(theClient.flush(), oxErr_noError);
    theStep(10);
    ASSERT_EQ(theClient.write(theCipherText.data(), static_cast<uint32_t>(theLength)), oxErr_noError);
    ASSERT_EQ(theClient.flush(), oxErr_noError);
    // join waits for acceptHandshake to return. It reports oxErr_timeout and closes the endpoint,
    // although no single step took longer than 10 s on the clock.
    theServer.join(false);
    EXPECT_EQ(theResult, oxErr_timeout);
    EXPECT_FALSE(theEndpoint->isOpen());
}

// Client role: the Python peer listens and prints its port first.
class SecureClient : public ::testing::Test {
protected:
    // Client cases change only the settings source, so only that is reset.
    void TearDown() override { oxSecureTCPEndpoint::setSettingsSource(nullptr); }
    // Starts the peer in the server role with the given deviations and returns the port it prints.
    // A later call replaces itsPeer, so the key-length loop runs a fresh server each pass.
    uint16_t startServer(std::vector<std::string> inOptions) {
        inOptions.insert(inOptions.begin(), "server");
        itsPeer = std::make_unique<oxtest::PeerProcess>("secure_peer.py", inOptions);
        return itsPeer->readPort();
    }
    std::unique_ptr<oxtest::PeerProcess> itsPeer;
};

TEST_F(SecureClient, ClientRoleAgainstPythonServer) {
    const uint16_t thePort = startServer({});
    // connect runs the whole client handshake, so encryption and compression are settled when it
    // returns.
    oxSecureTCPEndpoint theClient(nullptr, 20000, true);
    ASSERT_EQ(theClient.connect(kLoopback, thePort), oxErr_noError);
    EXPECT_TRUE(theClient.isEncrypting());
    EXPECT_TRUE(theClient.isCompressing());
    EXPECT_EQ(theClient.itsTimeout, 20000);  // restored after the handshake
    EXPECT_EQ(itsPeer->readLine(), "HANDSHAKE 1 0 1 1");

    // Larger than half the buffer: goes out unbuffered through the cipher, in stream order.
    const std::string theLong(7000, 'x');
    // "short " is buffered. The 7000-byte line is more than half of the 10240-byte buffer size the
    // server-role case expects, so it bypasses the buffer but must still reach the peer after
    // "short ". The peer sends the line back with "echo:", which is longer than readLineFrom's
    // 256-byte default, hence the 8000.
    ASSERT_EQ(theClient.putString("short ", false), oxErr_noError);
    ASSERT_EQ(theClient.putLine(theLong.c_str()), oxErr_noError);
    ASSERT_EQ(theClient.flush(), oxErr_noError);
    EXPECT_EQ(itsPeer->readLine(), "RECEIVED short " + theLong);
    EXPECT_EQ(readLineFrom(theClient, 8000), "echo:short " + theLong);
    EXPECT_EQ(itsPeer->wait(), 0);
}

TEST_F(SecureClient, ClientRoleWithoutCompression) {
    const uint16_t thePort = startServer({"--no-compress"});
    oxSecureTCPEndpoint theClient(nullptr, 20000, true);
    ASSERT_EQ(theClient.connect(kLoopback, thePort), oxErr_noError);
    EXPECT_FALSE(theClient.isCompressing());
}

TEST_F(SecureClient, ClientRoleRefusesBadKeyLengths) {
    for (const char* theLength : {"0", "2049"}) {
        // The client refuses key lengths 0 and 2049. Each time the peer reports that it sent the
        // bad header and then that the client closed.
        const uint16_t thePort = startServer({"--key-length", theLength});
        oxSecureTCPEndpoint theClient(nullptr, 20000, false);
        EXPECT_EQ(theClient.connect(kLoopback, thePort), oxErr_netConnect) << theLength;
        EXPECT_FALSE(theClient.isOpen());
        EXPECT_EQ(itsPeer->readLine(), "SENT-BAD-HEADER");
        EXPECT_EQ(itsPeer->readLine(), "CLOSED");
    }
}

TEST_F(SecureClient, ClientRoleRefusesAnEncryptionByteOtherThanZeroOrOne) {
    // A server that offers its key under encryption byte 2 must not get key material and
    // then a channel without ciphers.
    const uint16_t thePort = startServer({"--encryption-byte", "2"});
    oxSecureTCPEndpoint theClient(nullptr, 20000, false);
    EXPECT_EQ(theClient.connect(kLoopback, thePort), oxErr_netConnect);
    EXPECT_FALSE(theClient.isOpen());
    EXPECT_FALSE(theClient.isEncrypting());
    // The peer's first line starts with ERROR instead of reporting key material, and it exits with
    // 1.
    EXPECT_EQ(itsPeer->readLine().rfind("ERROR ", 0), 0U);  // no key material arrived
    EXPECT_EQ(itsPeer->wait(), 1);
}

TEST_F(SecureClient, ClientRoleRefusesDowngradeUnlessAllowed) {
    uint16_t thePort = startServer({"--no-encrypt"});
    oxSecureTCPEndpoint theRefused(nullptr, 20000, false);
    // Without allowUnencrypted, the client refuses a server that declines encryption.
    EXPECT_EQ(theRefused.connect(kLoopback, thePort), oxErr_netConnect);

    allowUnencrypted();
    // A second server is started after allowUnencrypted, and the plain line comes back echoed
    // without encryption.
    thePort = startServer({"--no-encrypt"});
    oxSecureTCPEndpoint theAllowed(nullptr, 20000, false);
    ASSERT_EQ(theAllowed.connect(kLoopback, thePort), oxErr_noError);
    EXPECT_FALSE(theAllowed.isEncrypting());
    ASSERT_EQ(theAllowed.putLine("plain"), oxErr_noError);
    ASSERT_EQ(theAllowed.flush(), oxErr_noError);
    EXPECT_EQ(readLineFrom(theAllowed), "echo:plain");
}

TEST_F(SecureClient, ClientRoleChecksTheKeyPin) {
    // The pin is set through the settings source, which TearDown resets. connect is refused
    // because the server's key does not match it.
    oxSecureTCPEndpoint::setSettingsSource([] {
        oxSecureTCPEndpoint::ChannelSettings theSettings;
        theSettings.keyPin = std::string(64, '0');
        return theSettings;
    });
    const uint16_t thePort = startServer({});
    // The capture is created after the peer starts and before connect, so it holds the handshake's
    // log lines: one at level 4 with the key's SHA-256 and one at level 1 with the refusal.
    const oxtest::LogCapture theLog;
    oxSecureTCPEndpoint theClient(nullptr, 20000, false);
    EXPECT_EQ(theClient.connect(kLoopback, thePort), oxErr_netConnect);
    // The lines name the server with its port, as other log lines name a server.
    const std::string theServer = "\"127.0.0.1:" + std::to_string(thePort) + "\"";
    EXPECT_TRUE(theLog.has(4, "Server key of " + theServer + " has SHA-256 ")) << theServer;
    EXPECT_TRUE(
        theLog.has(1, "Server key of " + theServer + " does not match CentralServerKeyPin; connection refused."))
        << theServer;
}

// Generating a 2048-bit pair sets itsKeyBits and a 584-character public key text made only of
// upper-case hex digits. OAEP encryption of 64 bytes yields one 256-byte block (2048 / 8), and
// decrypt gives the 64 bytes back.
TEST(RSACryptor, KeyTextsAndOAEP) {
    oxRSACryptor theCryptor;
    ASSERT_TRUE(theCryptor.generateKeyPair(2048));
    EXPECT_EQ(theCryptor.itsKeyBits, 2048);
    EXPECT_EQ(theCryptor.itsPublicKey.size(), 584U);
    EXPECT_EQ(theCryptor.itsPublicKey.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    std::array<uint8_t, 64> thePlain{};
    for (size_t i = 0; i < thePlain.size(); ++i) thePlain[i] = static_cast<uint8_t>(i);
    std::array<uint8_t, 256> theCipher{};
    ASSERT_EQ(theCryptor.encrypt(thePlain.data(), 64, theCipher.data()), 256);
    std::array<uint8_t, 256> theBack{};
    ASSERT_EQ(theCryptor.decrypt(theCipher.data(), 256, theBack.data()), 64);
    EXPECT_TRUE(std::equal(thePlain.begin(), thePlain.end(), theBack.begin()));

    const std::vector<uint8_t> theLong(215, 1);
    EXPECT_EQ(theCryptor.encrypt(theLong.data(), 215, theCipher.data()), 0);  // beyond 214 bytes
    // With one byte of the block flipped, decrypt returns 0 rather than altered plaintext. A
    // 2048-byte input, longer than one block, is refused the same way.
    theCipher[5] ^= 0xFF;
    EXPECT_EQ(theCryptor.decrypt(theCipher.data(), 256, theBack.data()), 0);
    const std::vector<uint8_t> theGarbage(2048, 0x55);
    EXPECT_EQ(theCryptor.decrypt(theGarbage.data(), 2048, theBack.data()), 0);

    // A cryptor without a key pair returns 0 from encrypt.
    oxRSACryptor theEmpty;
    EXPECT_EQ(theEmpty.encrypt(thePlain.data(), 64, theCipher.data()), 0);
}

}  // namespace
