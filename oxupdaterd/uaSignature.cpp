/*
 * Checks RSASSA-PKCS1-v1_5 signatures with SHA-256 over whole package files, and tests configured
 * signing keys. Hex text is checked strictly before the Crypto++ decoder sees it. loadKey turns
 * key text into an RSA public key and lets BER decoding errors propagate. Verification hashes the
 * file in large reads through the verifier's accumulator. Every failure becomes a level-0 log line
 * and a false result: a bad key, bad signature text, a wrong length, a read error or an exception.
 */
#include "uaSignature.h"

#include <fcntl.h>
#include <unistd.h>

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "debug/oxInfoLog.h"
#include "util/oxFileDescriptor.h"
#include "util/oxStringUtils.h"

// uaUpdateManager::getSigningKey falls back to this key when its settings give no signing-key
// call.
const char* const kDefaultUpdateSigningKey =
    "30820120300d06092a864886f70d01010105000382010d00308201080282010100a8e9e3ba20aa5c809be2fa90bb60985686a88476a1c97dd5"
    "6c3b74e290e0864c16c0c21c9e229d9f"
    "20cfad4ee4cd64c569507dd64e65e3a9d0e4e730b497cccae0a4b6847ddc02b324a579069c5dd8b5f92ff983c7617a4062b7b7564347bdd9dd"
    "cea91312f1b1c3082adcb6430f078881"
    "9f00318138c582f98bfe76efab3e10d71f5cc6da7ee0af16ec9263ed6f2108ef7ad6b1b9e283bb2a377f13ebbd55fdcd179a77f721319c8886"
    "eefb23b6dc063ca770478fab84969564"
    "cf859f83c4bb104ed988013f48b57e93fab93d4d5e0591573eb0fa31d00a244880ef50240254ab4b51a47cb1e07c45d4f5c5730024afecc7d1"
    "814ff1625c12bb8f8d6556abbf020111";

namespace {

// One read of the package file.
constexpr size_t kReadPiece = 1024 * 1024;

// Hexadecimal text to bytes; false for an odd length or a character that is no hex digit
// (the Crypto++ decoder would skip those silently).
bool decodeHex(const std::string& inHex, std::string& outBytes) {
    // Empty or odd-length text is refused before decoding; "abc" fails here.
    if (inHex.empty() || inHex.size() % 2 != 0) return false;
    for (char theChar : inHex) {
        if (!oxStringUtils::isHexDigit(theChar)) return false;
    }
    outBytes.clear();
    CryptoPP::StringSource theSource(inHex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(outBytes)));
    // Each pair of digits must give one byte (8 digits give 4 bytes), which confirms the decoder
    // skipped nothing.
    return outBytes.size() * 2 == inHex.size();
}

bool loadKey(const std::string& inKeyHex, CryptoPP::RSA::PublicKey& outKey) {
    std::string theDer;
    if (!decodeHex(inKeyHex, theDer)) return false;
    // BERDecode throws when the DER is no RSA public key, so every caller wraps this in a try
    // block.
    CryptoPP::StringSource theSource(theDer, true);
    outKey.BERDecode(theSource);
    return true;
}

}  // namespace

bool uaIsValidSigningKey(const std::string& inKeyHex) {
    try {
        CryptoPP::RSA::PublicKey theKey;
        if (!loadKey(inKeyHex, theKey)) return false;
        // Validate at level 1 checks the key's values, not only its structure; any exception from
        // decoding or validation makes the result false.
        CryptoPP::AutoSeededRandomPool theRng;
        return theKey.Validate(theRng, 1);
    } catch (...) {
        return false;
    }
}

namespace {

// Every refusal says why: an unreadable file or a bad key is not a forged package.
bool refuseSignature(const std::string& inName, const std::string& inReason) {
    oxInfoLog::log(0, "The signature of \"%s\" is not accepted: %s.", inName.c_str(), inReason.c_str());
    return false;
}

// The strerror text of the failing call's errno goes into the level-0 reason.
bool unreadable(const std::string& inName, int inError) {
    return refuseSignature(inName, std::string("the file cannot be read (") + std::strerror(inError) + ")");
}

}  // namespace

bool uaVerifySignature(const std::string& inPath, const std::string& inSignatureHex, const std::string& inKeyHex) {
    // O_CLOEXEC keeps the descriptor from passing to programs that the process starts.
    const oxFileDescriptor theFile(::open(inPath.c_str(), O_RDONLY | O_CLOEXEC));
    // errno is read straight after the failed open, before logging can change it.
    if (!theFile.isOpen()) return unreadable(inPath, errno);
    return uaVerifySignature(theFile.get(), inPath, inSignatureHex, inKeyHex);
}

bool uaVerifySignature(int inFd, const std::string& inName, const std::string& inSignatureHex,
                       const std::string& inKeyHex, int* outReadError) {
    // Reset first, so a caller can tell a read failure (nonzero) from every other refusal (0).
    if (outReadError != nullptr) *outReadError = 0;
    try {
        CryptoPP::RSA::PublicKey theKey;
        if (!loadKey(inKeyHex, theKey)) return refuseSignature(inName, "the signing key is no hexadecimal text");
        const CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA256>::Verifier theVerifier(theKey);
        std::string theSignature;
        if (!decodeHex(inSignatureHex, theSignature)) {
            return refuseSignature(inName, "the signature is no hexadecimal text");
        }
        // The length is checked before any hashing; a 2048-bit key needs 256 bytes, which is 512
        // hexadecimal digits.
        if (theSignature.size() != theVerifier.SignatureLength()) {
            return refuseSignature(inName, "the signature has " + std::to_string(theSignature.size()) +
                                               " bytes, the key's have " +
                                               std::to_string(theVerifier.SignatureLength()));
        }

        const std::unique_ptr<CryptoPP::PK_MessageAccumulator> theHash(theVerifier.NewVerificationAccumulator());
        // The file is hashed straight from large reads: no copy beyond the hash's own.
        std::vector<CryptoPP::byte> thePiece(kReadPiece);
        // Reads go from the descriptor's current position, which is why the caller must pass a
        // file open at its start. EINTR is retried, and a read of 0 bytes ends the loop at end of
        // file.
        for (;;) {
            const ssize_t theCount = ::read(inFd, thePiece.data(), thePiece.size());
            if (theCount < 0 && errno == EINTR) continue;
            if (theCount < 0) {
                // The errno is stored before unreadable() logs, so the caller receives the read's
                // own error.
                if (outReadError != nullptr) *outReadError = errno;
                return unreadable(inName, errno);
            }
            if (theCount == 0) break;
            theHash->Update(thePiece.data(), static_cast<size_t>(theCount));
        }
        theVerifier.InputSignature(*theHash, reinterpret_cast<const CryptoPP::byte*>(theSignature.data()),
                                   theSignature.size());
        // VerifyAndRestart returns false on a mismatch, and the || logs the refusal, which itself
        // returns false.
        return theVerifier.VerifyAndRestart(*theHash) ||
               refuseSignature(inName, "it does not match the file or was not made with the signing key");
    } catch (const CryptoPP::BERDecodeErr&) {
        return refuseSignature(inName, "the signing key is no RSA public key");
    } catch (const std::exception& inError) {
        return refuseSignature(inName, std::string("the check failed (") + inError.what() + ")");
    } catch (...) {
        return refuseSignature(inName, "the check failed");
    }
}
