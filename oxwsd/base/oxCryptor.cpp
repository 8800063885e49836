/*
 * Protects stored passwords and secrets in three schemes, told apart by their text: 1 is
 * upper-case hex of AES-256-CFB ciphertext under the fixed IV, 3 starts "$3" and holds a random IV
 * and the ciphertext in base64, and 2 starts "$2" and holds a salt and a PBKDF2-HMAC-SHA256 hash
 * that cannot be decrypted. Each key is the XOR of two configured pieces with the caller's key
 * text. The pieces and the fixed IV sit in one global Settings under a mutex; applyPreferences or
 * resetSettings replace it whole, and each operation copies it out. Intermediate secrets sit in
 * WipedText so they are wiped when they leave scope.
 */
#include "base/oxCryptor.h"

#include <array>
#include <mutex>

#include <cryptopp/aes.h>
#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>
#include <fmt/format.h>

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "messages/oxExceptions.h"
#include "net/oxSystemRandom.h"
#include "util/oxProperties.h"
#include "util/oxStringUtils.h"

namespace {

using Block = std::array<std::uint8_t, oxCryptor::kKeySize>;

// The compiled defaults of the two key pieces and the fixed IV.
constexpr Block kDefaultPieceA = {0x0e, 0xa4, 0xbb, 0x86, 0xa3, 0x08, 0x1c, 0xf9, 0x78, 0x42, 0x03,
                                  0x66, 0xf4, 0x71, 0xc6, 0x60, 0xcb, 0x27, 0x51, 0xa4, 0x06, 0xa3,
                                  0x9e, 0x1c, 0xa2, 0x49, 0x87, 0x54, 0xaa, 0x71, 0x00, 0x8a};
constexpr Block kDefaultPieceB = {0x24, 0x32, 0xa4, 0x28, 0x24, 0x18, 0x70, 0xbe, 0xed, 0x96, 0xa3,
                                  0xf4, 0x1c, 0xbb, 0xea, 0x18, 0x7d, 0x1a, 0xc4, 0x92, 0x0b, 0xc1,
                                  0x46, 0xe4, 0xe1, 0x31, 0x87, 0x0b, 0x1f, 0x0a, 0xc7, 0x9a};
constexpr Block kDefaultFixedIV = {0x93, 0x19, 0x6f, 0x76, 0x5c, 0xaf, 0x01, 0xf3, 0x43, 0x4f, 0xf5,
                                   0x02, 0xcf, 0x7f, 0xf2, 0x66, 0xc2, 0x1b, 0xb5, 0xc0, 0x7e, 0xea,
                                   0xad, 0x31, 0xd8, 0x71, 0x09, 0xce, 0xa3, 0xa5, 0xf5, 0xdd};

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64URLAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Starts from the compiled values, so a fresh Settings (resetSettings, or applyPreferences before
// its overrides) falls back to them for every piece not given.
struct Settings {
    Block pieceA = kDefaultPieceA;
    Block pieceB = kDefaultPieceB;
    Block fixedIV = kDefaultFixedIV;
};

// This one mutex guards both gSettings and gRandomSource.
std::mutex gSettingsMutex;
Settings gSettings;  // the daemon's settings, set at start-up
oxCryptor::RandomSource gRandomSource;

// Returns a copy, so the cipher work runs without the lock and a concurrent applyPreferences
// cannot change a key partway through an operation.
Settings currentSettings() {
    std::lock_guard<std::mutex> theLock(gSettingsMutex);
    return gSettings;
}

// A std::string that is wiped when it leaves scope.
class WipedText {
public:
    WipedText() = default;
    explicit WipedText(std::string inText) : itsText(std::move(inText)) {}
    ~WipedText() { oxCryptor::wipe(itsText); }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    std::string& get() { return itsText; }

private:
    std::string itsText;
};

const CryptoPP::byte* bytesOf(const std::string& inText) {
    return reinterpret_cast<const CryptoPP::byte*>(inText.data());
}

// Emits one character per 6 bits as they build up, with no '=' padding; a trailing 2 or 4 bits are
// shifted left to fill one last character. Example: 1 byte gives 2 characters, 2 bytes give 3, and
// 3 bytes give 4.
std::string base64Encode(const std::string& inData, const char* inAlphabet) {
    std::string theOut;
    theOut.reserve((inData.size() + 2) / 3 * 4);
    uint32_t theBits = 0;
    int theCount = 0;
    for (unsigned char theByte : inData) {
        // Only the low theCount bits are read, so high bits shifted past the 32 do no harm.
        theBits = (theBits << 8) | theByte;
        theCount += 8;
        while (theCount >= 6) {
            theCount -= 6;
            theOut += inAlphabet[(theBits >> theCount) & 0x3F];
        }
    }
    if (theCount > 0) theOut += inAlphabet[(theBits << (6 - theCount)) & 0x3F];
    return theOut;
}

// Covers the standard alphabet only: '-' and '_' of the URL alphabet give -1.
int base64Value(char inChar) {
    if (inChar >= 'A' && inChar <= 'Z') return inChar - 'A';
    if (inChar >= 'a' && inChar <= 'z') return inChar - 'a' + 26;
    if (inChar >= '0' && inChar <= '9') return inChar - '0' + 52;
    if (inChar == '+') return 62;
    if (inChar == '/') return 63;
    return -1;
}

// Standard alphabet; characters outside it are skipped, trailing bits that fill no byte dropped.
std::string base64Decode(const char* inBegin, const char* inEnd) {
    std::string theOut;
    uint32_t theBits = 0;
    int theCount = 0;
    for (const char* thePos = inBegin; thePos != inEnd; ++thePos) {
        const int theValue = base64Value(*thePos);
        if (theValue < 0) continue;
        theBits = (theBits << 6) | static_cast<uint32_t>(theValue);
        theCount += 6;
        // Each full byte is emitted as soon as 8 bits are pending. Example: 4 characters carry 24
        // bits and give 3 bytes, while 2 characters carry 12 bits and give one byte, with 4 bits
        // dropped.
        if (theCount >= 8) {
            theCount -= 8;
            theOut += static_cast<char>((theBits >> theCount) & 0xFF);
        }
    }
    return theOut;
}

bool allHexDigits(const std::string& inText) {
    // Empty text counts as not hex, so an empty stored value is never scheme 1.
    if (inText.empty()) return false;
    std::uint8_t theValue = 0;
    for (char theChar : inText)
        if (!oxStringUtils::hexDigitValue(theChar, theValue)) return false;
    return true;
}

// Pairs of hex digits; an odd last digit is dropped.
std::string hexDecode(const std::string& inText) {
    std::string theOut;
    // The digit values are not checked here; both callers pass text that allHexDigits has
    // accepted.
    for (std::size_t i = 0; i + 1 < inText.size(); i += 2) {
        std::uint8_t theHigh = 0;
        std::uint8_t theLow = 0;
        oxStringUtils::hexDigitValue(inText[i], theHigh);
        oxStringUtils::hexDigitValue(inText[i + 1], theLow);
        theOut += static_cast<char>((theHigh << 4) | theLow);
    }
    return theOut;
}

// Compares only the first two characters and needs at least three, so "$2" alone is not taken as
// scheme 2.
bool beginsWith(const std::string& inText, const char* inPrefix) {
    return inText.size() >= 3 && inText.compare(0, 2, inPrefix) == 0;
}

// The smallest multiple of 3 that holds the text, at least 9.
std::size_t paddedSize(std::size_t inLength) {
    // Example: 0 to 9 characters give 9, 10 gives 12, and 12 gives 12. encrypt_with pads with NULs
    // to this size and decrypt trims trailing NULs, so trailing NULs of a plaintext do not survive
    // the round trip.
    const std::size_t theSize = (inLength + 2) / 3 * 3;
    return theSize < 9 ? 9 : theSize;
}

// Key byte i is pieceA[i] ^ pieceB[i] ^ keyText[i]. Key text past 32 bytes is ignored, and a
// shorter or empty text leaves the remaining bytes as the XOR of the pieces alone; hash_with_salt
// uses that empty-text key as its pepper.
CryptoPP::SecByteBlock keyFrom(const std::string& inKeyText) {
    const Settings theSettings = currentSettings();
    CryptoPP::SecByteBlock theKey(oxCryptor::kKeySize);
    for (std::size_t i = 0; i < oxCryptor::kKeySize; ++i) {
        std::uint8_t theByte = theSettings.pieceA[i] ^ theSettings.pieceB[i];
        if (i < inKeyText.size()) theByte ^= static_cast<std::uint8_t>(inKeyText[i]);
        theKey[i] = theByte;
    }
    return theKey;
}

// AES-256 in CFB mode with whole-block feedback, in place; inIV holds at least 16 bytes.
void runCipher(std::string& ioData, const CryptoPP::SecByteBlock& inKey, const std::string& inIV, bool inEncrypt) {
    // CFB keeps the length, so the cipher needs no padding; empty data skips building a cipher.
    if (ioData.empty()) return;
    auto* theData = reinterpret_cast<CryptoPP::byte*>(ioData.data());
    if (inEncrypt) {
        // CFB reads one AES block of IV from the pointer, so a longer IV such as the 32-byte fixed
        // one is used only up to its first 16 bytes.
        CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption theCipher(inKey, inKey.size(), bytesOf(inIV));
        theCipher.ProcessData(theData, theData, ioData.size());
    } else {
        CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption theCipher(inKey, inKey.size(), bytesOf(inIV));
        theCipher.ProcessData(theData, theData, ioData.size());
    }
}

std::string upperHex(const std::string& inData) {
    std::string theOut;
    oxStringUtils::appendHex(theOut, bytesOf(inData), static_cast<unsigned>(inData.size()), "", true);
    return theOut;
}

bool parseBlock(const std::string& inText, Block& outBlock) {
    // Needs exactly 64 hex digits for a 32-byte block; anything else returns false and leaves
    // outBlock unchanged.
    if (inText.size() != 2 * outBlock.size() || !allHexDigits(inText)) return false;
    const std::string theBytes = hexDecode(inText);
    std::copy(theBytes.begin(), theBytes.end(), outBlock.begin());
    return true;
}

}  // namespace

void oxCryptor::wipe(std::string& ioText) {
    CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(ioText.data()), ioText.size());
    ioText.clear();
}

std::string oxCryptor::make_key(const std::string& inKeyText) {
    const CryptoPP::SecByteBlock theKey = keyFrom(inKeyText);
    // Returns the 32 raw key bytes, not hex.
    return std::string(reinterpret_cast<const char*>(theKey.data()), theKey.size());
}

// Returns 0 for empty or unknown text, 1 for hex, 2 for a hash and 3 for an encryption; the "$"
// prefixes are tested first, and '$' is not a hex digit.
int oxCryptor::get_scheme(const std::string& inText) {
    if (inText.empty()) return 0;
    if (beginsWith(inText, "$2")) return 2;
    if (beginsWith(inText, "$3")) return 3;
    return allHexDigits(inText) ? 1 : 0;
}

// Only hashes are one-way; empty or unknown text counts as reversible as well.
bool oxCryptor::is_reversible(const std::string& inText) { return !beginsWith(inText, "$2"); }

// Decodes the base64 after the last '$', which is itself skipped as a non-alphabet character. The
// first decoded byte gives the length of the first field, and the rest is the second field.
// Example: the bytes 03 'a' 'b' 'c' 'x' 'y' give "abc" and "xy". A length of 128 or more, or one
// past the end, leaves ok false.
oxCryptor::Fields oxCryptor::decode(const std::string& inText) {
    Fields theFields;
    if (inText.size() < 2 || inText[0] != '$') return theFields;
    const std::size_t theLast = inText.rfind('$');
    WipedText theBody;
    theBody.get() = base64Decode(inText.data() + theLast, inText.data() + inText.size());
    const std::string& theBytes = theBody.get();
    if (theBytes.empty()) return theFields;
    const std::size_t theLength = static_cast<std::uint8_t>(theBytes.front());
    // theBytes is not empty at this point, so size() - 1 cannot wrap.
    if (theLength >= 128 || theLength > theBytes.size() - 1) return theFields;
    theFields.first = theBytes.substr(1, theLength);
    theFields.second = theBytes.substr(1 + theLength);
    theFields.ok = true;
    return theFields;
}

std::string oxCryptor::encode(const std::string& inPrefix, const std::string& inFirst, const std::string& inSecond) {
    WipedText theBody;
    theBody.get().reserve(1 + inFirst.size() + inSecond.size());
    // Only the low 8 bits of the length are stored, and decode refuses 128 or more, so a first
    // field must be shorter than 128 bytes to decode back.
    theBody.get() += static_cast<char>(inFirst.size() & 0xFF);
    theBody.get() += inFirst;
    theBody.get() += inSecond;
    return inPrefix + base64Encode(theBody.get(), kBase64Alphabet);
}

// PBKDF2 salts with inSalt followed by the 32-byte pepper from the key pieces, so changing either
// piece makes every stored hash fail verify. The stored text keeps only the plain salt.
std::string oxCryptor::hash_with_salt(const std::string& inPassword, const std::string& inSalt) {
    const CryptoPP::SecByteBlock thePepper = keyFrom(std::string());
    CryptoPP::SecByteBlock theSaltInput(inSalt.size() + thePepper.size());
    std::copy(inSalt.begin(), inSalt.end(), theSaltInput.begin());
    std::copy(thePepper.begin(), thePepper.end(), theSaltInput.begin() + inSalt.size());
    CryptoPP::SecByteBlock theDerived(32);
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> theKDF;
    // A zero time limit leaves kIterations as the only bound on the work.
    theKDF.DeriveKey(theDerived, theDerived.size(), 0, bytesOf(inPassword), inPassword.size(), theSaltInput,
                     theSaltInput.size(), kIterations, 0);
    WipedText theHash(std::string(reinterpret_cast<const char*>(theDerived.data()), theDerived.size()));
    return encode(kHashPrefix, inSalt, theHash.get());
}

std::string oxCryptor::hash(const std::string& inPassword) {
    WipedText theSalt(drawRandom(kSaltSize, "hash"));
    return hash_with_salt(inPassword, theSalt.get());
}

// The IV is chosen in this order: a given inIV (verify passes the stored one to redo an
// encryption), then the fixed IV for scheme 1, otherwise fresh random bytes. Scheme 1 returns the
// ciphertext alone as upper-case hex; any other scheme stores IV and ciphertext together through
// encode.
std::string oxCryptor::encrypt_with(const std::string& inPlain, const std::string& inKeyText, int inScheme,
                                    const std::string& inIV) {
    WipedText theData(inPlain);
    // Example: "secret" has 6 characters and is padded to 9 bytes with 3 NULs.
    theData.get().resize(paddedSize(inPlain.size()), '\0');
    const CryptoPP::SecByteBlock theKey = keyFrom(inKeyText);
    WipedText theIV;
    if (!inIV.empty()) {
        if (inIV.size() < kBlockSize)
            throw ox::ex::InvalidArgument("The initialisation vector is shorter than one block.");
        theIV.get() = inIV;
    } else if (inScheme == 1) {
        const Settings theSettings = currentSettings();
        theIV.get().assign(reinterpret_cast<const char*>(theSettings.fixedIV.data()), theSettings.fixedIV.size());
    } else {
        theIV.get() = drawRandom(kIVSize, "encrypt");
    }
    runCipher(theData.get(), theKey, theIV.get(), true);
    if (inScheme == 1) return upperHex(theData.get());
    return encode(kEncryptPrefix, theIV.get(), theData.get());
}

std::string oxCryptor::encrypt(const std::string& inPlain, const std::string& inKeyText) {
    return encrypt_with(inPlain, inKeyText, 3, std::string());
}

std::string oxCryptor::decrypt(const std::string& inStored, const std::string& inKeyText) {
    // An empty result means failure here: hashes, empty text and malformed text all give it.
    if (inStored.empty() || beginsWith(inStored, "$2")) return std::string();
    WipedText theData;
    WipedText theIV;
    if (beginsWith(inStored, "$3")) {
        Fields theFields = decode(inStored);
        // The IV must hold at least one block, because runCipher reads 16 bytes of it.
        if (!theFields.ok || theFields.first.size() < kBlockSize) return std::string();
        theData.get() = std::move(theFields.second);
        theIV.get() = std::move(theFields.first);
    } else if (allHexDigits(inStored)) {
        theData.get() = hexDecode(inStored);
        const Settings theSettings = currentSettings();
        theIV.get().assign(reinterpret_cast<const char*>(theSettings.fixedIV.data()), theSettings.fixedIV.size());
    } else {
        return std::string();
    }
    runCipher(theData.get(), keyFrom(inKeyText), theIV.get(), false);
    // Strips the NUL padding; data that is all NULs gives an empty string.
    const std::size_t theEnd = theData.get().find_last_not_of('\0');
    return theEnd == std::string::npos ? std::string() : theData.get().substr(0, theEnd + 1);
}

// Redoes the stored operation on the candidate and compares the whole texts in constant time: a
// hash is redone with its stored salt, scheme 3 with its stored IV, and scheme 1 with the fixed
// IV. The encryptions use the empty key text, so only values encrypted without a key text can
// match.
bool oxCryptor::verify(const std::string& inPassword, const std::string& inStored) {
    if (inStored.empty()) return false;
    std::string theExpected;
    if (beginsWith(inStored, "$2")) {
        const Fields theFields = decode(inStored);
        if (!theFields.ok) return false;
        theExpected = hash_with_salt(inPassword, theFields.first);
    } else if (beginsWith(inStored, "$3")) {
        const Fields theFields = decode(inStored);
        if (!theFields.ok || theFields.first.size() < kBlockSize) return false;
        theExpected = encrypt_with(inPassword, std::string(), 3, theFields.first);
    } else if (allHexDigits(inStored)) {
        theExpected = encrypt_with(inPassword, std::string(), 1, std::string());
    } else {
        return false;
    }
    return equalConstantTime(theExpected, inStored);
}

// Draws inCount random bytes and keeps the first inCount URL-safe base64 characters, each carrying
// 6 random bits. Example: 10 bytes encode to 14 characters, which are cut to 10.
std::string oxCryptor::rand_string(unsigned inCount) {
    if (inCount == 0) return std::string();
    WipedText theBytes(drawRandom(inCount, "rand_string"));
    std::string theText = base64Encode(theBytes.get(), kBase64URLAlphabet);
    theText.resize(inCount);
    return theText;
}

bool oxCryptor::equalConstantTime(const std::string& inA, const std::string& inB) {
    // Lengths are compared openly; only the contents are compared in time that does not depend on
    // where they differ.
    if (inA.size() != inB.size()) return false;
    return inA.empty() || CryptoPP::VerifyBufsEqual(bytesOf(inA), bytesOf(inB), inA.size());
}

// Returns the 32 raw bytes of HMAC-SHA256 under a per-process secret, so the same text gives the
// same result only within one process, and a restart changes every result.
std::string oxCryptor::sessionKeyText(const std::string& inText) {
    // Drawn once per process; a failed draw is raised and tried again next time.
    static std::mutex theMutex;
    static CryptoPP::SecByteBlock theSecret;
    CryptoPP::SecByteBlock theKey;
    {
        std::lock_guard<std::mutex> theLock(theMutex);
        if (theSecret.empty()) {
            WipedText theDrawn(drawRandom(kKeySize, "sessionKeyText"));
            theSecret.Assign(bytesOf(theDrawn.get()), theDrawn.get().size());
        }
        // The secret is copied under the lock so the HMAC runs outside it.
        theKey = theSecret;
    }
    CryptoPP::HMAC<CryptoPP::SHA256> theMac(theKey, theKey.size());
    CryptoPP::SecByteBlock theDigest(theMac.DigestSize());
    theMac.CalculateDigest(theDigest, bytesOf(inText), inText.size());
    return std::string(reinterpret_cast<const char*>(theDigest.data()), theDigest.size());
}

// Builds a Settings from the compiled defaults and overrides each piece whose preference is
// present. A malformed value throws before anything is stored, so the old settings stay; a
// preference that is absent reverts to its default, not to its earlier value.
void oxCryptor::applyPreferences(const oxProperties& inPreferences) {
    Settings theSettings;
    const std::pair<const char*, Block*> theKeys[] = {{kKeyPieceAKey, &theSettings.pieceA},
                                                      {kKeyPieceBKey, &theSettings.pieceB},
                                                      {kFixedIVKey, &theSettings.fixedIV}};
    for (const auto& [theName, theBlock] : theKeys) {
        WipedText theValue;
        if (!inPreferences.getProperty(theName, theValue.get())) continue;
        if (!parseBlock(theValue.get(), *theBlock))
            throw ox::ex::InvalidArgument(
                fmt::format("The preference \"{}\" must hold 64 hexadecimal digits.", theName));
    }
    std::lock_guard<std::mutex> theLock(gSettingsMutex);
    gSettings = theSettings;
}

void oxCryptor::resetSettings() {
    std::lock_guard<std::mutex> theLock(gSettingsMutex);
    gSettings = Settings();
}

// An empty source, which is the default, sends drawRandom to the operating system.
void oxCryptor::setRandomSource(RandomSource inSource) {
    std::lock_guard<std::mutex> theLock(gSettingsMutex);
    gRandomSource = std::move(inSource);
}

std::string oxCryptor::drawRandom(std::size_t inLength, const char* inOperation) {
    // The source is copied under the lock so a slow draw does not hold it.
    RandomSource theSource;
    {
        std::lock_guard<std::mutex> theLock(gSettingsMutex);
        theSource = gRandomSource;
    }
    std::string theBytes(inLength, '\0');
    try {
        auto* theData = reinterpret_cast<std::uint8_t*>(theBytes.data());
        if (theSource) {
            theSource(theData, inLength);
        } else {
            oxSystemRandom theRandom;  // the operating system's source, without a descriptor
            theRandom.GenerateBlock(theData, inLength);
        }
    } catch (const std::exception& theError) {
        oxInfoLog::logText(5, fmt::format("oxCryptor::{}: Failed to create RNG: {}", inOperation, theError.what()));
        throw oxException(oxErr_cryptoInit, "Unable to initialize crypting library. Random device not readable.");
    }
    return theBytes;
}
