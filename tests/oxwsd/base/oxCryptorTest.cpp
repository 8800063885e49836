// Stored passwords and random ids. Schemes 2 and 3 are checked against OpenSSL's PBKDF2
// and AES-256-CFB, a second implementation beside the one the cryptor uses.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include "base/oxCryptor.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "oxLogCapture.h"
#include "util/oxProperties.h"

namespace {

// Standard base64 alphabet, indexed by each 6-bit group. With it the tests build the stored texts
// they expect without going through the cryptor's own encoder.
const std::string kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes without '=' padding. Bits pile up in theBits and leave six at a time. One byte gives two
// characters: the top six bits, then the last two shifted up by four. So 65 bytes give 87
// characters, not 88.
std::string base64(const std::string& inData) {
    std::string theOut;
    // Each byte shifts theBits left by 8, so old high bits fall off the top. Only the low theCount
    // bits (never more than 13) are still unread, and the & 0x3F masks keep just six of them.
    uint32_t theBits = 0;
    int theCount = 0;
    for (unsigned char theByte : inData) {
        theBits = (theBits << 8) | theByte;
        // The count grows by 8 per byte, and a character is emitted each time six or more bits
        // wait. The subtraction inside the index picks the next six. Example: 2 bits left over
        // plus 8 makes 10; one character is taken from bits 9..4, and 4 bits remain.
        for (theCount += 8; theCount >= 6;) theOut += kBase64[(theBits >> (theCount -= 6)) & 0x3F];
    }
    // The 2 or 4 leftover bits are padded with zero bits on the right into one last character. No
    // '=' follows, which is why a hash with '=' appended is tested as a refusal below.
    if (theCount) theOut += kBase64[(theBits << (6 - theCount)) & 0x3F];
    return theOut;
}

// Independent PBKDF2-HMAC-SHA-256 with 310000 rounds and a 32-byte output. OpenSSL returns 1 on
// success. The raw derived bytes are returned, not text.
std::string opensslPBKDF2(const std::string& inPassword, const std::string& inSalt) {
    unsigned char theOut[32];
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(inPassword.data(), static_cast<int>(inPassword.size()),
                                reinterpret_cast<const unsigned char*>(inSalt.data()), static_cast<int>(inSalt.size()),
                                310000, EVP_sha256(), sizeof(theOut), theOut),
              1);
    return std::string(reinterpret_cast<char*>(theOut), sizeof(theOut));
}

// AES-256 in 128-bit CFB mode, in either direction. The key is read as 32 bytes from inKey and the
// IV as 16 bytes from inIV, so callers pass a 32-byte key and a 16-byte IV. CFB adds no padding.
// The buffer has 16 spare bytes for the final call, and the resize trims it to the bytes actually
// written, equal to the input length.
std::string opensslCFB(const std::string& inData, const std::string& inKey, const std::string& inIV, bool inEncrypt) {
    EVP_CIPHER_CTX* theContext = EVP_CIPHER_CTX_new();
    std::string theOut(inData.size() + 16, '\0');
    int theLength = 0;
    int theFinal = 0;
    EVP_CipherInit_ex(theContext, EVP_aes_256_cfb128(), nullptr, reinterpret_cast<const unsigned char*>(inKey.data()),
                      reinterpret_cast<const unsigned char*>(inIV.data()), inEncrypt ? 1 : 0);
    EVP_CipherUpdate(theContext, reinterpret_cast<unsigned char*>(theOut.data()), &theLength,
                     reinterpret_cast<const unsigned char*>(inData.data()), static_cast<int>(inData.size()));
    EVP_CipherFinal_ex(theContext, reinterpret_cast<unsigned char*>(theOut.data()) + theLength, &theFinal);
    EVP_CIPHER_CTX_free(theContext);
    theOut.resize(static_cast<size_t>(theLength + theFinal));
    return theOut;
}

// Expected cryptor key: the pepper XORed byte by byte with the key text, only over the shorter of
// the two. Key-text bytes past the pepper's 32 are ignored, and a short key text leaves the
// pepper's tail unchanged. So an empty key text gives the pepper itself.
std::string xorKey(const std::string& inPepper, const std::string& inKeyText) {
    std::string theKey = inPepper;
    for (size_t i = 0; i < theKey.size() && i < inKeyText.size(); ++i) theKey[i] ^= inKeyText[i];
    return theKey;
}

// Installs inSource for the guard's lifetime. It calls setRandomSource(nullptr) on scope exit,
// including when a failed ASSERT leaves the test early.
class RandomSourceGuard {
public:
    explicit RandomSourceGuard(oxCryptor::RandomSource inSource) { oxCryptor::setRandomSource(std::move(inSource)); }
    ~RandomSourceGuard() { oxCryptor::setRandomSource(nullptr); }
};

// Calls resetSettings on scope exit, so key pieces or an IV applied in a test are not carried into
// later tests.
class SettingsGuard {
public:
    ~SettingsGuard() { oxCryptor::resetSettings(); }
};

}  // namespace

// Each row maps a plaintext length to its padded length: at least 9, otherwise rounded up to a
// multiple of 3 (10 to 12, 13 to 15, 40 to 42).
TEST(oxCryptor, SizesAndPadding) {
    const struct {
        size_t plain;
        size_t padded;
    } theRows[] = {{0, 9}, {1, 9}, {9, 9}, {10, 12}, {12, 12}, {13, 15}, {15, 15}, {16, 18}, {40, 42}};
    for (const auto& theRow : theRows) {
        const std::string thePlain(theRow.plain, 'p');
        const std::string theStored = oxCryptor::encrypt(thePlain, "key");
        // Stored layout: a 5-character "$3$1$" prefix, then base64 of one length byte, a 32-byte
        // IV and the padded ciphertext. Because 33 + padded is a multiple of 3, the base64 length
        // is exactly 4/3 of it.
        EXPECT_EQ(theStored.size(), 5 + 4 * (33 + theRow.padded) / 3) << theRow.plain;
        // Scheme 1 is bare hex, two characters per padded byte, with no prefix and no IV.
        EXPECT_EQ(oxCryptor::encrypt_with(thePlain, "key", 1, "").size(), 2 * theRow.padded);
        EXPECT_EQ(oxCryptor::decrypt(theStored, "key"), thePlain);
    }
    // Worked sizes: 9 bytes pad to 9, and 1+32+9=42 bytes give 56 characters plus 5, so 61. For 10
    // bytes: pad 12, 45 bytes, 60+5=65.
    EXPECT_EQ(oxCryptor::encrypt("123456789", "k").size(), 61u);
    EXPECT_EQ(oxCryptor::encrypt("1234567890", "k").size(), 65u);
    // A hash is one length byte, 32 salt bytes and 32 derived bytes, 65 in all. Unpadded base64 of
    // 65 bytes is 87 characters, and with the prefix that is 92.
    EXPECT_EQ(oxCryptor::hash_with_salt("pw", std::string(32, 's')).size(), 92u);
}

TEST(oxCryptor, SchemesAgainstOpenSSL) {
    // Since XOR with an empty text changes nothing, the key of "" exposes the pepper the other
    // expectations need.
    const std::string thePepper = oxCryptor::make_key("");
    ASSERT_EQ(thePepper.size(), 32u);
    EXPECT_EQ(oxCryptor::make_key(std::string(40, 'k')), xorKey(thePepper, std::string(32, 'k')));

    // Scheme 2: PBKDF2-HMAC-SHA-256 over salt and pepper, 310000 rounds.
    const std::string theSalt = "0123456789abcdef0123456789ABCDEF";
    const std::string theHash = oxCryptor::hash_with_salt("s3cret", theSalt);
    // std::string(1, 32) is a single byte of value 32, the salt's length, not 32 characters. The
    // pepper is appended to the salt for PBKDF2 but is not stored.
    EXPECT_EQ(theHash, "$2$1$" + base64(std::string(1, 32) + theSalt + opensslPBKDF2("s3cret", theSalt + thePepper)));
    EXPECT_TRUE(oxCryptor::verify("s3cret", theHash));
    EXPECT_FALSE(oxCryptor::verify("s3cret!", theHash));

    // Scheme 3: AES-256-CFB under the key text's key and the first 16 IV bytes.
    const std::string theIV = "IV-0123456789abcdef-0123456789ab";
    // The whole 32-byte IV text is stored after the length byte, but only its first 16 bytes serve
    // as the AES IV. "hello" is padded with NULs to the minimum of 9.
    const std::string theStored = oxCryptor::encrypt_with("hello", "alice", 3, theIV);
    const std::string thePadded = std::string("hello") + std::string(4, '\0');
    EXPECT_EQ(theStored,
              "$3$1$" + base64(std::string(1, 32) + theIV +
                               opensslCFB(thePadded, xorKey(thePepper, "alice"), theIV.substr(0, 16), true)));
    // A stored text made entirely by OpenSSL, with a 16-byte IV field (length byte 16). This shows
    // that decrypt takes the IV length from the stored byte rather than assuming 32.
    const std::string theOpenSSLMade =
        "$3$1$" + base64(std::string(1, 16) + theIV.substr(0, 16) +
                         opensslCFB("plain text!!", xorKey(thePepper, "bob"), theIV.substr(0, 16), true));
    EXPECT_EQ(oxCryptor::decrypt(theOpenSSLMade, "bob"), "plain text!!");

    // Scheme 1: upper-case hex under the fixed IV; the same text each time.
    const std::string theHex = oxCryptor::encrypt_with("hello", "alice", 1, "");
    EXPECT_EQ(theHex, oxCryptor::encrypt_with("hello", "alice", 1, ""));
    EXPECT_EQ(oxCryptor::decrypt(theHex, "alice"), "hello");
}

TEST(oxCryptor, RoundTripsAndKeys) {
    for (const std::string& thePlain :
         std::vector<std::string>{"", "a", "pass word", std::string("bin\0ary", 7), std::string(100, 'x')}) {
        // The key text is two adjacent literals joined into one string at compile time.
        const std::string theStored = oxCryptor::encrypt(thePlain,
                                                         "jo"
                                                         "Dec 12, 2026 13:47:35");
        EXPECT_EQ(oxCryptor::decrypt(theStored,
                                     "jo"
                                     "Dec 12, 2026 13:47:35"),
                  thePlain);
        // A wrong key yields some other output rather than an error, so only inequality is
        // checked.
        EXPECT_NE(oxCryptor::decrypt(theStored, "other key"), thePlain);
    }
    // Padding is NUL bytes and decrypt strips trailing NULs, so a plaintext ending in NULs loses
    // them. The embedded NUL tested above survives only because non-NUL bytes follow it.
    EXPECT_EQ(oxCryptor::decrypt(oxCryptor::encrypt(std::string("ends\0\0", 6), "k"), "k"), "ends");
    EXPECT_NE(oxCryptor::encrypt("same", "k"), oxCryptor::encrypt("same", "k"));  // random IVs

    const std::string theLower = oxCryptor::encrypt_with("abc", "", 1, "");
    // Lower-casing the hex shows decrypt reads either case, while verify compares against the
    // stored text as written.
    std::string theLowerCase = theLower;
    for (char& theChar : theLowerCase) theChar = static_cast<char>(std::tolower(static_cast<unsigned char>(theChar)));
    EXPECT_EQ(oxCryptor::decrypt(theLowerCase, ""), "abc");
    EXPECT_TRUE(oxCryptor::verify("abc", theLower));
    // Guards the next check: if lower-casing changed nothing, the false verify would prove
    // nothing.
    EXPECT_NE(theLowerCase, theLower);
    EXPECT_FALSE(oxCryptor::verify("abc", theLowerCase));
    // verify accepts reversible texts decrypted with an empty key text, so a text stored under
    // another key fails.
    EXPECT_TRUE(oxCryptor::verify("abc", oxCryptor::encrypt("abc", "")));
    EXPECT_FALSE(oxCryptor::verify("abc", oxCryptor::encrypt("abc", "key")));
    // A scheme-3 IV text shorter than the cipher needs raises instead of reading past it.
    EXPECT_THROW(oxCryptor::encrypt_with("x", "", 3, "short"), oxException);
}

TEST(oxCryptor, SchemesAndRefusals) {
    const struct {
        std::string text;
        int scheme;
        bool reversible;
    } theSchemes[] = {{"", 0, true},  {"$2", 0, true}, {"$2x", 2, false}, {"$3x", 3, true}, {"$4abc", 0, true},
                      {"a", 1, true}, {"0F", 1, true}, {"0g", 0, true},   {"$$", 0, true}};
    for (const auto& theRow : theSchemes) {
        EXPECT_EQ(oxCryptor::get_scheme(theRow.text), theRow.scheme) << theRow.text;
        EXPECT_EQ(oxCryptor::is_reversible(theRow.text), theRow.reversible) << theRow.text;
    }

    const std::string theGood = oxCryptor::encrypt("pw", "");
    const std::string theHash = oxCryptor::hash_with_salt("pw", std::string(32, 's'));
    const struct {
        const char* title;
        std::string text;
    } theRefused[] = {
        {"empty", ""},
        {"no dollar", "x$3$1$AAAA"},
        {"body decodes to nothing", "$3$1$"},
        {"length byte past the bytes", "$3$1$" + base64(std::string(1, 40) + std::string(10, 'i'))},
        {"length byte of 128", "$3$1$" + base64(std::string(1, '\x80') + std::string(200, 'i'))},
        {"IV shorter than a block", "$3$1$" + base64(std::string(1, 8) + std::string(8, 'i') + std::string(9, 'c'))},
        {"another scheme digit", "$4" + theGood.substr(2)},
        {"not hex", "pw"},
        {"hash with padding", theHash + "="},
        {"hash with another version", "$2$2$" + theHash.substr(5)},
    };
    // Every malformed text makes decrypt return an empty string and verify return false; none of
    // them throws.
    for (const auto& theCase : theRefused) {
        SCOPED_TRACE(theCase.title);
        EXPECT_EQ(oxCryptor::decrypt(theCase.text, ""), "");
        EXPECT_FALSE(oxCryptor::verify("pw", theCase.text));
    }
    // A scheme-2 hash cannot be decrypted, yet verify still accepts its password.
    EXPECT_EQ(oxCryptor::decrypt(theHash, ""), "");
    EXPECT_TRUE(oxCryptor::verify("pw", theHash));

    // decode splits the body with its first byte: that many following bytes form the first field,
    // and the rest form the second.
    const oxCryptor::Fields theFields = oxCryptor::decode("$3$1$" + base64(std::string(1, 2) + "ab" + "rest"));
    EXPECT_TRUE(theFields.ok);
    EXPECT_EQ(theFields.first, "ab");
    EXPECT_EQ(theFields.second, "rest");
    // Characters outside the alphabet are skipped, so line breaks and "=" do no harm.
    EXPECT_EQ(oxCryptor::decode("$x$" + std::string("Am\nFi=Y")).first, "ab");
}

TEST(oxCryptor, RandomStrings) {
    // A length of zero yields an empty string rather than an error.
    EXPECT_EQ(oxCryptor::rand_string(0), "");
    const std::string theId = oxCryptor::rand_string(42);
    ASSERT_EQ(theId.size(), 42u);
    EXPECT_EQ(theId.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_NE(theId, oxCryptor::rand_string(42));

    // With every random byte 0xFF, the output is fixed at one '_' per character. This shows that
    // rand_string draws only on the installed source.
    RandomSourceGuard theFixed([](uint8_t* outData, size_t inLength) {
        for (size_t i = 0; i < inLength; ++i) outData[i] = 0xFF;
    });
    EXPECT_EQ(oxCryptor::rand_string(5), "_____");
}

TEST(oxCryptor, AFailingRandomSourceIsLoggedAndRaised) {
    oxtest::LogCapture theLog;
    // The source's exception is logged at level 5 with its message and raised as oxErr_cryptoInit.
    // hash and encrypt, which also draw random bytes for salts and IVs, raise as well.
    RandomSourceGuard theBroken([](uint8_t*, size_t) { throw std::runtime_error("no entropy"); });
    try {
        oxCryptor::rand_string(42);
        ADD_FAILURE() << "nothing raised";
    } catch (const oxException& theError) {
        EXPECT_EQ(theError.errorMessage.getErrorValue(), oxErr_cryptoInit);
        EXPECT_STREQ(theError.what(), "Unable to initialize crypting library. Random device not readable.");
    }
    EXPECT_TRUE(theLog.has(5, "oxCryptor::rand_string: Failed to create RNG: no entropy"));
    EXPECT_THROW(oxCryptor::hash("pw"), oxException);
    EXPECT_THROW(oxCryptor::encrypt("pw", "k"), oxException);
}

TEST(oxCryptor, KeyPiecesAndIVAreSettings) {
    SettingsGuard theGuard;
    const std::string theOld = oxCryptor::encrypt("pw", "k");
    const std::string theOldHex = oxCryptor::encrypt_with("pw", "k", 1, "");

    oxProperties thePreferences;
    // New 64-character values for key piece A and the fixed IV change the key and the scheme-1
    // output, so older texts stop decrypting, while texts made under the new settings still
    // round-trip.
    thePreferences.setProperty(oxCryptor::kKeyPieceAKey, std::string(64, 'A'));
    thePreferences.setProperty(oxCryptor::kFixedIVKey, std::string(64, '0'));
    oxCryptor::applyPreferences(thePreferences);
    EXPECT_NE(oxCryptor::decrypt(theOld, "k"), "pw");
    EXPECT_NE(oxCryptor::encrypt_with("pw", "k", 1, ""), theOldHex);
    EXPECT_EQ(oxCryptor::decrypt(oxCryptor::encrypt("pw", "k"), "k"), "pw");

    // Empty preferences restore the defaults, so the texts made before decrypt and compare equal
    // again.
    oxCryptor::applyPreferences(oxProperties());
    EXPECT_EQ(oxCryptor::decrypt(theOld, "k"), "pw");
    EXPECT_EQ(oxCryptor::encrypt_with("pw", "k", 1, ""), theOldHex);

    // Refused values: 63 characters, 64 characters that are not hex digits, and an empty one.
    for (const std::string& theBad : std::vector<std::string>{std::string(63, 'a'), std::string(64, 'g'), ""}) {
        oxProperties theWrong;
        theWrong.setProperty(oxCryptor::kKeyPieceBKey, theBad);
        try {
            oxCryptor::applyPreferences(theWrong);
            ADD_FAILURE() << theBad;
        } catch (const oxException& theError) {
            // The message must not echo the bad value. For the empty value, find("") would always
            // match at 0, so a character absent from the message is searched for instead.
            EXPECT_EQ(std::string(theError.what()).find(theBad.empty() ? "\x01" : theBad), std::string::npos);
            EXPECT_NE(std::string(theError.what()).find(oxCryptor::kKeyPieceBKey), std::string::npos);
        }
    }
    // The refused applications left the default key in place.
    EXPECT_EQ(oxCryptor::decrypt(theOld, "k"), "pw");
}

TEST(oxCryptor, SessionKeyTextsAndComparison) {
    // The session key text is 32 characters, depends only on its input, and differs from the input
    // itself.
    const std::string theKey = oxCryptor::sessionKeyText("joDec 12, 2026 13:47:35");
    EXPECT_EQ(theKey.size(), 32u);
    EXPECT_EQ(theKey, oxCryptor::sessionKeyText("joDec 12, 2026 13:47:35"));
    EXPECT_NE(theKey, oxCryptor::sessionKeyText("joDec 12, 2026 13:47:36"));
    EXPECT_NE(theKey, "joDec 12, 2026 13:47:35");
    EXPECT_TRUE(oxCryptor::equalConstantTime("abc", "abc"));
    EXPECT_FALSE(oxCryptor::equalConstantTime("abc", "abd"));
    // Texts of different lengths compare unequal, and two empty texts compare equal.
    EXPECT_FALSE(oxCryptor::equalConstantTime("abc", "abcd"));
    EXPECT_TRUE(oxCryptor::equalConstantTime("", ""));
}
