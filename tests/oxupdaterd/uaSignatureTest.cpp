// The package signature check against signatures made by OpenSSL.

#include <gtest/gtest.h>

#include "oxTestSupport.h"
#include "uaSignature.h"
#include "uaTestPackages.h"
#include "util/oxStringUtils.h"

namespace {

class Signature : public ::testing::Test {
protected:
    void SetUp() override {
        itsPath = itsDir.file("package.tar");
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
    EXPECT_TRUE(uaVerifySignature(itsPath, oxStringUtils::toUpper(itsSignature), itsSigner.publicKeyHex()));
}

TEST_F(Signature, RefusesChangedFilesWrongKeysAndMalformedSignatures) {
    std::string theFlipped = itsSignature;
    theFlipped[100] = theFlipped[100] == '0' ? '1' : '0';
    const struct {
        const char* name;
        std::string signature;
        std::string key;
    } theCases[] = {
        {"other key", itsSignature, kDefaultUpdateSigningKey},
        {"changed signature", theFlipped, itsSigner.publicKeyHex()},
        {"510 digits", itsSignature.substr(0, 510), itsSigner.publicKeyHex()},
        {"514 digits", itsSignature + "00", itsSigner.publicKeyHex()},
        {"not hexadecimal", itsSignature.substr(0, 511) + "g", itsSigner.publicKeyHex()},
        {"odd length", itsSignature.substr(0, 511), itsSigner.publicKeyHex()},
        {"empty", "", itsSigner.publicKeyHex()},
        {"key not hexadecimal", itsSignature, "zz"},
        {"key truncated", itsSignature, itsSigner.publicKeyHex().substr(0, 100)},
        {"empty key", itsSignature, ""},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        EXPECT_FALSE(uaVerifySignature(itsPath, theCase.signature, theCase.key));
    }
}

TEST_F(Signature, RefusesAChangedOrMissingFile) {
    oxtest::writeFile(itsPath, "package content, changed");
    EXPECT_FALSE(uaVerifySignature(itsPath, itsSignature, itsSigner.publicKeyHex()));
    EXPECT_FALSE(uaVerifySignature(itsDir.file("missing"), itsSignature, itsSigner.publicKeyHex()));
    EXPECT_FALSE(uaVerifySignature(itsDir.str(), itsSignature, itsSigner.publicKeyHex()));
}

TEST_F(Signature, DefaultKeyIsA2048BitPublicKey) {
    EXPECT_EQ(std::string(kDefaultUpdateSigningKey).size(), 584u);
    EXPECT_TRUE(uaIsValidSigningKey(kDefaultUpdateSigningKey));
    EXPECT_TRUE(uaIsValidSigningKey(itsSigner.publicKeyHex()));
    EXPECT_FALSE(uaIsValidSigningKey("3082"));
    EXPECT_FALSE(uaIsValidSigningKey(""));
}

TEST_F(Signature, LargeFileIsCheckedInPieces) {
    std::string theContent(5 * 1024 * 1024 + 17, 'x');
    oxtest::writeFile(itsPath, theContent);
    EXPECT_TRUE(uaVerifySignature(itsPath, itsSigner.sign(theContent), itsSigner.publicKeyHex()));
}

}  // namespace
