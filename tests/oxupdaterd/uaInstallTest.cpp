// Installation of uploaded packages through tar and the package's run.sh.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "messages/oxException.h"
#include "threads/oxExec.h"
#include "uaTestPackages.h"
#include "uaUpdateFixture.h"

namespace {

class Install : public UpdateFixture {
protected:
    // A script that writes each of its arguments on a line of its own into the output.
    std::string recordingScript() { return "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + output() + "'; done\n"; }
    std::string output() { return itsDir.file("installer.out"); }
    std::string readOutput() { return std::filesystem::exists(output()) ? oxtest::readFile(output()) : std::string(); }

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
    const std::string theBody =
        uatest::uploadBody(1, "pkg.tar", theArgs, theSignature, static_cast<uint32_t>(thePackage.size()), thePackage);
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

    // Installed once; a second request is refused and leaves the record installed.
    const oxErrorMessage theSecond = install(oxStringUtils::toUpper(theSignature));
    EXPECT_EQ(theSecond.getErrorValue(), 288);
    EXPECT_EQ(theSecond.getText(),
              "Unable to execute installer. Upload of \"pkg.tar\" was not completed or already installed.");
    EXPECT_EQ(record(theSignature), theRecord);
    EXPECT_EQ(oxtest::readFile(output()), "one\ntwo words\n$HOME\n;\n`id`\n*\n");

    // Once installed and removed, the same package can be uploaded again.
    EXPECT_EQ(upload(theBody, theResult).getErrorValue(), 0);
    EXPECT_EQ(record(theSignature).updateStatus, uaUpdateStatus_uploaded);
}

// run.sh starts as a shell starts it by its path: that absolute path is its $0 (bash's
// BASH_SOURCE, zsh's $0, Python's argv[0]), in the agent's own working directory, with
// the package's arguments. Installers that change directory and find their payload beside
// their own path work, whichever interpreter the first line names (none: /bin/sh), and
// the usual guard that runs a bash script only when it is not sourced lets it run.
TEST_F(Install, TheInstallerStartsByItsPathInTheAgentsWorkingDirectory) {
    const std::string theOut = output();
    // Each writes its path, the directory it started in and its arguments, one a line,
    // then the payload that lies beside it.
    const std::string theShell =
        "here=$(pwd)\n"
        "cd /tmp\n"
        "printf '%s\\n' \"$0\" \"$here\" \"$@\" > '" +
        theOut +
        "'\n"
        "cat \"$(dirname \"$0\")/payload\" >> '" +
        theOut + "' || exit 3\n";
    const std::string theBash =
        "main() {\n"
        "  here=$(pwd)\n"
        "  cd \"$(dirname \"${BASH_SOURCE[0]}\")\" || exit 4\n"
        "  printf '%s\\n' \"${BASH_SOURCE[0]}\" \"$here\" \"$@\" > '" +
        theOut +
        "'\n"
        "  cat payload >> '" +
        theOut +
        "' || exit 3\n"
        "}\n"
        "[[ \"${BASH_SOURCE[0]}\" == \"$0\" ]] && main \"$@\"\n";
    const std::string theZsh =
        "here=$(pwd)\n"
        "cd \"$(dirname \"$0\")\" || exit 4\n"
        "printf '%s\\n' \"$0\" \"$here\" \"$@\" > '" +
        theOut +
        "'\n"
        "cat payload >> '" +
        theOut + "' || exit 3\n";
    const std::string thePython =
        "import os, sys\n"
        "here = os.getcwd()\n"
        "os.chdir('/tmp')\n"
        "payload = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'payload')\n"
        "with open('" +
        theOut +
        "', 'w') as out:\n"
        "    out.write('\\n'.join([sys.argv[0], here] + sys.argv[1:]) + '\\n')\n"
        "    out.write(open(payload).read())\n";
    const struct {
        const char* name;
        std::string script;
        const char* interpreter;
    } theCases[] = {
        {"sh", "#!/bin/sh\n" + theShell, "/bin/sh"},
        {"no first line", theShell, "/bin/sh"},
        {"sh through env", "#!/usr/bin/env sh\n" + theShell, "/bin/sh"},
        {"bash with an option", "#!/bin/bash -e\n" + theShell, "/bin/bash"},
        {"bash by BASH_SOURCE", "#!/bin/bash\n" + theBash, "/bin/bash"},
        {"zsh", "#!/usr/bin/env zsh\n" + theZsh, "/usr/bin/zsh"},
        {"python", "#!/usr/bin/env python3\n" + thePython, ""},
    };
    const std::string theAgent = std::filesystem::current_path().string();
    int theIndex = 0;
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        if (*theCase.interpreter != '\0' && !std::filesystem::exists(theCase.interpreter)) {
            std::cout << theCase.interpreter << " is not installed: the case \"" << theCase.name << "\" is skipped\n";
            continue;
        }
        std::filesystem::remove(theOut);
        const std::string theName = "pkg" + std::to_string(theIndex++) + ".tar";
        const std::string thePackage =
            uatest::makePackage(itsDir.str(), theName, theCase.script, {{"payload", "the payload\n"}});
        const std::string theSignature = itsSigner.sign(thePackage);
        std::string theResult;
        ASSERT_EQ(upload(uatest::uploadBody(1, theName, "a 'b c'", theSignature,
                                            static_cast<uint32_t>(thePackage.size()), thePackage),
                         theResult)
                      .getErrorValue(),
                  0);
        oxErrorMessage theRefusal;
        const std::pair<int, std::string> theError = oxtest::thrown([&] { theRefusal = install(theSignature); });
        EXPECT_EQ(theError.first, 0) << theError.second;
        EXPECT_EQ(theRefusal.getErrorValue(), 0) << theRefusal.getText();
        const std::vector<std::string> theLines = oxtest::splitLines(readOutput());
        if (theLines.size() != 5u) {
            ADD_FAILURE() << readOutput();
            continue;
        }
        const std::string theUnpacked = manager().getWorkDirectoryPath() + "/unpack";
        EXPECT_EQ(theLines[0].rfind(theUnpacked, 0), 0u) << theLines[0];
        EXPECT_TRUE(theLines[0].ends_with("/" + theName.substr(0, 4) + "/run.sh")) << theLines[0];
        EXPECT_EQ(theLines[1], theAgent);
        EXPECT_EQ(std::vector<std::string>(theLines.begin() + 2, theLines.end()),
                  (std::vector<std::string>{"a", "b c", "the payload"}));
        EXPECT_EQ(std::filesystem::current_path().string(), theAgent);
    }
}

// Started by its path, run.sh runs only from the directory that tar unpacked into, and
// only while no other user can change it or a directory above it: one whose way turns
// unsafe by then (tar gave the unpacked directory to another user, as an archive's own
// entry for it can) is not started, and the unpacked directory goes.
TEST_F(Install, AnInstallerWhoseDirectoryOthersCouldChangeIsNotStarted) {
    const std::string theSignature = uploadOrFail("open.tar", "", recordingScript());
    // tar in the agent's PATH gives the directory it unpacks into away after unpacking.
    const std::string theBin = itsDir.file("bin");
    std::filesystem::create_directories(theBin);
    oxtest::writeFile(theBin + "/tar",
                      "#!/bin/sh\n"
                      "PATH=" +
                          std::string(std::getenv("PATH")) +
                          "\n"
                          "tar \"$@\" && chmod 0777 .\n");
    ::chmod((theBin + "/tar").c_str(), 0755);
    const oxtest::ScopedEnvironment thePath("PATH", (theBin + ":" + std::getenv("PATH")).c_str());
    const oxErrorMessage theError = installThrowing(theSignature);
    EXPECT_EQ(theError.getErrorValue(), 1546);
    EXPECT_EQ(theError.getText().rfind("The installer \"" + manager().getWorkDirectoryPath() + "/unpack", 0), 0u)
        << theError.getText();
    EXPECT_TRUE(theError.getText().ends_with("\" can be written by other users.")) << theError.getText();
    EXPECT_FALSE(std::filesystem::exists(output()));
    EXPECT_EQ(record(theSignature).updateStatus, 0);
    EXPECT_EQ(oxtest::namesIn(manager().getWorkDirectoryPath()), std::set<std::string>{"open.tar"});
}

// A way to the work directory that is not safe when an installation asks for it (made
// writable by others since the central server logged in) refuses the installation (1546):
// nothing runs, the package stays uploaded, and once the way is safe again the same request
// installs it.
TEST_F(Install, AnInstallationRefusedForAnUnsafeWayLeavesItsPackageUploaded) {
    const std::string theSignature =
        uploadOrFail("way.tar", "", recordingScript() + "echo ran >> '" + output() + "'\n");
    ASSERT_EQ(::chmod(itsDir.str().c_str(), 0777), 0);
    const oxErrorMessage theError = install(theSignature);
    ASSERT_EQ(::chmod(itsDir.str().c_str(), 0700), 0);
    EXPECT_EQ(theError.getErrorValue(), 1546);
    EXPECT_TRUE(theError.getText().ends_with("\" can be written by other users.")) << theError.getText();
    EXPECT_EQ(record(theSignature).updateStatus, 2);
    EXPECT_EQ(readOutput(), "");
    EXPECT_EQ(install(theSignature).getErrorValue(), 0);
    EXPECT_EQ(record(theSignature).updateStatus, 4);
    EXPECT_EQ(readOutput(), "ran\n");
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
        {"never uploaded", itsSigner.sign("nothing"), 772,
         "Error updating. An update for the given signature does not exist."},
        {"blank", "  ", 772, "Error updating. An update for the given signature does not exist."},
        {"unknown kind", theZip, 772, "Error updating. Unknown file \"pkg.zip\"."},
        {"unfinished quote", theQuote, 772,
         "Error updating. The installer arguments \"'open\" are not complete words."},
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

// A package that lacks its installer is failed with 262, with the errno of what is missing
// (2: no such name; D: run.sh of another kind, a link among them, or not executable); the
// directory it was unpacked into goes.
TEST_F(Install, PackageWithoutItsInstallerIsFailed) {
    const struct {
        const char* name;
        // What the package's directory holds besides its files: run.sh as a link, or
        // as a file of that mode; none at all.
        const char* runSh;
        const char* code;
        // The directory in the archive, when it is not the package's.
        const char* directory;
    } theCases[] = {
        {"no run.sh", "", "2", nullptr},
        {"run.sh a link", "link", "D", nullptr},
        {"run.sh not executable", "0644", "D", nullptr},
        {"no directory of the package's name", "0755", "2", "other"},
    };
    int theIndex = 0;
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        const std::string theName = "lack" + std::to_string(theIndex++) + ".tar";
        const std::string theDirectory = theCase.directory != nullptr ? theCase.directory : theName.substr(0, 5);
        const std::string theBuild = itsDir.file("build-" + theName);
        std::filesystem::create_directories(theBuild + "/" + theDirectory);
        oxtest::writeFile(theBuild + "/" + theDirectory + "/install.sh", "#!/bin/sh\ntouch '" + output() + "'\n");
        const std::string theRunSh = theBuild + "/" + theDirectory + "/run.sh";
        if (std::string(theCase.runSh) == "link") {
            std::filesystem::create_symlink("install.sh", theRunSh);
        } else if (*theCase.runSh != '\0') {
            oxtest::writeFile(theRunSh, "#!/bin/sh\ntouch '" + output() + "'\n");
            ::chmod(theRunSh.c_str(), static_cast<mode_t>(std::stoi(theCase.runSh, nullptr, 8)));
        }
        oxExec theTar;
        ASSERT_TRUE(
            theTar.execute({"tar", "-cf", theBuild + "/" + theName, "-C", theBuild, theDirectory}, 30000, nullptr) &&
            theTar.getExitCode() == 0);
        const std::string thePackage = oxtest::readFile(theBuild + "/" + theName);
        std::string theSignature;
        ASSERT_EQ(upload(uatest::uploadBody(1, theName, "", itsSigner.sign(thePackage),
                                            static_cast<uint32_t>(thePackage.size()), thePackage),
                         theSignature)
                      .getErrorValue(),
                  0);

        const oxErrorMessage theError = installThrowing(theSignature);
        EXPECT_EQ(theError.getErrorValue(), 262);
        EXPECT_EQ(theError.getText().rfind(std::string("Got error (") + theCase.code + ") while running '" +
                                               manager().getWorkDirectoryPath() + "/unpack",
                                           0),
                  0u)
            << theError.getText();
        EXPECT_TRUE(theError.getText().ends_with("/" + theName.substr(0, 5) + "/run.sh' '' command."))
            << theError.getText();
        EXPECT_EQ(record(theSignature).updateStatus, uaUpdateStatus_noneOrFailed);
        EXPECT_EQ(oxtest::namesIn(manager().getWorkDirectoryPath()), std::set<std::string>{theName});
        EXPECT_FALSE(std::filesystem::exists(output()));
        std::filesystem::remove(record(theSignature).tmpFileName);
    }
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
    EXPECT_EQ(theError.getText(),
              "Error updating file \"" + theOutside + "\". The file is not in the package directory.");
    EXPECT_EQ(record(theSignature).updateStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(output()));
}

// A failed installer is an error; the directory it was unpacked into goes, the package
// stays where it was.
TEST_F(Install, FailingInstallerIsAnErrorAndLeavesOnlyItsPackage) {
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
        const std::string theStart = std::string("Got error (") + theCase.code + ") while running '" +
                                     manager().getWorkDirectoryPath() + "/unpack";
        const std::string theEnd = "/" + theName.substr(0, 5) + "/run.sh' 'a 'b c'' command.";
        EXPECT_EQ(theError.getText().rfind(theStart, 0), 0u) << theError.getText();
        EXPECT_TRUE(theError.getText().ends_with(theEnd)) << theError.getText();
        EXPECT_EQ(theRecord.updateStatus, 0);
        EXPECT_EQ(theRecord.tmpDirName, "");
        EXPECT_EQ(oxtest::namesIn(manager().getWorkDirectoryPath()), std::set<std::string>{theName});
        std::filesystem::remove(theRecord.tmpFileName);
    }
}

// The files that changes drop wait until the record file holds those changes, one entry a
// record at most however long saves fail: here a failed installation keeps its package,
// saves then fail (the record file has a second name, which root does not trust) and the
// package is sent again and again, each upload refused (1541) and recorded as failed, which
// drops the package file once. The first change saved once the file may be trusted again
// removes it, with its second name.
TEST_F(Install, FilesThatWaitForASaveAreOneEntryARecord) {
    const std::string thePackage = uatest::makePackage(itsDir.str(), "kept.tar", "#!/bin/sh\nexit 3\n");
    const std::string theBody = uatest::uploadBody(7, "kept.tar", "", itsSigner.sign(thePackage),
                                                   static_cast<uint32_t>(thePackage.size()), thePackage);
    std::string theSignature;
    ASSERT_EQ(upload(theBody, theSignature).getErrorValue(), 0);
    EXPECT_EQ(installThrowing(theSignature).getErrorValue(), 262);
    ASSERT_EQ(record(theSignature).updateStatus, 0);
    const std::string theWork = manager().getWorkDirectoryPath();
    ASSERT_EQ(oxtest::namesIn(theWork), std::set<std::string>{"kept.tar"});

    const std::string theSecondName = itsDir.file("second name");
    ASSERT_EQ(::link(manager().getRecordFilePath().c_str(), theSecondName.c_str()), 0);
    for (int theRound = 0; theRound < 20; ++theRound) {
        std::string theIgnored;
        ASSERT_EQ(upload(theBody, theIgnored).getErrorValue(), 1541);
    }
    EXPECT_EQ(manager().countRetired(), 1u);
    EXPECT_EQ(record(theSignature).tmpFileName, "");

    ASSERT_EQ(::unlink(theSecondName.c_str()), 0);
    uaUpdateInfo theOther;
    theOther.originalFileName = "other.tar";
    theOther.signature = "0123abcd";
    theOther.updateStatus = uaUpdateStatus_noneOrFailed;
    ASSERT_TRUE(manager().storeUpdateInfo(theOther).isSaved());
    EXPECT_EQ(manager().countRetired(), 0u);
    EXPECT_TRUE(oxtest::namesIn(theWork).empty());
}

// tar's failure comes before the installer: the package stays uploaded with its file, and
// the answer says what tar said.
TEST_F(Install, ArchiveThatTarCannotReadIsAnError) {
    const std::string theContent = "not an archive";
    const std::string theSignature = itsSigner.sign(theContent);
    std::string theResult;
    ASSERT_EQ(upload(uatest::uploadBody(1, "bad.tgz", "", theSignature, 14, theContent), theResult).getErrorValue(), 0);
    const oxErrorMessage theError = install(theSignature);
    EXPECT_EQ(theError.getErrorValue(), 262);
    EXPECT_EQ(theError.getText(),
              "The installation of \"bad.tgz\" is not started. Got error (2) while running 'tar' command: gzip: "
              "stdin: not in gzip format.");
    EXPECT_EQ(record(theSignature).updateStatus, uaUpdateStatus_uploaded);
    EXPECT_EQ(oxtest::namesIn(manager().getWorkDirectoryPath()), std::set<std::string>{"bad.tgz"});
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

// A stop ends the wait for run.sh at once and leaves the installation recorded as running;
// one that comes while tar runs leaves the package uploaded (the installer never started).
TEST_F(Install, StopOfTheAgentEndsTheWaitAndLeavesTheInstallationRunning) {
    const std::string theStarted = itsDir.file("started");
    const std::string theSignature = uploadOrFail("slow.tar", "", "touch '" + theStarted + "'\nsleep 60\n");
    std::thread theStopper([&] {
        EXPECT_TRUE(oxtest::waitUntil([&] { return std::filesystem::exists(theStarted); }, std::chrono::seconds(120)));
        itsStopEvent.set();
    });
    const oxErrorMessage theStopped = installThrowing(theSignature);
    theStopper.join();
    EXPECT_EQ(theStopped.getErrorValue(), 257);
    EXPECT_EQ(record(theSignature).updateStatus, uaUpdateStatus_installing);

    const std::string theOther = uploadOrFail("other.tar", "", "sleep 2\n");
    const oxErrorMessage theDuringTar = installThrowing(theOther);
    EXPECT_EQ(theDuringTar.getErrorValue(), 257);
    EXPECT_EQ(record(theOther).updateStatus, uaUpdateStatus_uploaded);
}

// A stop asked for while the "installing" mark is saved (here the mark's flush sets the
// stop event, through the record file's flush seam) comes before run.sh: run.sh does not
// start, the mark is taken back (the package uploaded again, saved), and the installation
// is answered with the stop's error. Started again, the agent finds the package uploaded
// and installs it once.
TEST_F(Install, AStopAskedWhileTheMarkIsSavedStartsNoInstaller) {
    std::atomic<bool> theArmed{false};
    remakeManager([&](uaUpdateManager::Settings& ioSettings) {
        ioSettings.recordFlush = [&](int inFile, oxReplacementFile::Flush inWhat) {
            if (inWhat == oxReplacementFile::Flush::content && theArmed.exchange(false)) itsStopEvent.set();
            return ::fsync(inFile);
        };
    });
    const std::string theSignature = uploadOrFail("mark.tar", "", "echo run >> '" + output() + "'\n");
    theArmed = true;
    const oxErrorMessage theStopped = install(theSignature);
    EXPECT_FALSE(theArmed);
    EXPECT_EQ(theStopped.getErrorValue(), 257);
    EXPECT_EQ(theStopped.getText(), "The installation of \"mark.tar\" was stopped.");
    EXPECT_EQ(readOutput(), "");
    const uaUpdateInfo theRecord = record(theSignature);
    EXPECT_EQ(theRecord.updateStatus, uaUpdateStatus_uploaded);
    EXPECT_EQ(theRecord.tmpDirName, "");
    EXPECT_EQ(oxtest::namesIn(manager().getWorkDirectoryPath()), std::set<std::string>{"mark.tar"});

    itsStopEvent.reset();
    makeManager();
    manager().loadRecordFile();
    EXPECT_EQ(record(theSignature), theRecord);
    EXPECT_EQ(install(theSignature).getErrorValue(), 0);
    EXPECT_EQ(readOutput(), "run\n");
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
