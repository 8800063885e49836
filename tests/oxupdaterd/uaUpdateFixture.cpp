/*
 * Sets up each test's update manager over the test's temporary directory, trusting the test
 * signer's public key, and drives uploads, installations and record lookups through it. The
 * constructor puts the stop event and key into the stored settings before the first manager is
 * built; remakeManager changes those settings and builds a new manager over the same data
 * directory. upload feeds a body in uneven pieces and then runs the manager's update thread on it;
 * uploadPackage builds and signs a package first.
 */
#include "uaUpdateFixture.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "uaUploadBody.h"

UpdateFixture::UpdateFixture() {
    itsSettings.stopEvent = &itsStopEvent;
    itsSettings.signingKey = [] { return uatest::Signer::instance().publicKeyHex(); };
    makeManager();
}

void UpdateFixture::makeManager() {
    // Destroying the old manager first means two managers never hold the data directory at once.
    itsManager.reset();
    itsManager = std::make_unique<uaUpdateManager>(itsSettings);
    oxErrorMessage theError;
    // Opening a data directory that does not exist fails, so it is made first.
    std::filesystem::create_directories(dataPath());
    EXPECT_TRUE(itsManager->openDataDirectory(dataPath(), theError)) << theError.getText();
}

void UpdateFixture::remakeManager(const std::function<void(uaUpdateManager::Settings&)>& inChange) {
    inChange(itsSettings);
    makeManager();
}

std::string UpdateFixture::remakeWithPackageDirectory() {
    const std::string thePackages = itsDir.file("packages");
    std::filesystem::create_directories(thePackages);
    remakeManager([&](uaUpdateManager::Settings& ioSettings) {
        ioSettings.localPackageDirectory = [thePackages] { return thePackages; };
    });
    return thePackages;
}

uint16_t UpdateFixture::feed(uaUploadBody& ioBody, const std::string& inBytes) {
    // Pieces of changing size, as packets come, so that fields and data are cut anywhere.
    static constexpr size_t kPieces[] = {1, 3, 7, 64, 1000, 30000};
    const auto* theData = reinterpret_cast<const uint8_t*>(inBytes.data());
    size_t theDone = 0;
    for (size_t i = 0; theDone < inBytes.size(); ++i) {
        // For 1500 bytes the pieces are 1, 3, 7, 64 and 1000, then min(30000, 425) = 425 for the
        // rest.
        const size_t thePiece = std::min(kPieces[i % std::size(kPieces)], inBytes.size() - theDone);
        const uint16_t theResult = ioBody.take(theData + theDone, static_cast<uint32_t>(thePiece));
        // Bytes after a refusal are never handed over.
        if (theResult != 0) return theResult;
        theDone += thePiece;
    }
    return 0;
}

oxErrorMessage UpdateFixture::upload(const std::string& inBody, std::string& outSignature) {
    uaUploadBody theBody(manager());
    if (const uint16_t theRefusal = feed(theBody, inBody)) return oxErrorMessage(theRefusal, "refused while arriving");
    // Code 1 stays if the thread never sets the error, so that case reads as a failure.
    oxErrorMessage theError(1, "not run");
    itsManager->uaUpdateThread(theBody, outSignature, theError);
    return theError;
}

oxErrorMessage UpdateFixture::uploadPackage(const std::string& inName, const std::string& inArgs,
                                            const std::string& inScript, std::string& outSignature) {
    const std::string thePackage = uatest::makePackage(itsDir.str(), inName, "#!/bin/sh\n" + inScript);
    const std::string theSignature = itsSigner.sign(thePackage);
    return upload(
        uatest::uploadBody(7, inName, inArgs, theSignature, static_cast<uint32_t>(thePackage.size()), thePackage),
        outSignature);
}

oxErrorMessage UpdateFixture::install(const std::string& inSignature) {
    oxErrorMessage theError(1, "not run");
    itsManager->installUpdate(inSignature, theError);
    return theError;
}

uaUpdateInfo UpdateFixture::record(const std::string& inSignature) {
    uaUpdateInfo theRecord;
    // The found flag is dropped, so a test tells a miss by the returned record's fields.
    itsManager->getUpdateInfo(inSignature, theRecord);
    return theRecord;
}
