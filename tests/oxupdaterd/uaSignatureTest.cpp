// The package signature check against signatures made by OpenSSL.

#include <gtest/gtest.h>

#include "oxLogCapture.h"
#include "oxTestSupport.h"
#include "uaSignature.h"
#include "uaTestPackages.h"
#include "util/oxStringUtils.h"

namespace {

class Signature : public ::testing::Test {
protected:
    void SetUp() override {
        itsPath = itsDir.file("package.tar");
        // The explicit length keeps the bytes after the embedded NUL, which a plain C string would
        // drop, so the check has to hash the file as raw bytes.
        oxtest::writeFile(itsPath, std::string("package content\0with a NUL", 26));
        itsSignature = itsSigner.signFile(itsPath);
    }

    oxtest::TempDir itsDir;
    uatest::Signer& itsSigner = uatest::Signer::instance();
    std::string itsPath;
    std::string itsSignature;
};

TEST_F(Signature, AcceptsTheSignatureOfTheKeyInEitherLetterCase) {
    EXPECT_TRUE(uaVerifySignature(itsPath, itsSignature, itsSigner.publicKeyHex()));
    // The signing key's public half is passed as hex text, and the signature is accepted in
    // upper-case hex too.
    EXPECT_TRUE(uaVerifySignature(itsPath, oxStringUtils::toUpper(itsSignature), itsSigner.publicKeyHex()));
}

TEST_F(Signature, RefusesChangedFilesWrongKeysAndMalformedSignatures) {
    std::string theFlipped = itsSignature;
    // Changing one hex digit at position 100 keeps the length and the hex form valid, so only the
    // cryptographic check can refuse it.
    theFlipped[100] = theFlipped[100] == '0' ? '1' : '0';
    const char* const kNoMatch = "it does not match the file or was not made with the signing key";
    // Each case names the reason expected in the level-0 log line; 512 hex digits make 256 bytes,
    // so 510 digits give 255 and 514 give 257, and an odd count or a non-hex digit is reported as
    // no hex before any length check.
    const struct {
        const char* name;
        std::string signature;
        std::string key;
        const char* reason;
    } theCases[] = {
        {"other key", itsSignature, kDefaultUpdateSigningKey, kNoMatch},
        {"changed signature", theFlipped, itsSigner.publicKeyHex(), kNoMatch},
        {"510 digits", itsSignature.substr(0, 510), itsSigner.publicKeyHex(), "has 255 bytes, the key's have 256"},
        {"514 digits", itsSignature + "00", itsSigner.publicKeyHex(), "has 257 bytes, the key's have 256"},
        {"not hexadecimal", itsSignature.substr(0, 511) + "g", itsSigner.publicKeyHex(), "signature is no hex"},
        {"odd length", itsSignature.substr(0, 511), itsSigner.publicKeyHex(), "signature is no hex"},
        {"empty", "", itsSigner.publicKeyHex(), "signature is no hex"},
        {"key not hexadecimal", itsSignature, "zz", "signing key is no hexadecimal text"},
        {"key truncated", itsSignature, itsSigner.publicKeyHex().substr(0, 100), "signing key is no RSA public key"},
        {"empty key", itsSignature, "", "signing key is no hexadecimal text"},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        oxtest::LogCapture theLog;
        EXPECT_FALSE(uaVerifySignature(itsPath, theCase.signature, theCase.key));
        // The first captured line is printed on failure to show which reason was logged instead.
        EXPECT_TRUE(theLog.has(0, theCase.reason)) << (theLog.linesAt(0).empty() ? "" : theLog.linesAt(0)[0]);
    }
}

TEST_F(Signature, RefusesAChangedFileAndSaysWhenItCannotBeRead) {
    oxtest::LogCapture theLog;
    oxtest::writeFile(itsPath, "package content, changed");
    EXPECT_FALSE(uaVerifySignature(itsPath, itsSignature, itsSigner.publicKeyHex()));
    EXPECT_TRUE(theLog.has(0, "does not match the file"));
    // A missing path and a directory both fail at reading, before any signature work, and each is
    // named in quotes in the log line.
    for (const std::string& theUnreadable : {itsDir.file("missing"), itsDir.str()}) {
        SCOPED_TRACE(theUnreadable);
        theLog.clear();
        EXPECT_FALSE(uaVerifySignature(theUnreadable, itsSignature, itsSigner.publicKeyHex()));
        EXPECT_TRUE(theLog.has(0, "\"" + theUnreadable + "\" is not accepted: the file cannot be read"))
            << (theLog.linesAt(0).empty() ? "" : theLog.linesAt(0)[0]);
    }
}

TEST_F(Signature, DefaultKeyIsA2048BitPublicKey) {
    EXPECT_EQ(std::string(kDefaultUpdateSigningKey).size(), 584u);
    EXPECT_TRUE(uaIsValidSigningKey(kDefaultUpdateSigningKey));
    EXPECT_TRUE(uaIsValidSigningKey(itsSigner.publicKeyHex()));
    EXPECT_FALSE(uaIsValidSigningKey("3082"));
    EXPECT_FALSE(uaIsValidSigningKey(""));
}

TEST_F(Signature, LargeFileIsCheckedInPieces) {
    // Five mebibytes plus 17 bytes, far larger than the small package, so it is not read in one
    // piece and ends in a partial piece.
    std::string theContent(5 * 1024 * 1024 + 17, 'x');
    oxtest::writeFile(itsPath, theContent);
    EXPECT_TRUE(uaVerifySignature(itsPath, itsSigner.sign(theContent), itsSigner.publicKeyHex()));
}

}  // namespace
