/*
 * Turns a TCP endpoint into a secure channel. After the TCP connect or accept, each side exchanges
 * an oxSecureHeader. When both sides agree to encrypt, the server sends its RSA public key text,
 * and the client answers with random key material encrypted under that key. Both sides then key
 * AES-CFB ciphers from that material, and netRead and netWrite pass all later bytes through them.
 * A listener holds the key pair and an oxSessionKeys record shared with every endpoint it accepts.
 * An accepted endpoint refuses reads and writes until acceptHandshake runs, and each handshake
 * runs under one HandshakeDeadline.
 */
#include "net/oxSecureTCPEndpoint.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <mutex>

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "net/oxSystemRandom.h"
#include "util/oxPreferences.h"
#include "util/oxProperties.h"
#include "util/oxStringUtils.h"

namespace {

// Layout of the key material the client sends: the IV is the first AES block at offset 0, and the
// 16-byte AES-128 key starts at offset 32. Setting up the ciphers reads no other bytes.
constexpr size_t kAESKeyOffset = 32;
constexpr size_t kAESKeySize = 16;
constexpr size_t kIVOffset = 0;
// Room for one RSA block of up to 4096 bits (512 bytes).
constexpr size_t kRSABlockMax = 512;

std::mutex& settingsMutex() {
    static std::mutex theMutex;
    return theMutex;
}
oxSecureTCPEndpoint::SettingsSource& installedSettingsSource() {
    static oxSecureTCPEndpoint::SettingsSource theSource;
    return theSource;
}

// Lower-case hex of the digest, 64 characters, which is the form checkServerKey compares against
// after lower-casing the pin.
std::string sha256Hex(const std::string& inText) {
    unsigned char theDigest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(inText.data()), inText.size(), theDigest);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string theHex;
    for (unsigned char theByte : theDigest) {
        theHex += kDigits[theByte >> 4];
        theHex += kDigits[theByte & 0x0F];
    }
    return theHex;
}

}  // namespace

// One deadline for the whole handshake (inLimitMs): every read and send inside it waits at
// most until then (see netRead, netWrite), however slowly the peer hands out its bytes.
// The endpoint's time-outs are put back when the handshake ends, however it ends.
class oxSecureTCPEndpoint::HandshakeDeadline {
public:
    HandshakeDeadline(oxSecureTCPEndpoint& ioEndpoint, int32_t inLimitMs)
        : itsEndpoint(ioEndpoint), itsTimeout(ioEndpoint.itsTimeout), itsSendTimeout(ioEndpoint.itsSendTimeout) {
        // The timer starts before itsHandshaking is set, so capToHandshakeDeadline never reads a
        // timer that has not been started.
        itsEndpoint.itsHandshakeTimer.start();
        itsEndpoint.itsHandshaking = true;
        itsEndpoint.itsHandshakeLimit = inLimitMs;
        // Each wait starts from the whole limit, and capToHandshakeDeadline shrinks it to what is
        // left.
        itsEndpoint.itsTimeout = inLimitMs;
        itsEndpoint.itsSendTimeout = inLimitMs;
    }
    ~HandshakeDeadline() {
        itsEndpoint.itsHandshaking = false;
        itsEndpoint.itsTimeout = itsTimeout;
        itsEndpoint.itsSendTimeout = itsSendTimeout;
    }
    HandshakeDeadline(const HandshakeDeadline&) = delete;
    HandshakeDeadline& operator=(const HandshakeDeadline&) = delete;

private:
    oxSecureTCPEndpoint& itsEndpoint;
    int32_t itsTimeout;
    int32_t itsSendTimeout;
};

// Two separate objects, so each direction keeps its own CFB stream position.
struct oxSecureTCPEndpoint::Ciphers {
    CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption encryptor;
    CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption decryptor;
};

void oxSecureTCPEndpoint::setSettingsSource(SettingsSource inSource) {
    const std::lock_guard<std::mutex> theLock(settingsMutex());
    installedSettingsSource() = std::move(inSource);
}

oxSecureTCPEndpoint::ChannelSettings oxSecureTCPEndpoint::getSettings() {
    SettingsSource theSource;
    {
        const std::lock_guard<std::mutex> theLock(settingsMutex());
        // The source is copied under the lock and called outside it, so a slow source does not
        // hold the mutex and setSettingsSource can run meanwhile.
        theSource = installedSettingsSource();
    }
    // Without an installed source, the defaults of ChannelSettings apply.
    return theSource ? theSource() : ChannelSettings{};
}

oxSecureTCPEndpoint::ChannelSettings oxSecureTCPEndpoint::settingsFrom(oxPreferences& inPreferences) {
    ChannelSettings theSettings;
    oxProperties theStore;
    // Preferences that cannot be read give the default settings.
    if (!inPreferences.getProperties(theStore)) return theSettings;
    theSettings.allowUnencrypted = theStore.getBool("AllowUnencryptedChannel", false);
    theSettings.keyPin = theStore.getString("CentralServerKeyPin", "");
    return theSettings;
}

oxSecureTCPEndpoint::oxSecureTCPEndpoint(oxEvent* inCancelEvent, int32_t inTimeoutMs, bool inCompression)
    : oxTCPEndpoint(inCancelEvent, inTimeoutMs) {
    // Feature bytes b0 and b2 are 1, so encryption is offered; b3 offers compression only when
    // asked.
    itsFeatures = {1, 0, 1, static_cast<uint8_t>(inCompression ? 1 : 0)};
    itsBufferSize = 0;  // nothing is read ahead of the handshake's own reads
}

oxSecureTCPEndpoint::~oxSecureTCPEndpoint() {
    // The socket is closed before the key material is wiped.
    close();
    OPENSSL_cleanse(itsKeyMaterial.data(), itsKeyMaterial.size());
}

std::unique_ptr<oxNetEndpoint> oxSecureTCPEndpoint::newEndpoint(oxEvent* inCancelEvent, int32_t inTimeoutMs) {
    // An accepted endpoint offers compression whatever the listener's own byte says.
    return std::make_unique<oxSecureTCPEndpoint>(inCancelEvent, inTimeoutMs, true);
}

// --- Transport ---------------------------------------------------------------------------

bool oxSecureTCPEndpoint::capToHandshakeDeadline(int32_t& ioTimeout) {
    // Outside a handshake, ioTimeout is left unchanged. With a limit of 10000 ms and 7500 ms
    // elapsed, 2500 ms are left: -1 becomes 2500 and 1000 stays 1000. With 10000 ms or more
    // elapsed, the result is false.
    if (!itsHandshaking) return true;
    const uint32_t theElapsed = itsHandshakeTimer.elapsed();
    if (theElapsed >= static_cast<uint32_t>(itsHandshakeLimit)) return false;
    const int32_t theLeft = itsHandshakeLimit - static_cast<int32_t>(theElapsed);
    ioTimeout = ioTimeout < 0 ? theLeft : std::min(ioTimeout, theLeft);
    return true;
}

uint16_t oxSecureTCPEndpoint::netRead(void* outBuffer, uint32_t& ioLength) {
    // A pending accepted endpoint yields no bytes until acceptHandshake clears the flag.
    if (itsHandshakePending || !capToHandshakeDeadline(itsTimeout)) {
        ioLength = 0;
        return itsHandshakePending ? oxErr_netConnect : oxErr_timeout;
    }
    uint16_t theResult = oxTCPEndpoint::netRead(outBuffer, ioLength);
    // Bytes that came after the deadline are too late: the handshake is over.
    int32_t theUnused = -1;
    if (theResult == oxErr_noError && !capToHandshakeDeadline(theUnused)) {
        ioLength = 0;
        theResult = oxErr_timeout;
    }
    // Bytes are decrypted in place and only after a successful read, so the key stream advances
    // exactly with the bytes received.
    if (theResult == oxErr_noError && itsEncrypting && ioLength > 0) {
        auto* theBytes = static_cast<CryptoPP::byte*>(outBuffer);
        itsCiphers->decryptor.ProcessData(theBytes, theBytes, ioLength);
    }
    return theResult;
}

uint16_t oxSecureTCPEndpoint::netWrite(const void* inData, uint32_t inLength) {
    // Before acceptHandshake nothing may be sent, neither plain nor encrypted.
    if (itsHandshakePending) return oxErr_netConnect;
    if (!capToHandshakeDeadline(itsSendTimeout)) return oxErr_timeout;
    if (!itsEncrypting) return oxTCPEndpoint::netWrite(inData, inLength);
    // The key stream advances with every byte: a failed send leaves the channel unusable.
    itsCipherBuffer.resize(inLength);
    // itsCipherBuffer is reused and only grows to the largest write, so the caller's data is left
    // unchanged.
    itsCiphers->encryptor.ProcessData(itsCipherBuffer.data(), static_cast<const CryptoPP::byte*>(inData), inLength);
    return oxTCPEndpoint::netWrite(itsCipherBuffer.data(), inLength);
}

uint16_t oxSecureTCPEndpoint::writeHeader(const oxSecureHeader& inHeader) {
    const auto theBytes = inHeader.toBytes();
    return write(theBytes.data(), static_cast<uint32_t>(theBytes.size()));
}

uint16_t oxSecureTCPEndpoint::readHeader(oxSecureHeader& outHeader) {
    std::array<uint8_t, oxSecureHeader::kSize> theBytes{};
    // readExact waits for all 10 bytes or fails; a wrong magic additionally records a failure
    // text.
    const uint16_t theResult = readExact(theBytes.data(), static_cast<uint32_t>(theBytes.size()));
    if (theResult != oxErr_noError) return theResult;
    if (outHeader.fromBytes(theBytes)) return oxErr_noError;
    setFailure("the peer's bytes are no secure channel header");
    return oxErr_netConnect;
}

// --- Cipher set-up -------------------------------------------------------------------------

void oxSecureTCPEndpoint::setupCiphers() {
    // Ciphers are keyed only when the agreed encryption byte is exactly 1; otherwise traffic stays
    // plain.
    if (itsFeatures[kFeatureEncryption] == 1) {
        // The peer keys both directions with the same key and IV, and CFB carries no
        // integrity check; the peer needs exactly this, so it stays as it is.
        const CryptoPP::byte* theKey = itsKeyMaterial.data() + kAESKeyOffset;
        const CryptoPP::byte* theIV = itsKeyMaterial.data() + kIVOffset;
        itsCiphers = std::make_unique<Ciphers>();
        itsCiphers->encryptor.SetKeyWithIV(theKey, kAESKeySize, theIV, CryptoPP::AES::BLOCKSIZE);
        itsCiphers->decryptor.SetKeyWithIV(theKey, kAESKeySize, theIV, CryptoPP::AES::BLOCKSIZE);
        itsEncrypting = true;
    }
    // Read-ahead starts only now. A byte read ahead before itsEncrypting was set would have passed
    // netRead undecrypted.
    setBufferSize(kDefaultBufferSize);
}

uint16_t oxSecureTCPEndpoint::checkDowngrade(bool inWanted, bool inAgreed) {
    // Nothing is refused when encryption was not wanted or was agreed. Wanted but refused by the
    // peer passes only with AllowUnencryptedChannel, and then is logged at level 0.
    if (!inWanted || inAgreed) return oxErr_noError;
    if (!getSettings().allowUnencrypted) {
        setFailure("the peer does not encrypt");
        return oxErr_netConnect;
    }
    logFormat(0, "Secure channel with \"{}\" runs unencrypted (AllowUnencryptedChannel is on).", remoteText());
    return oxErr_noError;
}

uint16_t oxSecureTCPEndpoint::checkServerKey(const std::string& inKeyText) {
    // The digest covers the hex key text exactly as sent, not the DER bytes it encodes.
    const std::string theDigest = sha256Hex(inKeyText);
    logFormat(4, "Server key of \"{}\" has SHA-256 {}.", remoteText(), theDigest);
    const std::string thePin = oxStringUtils::toLower(oxStringUtils::trim(getSettings().keyPin));
    // An empty or blank pin accepts any server key.
    if (thePin.empty()) return oxErr_noError;
    // The length check comes first because CRYPTO_memcmp compares equal-sized buffers; its time
    // does not depend on where the bytes differ.
    if (thePin.size() == theDigest.size() && CRYPTO_memcmp(thePin.data(), theDigest.data(), thePin.size()) == 0)
        return oxErr_noError;
    logFormat(1, "Server key of \"{}\" does not match CentralServerKeyPin; connection refused.", remoteText());
    return oxErr_netConnect;
}

// --- Client --------------------------------------------------------------------------------

uint16_t oxSecureTCPEndpoint::connect(const oxIPv6& inAddress, uint16_t inPort) {
    // Resets a reused endpoint to plain, unbuffered traffic before anything is read.
    itsEncrypting = false;
    itsCiphers.reset();
    itsBufferSize = 0;
    if (itsConnectDeadline.hasPassed()) return oxErr_timeout;
    // The TCP connect waits no longer than the deadline allows; the time-out is the
    // owner's again afterwards.
    const int32_t theTimeout = itsTimeout;
    itsTimeout = itsConnectDeadline.cap(theTimeout);
    uint16_t theResult = oxTCPEndpoint::connect(inAddress, inPort);
    itsTimeout = theTimeout;
    if (theResult != oxErr_noError) return theResult;
    theResult = clientHandshake();
    // A failed handshake closes the TCP connection as well.
    if (theResult != oxErr_noError) close();
    return theResult;
}

uint16_t oxSecureTCPEndpoint::clientHandshake() {
    // The handshake gets kHandshakeTimeout, or less when the connect deadline leaves less; 0 means
    // no time is left.
    const int32_t theLimit = itsConnectDeadline.cap(kHandshakeTimeout);
    if (theLimit == 0) return oxErr_timeout;
    const HandshakeDeadline theDeadline(*this, theLimit);
    const bool theWantsEncryption = itsFeatures[kFeatureEncryption] == 1;
    uint16_t theResult = writeHeader(oxSecureHeader{itsFeatures, 0});
    // Flushes so the header is on the wire before waiting for the server's answer.
    if (theResult == oxErr_noError) theResult = flush();
    oxSecureHeader theServer;
    if (theResult == oxErr_noError) theResult = readHeader(theServer);
    if (theResult != oxErr_noError) return theResult;

    // Only 0 and 1 have a meaning: any other byte would go through the key exchange and
    // then leave the ciphers off, a downgrade that no check would see.
    if (theServer.features[kFeatureEncryption] > 1) return oxErr_netConnect;
    if (theServer.features[kFeatureEncryption] == 0) {
        // Data announced by the length is not read.
        theResult = checkDowngrade(theWantsEncryption, false);
        if (theResult != oxErr_noError) {
            logFormat(2, "Secure channel with [{}] refused: {}.", itsRemoteAddress.toString(), getFailure());
            return theResult;
        }
        // The server's feature bytes become the channel's, compression included.
        itsFeatures = theServer.features;
        setupCiphers();
        return oxErr_noError;
    }
    // A key text of length 0, or one longer than kMaxHandshakeData, is refused before any memory
    // is taken for it.
    if (theServer.length == 0 || theServer.length > kMaxHandshakeData) return oxErr_netConnect;
    std::string theKeyText(theServer.length, '\0');
    theResult = readExact(theKeyText.data(), theServer.length);
    if (theResult != oxErr_noError) return theResult;
    theResult = checkServerKey(theKeyText);
    if (theResult != oxErr_noError) return theResult;
    // The key text is used exactly as received; if it does not parse as a key, encrypt returns 0
    // and the connection is refused.
    itsCryptor.itsPublicKey = theKeyText;

    try {
        oxSystemRandom theRandom;
        // Two 32-byte blocks fill the first 64 bytes of the key material.
        theRandom.GenerateBlock(itsKeyMaterial.data(), 32);
        theRandom.GenerateBlock(itsKeyMaterial.data() + 32, 32);
    } catch (const std::exception&) {
        return oxErr_cryptoInit;
    }
    std::array<uint8_t, kRSABlockMax> theCipherText{};
    const int theLength =
        itsCryptor.encrypt(itsKeyMaterial.data(), static_cast<int>(itsKeyMaterial.size()), theCipherText.data());
    // 0 also covers key material too long for the server's key.
    if (theLength <= 0) return oxErr_netConnect;

    // The answer echoes the server's feature bytes and announces the ciphertext length, for
    // example 256 bytes for a 2048-bit key.
    theResult = writeHeader(oxSecureHeader{theServer.features, static_cast<uint16_t>(theLength)});
    if (theResult == oxErr_noError) theResult = write(theCipherText.data(), static_cast<uint32_t>(theLength));
    if (theResult == oxErr_noError) theResult = flush();
    if (theResult != oxErr_noError) return theResult;
    itsFeatures = theServer.features;
    setupCiphers();
    return oxErr_noError;
}

// --- Server --------------------------------------------------------------------------------

bool oxSecureTCPEndpoint::makeKeyPair() {
    oxRSACryptor theCryptor;
    if (!theCryptor.generateKeyPair(kKeyBits)) return false;
    // The old texts go with theCryptor, which wipes its private key.
    itsCryptor.itsPrivateKey.swap(theCryptor.itsPrivateKey);
    itsCryptor.itsPublicKey.swap(theCryptor.itsPublicKey);
    itsCryptor.itsKeyBits = theCryptor.itsKeyBits;
    // A fresh record replaces the shared one; endpoints accepted earlier keep the old record
    // through their own pointers.
    itsSessionKeys = std::make_shared<oxSessionKeys>(itsSessionCapacity);
    return true;
}

uint16_t oxSecureTCPEndpoint::startListen(uint16_t inPort, const oxIPv6& inAddress) {
    // An existing pair is kept; a pair is made only when none exists yet.
    if (itsCryptor.itsPrivateKey.empty() && !makeKeyPair()) return oxErr_cryptoInit;
    if (!itsSessionKeys) itsSessionKeys = std::make_shared<oxSessionKeys>(itsSessionCapacity);
    return oxTCPEndpoint::startListen(inPort, inAddress);
}

std::unique_ptr<oxSecureTCPEndpoint> oxSecureTCPEndpoint::acceptSecure() {
    std::unique_ptr<oxNetEndpoint> theAccepted = oxTCPEndpoint::accept();
    if (!theAccepted) return nullptr;
    if (itsSessionKeys && itsSessionKeys->isFull()) {
        // Recordings made under the old pair no longer decrypt: its record may go with
        // the last connection that uses it. Without a new pair the old one stays, and so
        // does its record, which then grows past its size.
        const size_t theSessions = itsSessionKeys->size();
        if (makeKeyPair()) {
            logFormat(3, "Secure channel key pair renewed after {} sessions.", theSessions);
        } else {
            logFormat(0, "Secure channel key pair could not be renewed after {} sessions.", theSessions);
        }
    }
    std::unique_ptr<oxSecureTCPEndpoint> theEndpoint(static_cast<oxSecureTCPEndpoint*>(theAccepted.release()));
    // Each accepted endpoint gets its own copy of the key texts, wiped by its own destructor.
    theEndpoint->itsCryptor.itsPrivateKey = itsCryptor.itsPrivateKey;
    theEndpoint->itsCryptor.itsPublicKey = itsCryptor.itsPublicKey;
    theEndpoint->itsSessionKeys = itsSessionKeys;
    // Reads and writes on the new endpoint are refused until acceptHandshake runs.
    theEndpoint->itsHandshakePending = true;
    return theEndpoint;
}

std::unique_ptr<oxNetEndpoint> oxSecureTCPEndpoint::accept() { return acceptSecure(); }

uint16_t oxSecureTCPEndpoint::acceptHandshake() {
    // The flag is cleared first, so the handshake's own reads and writes get through.
    itsHandshakePending = false;
    // An endpoint accepted without a key pair makes its own pair here.
    if (itsCryptor.itsPrivateKey.empty() && !itsCryptor.generateKeyPair(kKeyBits)) {
        setFailure("no key pair could be made");
        close();
        return oxErr_cryptoInit;
    }
    const uint16_t theResult = serverHandshake();
    if (theResult == oxErr_timeout) setFailure(fmt::format("no complete handshake within {} ms", kHandshakeTimeout));
    if (theResult != oxErr_noError) close();
    return theResult;
}

uint16_t oxSecureTCPEndpoint::serverHandshake() {
    const HandshakeDeadline theDeadline(*this, kHandshakeTimeout);
    const bool theWantsEncryption = itsFeatures[kFeatureEncryption] == 1;
    oxSecureHeader theClient;
    uint16_t theResult = readHeader(theClient);
    if (theResult != oxErr_noError) return theResult;

    // The server keeps a feature only when the client's byte for it is exactly 1; any other value
    // turns it off.
    if (theClient.features[kFeatureEncryption] != 1) itsFeatures[kFeatureEncryption] = 0;
    if (theClient.features[kFeatureCompression] != 1) itsFeatures[kFeatureCompression] = 0;
    const bool theEncrypts = itsFeatures[kFeatureEncryption] == 1;
    theResult = checkDowngrade(theWantsEncryption, theEncrypts);
    if (theResult != oxErr_noError) return theResult;
    // The key text has to fit in the announced length and within kMaxHandshakeData.
    if (theEncrypts && itsCryptor.itsPublicKey.size() > kMaxHandshakeData) return oxErr_cryptoInit;

    const auto theKeyLength = static_cast<uint16_t>(theEncrypts ? itsCryptor.itsPublicKey.size() : 0);
    theResult = writeHeader(oxSecureHeader{itsFeatures, theKeyLength});
    if (theResult != oxErr_noError) return theResult;
    // Without encryption, the header alone completes the handshake; setupCiphers then only turns
    // read-ahead on.
    if (!theEncrypts) {
        theResult = flush();
        if (theResult == oxErr_noError) setupCiphers();
        return theResult;
    }
    theResult = write(itsCryptor.itsPublicKey.data(), theKeyLength);
    if (theResult == oxErr_noError) theResult = flush();
    oxSecureHeader theAnswer;  // its feature bytes are not looked at
    if (theResult == oxErr_noError) theResult = readHeader(theAnswer);
    if (theResult != oxErr_noError) return theResult;
    // A length of 0, or one above kMaxHandshakeData, is refused before any memory is taken for the
    // ciphertext.
    if (theAnswer.length == 0 || theAnswer.length > kMaxHandshakeData) {
        setFailure(fmt::format("its key answer announces {} bytes", theAnswer.length));
        return oxErr_netConnect;
    }

    std::vector<uint8_t> theCipherText(theAnswer.length);
    theResult = readExact(theCipherText.data(), theAnswer.length);
    if (theResult != oxErr_noError) return theResult;
    std::array<uint8_t, kRSABlockMax> thePlain{};
    const int theLength = itsCryptor.decrypt(theCipherText.data(), theAnswer.length, thePlain.data());
    // decrypt returns 0 for any failure, so any length other than kKeyMaterialSize is refused; the
    // buffer is wiped on both paths.
    if (theLength != static_cast<int>(kKeyMaterialSize)) {
        OPENSSL_cleanse(thePlain.data(), thePlain.size());
        setFailure("its key answer does not decrypt to key material");
        return oxErr_netConnect;
    }
    // Only the kKeyMaterialSize bytes are kept, and the decryption buffer is wiped right after.
    std::copy_n(thePlain.begin(), kKeyMaterialSize, itsKeyMaterial.begin());
    OPENSSL_cleanse(thePlain.data(), thePlain.size());
    // The peer cannot tell this from any other refused handshake.
    if (itsSessionKeys && !itsSessionKeys->admit(itsKeyMaterial.data(), itsKeyMaterial.size())) {
        setFailure("its key material was used before (a recorded session sent again)");
        return oxErr_netConnect;
    }
    // The ciphers are keyed only after the key material has been admitted as not seen before.
    setupCiphers();
    return oxErr_noError;
}
