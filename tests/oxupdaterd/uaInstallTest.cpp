// Installation of uploaded packages through tar and the package's run.sh.

#include <filesystem>
#include <string>
#include <vector>

#include "messages/oxException.h"
#include "uaUpdateFixture.h"

namespace {

class Install : public UpdateFixture {
protected:
    // A script that writes each of its arguments on a line of its own into the output.
    std::string recordingScript() { return "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + output() + "'; done\n"; }
    std::string output() { return itsDir.file("installer.out"); }

    std::string uploadOrFail(const std::string& inName, const std::string& inArgs, const std::string& inScript) {
        std::string theSignature;
        const oxErrorMessage theError = uploadPackage(inName, inArgs, inScript, theSignature);
        EXPECT_EQ(theError.getErrorValue(), 0) << theError.getText();
        return theSignature;
    }

    // The installation's thrown error.
    oxErrorMessage installThrowing(const std::string& inSignature) {
        try {
            install(inSignature);
        } catch (const oxException& inException) {
            return inException.errorMessage;
        }
        ADD_FAILURE() << "nothing thrown";
        return {};
    }
};

TEST_F(Install, RunsTheInstallerWithItsWordsAndCleansUp) {
    const std::string theArgs = "one 'two words' \"$HOME\" ; `id` \\*";
    const std::string thePackage = uatest::makePackage(itsDir.str(), "pkg.tar", "#!/bin/sh\n" + recordingScript());
    const std::string theSignature = itsSigner.sign(thePackage);
    const std::string theBody = uatest::uploadBody(1, "pkg.tar", theArgs, theSignature,
                                                   static_cast<uint32_t>(thePackage.size()), thePackage);
    std::string theResult;
    ASSERT_EQ(upload(theBody, theResult).getErrorValue(), 0);
    const uaUpdateInfo theUploaded = record(theSignature);

    const oxErrorMessage theError = install(theSignature);
    ASSERT_EQ(theError.getErrorValue(), 0) << theError.getText();
    EXPECT_EQ(oxtest::readFile(output()), "one\ntwo words\n$HOME\n;\n`id`\n*\n");
    const uaUpdateInfo theRecord = record(theSignature);
    EXPECT_EQ(theRecord.updateStatus, uaUpdateStatus_installed);
    EXPECT_EQ(theRecord.tmpFileName, "");
    EXPECT_EQ(theRecord.tmpDirName, "");
    EXPECT_FALSE(std::filesystem::exists(theUploaded.tmpFileName));
    EXPECT_TRUE(std::filesystem::is_empty(manager().getWorkDirectoryPath()));

    // Installed once; a second request fails and leaves the record failed.
    const oxErrorMessage theSecond = install(oxStringUtils::toUpper(theSignature));
    EXPECT_EQ(theSecond.getErrorValue(), 288);
    EXPECT_EQ(theSecond.getText(), "Unable to execute installer. Upload of \"pkg.tar\" was not completed or already installed.");
    EXPECT_EQ(record(theSignature).updateStatus, 0);

    // Once installed and removed, the same package can be uploaded again.
    EXPECT_EQ(upload(theBody, theResult).getErrorValue(), 0);
    EXPECT_EQ(record(theSignature).updateStatus, uaUpdateStatus_uploaded);
}

// run.sh starts by its absolute path as $0, in the agent's own working directory, with
// the package's arguments: an installer that changes directory and then finds its files
// beside "$0" works, whichever shell its first line names (none: /bin/sh).
TEST_F(Install, TheInstallerStartsByItsPathInTheAgentsWorkingDirectory) {
    const std::string theScript = "here=$(pwd)\n"
                                  "cd /tmp\n"
                                  "printf '%s\\n' \"$0\" \"$here\" \"$@\" > '" + output() + "'\n"
                                  "cat \"$(dirname \"$0\")/payload\" >> '" + output() + "' || exit 3\n";
    const std::string theAgent = std::filesystem::current_path().string();
    int theIndex = 0;
    for (const std::string theHead : {"#!/bin/sh\n", "#!/bin/bash -e\n", "#!/usr/bin/env sh\n", ""}) {
        SCOPED_TRACE(theHead);
        const std::string theName = "pkg" + std::to_string(theIndex++) + ".tar";
        const std::string thePackage = uatest::makePackage(itsDir.str(), theName, theHead + theScript,
                                                           {{"payload", "the payload\n"}});
        const std::string theSignature = itsSigner.sign(thePackage);
        std::string theResult;
        ASSERT_EQ(upload(uatest::uploadBody(1, theName, "a 'b c'", theSignature,
                                            static_cast<uint32_t>(thePackage.size()), thePackage),
                         theResult)
                      .getErrorValue(),
                  0);
        const oxErrorMessage theError = install(theSignature);
        ASSERT_EQ(theError.getErrorValue(), 0) << theError.getText();
        const std::vector<std::string> theLines = oxtest::splitLines(oxtest::readFile(output()));
        ASSERT_EQ(theLines.size(), 5u);
        const std::string theUnpacked = manager().getWorkDirectoryPath() + "/unpack";
        EXPECT_EQ(theLines[0].rfind(theUnpacked, 0), 0u) << theLines[0];
        EXPECT_TRUE(theLines[0].ends_with("/" + theName.substr(0, 4) + "/run.sh")) << theLines[0];
        EXPECT_EQ(theLines[1], theAgent);
        EXPECT_EQ(std::vector<std::string>(theLines.begin() + 2, theLines.end()),
                  (std::vector<std::string>{"a", "b c", "the payload"}));
        EXPECT_EQ(std::filesystem::current_path().string(), theAgent);
    }
}

// An installer for another interpreter runs as the held file itself, with its arguments;
// the interpreter reads it from the descriptor the agent holds.
TEST_F(Install, AnInstallerForAnotherInterpreterRunsFromTheHeldFile) {
    const std::string thePackage = uatest::makePackage(
        itsDir.str(), "py.tar",
        "#!/usr/bin/env python3\nimport sys\nopen('" + output() + "', 'w').write('|'.join(sys.argv) + '\\n')\n");
    const std::string theSignature = itsSigner.sign(thePackage);
    std::string theResult;
    ASSERT_EQ(upload(uatest::uploadBody(1, "py.tar", "a 'b c'", theSignature, static_cast<uint32_t>(thePackage.size()),
                                        thePackage),
                     theResult)
                  .getErrorValue(),
              0);
    const oxErrorMessage theError = install(theSignature);
    ASSERT_EQ(theError.getErrorValue(), 0) << theError.getText();
    EXPECT_EQ(oxtest::readFile(output()), "/dev/fd/3|a|b c\n");
}

// The package directory removed while the agent runs: the next upload makes it again, and
// uploads and installations go on without a restart. The package that went with it is
// refused.
TEST_F(Install, UploadsAndInstallsGoOnOnceThePackageDirectoryIsRemoved) {
    const std::string theLost = uploadOrFail("lost.tar", "lost", recordingScript());
    std::filesystem::remove_all(manager().getWorkDirectoryPath());
    const std::string theNext = uploadOrFail("next.tar", "next", recordingScript());
    const oxErrorMessage theError = install(theNext);
    ASSERT_EQ(theError.getErrorValue(), 0) << theError.getText();
    EXPECT_EQ(oxtest::readFile(output()), "next\n");
    EXPECT_EQ(oxtest::modeOf(manager().getWorkDirectoryPath()), 0700u);
    EXPECT_EQ(install(theLost).getErrorValue(), 1541);
    EXPECT_EQ(oxtest::readFile(output()), "next\n");
}

TEST_F(Install, CompressedArchiveOfAnyLetterCase) {
    const std::string theSignature = uploadOrFail("Pkg.TGZ", "x", recordingScript());
    const oxErrorMessage theError = install(theSignature);
    ASSERT_EQ(theError.getErrorValue(), 0) << theError.getText();
    EXPECT_EQ(oxtest::readFile(output()), "x\n");
}

TEST_F(Install, RefusalsBeforeAnythingRuns) {
    const std::string theZip = uploadOrFail("pkg.zip", "", recordingScript());
    const std::string theQuote = uploadOrFail("quote.tar", "'open", recordingScript());
    const struct {
        const char* name;
        std::string signature;
        int code;
        std::string text;
    } theCases[] = {
        {"never uploaded", itsSigner.sign("nothing"), 772, "Error updating. An update for the given signature does not exist."},
        {"blank", "  ", 772, "Error updating. An update for the given signature does not exist."},
        {"unknown kind", theZip, 772, "Error updating. Unknown file \"pkg.zip\"."},
        {"unfinished quote", theQuote, 772, "Error updating. The installer arguments \"'open\" are not complete words."},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        const oxErrorMessage theError = install(theCase.signature);
        EXPECT_EQ(theError.getErrorValue(), theCase.code);
        EXPECT_EQ(theError.getText(), theCase.text);
    }
    EXPECT_EQ(record(theZip).updateStatus, 0);
    EXPECT_EQ(record(theQuote).updateStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(output()));
    EXPECT_EQ(manager().getUpdateInfos().size(), 2u);
}

TEST_F(Install, PackageChangedAfterItsUploadIsRefused) {
    const std::string theSignature = uploadOrFail("pkg.tar", "", recordingScript());
    const std::string thePath = record(theSignature).tmpFileName;
    oxtest::writeFile(thePath, oxtest::readFile(thePath) + "x");
    const oxErrorMessage theError = install(theSignature);
    EXPECT_EQ(theError.getErrorValue(), 1541);
    EXPECT_EQ(theError.getText(), "Error updating file \"" + thePath + "\". Verification failed.");
    EXPECT_EQ(record(theSignature).updateStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(output()));
}

// A record may name a package outside the work directory (one kept by an older agent in
// the shared temporary directory): only the agent's own files are installed.
TEST_F(Install, PackageOutsideTheWorkDirectoryIsRefused) {
    const std::string theSignature = uploadOrFail("pkg.tar", "", recordingScript());
    uaUpdateInfo theRecord = record(theSignature);
    const std::string theOutside = itsDir.file("pkg.tar");
    std::filesystem::copy_file(theRecord.tmpFileName, theOutside);
    theRecord.tmpFileName = theOutside;
    manager().storeUpdateInfo(theRecord);
    const oxErrorMessage theError = install(theSignature);
    EXPECT_EQ(theError.getErrorValue(), 772);
    EXPECT_EQ(theError.getText(), "Error updating file \"" + theOutside + "\". The file is not in the package directory.");
    EXPECT_EQ(record(theSignature).updateStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(output()));
}

TEST_F(Install, FailingInstallerIsAnErrorAndLeavesItsFiles) {
    const struct {
        const char* script;
        const char* code;
    } theCases[] = {{"exit 2\n", "2"}, {"exit 255\n", "FF"}, {"kill -9 $$\n", "89"}};
    int theIndex = 0;
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.script);
        const std::string theName = "fail" + std::to_string(theIndex++) + ".tar";
        const std::string theSignature = uploadOrFail(theName, "a 'b c'", theCase.script);
        const oxErrorMessage theError = installThrowing(theSignature);
        const uaUpdateInfo theRecord = record(theSignature);
        EXPECT_EQ(theError.getErrorValue(), 262);
        EXPECT_EQ(theError.getText(), std::string("Got error (") + theCase.code + ") while running '" +
                                          theRecord.tmpDirName + "/" + theName.substr(0, 5) +
                                          "/run.sh' 'a 'b c'' command.");
        EXPECT_EQ(theRecord.updateStatus, 0);
        EXPECT_TRUE(std::filesystem::exists(theRecord.tmpFileName));
        EXPECT_TRUE(std::filesystem::exists(theRecord.tmpDirName));
    }
}

TEST_F(Install, ArchiveThatTarCannotReadIsAnError) {
    const std::string theContent = "not an archive";
    const std::string theSignature = itsSigner.sign(theContent);
    std::string theResult;
    ASSERT_EQ(upload(uatest::uploadBody(1, "bad.tgz", "", theSignature, 14, theContent), theResult).getErrorValue(), 0);
    const oxErrorMessage theError = installThrowing(theSignature);
    EXPECT_EQ(theError.getErrorValue(), 262);
    EXPECT_EQ(theError.getText().substr(0, 10), "Got error ");
    EXPECT_NE(theError.getText().find("while running 'tar' command."), std::string::npos);
    EXPECT_EQ(record(theSignature).updateStatus, 0);
}

TEST_F(Install, InstallerPastItsTimeIsKilledAndFails) {
    // The time also bounds tar: long enough for tar on a loaded machine, so that it is the
    // installer that runs out of time.
    remakeManager([](uaUpdateManager::Settings& ioSettings) { ioSettings.commandTimeoutMs = 5000; });
    const std::string theSignature = uploadOrFail("slow.tar", "", "echo started > '" + output() + "'\nsleep 120\n");
    const oxErrorMessage theError = installThrowing(theSignature);
    EXPECT_EQ(theError.getErrorValue(), 262);
    EXPECT_NE(theError.getText().find("/slow/run.sh'"), std::string::npos) << theError.getText();
    EXPECT_EQ(oxtest::readFile(output()), "started\n");
    EXPECT_EQ(record(theSignature).updateStatus, 0);
}

TEST_F(Install, StopOfTheAgentEndsTheWaitAndLeavesTheInstallationRunning) {
    const std::string theSignature = uploadOrFail("slow.tar", "", "sleep 2\n");
    itsStopEvent.set();
    const oxErrorMessage theError = installThrowing(theSignature);
    EXPECT_EQ(theError.getErrorValue(), 257);
    EXPECT_EQ(record(theSignature).updateStatus, uaUpdateStatus_installing);
}

}  // namespace

namespace {

TEST_F(Install, PackageNamedByPathInstallsFromItsCopy) {
    const std::string thePackages = remakeWithPackageDirectory();
    const std::string theLocal = thePackages + "/local.tgz";
    oxtest::writeFile(theLocal, uatest::makePackage(itsDir.str(), "local.tgz", "#!/bin/sh\n" + recordingScript()));
    const std::string theSignature = itsSigner.signFile(theLocal);
    std::string theResult;
    ASSERT_EQ(upload(uatest::uploadBody(1, theLocal, "from-path", theSignature, 0, ""), theResult).getErrorValue(), 0);

    const oxErrorMessage theError = install(theSignature);
    ASSERT_EQ(theError.getErrorValue(), 0) << theError.getText();
    EXPECT_EQ(oxtest::readFile(output()), "from-path\n");
    // The original stays; only the agent's copy is gone.
    EXPECT_TRUE(std::filesystem::exists(theLocal));
    EXPECT_TRUE(std::filesystem::is_empty(manager().getWorkDirectoryPath()));
}

}  // namespace
