// The update records of the real agent across crashes (kill -9 during an upload, an
// installation and a write of the record file), saves on a full and on a read-only data
// directory (a tmpfs in a mount namespace of the test's own), records with blanks across a
// restart, the refusal of a second installation, and an installer that outlives the agent
// that started it. The central server is the Python peer (tests/peer/ua_central_peer.py).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "oxSyscallTracer.h"
#include "oxTestSupport.h"
#include "oxTimeScale.h"
#include "uaAgentProcess.h"
#include "uaErrnoText.h"
#include "uaRecordFile.h"
#include "uaUploadBody.h"
#include "util/oxFileDescriptor.h"
#include "util/oxHeldDirectory.h"
#include "util/oxReplacementFile.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"

namespace {

// Only ends a hung run (oxtest::waitUntil grows it with the machine's load).
constexpr auto kPatience = std::chrono::seconds(120);

class AgentRecords : public uatest::AgentProcess {
protected:
    void SetUp() override {
        AgentProcess::SetUp();
        if (IsSkipped()) return;
        itsKey = makeSigningKey();
    }
    void TearDown() override {
        AgentProcess::TearDown();
        // The installer that a test held, and the mount namespace, are the test's to end.
        for (const pid_t thePid : itsLeftOver) ::kill(thePid, SIGKILL);
        if (itsHolder) {
            ::kill(itsHolder->getPid(), SIGKILL);
            itsHolder->waitForExit(10000, nullptr);
        }
    }

    // The path as the agent sees it: inside its mount namespace when it has one.
    std::string seen(const std::string& inPath) const {
        return itsHolder ? "/proc/" + std::to_string(itsHolder->getPid()) + "/root" + inPath : inPath;
    }
    std::string packages() const { return seen(itsData + "/packages"); }
    std::string recordFile() const { return seen(itsData + "/" + uaRecordFile::kName); }

    void start() {
        const std::string thePreferences = seen(preferencesPath());
        if (!std::filesystem::exists(thePreferences)) {
            oxtest::writeFile(thePreferences, "<UpdateSigningKey value=\"" + itsKey + "\" />\n");
            ::chmod(thePreferences.c_str(), 0600);
        }
        ASSERT_NO_FATAL_FAILURE(startAgent());
    }
    std::vector<std::string> peer(const std::vector<std::string>& inArguments) {
        std::vector<std::string> theArguments = {inArguments.front(), "--port", std::to_string(itsPort)};
        theArguments.insert(theArguments.end(), inArguments.begin() + 1, inArguments.end());
        return runPeer(theArguments);
    }
    // Uploads a package whose run.sh runs the script; "UPLOAD <code>" and the signature.
    // inPrefix comes before each member's name in the archive.
    std::pair<std::string, std::string> upload(const std::string& inName, const std::string& inArgs,
                                               const std::string& inScript, const std::string& inPrefix = "") {
        const std::vector<std::string> theLines = peer({"upload", "--key", itsDir.file("signing.pem"), "--name", inName,
                                                        "--args", inArgs, "--script", inScript, "--prefix", inPrefix});
        if (theLines.size() != 1 || theLines[0].rfind("UPLOAD ", 0) != 0) {
            ADD_FAILURE() << "no upload answer";
            return {};
        }
        const size_t theBlank = theLines[0].rfind(' ');
        return {theLines[0].substr(0, theBlank), theLines[0].substr(theBlank + 1)};
    }
    // What the peer printed: its answer's first line and an error's text.
    struct Answer {
        std::string line;
        std::string text;
    };
    Answer answerOf(const std::vector<std::string>& inLines) const {
        Answer theAnswer;
        if (!inLines.empty()) theAnswer.line = inLines[0];
        if (inLines.size() > 1 && inLines[1].rfind("TEXT ", 0) == 0) theAnswer.text = inLines[1].substr(5);
        return theAnswer;
    }
    // An upload's answer with its text; the signature in outSignature.
    Answer uploadAnswer(const std::string& inName, const std::string& inScript, std::string& outSignature) {
        Answer theAnswer = answerOf(peer(
            {"upload", "--key", itsDir.file("signing.pem"), "--name", inName, "--script", inScript, "--show-text"}));
        const size_t theBlank = theAnswer.line.rfind(' ');
        outSignature = theAnswer.line.substr(theBlank + 1);
        theAnswer.line.resize(theBlank);
        return theAnswer;
    }
    Answer installAnswer(const std::string& inSignature) {
        return answerOf(peer({"install", "--signature", inSignature, "--show-text"}));
    }
    // Fills the data directory's tmpfs but for inPages pages, with a file of the name.
    void fillDataBut(const std::string& inName, off_t inPages) {
        const oxFileDescriptor theFile(
            ::open(seen(itsData + "/" + inName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(theFile.isOpen());
        const std::string thePage(4096, 'x');
        off_t theSize = 0;
        while (::write(theFile.get(), thePage.data(), thePage.size()) == static_cast<ssize_t>(thePage.size())) {
            theSize += static_cast<off_t>(thePage.size());
        }
        ASSERT_EQ(::ftruncate(theFile.get(), theSize - inPages * static_cast<off_t>(thePage.size())), 0);
    }
    std::string status(const std::string& inSignature) {
        const std::vector<std::string> theLines = peer({"status", "--signature", inSignature});
        return theLines.empty() ? std::string() : theLines[0];
    }
    std::string install(const std::string& inSignature) {
        const std::vector<std::string> theLines = peer({"install", "--signature", inSignature});
        return theLines.empty() ? std::string() : theLines[0];
    }
    // The log lines of the agent's current run that hold the text.
    std::vector<std::string> logLines(const std::string& inText) const {
        std::vector<std::string> theLines;
        for (const std::string& theLine : oxtest::splitLines(oxtest::readFile(logPath()))) {
            if (theLine.find(inText) != std::string::npos) theLines.push_back(theLine);
        }
        return theLines;
    }
    // The records of the record file, which must be there.
    uaRecordFile::RecordMap fileRecords() const {
        uaRecordFile::RecordMap theRecords;
        uaRecordFile theFile;
        theFile.setDirectory(std::make_shared<oxHeldDirectory>(seen(itsData)));
        EXPECT_EQ(theFile.load(theRecords), uaRecordFile::Outcome::loaded);
        return theRecords;
    }
    // Every entry of the work directory is a package or unpacked directory that a record
    // of the file names.
    void expectOnlyNamedEntries() {
        const uaRecordFile::RecordMap theRecords = fileRecords();
        std::set<std::string> theNamed;
        for (const auto& [theKey, theRecord] : theRecords) {
            for (const std::string& thePath : {theRecord.tmpFileName, theRecord.tmpDirName}) {
                if (!thePath.empty()) theNamed.insert(oxStream::getFileName(thePath));
            }
        }
        for (const std::string& theName : oxtest::namesIn(packages()))
            EXPECT_EQ(theNamed.count(theName), 1u) << theName;
        for (const std::string& theName : oxtest::namesIn(seen(itsData))) {
            EXPECT_FALSE(oxReplacementFile::isTemporaryOf(theName, uaRecordFile::kName)) << theName;
        }
    }
    // Opens again the record file and every one that the agent holds open (a save holds the
    // file that it replaces), so that the room they take stays taken when the agent lets them
    // go.
    void holdRecordFiles(std::vector<oxFileDescriptor>& ioHeld) {
        ioHeld.emplace_back(::open(recordFile().c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_TRUE(ioHeld.back().isOpen());
        const std::filesystem::path theOpen = "/proc/" + std::to_string(itsAgent->getPid()) + "/fd";
        for (const auto& theEntry : std::filesystem::directory_iterator(theOpen)) {
            std::error_code theError;
            const std::string theFile = std::filesystem::read_symlink(theEntry.path(), theError).string();
            if (theFile.find(std::string("/") + uaRecordFile::kName) != std::string::npos) {
                ioHeld.emplace_back(::open(theEntry.path().c_str(), O_RDONLY | O_CLOEXEC));
            }
        }
    }
    // The data directory becomes a small tmpfs (2 MiB, and inOptions) in a mount namespace
    // of the test's own, in which the agent runs from now on.
    bool holdDataOnATmpfs(const std::string& inOptions = std::string()) {
        itsHolder = std::make_unique<oxExec>();
        const std::vector<std::string> theArgv = {
            "/usr/bin/unshare",
            "--mount",
            "--propagation",
            "private",
            "/bin/sh",
            "-ec",
            "mount -t tmpfs -o size=2m,mode=0700$2 tmpfs \"$1\"\necho ready\nexec sleep 100000\n",
            "holder",
            itsData,
            inOptions.empty() ? std::string() : "," + inOptions};
        char theBuffer[64];
        uint32_t theLength = sizeof theBuffer;
        if (!itsHolder->run(theArgv) || !itsHolder->readChunk(theBuffer, theLength, false) ||
            std::string(theBuffer, theLength) != "ready\n") {
            return false;
        }
        itsAgentWrapper = {"/usr/bin/nsenter", "-t", std::to_string(itsHolder->getPid()), "-m", "--"};
        return true;
    }
    // Mounts the data directory's tmpfs again, read-only or read-write.
    void remountData(bool inReadOnly) {
        oxExec theMount;
        const oxExec::TextResult theResult =
            theMount.runToString({"/usr/bin/nsenter", "-t", std::to_string(itsHolder->getPid()), "-m", "--", "mount",
                                  "-o", inReadOnly ? "remount,ro" : "remount,rw", itsData},
                                 60000, nullptr);
        ASSERT_TRUE(theResult.finished && theMount.getExitCode() == 0) << theResult.output;
    }

    // Kills the agent at the inCount-th event of the inotify watch for a name in the data
    // directory that inIsName accepts; that name in outName. False when none came.
    bool killAtEvent(int inWatch, int inCount, const std::function<bool(const std::string&)>& inIsName,
                     std::string& outName) {
        const auto theDeadline = std::chrono::steady_clock::now() + oxtest::TimeScale::scaled(kPatience);
        while (std::chrono::steady_clock::now() < theDeadline) {
            pollfd theWait{inWatch, POLLIN, 0};
            if (::poll(&theWait, 1, 1000) != 1) continue;
            alignas(inotify_event) char theEvents[4096];
            const ssize_t theSize = ::read(inWatch, theEvents, sizeof theEvents);
            for (ssize_t theAt = 0; theAt < theSize;) {
                const auto* theEvent = reinterpret_cast<const inotify_event*>(theEvents + theAt);
                const std::string theName = theEvent->len > 0 ? theEvent->name : "";
                if (inIsName(theName) && --inCount == 0) {
                    killAgent();
                    outName = theName;
                    return true;
                }
                theAt += static_cast<ssize_t>(sizeof(inotify_event) + theEvent->len);
            }
        }
        return false;
    }

    // strace with the options, attached to the running agent.
    void trace(const std::vector<std::string>& inOptions, oxtest::SyscallTracer& ioTracer) {
        ioTracer.attach(itsAgent->getPid(), inOptions, kPatience);
    }

    std::string itsKey;
    std::unique_ptr<oxExec> itsHolder;
    std::vector<pid_t> itsLeftOver;
};

// kill -9 while an upload's data arrives: the verified package before it keeps its record
// and file, and the partial data goes at the next start.
TEST_F(AgentRecords, AnUploadCutOffByACrashLeavesNothingAndTakesNothing) {
    ASSERT_NO_FATAL_FAILURE(start());
    const auto [theUploaded, theReady] = upload("ready.tar", "", "exit 0");
    ASSERT_EQ(theUploaded, "UPLOAD 0");
    const std::unique_ptr<oxExec> thePartial =
        startPeer({"partial", "--port", std::to_string(itsPort), "--key", itsDir.file("signing.pem"), "--name",
                   "cut.tar", "--size", "300000"});
    ASSERT_TRUE(oxtest::waitUntil(
        [&] {
            for (const auto& theEntry : std::filesystem::directory_iterator(packages())) {
                const std::string theName = theEntry.path().filename().string();
                if (theName.rfind("oxupload", 0) == 0 && theEntry.file_size() > 0) return true;
            }
            return false;
        },
        kPatience));
    killAgent();
    EXPECT_TRUE(thePartial->waitForExit(kPeerTimeoutMs, nullptr));

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(status(theReady), "STATUS 02");
    EXPECT_EQ(oxtest::namesIn(packages()), std::set<std::string>{"ready.tar"});
    expectOnlyNamedEntries();
    EXPECT_EQ(stopAgent(), 0);
}

// kill -9 while run.sh runs: the restarted agent tells the central server that the
// installation failed (its outcome is unknown) and keeps the package; it runs no installer
// again until the central server sends the package again. run.sh reads its standard
// input first: it gets /dev/null and goes on at once.
TEST_F(AgentRecords, AnInstallationCutOffByACrashRunsItsInstallerOnceUntilAskedAgain) {
    const std::string theRuns = itsDir.file("runs");
    const std::string thePid = itsDir.file("installer.pid");
    const std::string theScript = "echo run >> '" + theRuns +
                                  "'\n"
                                  "read line; cat\n"
                                  "[ -e '" +
                                  itsDir.file("second") +
                                  "' ] && exit 0\n"
                                  "touch '" +
                                  itsDir.file("second") +
                                  "'\n"
                                  "echo $$ > '" +
                                  thePid + ".new' && mv '" + thePid + ".new' '" + thePid +
                                  "'\n"
                                  "exec sleep 600\n";
    ASSERT_NO_FATAL_FAILURE(start());
    const auto [theUploaded, theSignature] = upload("inst.tar", "", theScript);
    ASSERT_EQ(theUploaded, "UPLOAD 0");
    const std::unique_ptr<oxExec> theInstall =
        startPeer({"install", "--port", std::to_string(itsPort), "--signature", theSignature});
    ASSERT_TRUE(oxtest::waitUntil([&] { return std::filesystem::exists(thePid); }, kPatience));
    itsLeftOver.push_back(std::stoi(oxtest::readFile(thePid)));
    killAgent();
    ::kill(itsLeftOver.back(), SIGKILL);
    EXPECT_TRUE(theInstall->waitForExit(kPeerTimeoutMs, nullptr));

    ASSERT_NO_FATAL_FAILURE(start());
    const std::vector<std::string> theWarnings = logLines(
        "The installation of \"inst.tar\" had not ended when the agent did: the outcome of its installer is "
        "unknown");
    ASSERT_EQ(theWarnings.size(), 1u);
    EXPECT_NE(theWarnings[0].find(" warning "), std::string::npos) << theWarnings[0];
    EXPECT_EQ(status(theSignature), "STATUS 00");
    const std::set<std::string> theKept = oxtest::namesIn(packages());
    EXPECT_EQ(theKept.count("inst.tar"), 1u);
    EXPECT_EQ(theKept.size(), 2u);  // and the directory it was unpacked into
    expectOnlyNamedEntries();
    EXPECT_EQ(install(theSignature), "INSTALL 288");
    EXPECT_EQ(oxtest::readFile(theRuns), "run\n");

    // The central server sends it again: the package kept goes, the new one installs.
    EXPECT_EQ(upload("inst.tar", "", theScript), std::make_pair(std::string("UPLOAD 0"), theSignature));
    EXPECT_EQ(oxtest::namesIn(packages()).size(), 1u);
    EXPECT_EQ(install(theSignature), "INSTALL 0");
    EXPECT_EQ(oxtest::readFile(theRuns), "run\nrun\n");
    EXPECT_TRUE(oxtest::namesIn(packages()).empty());
    EXPECT_EQ(stopAgent(), 0);
}

// kill -9 while the record file is written (its new file made, or just renamed over the
// old one): the file is whole, every record before is as it was, the new package is either
// recorded with its file or gone with it, and nothing is left that no record names.
TEST_F(AgentRecords, ACrashWhileTheRecordsAreWrittenLosesNoRecord) {
    // Many records, so that writing them takes a while.
    uaRecordFile::RecordMap theBefore;
    for (int theIndex = 0; theIndex < 10000; ++theIndex) {
        uaUpdateInfo theRecord;
        theRecord.updateType = 1;
        theRecord.originalFileName = "package " + std::to_string(theIndex) + ".tar";
        theRecord.additionalArgs = "--quiet  'two  words'";
        theRecord.signature = "a0" + std::to_string(theIndex);
        theRecord.fileSize = 10240;
        theRecord.updateStatus = 4;
        theBefore[theRecord.signature] = theRecord;
    }
    const std::string theText = uaRecordFile::toText(theBefore);
    const struct {
        const char* name;
        uint32_t event;
        bool temporary;
    } theMoments[] = {
        {"while its new file is written", IN_CREATE, true},
        {"once the new file replaced the old", IN_MOVED_TO, false},
    };
    for (const auto& theMoment : theMoments) {
        SCOPED_TRACE(theMoment.name);
        std::filesystem::remove_all(itsData);
        std::filesystem::create_directories(itsData);
        oxtest::writeFile(recordFile(), theText);
        ::chmod(recordFile().c_str(), 0600);
        ASSERT_NO_FATAL_FAILURE(start());
        const oxFileDescriptor theWatch(::inotify_init1(IN_CLOEXEC));
        ASSERT_GE(::inotify_add_watch(theWatch.get(), itsData.c_str(), theMoment.event), 0);
        const std::unique_ptr<oxExec> theUpload =
            startPeer({"upload", "--port", std::to_string(itsPort), "--key", itsDir.file("signing.pem"), "--name",
                       "late.tar", "--script", "exit 0"});
        std::string theName;
        ASSERT_TRUE(killAtEvent(
            theWatch.get(), 1,
            [&](const std::string& inName) {
                return theMoment.temporary ? oxReplacementFile::isTemporaryOf(inName, uaRecordFile::kName)
                                           : inName == uaRecordFile::kName;
            },
            theName));
        const bool theMidWrite = theMoment.temporary && std::filesystem::exists(seen(itsData + "/" + theName));
        std::cout << "killed " << theMoment.name << (theMidWrite ? ": the new file was still being written\n" : "\n");
        EXPECT_TRUE(theUpload->waitForExit(kPeerTimeoutMs, nullptr));

        ASSERT_NO_FATAL_FAILURE(start());
        uaRecordFile::RecordMap theAfter = fileRecords();
        uaUpdateInfo theLate;
        for (auto theIt = theAfter.begin(); theIt != theAfter.end();) {
            if (theIt->second.originalFileName != "late.tar") {
                ++theIt;
                continue;
            }
            theLate = theIt->second;
            theIt = theAfter.erase(theIt);
        }
        EXPECT_EQ(theAfter, theBefore);
        if (theLate.signature.empty()) {
            EXPECT_TRUE(oxtest::namesIn(packages()).empty());
        } else {
            EXPECT_EQ(status(theLate.signature), "STATUS 02");
            EXPECT_EQ(oxtest::namesIn(packages()), std::set<std::string>{"late.tar"});
        }
        expectOnlyNamedEntries();
        EXPECT_EQ(status("a017"), "STATUS 04");
        EXPECT_EQ(stopAgent(), 0);
    }
}

// kill -9 once the record file no longer names a package's file but before the file is
// removed: here a newer package of the same name takes the place of one uploaded before,
// and the agent is killed as the record file that says so replaces the old one (under
// strace, which holds each removal back a while, where there is one). What the
// start finds is the newer package, recorded with its file, and nothing that no record
// names.
TEST_F(AgentRecords, ACrashOnceARecordNoLongerNamesAFileLeavesNoFileBehind) {
    ASSERT_NO_FATAL_FAILURE(start());
    const auto [theFirst, theOlder] = upload("pkg.tar", "", "exit 0");
    ASSERT_EQ(theFirst, "UPLOAD 0");
    // Each removal waits a while before it runs, so that the kill lands before the agent
    // removes what it meant to.
    oxtest::SyscallTracer theTracer;
    if (oxtest::SyscallTracer::available()) {
        ASSERT_NO_FATAL_FAILURE(
            trace({"-e", "inject=unlink,unlinkat:delay_enter=3000000", "-o", "/dev/null"}, theTracer));
    }
    const oxFileDescriptor theWatch(::inotify_init1(IN_CLOEXEC));
    ASSERT_GE(::inotify_add_watch(theWatch.get(), itsData.c_str(), IN_MOVED_TO), 0);
    const std::unique_ptr<oxExec> theUpload =
        startPeer({"upload", "--port", std::to_string(itsPort), "--key", itsDir.file("signing.pem"), "--name",
                   "pkg.tar", "--script", "exit 1"});
    // The newer package's record is saved as "uploading", then as "uploaded" in the older
    // one's place.
    std::string theName;
    ASSERT_TRUE(killAtEvent(
        theWatch.get(), 2, [](const std::string& inName) { return inName == uaRecordFile::kName; }, theName));
    EXPECT_TRUE(theUpload->waitForExit(kPeerTimeoutMs, nullptr));
    EXPECT_TRUE(theTracer.waitForEnd());

    ASSERT_NO_FATAL_FAILURE(start());
    const uaRecordFile::RecordMap theRecords = fileRecords();
    ASSERT_EQ(theRecords.size(), 1u);
    const uaUpdateInfo& theNewer = theRecords.begin()->second;
    EXPECT_NE(theNewer.signature, theOlder);
    EXPECT_EQ(status(theNewer.signature), "STATUS 02");
    EXPECT_EQ(status(theOlder), "STATUS 00");
    EXPECT_EQ(oxtest::namesIn(packages()), std::set<std::string>{oxStream::getFileName(theNewer.tmpFileName)});
    expectOnlyNamedEntries();
    EXPECT_EQ(stopAgent(), 0);
}

// The package's data and its name are on disk before the record file says that it is
// uploaded: the upload's data file is flushed before it takes the package's name, and the
// work directory after that, before the record file saying "uploaded" replaces the one
// before. Each record file is flushed before it takes the record file's name, and the data
// directory after that. The agent runs under strace, which shows the calls in the order
// they were made.
TEST_F(AgentRecords, APackageIsOnDiskBeforeItsRecordSaysUploaded) {
    if (!oxtest::SyscallTracer::available()) GTEST_SKIP() << "no strace here";
    const std::string theTrace = itsDir.file("trace");
    ASSERT_NO_FATAL_FAILURE(start());
    oxtest::SyscallTracer theTracer;
    ASSERT_NO_FATAL_FAILURE(
        trace({"-y", "-e", "trace=fsync,fdatasync,link,linkat,rename,renameat,renameat2", "-o", theTrace}, theTracer));
    const auto [theUploaded, theSignature] = upload("pkg.tar", "", "exit 0");
    ASSERT_EQ(theUploaded, "UPLOAD 0");
    // strace lets the agent go before it stops (a leak check does not run under a tracer).
    EXPECT_TRUE(theTracer.end());
    EXPECT_EQ(stopAgent(), 0);

    const std::vector<std::string> theCalls = oxtest::splitLines(oxtest::readFile(theTrace));
    const auto theFirst = [&](size_t inFrom, const std::function<bool(const std::string&)>& inIs) {
        for (size_t theIndex = inFrom; theIndex < theCalls.size(); ++theIndex) {
            if (inIs(theCalls[theIndex])) return theIndex;
        }
        return theCalls.size();
    };
    const auto has = [](const std::string& inCall, std::initializer_list<const char*> inParts) {
        for (const char* thePart : inParts) {
            if (inCall.find(thePart) == std::string::npos) return false;
        }
        return true;
    };
    const std::string thePackages = itsData + "/packages";
    const size_t theNamed = theFirst(0, [&](const std::string& inCall) {
        return has(inCall, {"link", "\"pkg.tar\""});
    });
    ASSERT_LT(theNamed, theCalls.size()) << oxtest::readFile(theTrace);
    const size_t theDataFlushed = theFirst(0, [&](const std::string& inCall) {
        return has(inCall, {"fsync(", (thePackages + "/" + uaUploadBody::kDataFilePrefix).c_str()});
    });
    EXPECT_LT(theDataFlushed, theNamed) << oxtest::readFile(theTrace);
    const size_t theNameFlushed = theFirst(theNamed, [&](const std::string& inCall) {
        return has(inCall, {"fsync(", (thePackages + ">)").c_str()});
    });
    const size_t theRecorded = theFirst(theNamed, [&](const std::string& inCall) {
        return has(inCall, {"rename", (std::string("\"") + uaRecordFile::kName + "\"").c_str()});
    });
    ASSERT_LT(theRecorded, theCalls.size()) << oxtest::readFile(theTrace);
    EXPECT_LT(theNameFlushed, theRecorded) << oxtest::readFile(theTrace);

    // Every record file: "uploading", then "uploaded".
    const std::string theNewFile = std::string("\"") + uaRecordFile::kName + ".tmp";
    size_t theSaves = 0;
    for (size_t theRename = 0; theRename < theCalls.size(); ++theRename) {
        const std::string& theCall = theCalls[theRename];
        const size_t theFrom = theCall.find(theNewFile);
        if (!has(theCall, {"rename", (std::string("\"") + uaRecordFile::kName + "\"").c_str()}) ||
            theFrom == std::string::npos) {
            continue;
        }
        ++theSaves;
        const std::string theNew = theCall.substr(theFrom + 1, theCall.find('"', theFrom + 1) - theFrom - 1);
        const size_t theFlushed = theFirst(0, [&](const std::string& inCall) {
            return has(inCall, {"fsync(", ("/" + theNew + ">)").c_str()});
        });
        EXPECT_LT(theFlushed, theRename) << theNew << "\n" << oxtest::readFile(theTrace);
        const size_t theDirectory = theFirst(theRename, [&](const std::string& inCall) {
            return has(inCall, {"fsync(", (itsData + ">)").c_str()});
        });
        EXPECT_LT(theDirectory, theCalls.size()) << theNew << "\n" << oxtest::readFile(theTrace);
    }
    EXPECT_EQ(theSaves, 2u) << oxtest::readFile(theTrace);
}

// A save on a full disk or a read-only data directory leaves the old file, writes one
// error line and keeps the records in memory; the next change saves them, or the stop.
TEST_F(AgentRecords, ASaveThatFailsIsMadeAtTheNextChangeOrTheStop) {
    if (!holdDataOnATmpfs()) GTEST_SKIP() << "no mount namespace with a tmpfs here";
    ASSERT_NO_FATAL_FAILURE(start());
    const auto [theFirst, theReady] = upload("ready.tar", "", "exit 0");
    ASSERT_EQ(theFirst, "UPLOAD 0");
    const std::string theSaved = oxtest::readFile(recordFile());
    const std::string theFailure =
        "Unable to save the update records to \"" + itsData + "/" + uaRecordFile::kName + "\"";

    // Full: not even the new package's data fits, nor the records.
    {
        std::ofstream theFiller(seen(itsData + "/filler"), std::ios::binary);
        const std::string theBlock(65536, 'x');
        while (theFiller.write(theBlock.data(), static_cast<std::streamsize>(theBlock.size()))) theFiller.flush();
    }
    const auto [theFull, theLost] = upload("full.tar", "", "exit 0");
    EXPECT_NE(theFull, "UPLOAD 0");
    EXPECT_EQ(errorLines(theFailure).size(), 1u);
    EXPECT_EQ(oxtest::readFile(recordFile()), theSaved);
    EXPECT_EQ(status(theReady), "STATUS 02");
    EXPECT_EQ(status(theLost), "STATUS 00");
    std::filesystem::remove(seen(itsData + "/filler"));
    const auto [theNext, theLater] = upload("later.tar", "", "exit 0");
    EXPECT_EQ(theNext, "UPLOAD 0");
    EXPECT_EQ(logLines("The update records are saved to").size(), 1u);
    killAgent();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(status(theReady), "STATUS 02");
    EXPECT_EQ(status(theLater), "STATUS 02");
    EXPECT_EQ(logLines(theFailure).size(), 0u);

    // Read-only: the stop saves what the change could not.
    ASSERT_NO_FATAL_FAILURE(remountData(true));
    const auto [theRefused, theReadOnly] = upload("ro.tar", "", "exit 0");
    EXPECT_NE(theRefused, "UPLOAD 0");
    EXPECT_EQ(errorLines(theFailure).size(), 1u);
    EXPECT_EQ(status(theReadOnly), "STATUS 00");
    EXPECT_EQ(status(theReady), "STATUS 02");
    ASSERT_NO_FATAL_FAILURE(remountData(false));
    EXPECT_EQ(stopAgent(), 0);
    const uaRecordFile::RecordMap theStored = fileRecords();
    EXPECT_EQ(theStored.count(theReadOnly), 1u);
    EXPECT_EQ(theStored.size(), 4u);
}

// Names and installer arguments with blanks come back after a restart as they were sent:
// the package installs, its installer gets its words. Installed once, a second request
// is refused with one warning and leaves the package installed, across a restart too, so
// that the central server is never led to send it and run its installer again.
TEST_F(AgentRecords, BlanksSurviveARestartAndASecondInstallationIsRefusedOnce) {
    const std::string theOutput = itsDir.file("installer.out");
    ASSERT_NO_FATAL_FAILURE(start());
    const auto [theUploaded, theSignature] =
        upload("two  blanks.tar", "one 'two  spaces' ' lead'",
               "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + theOutput + "'; done");
    ASSERT_EQ(theUploaded, "UPLOAD 0");
    killAgent();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(install(theSignature), "INSTALL 0");
    EXPECT_EQ(oxtest::readFile(theOutput), "[one]\n[two  spaces]\n[ lead]\n");
    EXPECT_EQ(install(theSignature), "INSTALL 288");
    const std::vector<std::string> theRefusals =
        logLines("Upload of \"two  blanks.tar\" was not completed or already installed.");
    ASSERT_EQ(theRefusals.size(), 1u);
    EXPECT_NE(theRefusals[0].find(" warning "), std::string::npos) << theRefusals[0];
    EXPECT_EQ(status(theSignature), "STATUS 04");
    killAgent();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(status(theSignature), "STATUS 04");
    EXPECT_EQ(install(theSignature), "INSTALL 288");
    EXPECT_EQ(status(theSignature), "STATUS 04");
    EXPECT_EQ(oxtest::readFile(theOutput), "[one]\n[two  spaces]\n[ lead]\n");
    EXPECT_EQ(stopAgent(), 0);
}

// An installer that the agent's end (kill -9, or a stop while it runs, as a self-update's
// installer stops the agent it replaces) leaves running: the restarted agent keeps its
// installation "installing" with its directory, refuses to upload or install the package
// again while it runs, and once it has ended records the installation as failed and
// removes its directory, without being asked; only then does a new upload install again.
TEST_F(AgentRecords, AnInstallerThatOutlivesTheAgentKeepsItsPackageUntilItEnds) {
    const struct {
        const char* name;
        bool kill;
    } theEnds[] = {{"kill", true}, {"stop", false}};
    for (const auto& theEnd : theEnds) {
        SCOPED_TRACE(theEnd.name);
        const std::string thePackage = std::string("outlive-") + theEnd.name + ".tar";
        const std::string theRuns = itsDir.file(std::string("runs-") + theEnd.name);
        const std::string theGate = itsDir.file(std::string("gate-") + theEnd.name);
        const std::string theFirst = itsDir.file(std::string("first-") + theEnd.name);
        ASSERT_EQ(::mkfifo(theGate.c_str(), 0600), 0);
        // The first run waits for the test; each run notes whether its own file is there.
        const std::string theScript = "echo \"start $$\" >> '" + theRuns +
                                      "'\n"
                                      "[ -e '" +
                                      theFirst + "' ] || { touch '" + theFirst + "'; read go < '" + theGate +
                                      "'; }\n"
                                      "[ -f \"$0\" ] && s=present || s=GONE\n"
                                      "echo \"end $$ $s\" >> '" +
                                      theRuns + "'\n";
        ASSERT_NO_FATAL_FAILURE(start());
        const auto [theUploaded, theSignature] = upload(thePackage, "", theScript);
        ASSERT_EQ(theUploaded, "UPLOAD 0");
        const std::unique_ptr<oxExec> theInstall =
            startPeer({"install", "--port", std::to_string(itsPort), "--signature", theSignature});
        ASSERT_TRUE(oxtest::waitUntil(
            [&] { return std::filesystem::exists(theRuns) && oxtest::readFile(theRuns).rfind("start ", 0) == 0; },
            kPatience));
        const pid_t theInstaller = std::stoi(oxtest::readFile(theRuns).substr(6));
        itsLeftOver.push_back(theInstaller);
        if (theEnd.kill) {
            killAgent();
        } else {
            EXPECT_EQ(stopAgent(), 0);
        }
        EXPECT_TRUE(theInstall->waitForExit(kPeerTimeoutMs, nullptr));
        ASSERT_EQ(::kill(theInstaller, 0), 0) << "the installer ended with the agent";

        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_EQ(status(theSignature), "STATUS 03");
        EXPECT_EQ(install(theSignature), "INSTALL 288");
        EXPECT_EQ(upload(thePackage, "", theScript).first, "UPLOAD 1545");
        EXPECT_EQ(status(theSignature), "STATUS 03");
        const std::set<std::string> theKept = oxtest::namesIn(packages());
        EXPECT_EQ(theKept.count(thePackage), 1u);
        EXPECT_EQ(theKept.size(), 3u);  // the package, its unpacked directory and its installer's note

        // The installer goes on and ends: its files were there all along, and the agent
        // settles the installation by itself.
        {
            const oxFileDescriptor theRelease(::open(theGate.c_str(), O_RDWR | O_CLOEXEC));
            ASSERT_TRUE(theRelease.isOpen());
            ASSERT_EQ(::write(theRelease.get(), "go\n", 3), 3);
            ASSERT_TRUE(oxtest::waitUntil([&] { return oxtest::readFile(theRuns).find("end ") != std::string::npos; },
                                          kPatience));
        }
        const std::string theWarning = "The installation of \"" + thePackage + "\" had not ended when the agent did";
        ASSERT_TRUE(oxtest::waitUntil([&] { return !logLines(theWarning).empty(); }, kPatience));
        EXPECT_EQ(logLines(theWarning).size(), 1u);
        EXPECT_EQ(status(theSignature), "STATUS 00");
        EXPECT_EQ(oxtest::namesIn(packages()), std::set<std::string>{thePackage});

        // Sent again, it installs once more, after the first installer's end.
        EXPECT_EQ(upload(thePackage, "", theScript).first, "UPLOAD 0");
        EXPECT_EQ(install(theSignature), "INSTALL 0");
        const std::vector<std::string> theLines = oxtest::splitLines(oxtest::readFile(theRuns));
        ASSERT_EQ(theLines.size(), 4u) << oxtest::readFile(theRuns);
        EXPECT_EQ(theLines[1], "end " + std::to_string(theInstaller) + " present");
        EXPECT_EQ(theLines[2].rfind("start ", 0), 0u);
        EXPECT_EQ(theLines[3].substr(theLines[3].size() - 8), " present");
        EXPECT_TRUE(oxtest::namesIn(packages()).empty());
        EXPECT_EQ(stopAgent(), 0);
    }
}

// When the "installing" mark cannot be saved (the disk full), neither tar nor the
// installer starts: a crash could not tell that the package had been installed. The
// installation is refused, its record stays as it was on disk and in memory, and the line
// says why the save failed; with room again the package installs.
TEST_F(AgentRecords, AnInstallationWhoseMarkCannotBeSavedDoesNotStart) {
    if (!holdDataOnATmpfs()) GTEST_SKIP() << "no mount namespace with a tmpfs here";
    const std::string theRuns = itsDir.file("runs");
    ASSERT_NO_FATAL_FAILURE(start());
    // Installer arguments long enough that the record file takes several pages.
    const auto [theUploaded, theSignature] =
        upload("full.tar", std::string(20000, 'x'), "echo run >> '" + theRuns + "'");
    ASSERT_EQ(theUploaded, "UPLOAD 0");
    const std::string theSaved = oxtest::readFile(recordFile());

    // Full but for a few pages: room for what tar unpacks, none for the record file.
    const std::string theFiller = seen(itsData + "/filler");
    ASSERT_NO_FATAL_FAILURE(fillDataBut("filler", 3));
    const Answer theRefused = installAnswer(theSignature);
    EXPECT_EQ(theRefused.line, "INSTALL 1541");
    EXPECT_EQ(theRefused.text,
              "The installation of \"full.tar\" is not started. Unable to save the update records to \"" + itsData +
                  "/" + uaRecordFile::kName + "\": it cannot be written: " + std::strerror(ENOSPC) + ".");
    EXPECT_FALSE(std::filesystem::exists(theRuns));
    const std::vector<std::string> theFailures = errorLines("Unable to save the update records");
    ASSERT_EQ(theFailures.size(), 1u);
    EXPECT_NE(theFailures[0].find(std::strerror(ENOSPC)), std::string::npos) << theFailures[0];
    EXPECT_EQ(oxtest::readFile(recordFile()), theSaved);
    EXPECT_EQ(status(theSignature), "STATUS 02");
    EXPECT_EQ(oxtest::namesIn(packages()), std::set<std::string>{"full.tar"});

    std::filesystem::remove(theFiller);
    EXPECT_EQ(install(theSignature), "INSTALL 0");
    EXPECT_EQ(oxtest::readFile(theRuns), "run\n");
    EXPECT_EQ(stopAgent(), 0);
}

// No step is answered as done before its record is on disk. An upload whose record
// cannot be saved (the disk full, with room for the package's data but not for the record
// file; a record file that root may not trust) is refused with the reason, and its package
// goes. An installer that ran and filled the disk is answered with an error that says it
// ran; the installation stays recorded in memory, so that it is not run again, and is saved
// at the next change or at the stop; a crash before that leaves "installing" on disk, which
// the start makes failed.
TEST_F(AgentRecords, AStepWhoseRecordCannotBeSavedIsAnsweredAsAnError) {
    if (!holdDataOnATmpfs()) GTEST_SKIP() << "no mount namespace with a tmpfs here";
    const std::string theRuns = itsDir.file("runs");
    const std::string theUnsaved =
        "Unable to save the update records to \"" + itsData + "/" + uaRecordFile::kName + "\": ";
    ASSERT_NO_FATAL_FAILURE(start());
    const auto [theFirst, theReady] = upload("ready.tar", "", "exit 0");
    ASSERT_EQ(theFirst, "UPLOAD 0");
    std::string theSignature;

    // The package's data (10240 bytes) fits, the record that names it does not.
    ASSERT_NO_FATAL_FAILURE(fillDataBut("filler", 3));
    const Answer theFull = uploadAnswer("full.tar", "exit 0", theSignature);
    EXPECT_EQ(theFull.line, "UPLOAD 1541");
    EXPECT_NE(theFull.text.find(theUnsaved + "it cannot be written: " + std::strerror(ENOSPC) + "."), std::string::npos)
        << theFull.text;
    EXPECT_EQ(status(theSignature), "STATUS 00");
    EXPECT_EQ(oxtest::namesIn(packages()), std::set<std::string>{"ready.tar"});
    std::filesystem::remove(seen(itsData + "/filler"));

    ASSERT_EQ(::chmod(recordFile().c_str(), 0666), 0);
    const Answer theUntrusted = uploadAnswer("untrusted.tar", "exit 0", theSignature);
    EXPECT_EQ(theUntrusted.line, "UPLOAD 1541");
    EXPECT_NE(theUntrusted.text.find(theUnsaved + "it can be written by other users."), std::string::npos)
        << theUntrusted.text;
    EXPECT_EQ(status(theSignature), "STATUS 00");
    EXPECT_EQ(oxtest::namesIn(packages()), std::set<std::string>{"ready.tar"});
    ASSERT_EQ(::chmod(recordFile().c_str(), 0600), 0);

    // Installers that fill the disk before they end well.
    const std::string theFilling = "echo run >> '" + theRuns + "'\ncat /dev/zero > '" + itsData + "/filler' || true";
    const auto installFilling = [&](const std::string& inName) {
        std::string theInstalled;
        EXPECT_EQ(uploadAnswer(inName, theFilling, theInstalled).line, "UPLOAD 0");
        const Answer theAnswer = installAnswer(theInstalled);
        EXPECT_EQ(theAnswer.line, "INSTALL 1541");
        EXPECT_NE(
            theAnswer.text.find("The installer of \"" + inName + "\" ran, but its installation cannot be recorded. " +
                                theUnsaved + "it cannot be written: " + std::strerror(ENOSPC) + "."),
            std::string::npos)
            << theAnswer.text;
        EXPECT_EQ(status(theInstalled), "STATUS 04");
        EXPECT_EQ(install(theInstalled), "INSTALL 288");
        std::filesystem::remove(seen(itsData + "/filler"));
        return theInstalled;
    };
    // A crash before the next save: the start finds it "installing" and makes it failed. The
    // record file named the package and its unpacked directory all along: they are there,
    // as the warning says.
    const std::string theCrashed = installFilling("crashed.tar");
    killAgent();
    ASSERT_NO_FATAL_FAILURE(start());
    const std::vector<std::string> theWarnings =
        logLines("The installation of \"crashed.tar\" had not ended when the agent did");
    ASSERT_EQ(theWarnings.size(), 1u);
    EXPECT_NE(theWarnings[0].find("Its package stays until the central server sends it again."), std::string::npos)
        << theWarnings[0];
    const uaUpdateInfo theCrashedRecord = fileRecords().at(theCrashed);
    EXPECT_TRUE(std::filesystem::exists(seen(theCrashedRecord.tmpFileName))) << theCrashedRecord.tmpFileName;
    EXPECT_TRUE(std::filesystem::is_directory(seen(theCrashedRecord.tmpDirName))) << theCrashedRecord.tmpDirName;
    EXPECT_EQ(status(theCrashed), "STATUS 00");
    EXPECT_EQ(install(theCrashed), "INSTALL 288");
    // Saved at the next change, or at the stop.
    const std::string theChanged = installFilling("changed.tar");
    EXPECT_EQ(uploadAnswer("after.tar", "exit 0", theSignature).line, "UPLOAD 0");
    EXPECT_EQ(fileRecords().at(theChanged).updateStatus, uaUpdateStatus_installed);
    const std::string theStopped = installFilling("stopped.tar");
    EXPECT_EQ(stopAgent(), 0);
    const uaRecordFile::RecordMap theStored = fileRecords();
    EXPECT_EQ(theStored.at(theStopped).updateStatus, uaUpdateStatus_installed);
    EXPECT_EQ(theStored.at(theReady).updateStatus, uaUpdateStatus_uploaded);
    EXPECT_EQ(oxtest::readFile(theRuns), "run\nrun\nrun\n");
    expectOnlyNamedEntries();
}

// Every package that the record file says is uploaded has its file, and exactly one
// package of the name is uploaded.
void expectOneUploadedWithItsFile(const uaRecordFile::RecordMap& inRecords, const std::string& inName,
                                  const std::function<std::string(const std::string&)>& inSeen) {
    size_t theUploaded = 0;
    for (const auto& [theKey, theRecord] : inRecords) {
        if (theRecord.updateStatus != uaUpdateStatus_uploaded) continue;
        EXPECT_TRUE(std::filesystem::exists(inSeen(theRecord.tmpFileName))) << theRecord.tmpFileName;
        if (theRecord.originalFileName == inName) ++theUploaded;
    }
    EXPECT_EQ(theUploaded, 1u);
}

// kill -9 while a newer package of the same name replaces the older one, once the older
// one's file has its second name and before the record file that drops it is saved (strace
// holds each rename back a while, so that the kill lands there): the start finds the older
// package uploaded with its file.
TEST_F(AgentRecords, ACrashBeforeAReplacementIsSavedKeepsTheOlderPackage) {
    if (!oxtest::SyscallTracer::available()) GTEST_SKIP() << "no strace here";
    ASSERT_NO_FATAL_FAILURE(start());
    const auto [theFirst, theOlder] = upload("pkg.tar", "", "exit 0");
    ASSERT_EQ(theFirst, "UPLOAD 0");
    oxtest::SyscallTracer theTracer;
    ASSERT_NO_FATAL_FAILURE(
        trace({"-e", "inject=rename,renameat,renameat2:delay_enter=5000000", "-o", "/dev/null"}, theTracer));
    const oxFileDescriptor theWatch(::inotify_init1(IN_CLOEXEC));
    ASSERT_GE(::inotify_add_watch(theWatch.get(), packages().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    const std::unique_ptr<oxExec> theUpload =
        startPeer({"upload", "--port", std::to_string(itsPort), "--key", itsDir.file("signing.pem"), "--name",
                   "pkg.tar", "--script", "exit 1"});
    std::string theName;
    ASSERT_TRUE(killAtEvent(
        theWatch.get(), 1, [](const std::string& inName) { return inName.rfind("unpack", 0) == 0; }, theName));
    EXPECT_TRUE(theUpload->waitForExit(kPeerTimeoutMs, nullptr));
    EXPECT_TRUE(theTracer.waitForEnd());

    ASSERT_NO_FATAL_FAILURE(start());
    const uaRecordFile::RecordMap theRecords = fileRecords();
    expectOneUploadedWithItsFile(theRecords, "pkg.tar", [&](const std::string& inPath) { return seen(inPath); });
    EXPECT_EQ(status(theOlder), "STATUS 02");
    EXPECT_EQ(oxtest::namesIn(packages()), std::set<std::string>{"pkg.tar"});
    expectOnlyNamedEntries();
    EXPECT_EQ(install(theOlder), "INSTALL 0");
    EXPECT_EQ(stopAgent(), 0);
}

// kill -9 at random moments of same-name replacements (uniform over the time one took
// without a kill): each start finds the older package or the newer one uploaded with its
// file, never a record without its file, and nothing that no record names. A longer run:
// bench/ua_crash_soak.py --kinds replace.
TEST_F(AgentRecords, RandomCrashesInReplacementsLeaveAPackageWithItsFile) {
    constexpr int kRounds = 6;
    ASSERT_NO_FATAL_FAILURE(start());
    const auto theStarted = std::chrono::steady_clock::now();
    ASSERT_EQ(upload("pkg.tar", "", "exit 0").first, "UPLOAD 0");
    ASSERT_EQ(upload("pkg.tar", "", "exit 1").first, "UPLOAD 0");
    // The longer of the two: a replacement without a kill.
    const auto theSpan = (std::chrono::steady_clock::now() - theStarted) / 2;
    std::mt19937 theRandom(std::random_device{}());
    for (int theRound = 0; theRound < kRounds; ++theRound) {
        SCOPED_TRACE("round " + std::to_string(theRound));
        const std::unique_ptr<oxExec> theUpload =
            startPeer({"upload", "--port", std::to_string(itsPort), "--key", itsDir.file("signing.pem"), "--name",
                       "pkg.tar", "--script", "exit " + std::to_string(theRound + 2)});
        const auto theMoment = std::uniform_int_distribution<int64_t>(
            0, std::chrono::duration_cast<std::chrono::microseconds>(theSpan).count())(theRandom);
        std::this_thread::sleep_for(std::chrono::microseconds(theMoment));
        killAgent();
        EXPECT_TRUE(theUpload->waitForExit(kPeerTimeoutMs, nullptr));
        ASSERT_NO_FATAL_FAILURE(start());
        expectOneUploadedWithItsFile(fileRecords(), "pkg.tar", [](const std::string& inPath) { return inPath; });
        expectOnlyNamedEntries();
    }
    EXPECT_EQ(stopAgent(), 0);
}

// An upload whose data, once it has the package's name, cannot lose its first name (strace
// makes that removal, the first in the work directory of an upload of a new name, fail with
// EIO) is refused with the removal's reason, never as a package that failed its check, and a
// level-0 line names the removal; no record stays, the next start removes both names, and
// the same upload then succeeds.
TEST_F(AgentRecords, AnUploadWhoseDataKeepsItsFirstNameSaysWhy) {
    if (!oxtest::SyscallTracer::available()) GTEST_SKIP() << "no strace here";
    ASSERT_NO_FATAL_FAILURE(start());
    oxtest::SyscallTracer theTracer;
    ASSERT_NO_FATAL_FAILURE(trace({"-P", itsData + "/packages", "-e", "trace=unlinkat", "-e",
                                   "inject=unlinkat:error=EIO:when=1", "-o", "/dev/null"},
                                  theTracer));
    std::string theSignature;
    const Answer theAnswer = uploadAnswer("one.tar", "exit 0", theSignature);
    EXPECT_TRUE(theTracer.end());
    EXPECT_EQ(theAnswer.line, "UPLOAD 1538");
    EXPECT_TRUE(theAnswer.text.ends_with("one.tar\" error: " + uaErrnoText(EIO) + ".")) << theAnswer.text;
    EXPECT_EQ(
        errorLines(std::string("\" cannot be removed once it is named \"one.tar\": ") + std::strerror(EIO)).size(), 1u);
    EXPECT_EQ(status(theSignature), "STATUS 00");

    killAgent();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(oxtest::namesIn(packages()).empty());
    EXPECT_EQ(uploadAnswer("one.tar", "exit 0", theSignature).line, "UPLOAD 0");
    EXPECT_EQ(status(theSignature), "STATUS 02");
    expectOnlyNamedEntries();
    EXPECT_EQ(stopAgent(), 0);
}

// The strace options that watch the data directory's flushes and renames (the seam through
// which these tests make a save fail at a step of theirs), and more; what it saw goes to
// inOutput.
std::vector<std::string> dataDirectoryFaults(const std::string& inData, std::vector<std::string> inMore,
                                             const std::string& inOutput = "/dev/null") {
    std::vector<std::string> theOptions = {"-P", inData, "-e", "trace=fsync,rename,renameat,renameat2", "-o", inOutput};
    theOptions.insert(theOptions.end(), inMore.begin(), inMore.end());
    return theOptions;
}

// A dropped package file whose own name cannot be removed once the record file no longer
// names it (strace makes that removal, the third in the work directory of a replacing
// upload, fail with EIO) keeps its second name too: after kill -9 the start removes both,
// and no file stays that no record names.
TEST_F(AgentRecords, ADroppedFileThatCannotBeRemovedGoesAtTheNextStart) {
    if (!oxtest::SyscallTracer::available()) GTEST_SKIP() << "no strace here";
    ASSERT_NO_FATAL_FAILURE(start());
    const auto [theFirst, theOlder] = upload("pkg.tar", "", "exit 0");
    ASSERT_EQ(theFirst, "UPLOAD 0");
    const std::string theTrace = itsDir.file("trace");
    oxtest::SyscallTracer theTracer;
    ASSERT_NO_FATAL_FAILURE(trace(
        {"-P", itsData + "/packages", "-e", "trace=unlinkat", "-e", "inject=unlinkat:error=EIO:when=3", "-o", theTrace},
        theTracer));
    const auto [theSecond, theNewer] = upload("pkg.tar", "", "exit 1");
    EXPECT_TRUE(theTracer.end());
    ASSERT_EQ(theSecond, "UPLOAD 0");
    const std::vector<std::string> theCalls = oxtest::splitLines(oxtest::readFile(theTrace));
    ASSERT_EQ(std::count_if(theCalls.begin(), theCalls.end(),
                            [](const std::string& inCall) {
                                return inCall.find("\"pkg.tar\", 0)") != std::string::npos &&
                                       inCall.find("EIO") != std::string::npos;
                            }),
              1)
        << oxtest::readFile(theTrace);

    killAgent();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(status(theOlder), "STATUS 00");
    EXPECT_EQ(status(theNewer), "STATUS 02");
    expectOnlyNamedEntries();
    EXPECT_EQ(oxtest::namesIn(packages()).size(), 1u);
    EXPECT_EQ(stopAgent(), 0);
}

// A save whose file has taken the record file's name and whose flush of the data directory
// then fails (strace makes the second flush of an upload, after its "uploaded", fail with
// EIO) leaves memory as a restart reads the file. The file before is put back, which needs
// no room: the older package of the name stays uploaded with its file also when the disk
// is full by the next save (the one that records the newer package as failed). Where it
// cannot be put back, the newer package's record is taken back by a save of its own; when
// that fails too, the newer package stays recorded as the file holds it. Each is followed
// by kill -9 and a restart, which finds what the agent said before it, and no file that a
// record on disk might name is gone.
TEST_F(AgentRecords, ASaveThatFailsAfterItsRenameLeavesWhatARestartReads) {
    if (!oxtest::SyscallTracer::available()) GTEST_SKIP() << "no strace here";
    if (!holdDataOnATmpfs()) GTEST_SKIP() << "no mount namespace with a tmpfs here";
    // Holds the agent after the failed flush until the test lets it go (it ends strace).
    const std::string theHold = std::to_string(
        std::chrono::duration_cast<std::chrono::microseconds>(oxtest::TimeScale::scaled(kPatience)).count());
    const struct {
        const char* name;
        std::vector<std::string> faults;
        bool fillsTheDisk;
        bool keepsTheOlder;
    } theCases[] = {
        {"the next save finds the disk full",
         {"-e", "inject=fsync:error=EIO:delay_exit=" + theHold + ":when=2"},
         true,
         true},
        {"the file before cannot be put back",
         {"-e", "inject=fsync:error=EIO:when=2", "-e", "inject=renameat2:error=EIO:when=3"},
         false,
         true},
        {"nor the newer package be taken back",
         {"-e", "inject=fsync:error=EIO:when=2", "-e", "inject=renameat2:error=EIO:when=3+"},
         false,
         false},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    int theRow = 0;
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        const std::string theName = "pkg" + std::to_string(++theRow) + ".tar";
        const auto [theFirst, theOlder] = upload(theName, "", "exit 0");
        ASSERT_EQ(theFirst, "UPLOAD 0");
        const std::string theTrace = itsDir.file("trace" + std::to_string(theRow));
        oxtest::SyscallTracer theTracer;
        ASSERT_NO_FATAL_FAILURE(trace(dataDirectoryFaults(itsData, theCase.faults, theTrace), theTracer));
        std::vector<oxFileDescriptor> theHeld;
        std::string theNewer;
        Answer theAnswer;
        std::thread theUpload([&] { theAnswer = uploadAnswer(theName, "true", theNewer); });
        if (theCase.fillsTheDisk) {
            // The agent is held in the failed flush, the newer package's "uploaded" in the
            // file's place: full from now on.
            EXPECT_TRUE(oxtest::waitUntil(
                [&] {
                    return std::filesystem::exists(theTrace) &&
                           oxtest::readFile(theTrace).find("(INJECTED)") != std::string::npos;
                },
                kPatience));
            holdRecordFiles(theHeld);
            fillDataBut("filler", 0);
            EXPECT_TRUE(theTracer.end());
        }
        theUpload.join();
        if (!theCase.fillsTheDisk) {
            EXPECT_TRUE(theTracer.end());
        }
        theHeld.clear();
        std::filesystem::remove(seen(itsData + "/filler"));
        EXPECT_EQ(theAnswer.line, "UPLOAD 1541");
        EXPECT_NE(theAnswer.text.find(std::strerror(EIO)), std::string::npos) << theAnswer.text;
        const std::string theOlderStatus = status(theOlder);
        const std::string theNewerStatus = status(theNewer);
        EXPECT_EQ(theOlderStatus, theCase.keepsTheOlder ? "STATUS 02" : "STATUS 00");
        EXPECT_EQ(theNewerStatus, theCase.keepsTheOlder ? "STATUS 00" : "STATUS 02");

        killAgent();
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_EQ(status(theOlder), theOlderStatus);
        EXPECT_EQ(status(theNewer), theNewerStatus);
        expectOneUploadedWithItsFile(fileRecords(), theName, [&](const std::string& inPath) { return seen(inPath); });
        expectOnlyNamedEntries();
        EXPECT_EQ(logLines("The installation of \"" + theName + "\" had not ended").size(), 0u);
        EXPECT_EQ(install(theCase.keepsTheOlder ? theOlder : theNewer), "INSTALL 0");
    }
    EXPECT_EQ(stopAgent(), 0);
}

// An "installing" mark whose flush of the data directory fails (EIO) is taken back: the file
// before is put back, or, where it cannot be, the mark is taken back by a save of its own.
// The installation is not started, and after kill -9 and a restart the package is uploaded
// (no warning of an installer whose outcome is unknown) and installs once. When not even
// that save can be made, the installation is recorded as failed, as a restart records it.
TEST_F(AgentRecords, AnInstallingMarkThatCannotBeFlushedIsTakenBack) {
    if (!oxtest::SyscallTracer::available()) GTEST_SKIP() << "no strace here";
    const struct {
        const char* name;
        std::vector<std::string> faults;
        const char* status;
    } theCases[] = {
        {"the file before is put back", {"-e", "inject=fsync:error=EIO:when=1"}, "STATUS 02"},
        {"the mark is taken back by a save",
         {"-e", "inject=fsync:error=EIO:when=1", "-e", "inject=renameat2:error=EIO:when=2"},
         "STATUS 02"},
        {"nothing can be saved",
         {"-e", "inject=fsync:error=EIO:when=1", "-e", "inject=renameat2:error=EIO:when=2+"},
         "STATUS 00"},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    int theRow = 0;
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        const std::string theName = "mark" + std::to_string(++theRow) + ".tar";
        const std::string theRuns = itsDir.file("runs" + std::to_string(theRow));
        const auto [theUploaded, theSignature] = upload(theName, "", "echo run >> '" + theRuns + "'");
        ASSERT_EQ(theUploaded, "UPLOAD 0");
        oxtest::SyscallTracer theTracer;
        ASSERT_NO_FATAL_FAILURE(trace(dataDirectoryFaults(itsData, theCase.faults), theTracer));
        const Answer theAnswer = installAnswer(theSignature);
        EXPECT_TRUE(theTracer.end());
        EXPECT_EQ(theAnswer.line, "INSTALL 1541");
        EXPECT_EQ(theAnswer.text.rfind("The installation of \"" + theName + "\" is not started.", 0), 0u)
            << theAnswer.text;
        EXPECT_NE(theAnswer.text.find(std::strerror(EIO)), std::string::npos) << theAnswer.text;
        EXPECT_EQ(status(theSignature), theCase.status);
        EXPECT_FALSE(std::filesystem::exists(theRuns));

        killAgent();
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_EQ(status(theSignature), theCase.status);
        const bool theUploadedStill = std::string(theCase.status) == "STATUS 02";
        EXPECT_EQ(logLines("The installation of \"" + theName + "\" had not ended").size(), theUploadedStill ? 0u : 1u);
        if (theUploadedStill) {
            EXPECT_EQ(install(theSignature), "INSTALL 0");
            EXPECT_EQ(oxtest::readFile(theRuns), "run\n");
        } else {
            EXPECT_FALSE(std::filesystem::exists(theRuns));
        }
        expectOnlyNamedEntries();
    }
    EXPECT_EQ(stopAgent(), 0);
}

// A save counts only once its file has the record file's name and the data directory that
// names it is flushed. When the second save of an upload fails (strace makes the flush
// after its rename fail with EIO, or its rename itself with ENOSPC), the upload is refused
// with the system's reason and the older package of the name stays uploaded with its file,
// also after kill -9 and a restart; the newer one goes. When the flush after the file
// before is put back fails too, the answer says so.
TEST_F(AgentRecords, AnUploadWhoseSecondSaveFailsKeepsTheOlderPackage) {
    if (!oxtest::SyscallTracer::available()) GTEST_SKIP() << "no strace here";
    const std::string thePutBackNotFlushed =
        std::string("; the file before is back in its place, but that could not be flushed to disk: ") +
        std::strerror(EIO) + ".";
    const struct {
        const char* name;
        const char* fault;
        int error;
        std::string after;
    } theCases[] = {
        {"its directory's flush fails", "inject=fsync:error=EIO:when=2", EIO, "."},
        {"and so does the flush after the put-back", "inject=fsync:error=EIO:when=2..3", EIO, thePutBackNotFlushed},
        {"its file cannot take the name", "inject=rename,renameat,renameat2:error=ENOSPC:when=2", ENOSPC, "."},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        const auto [theFirst, theOlder] = upload("pkg.tar", "", "exit 0");
        ASSERT_EQ(theFirst, "UPLOAD 0");
        oxtest::SyscallTracer theTracer;
        ASSERT_NO_FATAL_FAILURE(trace(dataDirectoryFaults(itsData, {"-e", theCase.fault}), theTracer));
        std::string theNewer;
        const Answer theRefused = uploadAnswer("pkg.tar", "true", theNewer);
        EXPECT_TRUE(theTracer.end());
        EXPECT_EQ(theRefused.line, "UPLOAD 1541");
        EXPECT_NE(
            theRefused.text.find("it cannot be written: " + std::string(std::strerror(theCase.error)) + theCase.after),
            std::string::npos)
            << theRefused.text;
        EXPECT_EQ(status(theOlder), "STATUS 02");
        EXPECT_EQ(status(theNewer), "STATUS 00");
        EXPECT_EQ(oxtest::namesIn(packages()), std::set<std::string>{"pkg.tar"});

        killAgent();
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_EQ(status(theOlder), "STATUS 02");
        EXPECT_EQ(status(theNewer), "STATUS 00");
        expectOnlyNamedEntries();
        EXPECT_EQ(install(theOlder), "INSTALL 0");
    }
    EXPECT_EQ(stopAgent(), 0);
}

// A full file system met at each step that prepares the installer (its unpacked directory,
// tar, its note, the "installing" mark; here a small tmpfs whose inodes or pages run out)
// leaves the package uploaded with its file, answers with the system's reason and runs
// nothing; once there is room again, the installation asked for again runs its installer
// once.
TEST_F(AgentRecords, AFullDiskBeforeTheInstallerLosesNoPackage) {
    if (!holdDataOnATmpfs("nr_inodes=64")) GTEST_SKIP() << "no mount namespace with a tmpfs here";
    const std::string theRecordFile = itsData + "/" + uaRecordFile::kName;
    const struct {
        const char* name;
        // What is left: inodes (each file and directory takes one), or with pages, pages
        // (two, fewer than the script takes) and inodes enough.
        size_t inodes;
        bool pages;
        uint16_t code;
        std::string answer;
    } theCases[] = {
        {"its unpacked directory", 0, false, 1541,
         "The installation of \"step1.tar\" is not started. Unable to create directory \"" + itsData +
             "/packages/unpack\": "},
        {"tar, a directory", 1, false, 262,
         "The installation of \"step2.tar\" is not started. Got error (2) while running 'tar' command: "},
        {"tar, a file's data", 0, true, 262,
         "The installation of \"step3.tar\" is not started. Got error (2) while running 'tar' command: "},
        {"its note", 3, false, 1541,
         "The installation of \"step4.tar\" is not started. Unable to write \"" + itsData + "/packages/unpack"},
        {"the installing mark", 4, false, 1541,
         "The installation of \"step5.tar\" is not started. Unable to save the update records to \"" + theRecordFile +
             "\": it cannot be written: "},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    std::vector<std::string> theSignatures;
    for (size_t theIndex = 0; theIndex < std::size(theCases); ++theIndex) {
        const std::string theName = "step" + std::to_string(theIndex + 1) + ".tar";
        // A script of some pages, which a full page count stops tar from writing.
        const auto [theUploaded, theSignature] =
            upload(theName, "", "echo run >> '" + itsDir.file(theName + ".runs") + "'\n# " + std::string(40000, 'x'));
        ASSERT_EQ(theUploaded, "UPLOAD 0");
        theSignatures.push_back(theSignature);
    }
    std::set<std::string> thePackages = oxtest::namesIn(packages());
    ASSERT_EQ(thePackages.size(), std::size(theCases));
    for (size_t theIndex = 0; theIndex < std::size(theCases); ++theIndex) {
        const auto& theCase = theCases[theIndex];
        SCOPED_TRACE(theCase.name);
        const std::string theRuns = itsDir.file("step" + std::to_string(theIndex + 1) + ".tar.runs");
        // Empty files take the inodes; the pages go to one file, but for two.
        std::vector<std::string> theFillers;
        if (theCase.pages) {
            ASSERT_NO_FATAL_FAILURE(fillDataBut("pages", 2));
        } else {
            for (int theCount = 0;; ++theCount) {
                const std::string theFiller = seen(itsData + "/inode" + std::to_string(theCount));
                const oxFileDescriptor theFile(
                    ::open(theFiller.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
                if (!theFile.isOpen()) break;
                theFillers.push_back(theFiller);
            }
            ASSERT_GT(theFillers.size(), theCase.inodes);
            for (size_t theFreed = 0; theFreed < theCase.inodes; ++theFreed) {
                std::filesystem::remove(theFillers.back());
                theFillers.pop_back();
            }
        }

        const Answer theRefused = installAnswer(theSignatures[theIndex]);
        EXPECT_EQ(theRefused.line, "INSTALL " + std::to_string(theCase.code));
        EXPECT_EQ(theRefused.text.rfind(theCase.answer, 0), 0u) << theRefused.text;
        EXPECT_NE(theRefused.text.find(std::string(std::strerror(ENOSPC)) + "."), std::string::npos) << theRefused.text;
        EXPECT_EQ(status(theSignatures[theIndex]), "STATUS 02");
        EXPECT_EQ(oxtest::namesIn(packages()), thePackages);
        EXPECT_FALSE(std::filesystem::exists(theRuns));

        for (const std::string& theFiller : theFillers) std::filesystem::remove(theFiller);
        std::filesystem::remove(seen(itsData + "/pages"));
        EXPECT_EQ(install(theSignatures[theIndex]), "INSTALL 0");
        EXPECT_EQ(status(theSignatures[theIndex]), "STATUS 04");
        EXPECT_EQ(oxtest::readFile(theRuns), "run\n");
        thePackages.erase("step" + std::to_string(theIndex + 1) + ".tar");
    }
    EXPECT_EQ(stopAgent(), 0);
    expectOnlyNamedEntries();
}

// A record file that an agent before wrote (blanks and bytes above ASCII as they are, here
// 35 MiB of it), whose records the form written here would take more than a start reads:
// a start reads it, and an installation of one of its packages is saved and answered as
// done. The records that the installation did not change keep their bytes.
TEST_F(AgentRecords, ARecordFileThatAStartReadIsSavedAgain) {
    const std::string theRuns = itsDir.file("runs");
    ASSERT_NO_FATAL_FAILURE(start());
    const auto [theUploaded, theSignature] = upload("keep.tar", "", "echo run >> '" + theRuns + "'");
    ASSERT_EQ(theUploaded, "UPLOAD 0");
    EXPECT_EQ(stopAgent(), 0);

    // The records of the agent before, each with its arguments as they are.
    std::string theArguments;
    while (theArguments.size() < 8000) theArguments += "--name  'caf\xC3\xA9  cr\xC3\xA8me'  ";
    std::string theFormer;
    std::vector<std::string> theFormerRecords;
    for (int theIndex = 0; theFormer.size() < 35u * 1024 * 1024; ++theIndex) {
        theFormerRecords.push_back(
            "    <update>\n"
            "        <updateType>1</updateType>\n"
            "        <originalFileName>old  \xC3\xA9t\xC3\xA9 " +
            std::to_string(theIndex) +
            ".tar</originalFileName>\n"
            "        <additionalArgs>" +
            theArguments +
            "x</additionalArgs>\n"
            "        <signature>f0" +
            std::to_string(theIndex) +
            "</signature>\n"
            "        <fileSize>10240</fileSize>\n"
            "        <updateStatus>4</updateStatus>\n"
            "        <tmpFileName />\n"
            "        <tmpDirName />\n"
            "    </update>\n");
        theFormer += theFormerRecords.back();
    }
    std::string theText = oxtest::readFile(recordFile());
    const size_t theEnd = theText.rfind("</updates>");
    ASSERT_NE(theEnd, std::string::npos);
    theText.insert(theEnd, theFormer);
    oxtest::writeFile(recordFile(), theText);
    ::chmod(recordFile().c_str(), 0600);
    const uaRecordFile::RecordMap theRecords = fileRecords();
    const size_t theWrittenHere = uaRecordFile::toText(theRecords).size();
    std::cout << "record file: " << theText.size() << " bytes, " << theRecords.size()
              << " records; written in the form here: " << theWrittenHere << " bytes\n";
    ASSERT_GT(theWrittenHere, uaRecordFile::kMaxSize);

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(errorLines("The update records").size(), 0u);
    EXPECT_EQ(install(theSignature), "INSTALL 0");
    EXPECT_EQ(status(theSignature), "STATUS 04");
    EXPECT_EQ(oxtest::readFile(theRuns), "run\n");
    const std::string theSaved = oxtest::readFile(recordFile());
    std::cout << "after the installation: " << theSaved.size() << " bytes\n";
    EXPECT_LE(theSaved.size(), theText.size());
    std::set<std::string> theSavedRecords;
    const std::string theRecordEnd = "    </update>\n";
    for (size_t theStart = theSaved.find("    <update>"), theStop = 0; theStart != std::string::npos;
         theStart = theSaved.find("    <update>", theStop)) {
        theStop = theSaved.find(theRecordEnd, theStart) + theRecordEnd.size();
        theSavedRecords.insert(theSaved.substr(theStart, theStop - theStart));
    }
    size_t theKept = 0;
    for (const std::string& theRecord : theFormerRecords) theKept += theSavedRecords.count(theRecord);
    EXPECT_EQ(theKept, theFormerRecords.size());
    EXPECT_EQ(stopAgent(), 0);
}

// A stop sent while an installation is held (strace holds a call until the test lets it
// go, once the agent has begun its stop). While the "installing" mark is saved (the flush of
// the data directory after the rename held), or while the installer's process is made and
// noted before it may exec (the note's fill held), the stop comes first: run.sh does not
// start, the mark is taken back, the installation is answered with the stop's error, and a
// restart finds the package uploaded, with no word of an installer whose outcome is unknown,
// and installs it once. Once run.sh has run (the save of "installed" held), the stop behaves
// as before: the installation is answered as done and stays installed.
TEST_F(AgentRecords, AStopBeforeTheInstallerStartsWins) {
    if (!oxtest::SyscallTracer::available()) GTEST_SKIP() << "no strace here";
    const std::string theHold = std::to_string(
        std::chrono::duration_cast<std::chrono::microseconds>(oxtest::TimeScale::scaled(kPatience)).count());
    // The strace options that hold a call, writing what it traced to the file given.
    using Held = std::function<std::vector<std::string>(const std::string&)>;
    const auto holdFlush = [&](const char* inWhen) -> Held {
        return [&theHold, inWhen, this](const std::string& inTrace) {
            return dataDirectoryFaults(itsData, {"-e", "inject=fsync:delay_exit=" + theHold + ":when=" + inWhen},
                                       inTrace);
        };
    };
    const Held holdNote = [&theHold](const std::string& inTrace) {
        const std::string theInject = "inject=ftruncate:delay_exit=" + theHold;
        return std::vector<std::string>{"-e", "trace=ftruncate", "-e", theInject, "-o", inTrace};
    };
    const struct {
        const char* name;
        // The call that is held: the flush of the data directory (the mark's, or that of
        // "installed"), or the note's fill, the agent's only ftruncate.
        Held held;
        bool stoppedFirst;
        const char* answer;
        const char* status;
        const char* runs;
    } theCases[] = {
        {"while the mark is saved", holdFlush("1"), true, "INSTALL 257", "STATUS 02", ""},
        {"while the installer's process is noted", holdNote, true, "INSTALL 257", "STATUS 02", ""},
        {"once run.sh has run", holdFlush("2"), false, "INSTALL 0", "STATUS 04", "run\n"},
    };
    int theRow = 0;
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        const std::string theName = "stop" + std::to_string(++theRow) + ".tar";
        const std::string theRuns = itsDir.file("runs" + std::to_string(theRow));
        ASSERT_NO_FATAL_FAILURE(start());
        const auto [theUploaded, theSignature] = upload(theName, "", "echo run >> '" + theRuns + "'");
        ASSERT_EQ(theUploaded, "UPLOAD 0");
        const std::string theTrace = itsDir.file("trace" + std::to_string(theRow));
        oxtest::SyscallTracer theTracer;
        ASSERT_NO_FATAL_FAILURE(trace(theCase.held(theTrace), theTracer));
        Answer theAnswer;
        std::thread theInstall([&] { theAnswer = installAnswer(theSignature); });
        EXPECT_TRUE(oxtest::waitUntil(
            [&] {
                return std::filesystem::exists(theTrace) &&
                       oxtest::readFile(theTrace).find("(DELAYED)") != std::string::npos;
            },
            kPatience));
        ::kill(itsAgent->getPid(), SIGTERM);
        EXPECT_TRUE(oxtest::waitUntil([&] { return !logLines("Listening stopped on port").empty(); }, kPatience));
        EXPECT_TRUE(theTracer.end());
        theInstall.join();
        EXPECT_TRUE(itsAgent->waitForExit(kStopTimeoutMs, nullptr));
        EXPECT_EQ(itsAgent->getExitCode(), 0);
        EXPECT_EQ(theAnswer.line, theCase.answer);
        if (theCase.stoppedFirst) {
            EXPECT_EQ(theAnswer.text, "The installation of \"" + theName + "\" was stopped.");
        }
        EXPECT_EQ(std::filesystem::exists(theRuns) ? oxtest::readFile(theRuns) : std::string(), theCase.runs);

        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_EQ(status(theSignature), theCase.status);
        EXPECT_EQ(logLines("The installation of \"" + theName + "\" had not ended").size(), 0u);
        expectOnlyNamedEntries();
        EXPECT_EQ(install(theSignature), theCase.stoppedFirst ? "INSTALL 0" : "INSTALL 288");
        EXPECT_EQ(oxtest::readFile(theRuns), "run\n");
        EXPECT_EQ(stopAgent(), 0);
    }
}

// Hand-laid records that a start cannot read (a size past 2^32 and past 2^64, a status of -1
// and in hexadecimal, a comment before the status) beside the agent's own: each start names
// each in one line, and through an upload of a package of the name they hold, an
// installation, kill -9 and a restart their bytes stay as they stood while the good
// records are as they were.
TEST_F(AgentRecords, RecordsThatAStartCannotReadAreKeptThroughChangesAndARestart) {
    const std::string theRuns = itsDir.file("runs");
    ASSERT_NO_FATAL_FAILURE(start());
    const auto [theUploaded, theKept] = upload("keep.tar", "", "echo run >> '" + theRuns + "'");
    ASSERT_EQ(theUploaded, "UPLOAD 0");
    EXPECT_EQ(stopAgent(), 0);

    const auto unreadable = [](int inIndex, const std::string& inSize, const std::string& inStatus) {
        return "\t<update><updateType>1</updateType><originalFileName>pkg.tar</originalFileName>"
               "<additionalArgs /><signature>bad" +
               std::to_string(inIndex) + "</signature><fileSize>" + inSize + "</fileSize><updateStatus>" + inStatus +
               "</updateStatus><tmpFileName /><tmpDirName /></update>\r\n";
    };
    const std::string theUnreadable[] = {
        unreadable(1, "4294967296", "2"), unreadable(2, "18446744073709551616", "2"), unreadable(3, "10", "-1"),
        unreadable(4, "10", "0x4"),       unreadable(5, "10", "<!-- x -->4"),
    };
    std::string theText = oxtest::readFile(recordFile());
    const size_t theFirst = theText.find("    <update>");
    const size_t theEnd = theText.rfind("</updates>");
    ASSERT_NE(theFirst, std::string::npos);
    ASSERT_NE(theEnd, std::string::npos);
    theText.insert(theEnd, theUnreadable[1] + theUnreadable[2] + theUnreadable[3] + theUnreadable[4]);
    theText.insert(theFirst, theUnreadable[0]);
    oxtest::writeFile(recordFile(), theText);
    ::chmod(recordFile().c_str(), 0600);
    const auto expectKept = [&] {
        const std::string theSaved = oxtest::readFile(recordFile());
        size_t theAt = 0;
        for (const std::string& theRecord : theUnreadable) {
            const size_t theFound = theSaved.find(theRecord);
            EXPECT_NE(theFound, std::string::npos) << theRecord;
            EXPECT_EQ(theSaved.find(theRecord, theFound + 1), std::string::npos) << theRecord;
            // In their places: the first before the agent's records, the others after them.
            EXPECT_GE(theFound, theAt) << theRecord;
            theAt = theFound == std::string::npos ? theAt : theFound;
        }
        EXPECT_LT(theSaved.find(theUnreadable[0]), theSaved.find("<signature>" + theKept));
        EXPECT_GT(theSaved.find(theUnreadable[1]), theSaved.find("<signature>" + theKept));
    };

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(logLines("cannot be read: ").size(), std::size(theUnreadable));
    for (const char* thePlace : {"record 1 of", "record 3 of", "record 4 of", "record 5 of", "record 6 of"}) {
        EXPECT_EQ(logLines(std::string("The update ") + thePlace).size(), 1u) << thePlace;
    }
    const auto [theNewer, theNew] = upload("pkg.tar", "", "exit 0");
    EXPECT_EQ(theNewer, "UPLOAD 0");
    EXPECT_EQ(install(theKept), "INSTALL 0");
    expectKept();

    killAgent();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(logLines("cannot be read: ").size(), std::size(theUnreadable));
    EXPECT_EQ(status(theKept), "STATUS 04");
    EXPECT_EQ(status(theNew), "STATUS 02");
    EXPECT_EQ(status("bad3"), "STATUS 00");
    EXPECT_EQ(install(theNew), "INSTALL 0");
    expectKept();
    const uaRecordFile::RecordMap theRecords = fileRecords();
    EXPECT_EQ(theRecords.size(), 2u);
    EXPECT_EQ(oxtest::readFile(theRuns), "run\n");
    EXPECT_EQ(stopAgent(), 0);
}

// A process that the system does not give (strace fails the agent's fork with EAGAIN, as a
// process limit does: the first of an installation is tar's, the second run.sh's) starts
// nothing: the installation is answered with the system's reason, never as a package whose
// installer failed, and the package stays uploaded, so that the request again installs it
// once.
TEST_F(AgentRecords, AnInstallationWhoseProcessTheSystemDoesNotGiveStaysUploaded) {
    if (!oxtest::SyscallTracer::available()) GTEST_SKIP() << "no strace here";
    const struct {
        const char* name;
        const char* when;
        const char* answer;
        std::string text;
    } theCases[] = {
        {"tar's", "1", "INSTALL 262", "Got error (B) while running 'tar' command: "},
        {"run.sh's", "2", "INSTALL 260", "Unable to start \"" + itsData + "/packages/unpack"},
    };
    const std::string theReason = ": " + std::string(std::strerror(EAGAIN)) + ".";
    ASSERT_NO_FATAL_FAILURE(start());
    int theRow = 0;
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        const std::string theName = "fork" + std::to_string(++theRow) + ".tar";
        const std::string theRuns = itsDir.file(theName + ".runs");
        const auto [theUploaded, theSignature] = upload(theName, "", "echo run >> '" + theRuns + "'");
        ASSERT_EQ(theUploaded, "UPLOAD 0");
        const std::string theTrace = itsDir.file("trace" + std::to_string(theRow));
        oxtest::SyscallTracer theTracer;
        ASSERT_NO_FATAL_FAILURE(trace(
            {"-e", "trace=clone", "-e", std::string("inject=clone:error=EAGAIN:when=") + theCase.when, "-o", theTrace},
            theTracer));
        const Answer theAnswer = installAnswer(theSignature);
        EXPECT_TRUE(theTracer.end());
        // The call failed is a fork (a thread's clone would share the agent's memory).
        const std::string theCalls = oxtest::readFile(theTrace);
        const size_t theInjected = theCalls.find("(INJECTED)");
        ASSERT_NE(theInjected, std::string::npos) << theCalls;
        const size_t theCall = theCalls.rfind('\n', theInjected);
        const std::string theFailed =
            theCalls.substr(theCall == std::string::npos ? 0 : theCall + 1, theInjected - theCall);
        ASSERT_EQ(theFailed.find("CLONE_VM"), std::string::npos) << theCalls;
        EXPECT_EQ(theAnswer.line, theCase.answer);
        EXPECT_NE(theAnswer.text.find(theCase.text), std::string::npos) << theAnswer.text;
        EXPECT_TRUE(oxStringUtils::endsWith(theAnswer.text, theReason, true)) << theAnswer.text;
        EXPECT_EQ(theAnswer.text.rfind("The installation of \"" + theName + "\" is not started. ", 0), 0u)
            << theAnswer.text;
        EXPECT_FALSE(std::filesystem::exists(theRuns));
        EXPECT_EQ(status(theSignature), "STATUS 02");
        EXPECT_EQ(oxtest::namesIn(packages()), std::set<std::string>{theName});

        EXPECT_EQ(install(theSignature), "INSTALL 0");
        EXPECT_EQ(oxtest::readFile(theRuns), "run\n");
    }
    EXPECT_EQ(stopAgent(), 0);
}

// A failure of the system at an installation's checks (strace fails the call with EIO:
// opening or reading the package, opening its directory that tar unpacked, looking at its
// run.sh) is answered and logged with the call and its error text, runs nothing, and
// leaves the package uploaded: the request again installs it once.
TEST_F(AgentRecords, AFailureOfTheSystemAtAnInstallationsCheckIsNamed) {
    if (!oxtest::SyscallTracer::available()) GTEST_SKIP() << "no strace here";
    const struct {
        const char* name;
        const char* package;
        // The path of the call (-P): as the call names it, or after the data directory when it
        // begins with '/'.
        std::string path;
        const char* fault;
        // What the answer names: the path after the work directory, and the call.
        std::string at;
        const char* call;
    } theCases[] = {
        {"opening the package", "open1.tar", "open1.tar", "inject=openat:error=EIO:when=1", "/open1.tar", "open"},
        {"reading the package", "read2.tar", "/packages/read2.tar", "inject=read:error=EIO:when=1", "/read2.tar",
         "read"},
        {"opening its directory", "dir3.tar", "dir3", "inject=openat:error=EIO:when=1", "/dir3", "openat"},
        {"looking at run.sh", "look4.tar", "run.sh", "inject=newfstatat:error=EIO:when=1", "/look4/run.sh", "fstatat"},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        const std::string theRuns = itsDir.file(std::string(theCase.package) + ".runs");
        // tar reaches the members by their names in the archive ("./dir3"), the agent the
        // package's directory by its own ("dir3"): strace fails the agent's call alone.
        const auto [theUploaded, theSignature] = upload(theCase.package, "", "echo run >> '" + theRuns + "'", "./");
        ASSERT_EQ(theUploaded, "UPLOAD 0");
        oxtest::SyscallTracer theTracer;
        ASSERT_NO_FATAL_FAILURE(trace({"-P", theCase.path[0] == '/' ? itsData + theCase.path : theCase.path, "-e",
                                       theCase.fault, "-o", "/dev/null"},
                                      theTracer));
        const Answer theAnswer = installAnswer(theSignature);
        EXPECT_TRUE(theTracer.end());
        EXPECT_EQ(theAnswer.line, "INSTALL 1540");
        const std::string theStart = std::string("The installation of \"") + theCase.package +
                                     "\" is not started. Unable to read \"" + itsData + "/packages";
        const std::string theEnd = theCase.at + "\": " + theCase.call + ": " + std::strerror(EIO) + ".";
        EXPECT_EQ(theAnswer.text.rfind(theStart, 0), 0u) << theAnswer.text;
        EXPECT_TRUE(theAnswer.text.ends_with(theEnd)) << theAnswer.text;
        EXPECT_EQ(errorLines(theEnd).size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(theRuns));
        EXPECT_EQ(status(theSignature), "STATUS 02");
        EXPECT_EQ(oxtest::namesIn(packages()), std::set<std::string>{theCase.package});

        EXPECT_EQ(install(theSignature), "INSTALL 0");
        EXPECT_EQ(oxtest::readFile(theRuns), "run\n");
    }
    EXPECT_EQ(stopAgent(), 0);
}

}  // namespace
