#include "uaUpdateFixture.h"

#include <filesystem>

#include "netobjects/oxNetReader.h"

UpdateFixture::UpdateFixture() {
    itsSettings.tempDirectory = itsDir.str();
    itsSettings.stopEvent = &itsStopEvent;
    itsSettings.signingKey = [] { return uatest::Signer::instance().publicKeyHex(); };
    itsManager = std::make_unique<uaUpdateManager>(itsSettings);
}

void UpdateFixture::remakeManager(const std::function<void(uaUpdateManager::Settings&)>& inChange) {
    inChange(itsSettings);
    itsManager.reset();
    itsManager = std::make_unique<uaUpdateManager>(itsSettings);
}

std::string UpdateFixture::remakeWithPackageDirectory() {
    const std::string thePackages = itsDir.file("packages");
    std::filesystem::create_directories(thePackages);
    remakeManager([&](uaUpdateManager::Settings& ioSettings) {
        ioSettings.localPackageDirectory = [thePackages] { return thePackages; };
    });
    return thePackages;
}

oxErrorMessage UpdateFixture::upload(const std::string& inBody, std::string& outSignature) {
    oxNetReader theReader(inBody.data(), static_cast<uint32_t>(inBody.size()));
    oxErrorMessage theError(1, "not run");
    itsManager->uaUpdateThread(theReader, outSignature, theError);
    return theError;
}

oxErrorMessage UpdateFixture::uploadPackage(const std::string& inName, const std::string& inArgs,
                                            const std::string& inScript, std::string& outSignature) {
    const std::string thePackage = uatest::makePackage(itsDir.str(), inName, "#!/bin/sh\n" + inScript);
    const std::string theSignature = itsSigner.sign(thePackage);
    return upload(uatest::uploadBody(7, inName, inArgs, theSignature, static_cast<uint32_t>(thePackage.size()), thePackage),
                  outSignature);
}

oxErrorMessage UpdateFixture::install(const std::string& inSignature) {
    oxErrorMessage theError(1, "not run");
    itsManager->installUpdate(inSignature, theError);
    return theError;
}

uaUpdateInfo UpdateFixture::record(const std::string& inSignature) {
    uaUpdateInfo theRecord;
    itsManager->getUpdateInfo(inSignature, theRecord);
    return theRecord;
}
