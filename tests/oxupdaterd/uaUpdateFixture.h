#pragma once
// A package manager over a temporary directory that trusts the tests' own signing key,
// and the steps that tests of uploads and installations share.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "messages/oxErrorMessage.h"
#include "oxTestSupport.h"
#include "threads/oxSingleEvent.h"
#include "uaTestPackages.h"
#include "uaUpdateManager.h"
#include "uaUploadBody.h"

class UpdateFixture : public ::testing::Test {
protected:
    UpdateFixture();

    uaUpdateManager& manager() { return *itsManager; }
    // A new manager with the settings, its data directory "data" in the test's directory
    // (the record file and the work directory "packages" in it).
    void makeManager();
    std::string dataPath() const { return itsDir.file("data"); }
    // A new manager with the settings changed by inChange.
    void remakeManager(const std::function<void(uaUpdateManager::Settings&)>& inChange);
    // A new manager whose local package folder is a fresh "packages" folder in the test's
    // directory; gives that folder.
    std::string remakeWithPackageDirectory();

    // Hands the bytes to the body in pieces of changing size; the first refusal's code.
    static uint16_t feed(uaUploadBody& ioBody, const std::string& inBytes);
    // Runs the upload of the body, which arrives in pieces; the error's code 0 on success.
    oxErrorMessage upload(const std::string& inBody, std::string& outSignature);
    // A signed package whose run.sh runs the script lines; uploads it with its data.
    oxErrorMessage uploadPackage(const std::string& inName, const std::string& inArgs, const std::string& inScript,
                                 std::string& outSignature);
    oxErrorMessage install(const std::string& inSignature);
    uaUpdateInfo record(const std::string& inSignature);

    oxtest::TempDir itsDir;
    oxSingleEvent itsStopEvent;
    uatest::Signer& itsSigner = uatest::Signer::instance();
    std::unique_ptr<uaUpdateManager> itsManager;
    uaUpdateManager::Settings itsSettings;
};
