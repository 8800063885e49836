#pragma once
// Stored passwords and random ids of the web daemon. A stored-password text is one of
// three schemes, told by its first characters:
//   1  upper-case hex of the AES-256-CFB encrypted, zero-padded text (fixed IV)
//   2  "$2$1$" + Base64(salt length, salt, PBKDF2-HMAC-SHA-256 of the password)
//   3  "$3$1$" + Base64(IV length, IV, AES-256-CFB encrypted, zero-padded text)
// Base64 bodies use the standard alphabet without "=" padding or line breaks. Keys are
// built from a key text and two 32-byte pieces; the pieces and the fixed IV are settings
// whose defaults are this program's constants, so texts stored by earlier builds still read.
//
// Every operation is static and keeps no state between calls, except the settings and
// the random source, which are set once at start-up (or by tests) and read under a lock.
// Working buffers with keys, salts, IVs and plain text are wiped before release.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class oxProperties;

class oxCryptor {
public:
    oxCryptor() = delete;

    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kSaltSize = 32;
    static constexpr std::size_t kIVSize = 32;
    static constexpr std::size_t kBlockSize = 16;  // IV bytes the cipher uses
    static constexpr unsigned kIterations = 310000;
    static constexpr const char* kHashPrefix = "$2$1$";
    static constexpr const char* kEncryptPrefix = "$3$1$";

    // Preference keys of the settings: 64 hex digits each.
    static constexpr const char* kKeyPieceAKey = "CryptorKeyPieceA";
    static constexpr const char* kKeyPieceBKey = "CryptorKeyPieceB";
    static constexpr const char* kFixedIVKey = "CryptorFixedIV";

    struct Fields {
        std::string second;  // hash or ciphertext
        std::string first;   // salt or IV
        bool ok = false;
    };

    // Byte i is piece A xor piece B, xor byte i of the key text when it has one; key text
    // bytes past the 32nd have no effect.
    static std::string make_key(const std::string& inKeyText);
    // 0 empty or unknown, 2 "$2..." and 3 "$3..." (3 characters at least), 1 all hex digits.
    static int get_scheme(const std::string& inText);
    // False only for a scheme-2 text.
    static bool is_reversible(const std::string& inText);
    // Splits a "$" text at its last "$" into the two fields of its Base64 body.
    static Fields decode(const std::string& inText);
    // The prefix and the Base64 body of (length byte of the first field, first, second).
    static std::string encode(const std::string& inPrefix, const std::string& inFirst, const std::string& inSecond);
    static std::string hash_with_salt(const std::string& inPassword, const std::string& inSalt);
    // With 32 random salt bytes.
    static std::string hash(const std::string& inPassword);
    // Scheme 1 (hex) or any other number (scheme 3). An empty IV is the fixed IV for
    // scheme 1 and 32 random bytes otherwise; a given IV is written whole and must hold at
    // least 16 bytes (ox::ex::InvalidArgument otherwise).
    static std::string encrypt_with(const std::string& inPlain, const std::string& inKeyText, int inScheme,
                                    const std::string& inIV);
    static std::string encrypt(const std::string& inPlain, const std::string& inKeyText);
    // The plain text without trailing zero bytes; empty for a text that is not reversible
    // or cannot be read (a scheme-3 IV shorter than 16 bytes included).
    static std::string decrypt(const std::string& inStored, const std::string& inKeyText);
    // Encodes the password the way the stored text was made (empty key text) and compares
    // in constant time.
    static bool verify(const std::string& inPassword, const std::string& inStored);
    // n characters of URL-safe Base64 from n random bytes. A random source that fails is
    // logged and raised as oxException 272.
    static std::string rand_string(unsigned inCount);

    // Overwrites the text with zeros and empties it.
    static void wipe(std::string& ioText);
    // Equality of two byte strings whose time does not depend on where they differ.
    static bool equalConstantTime(const std::string& inA, const std::string& inB);
    // A 32-byte key text for a session's stored password: HMAC-SHA-256 of the given text
    // under a secret drawn once per process, so a session password cannot be decrypted
    // from what the session keeps (name and creation time) outside this process.
    static std::string sessionKeyText(const std::string& inText);

    // Takes the key pieces and the fixed IV from the preferences; an absent key keeps the
    // compiled default. A value that is not 64 hex digits throws ox::ex::InvalidArgument
    // naming the key (never the value).
    static void applyPreferences(const oxProperties& inPreferences);
    // Back to the compiled pieces and IV.
    static void resetSettings();

    // The source of every random byte; the default reads the operating system's
    // non-blocking source. A source reports failure by throwing. Null restores the default.
    using RandomSource = std::function<void(std::uint8_t* outData, std::size_t inLength)>;
    static void setRandomSource(RandomSource inSource);

private:
    static std::string drawRandom(std::size_t inLength, const char* inOperation);
};
