#include "threads/oxExec.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "oxDescriptorShortage.h"
#include "oxTestSupport.h"
#include "oxThreadTestSupport.h"
#include "threads/oxSingleEvent.h"
#include "threads/oxThread.h"

namespace {

constexpr int kTimeoutMs = 20000;

class oxExecTest : public ::testing::Test {
protected:
    // A script in the temporary directory, executable, with the given body.
    std::string script(const std::string& inName, const std::string& inBody) {
        const std::string thePath = itsDir.file(inName);
        oxtest::writeFile(thePath, "#!/bin/sh\n" + inBody + "\n");
        ::chmod(thePath.c_str(), 0700);
        return thePath;
    }

    static bool processGone(pid_t inPid) {
        for (int theTry = 0; theTry < 200; ++theTry) {
            if (::kill(inPid, 0) != 0 && errno == ESRCH) return true;
            oxThread::sleep(50);
        }
        return false;
    }

    oxtest::TempDir itsDir;
};

TEST_F(oxExecTest, ExitCodesOfNormalEndsAndSignals) {
    struct Case {
        std::string body;
        int exitCode;
    };
    const std::vector<Case> kCases = {
        {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -9 $$", 137}, {"kill -TERM $$", 128 + SIGTERM}};
    for (const Case& theCase : kCases) {
        oxExec theExec;
        EXPECT_TRUE(theExec.execute(script("s.sh", theCase.body), "", kTimeoutMs, nullptr)) << theCase.body;
        EXPECT_EQ(theExec.getExitCode(), theCase.exitCode) << theCase.body;
        EXPECT_FALSE(theExec.isProcessActive());
    }
}

TEST_F(oxExecTest, TheCommandLineJoinsCommandAndArguments) {
    oxExec theExec;
    ASSERT_TRUE(theExec.execute("exit", "", kTimeoutMs, nullptr));
    EXPECT_EQ(theExec.getCommandLine(), "exit");
    ASSERT_TRUE(theExec.execute("true", "-x y", kTimeoutMs, nullptr));
    EXPECT_EQ(theExec.getCommandLine(), "true -x y");
    ASSERT_TRUE(theExec.execute(std::vector<std::string>{"true", "a b", "it's"}, kTimeoutMs, nullptr));
    EXPECT_EQ(theExec.getCommandLine(), "'true' 'a b' 'it'\\''s'");
}

TEST_F(oxExecTest, OutputLineEndsAreFolded) {
    oxExec theExec;
    auto theResult = theExec.runToString("printf", "'a\\r\\nb\\rc\\n\\r'", kTimeoutMs, nullptr);
    EXPECT_TRUE(theResult.finished);
    EXPECT_EQ(theResult.output, "a\nb\nc\n");
    theResult = theExec.runToString("printf", "'a\\n\\nb\\r\\rc'", kTimeoutMs, nullptr);
    EXPECT_EQ(theResult.output, "a\n\nb\n\nc");
}

TEST(oxExecFoldTest, APairSplitAcrossChunksGivesOneLineFeed) {
    struct Case {
        std::vector<std::string> chunks;
        std::string folded;
    };
    const std::vector<Case> kCases = {
        {{"a\r\nb\rc\n\r"}, "a\nb\nc\n"}, {{"a\r", "\nb"}, "a\nb"},       {{"a\n", "\rb"}, "a\nb"},
        {{"a\r", "\rb"}, "a\n\nb"},       {{"a\r\n", "\r\nb"}, "a\n\nb"}, {{"\n\n", "\n"}, "\n\n\n"},
    };
    for (const Case& theCase : kCases) {
        char thePending = 0;
        std::string theFolded;
        for (std::string theChunk : theCase.chunks) {
            const uint32_t theLength =
                oxExec::foldLineEnds(theChunk.data(), static_cast<uint32_t>(theChunk.size()), thePending);
            theFolded.append(theChunk.data(), theLength);
        }
        EXPECT_EQ(theFolded, theCase.folded);
    }
}

TEST_F(oxExecTest, ASilentChildIsEndedByTheTimeOut) {
    oxExec theExec;
    std::ostringstream theOutput;
    EXPECT_FALSE(theExec.run(script("slow.sh", "exec sleep 30"), "", "", &theOutput, 300, nullptr));
    EXPECT_EQ(theExec.getExitCode(), oxExec::kNotEnded);
    EXPECT_TRUE(processGone(theExec.getPid()));

    oxExec theWaiter;
    EXPECT_FALSE(theWaiter.execute("exec sleep", "30", 300, nullptr));
    EXPECT_EQ(theWaiter.getExitCode(), oxExec::kNotEnded);
    EXPECT_TRUE(processGone(theWaiter.getPid()));
}

TEST_F(oxExecTest, AStopEventEndsTheRunAndLeavesTheChild) {
    oxSingleEvent theStop;
    theStop.set();
    oxExec theExec;
    std::ostringstream theOutput;
    EXPECT_FALSE(theExec.run("exec sleep", "1", "", &theOutput, kTimeoutMs, &theStop));
    EXPECT_EQ(theExec.getExitCode(), oxExec::kNotEnded);
    theStop.testAndReset();
    EXPECT_TRUE(theExec.waitForExit(kTimeoutMs, &theStop));
    EXPECT_EQ(theExec.getExitCode(), 0);
}

TEST_F(oxExecTest, OneMegabyteInAndOut) {
    std::string theInput;
    for (int theLine = 0; theLine < 16384; ++theLine)
        theInput += std::string(63, static_cast<char>('a' + theLine % 26)) + "\n";
    ASSERT_EQ(theInput.size(), 1u << 20);
    oxExec theExec;
    std::ostringstream theOutput;
    EXPECT_TRUE(theExec.run("cat", "", theInput, &theOutput, kTimeoutMs, nullptr));
    EXPECT_EQ(theExec.getExitCode(), 0);
    EXPECT_TRUE(theOutput.str() == theInput) << theOutput.str().size();

    // A child that stops reading early: the rest of the input is dropped, nothing blocks.
    oxExec theEarly;
    std::ostringstream theFirstLine;
    EXPECT_TRUE(theEarly.run("head", "-n 1", theInput, &theFirstLine, kTimeoutMs, nullptr));
    EXPECT_EQ(theFirstLine.str(), theInput.substr(0, 64));

    // Output discarded: the child must still be able to write all of it.
    oxExec theDiscarding;
    EXPECT_TRUE(theDiscarding.run("cat", "", theInput, nullptr, kTimeoutMs, nullptr));
    EXPECT_EQ(theDiscarding.getExitCode(), 0);
}

TEST_F(oxExecTest, TwentyChildrenAtOnce) {
    std::vector<std::unique_ptr<oxExec>> theExecs;
    for (int theIndex = 0; theIndex < 20; ++theIndex) {
        theExecs.push_back(std::make_unique<oxExec>());
        ASSERT_TRUE(theExecs.back()->run("sleep 0.2; exit", std::to_string(theIndex + 10)));
    }
    for (int theIndex = 0; theIndex < 20; ++theIndex) {
        EXPECT_TRUE(theExecs[theIndex]->closeAndWait(kTimeoutMs, nullptr));
        EXPECT_EQ(theExecs[theIndex]->getExitCode(), theIndex + 10);
    }
}

// Runs children one after another on its own thread, each with its own exit code.
class ExecThread : public oxThread {
public:
    explicit ExecThread(int inFirstCode) : itsFirstCode(inFirstCode) {}
    ~ExecThread() override { stopAndJoin(0); }
    void run() override {
        for (int theIndex = 0; theIndex < 5; ++theIndex) {
            oxExec theExec;
            const int theCode = itsFirstCode + theIndex;
            if (!theExec.execute("exit", std::to_string(theCode), kTimeoutMs, nullptr)) return;
            if (theExec.getExitCode() != theCode) return;
            ++itsMatched;
        }
    }
    std::atomic<int> itsMatched{0};

private:
    const int itsFirstCode;
};

TEST_F(oxExecTest, ChildrenOfSeveralThreadsAreReapedForTheirOwners) {
    std::vector<std::unique_ptr<ExecThread>> theThreads;
    for (int theIndex = 0; theIndex < 4; ++theIndex) {
        theThreads.push_back(std::make_unique<ExecThread>(10 * (theIndex + 1)));
        theThreads.back()->start();
    }
    for (auto& theThread : theThreads) {
        theThread->join(false);
        EXPECT_EQ(theThread->itsMatched, 5);
    }
}

TEST_F(oxExecTest, TheArgvFormPassesWordsWithoutAShell) {
    oxExec theExec;
    const std::string theWord = "a; echo injected $(id) 'q'";
    auto theResult =
        theExec.runToString(std::vector<std::string>{"printf", "%s|", theWord, "two words"}, kTimeoutMs, nullptr);
    EXPECT_TRUE(theResult.finished);
    EXPECT_EQ(theResult.output, theWord + "|two words|");
    EXPECT_EQ(theExec.getExitCode(), 0);

    const std::string theScript = script("args.sh", "echo \"$#:$1\"; exit 4");
    theResult = theExec.runToString(std::vector<std::string>{theScript, "x y"}, kTimeoutMs, nullptr);
    EXPECT_EQ(theResult.output, "1:x y\n");
    EXPECT_EQ(theExec.getExitCode(), 4);
}

TEST_F(oxExecTest, AMissingProgramFailsWithItsErrno) {
    oxExec theExec;
    EXPECT_TRUE(theExec.execute(std::vector<std::string>{itsDir.file("missing")}, kTimeoutMs, nullptr));
    EXPECT_EQ(theExec.getExitCode(), ENOENT);
}

// A program named without '/' is looked up in PATH by the caller: a relative entry of
// PATH counts from the caller's working directory, where the program was found, not from
// the directory the child starts in; a name found nowhere runs nothing, not even a file of
// that name in the child's directory.
TEST_F(oxExecTest, ProgramsRunFromWhereTheCallerFoundThem) {
    std::filesystem::create_directories(itsDir.file("bin"));
    std::filesystem::create_directories(itsDir.file("held/bin"));
    script("bin/ox-probe", "echo caller");
    script("held/bin/ox-probe", "echo held");
    script("held/ox-nowhere", "echo held");
    const int theHeld = ::open(itsDir.file("held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(theHeld, 0);
    const std::filesystem::path theCaller = std::filesystem::current_path();
    const std::string thePath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    std::filesystem::current_path(itsDir.path());
    ::setenv("PATH", ("bin:" + thePath).c_str(), 1);

    oxExec theExec;
    theExec.setWorkingDirectory(theHeld);
    const oxExec::TextResult theFound = theExec.runToString(std::vector<std::string>{"ox-probe"}, kTimeoutMs, nullptr);
    const oxExec::TextResult theMissing =
        theExec.runToString(std::vector<std::string>{"ox-nowhere"}, kTimeoutMs, nullptr);
    const int theMissingCode = theExec.getExitCode();

    ::setenv("PATH", thePath.c_str(), 1);
    std::filesystem::current_path(theCaller);
    ::close(theHeld);
    EXPECT_TRUE(theFound.finished);
    EXPECT_EQ(theFound.output, "caller\n");
    EXPECT_TRUE(theMissing.finished);
    EXPECT_EQ(theMissingCode, ENOENT);
    EXPECT_EQ(theMissing.output.find("held"), std::string::npos) << theMissing.output;
}

TEST_F(oxExecTest, TheChildGetsOnlyItsStandardStreams) {
    // Not close-on-exec, as a descriptor of std::fstream or of a library would be.
    const int theInherited = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(theInherited, 3);
    oxExec theExec;
    const oxExec::TextResult theResult =
        theExec.runToString(std::vector<std::string>{"ls", "/proc/self/fd"}, kTimeoutMs, nullptr);
    ::close(theInherited);
    EXPECT_TRUE(theResult.finished);
    // 3 is the directory that ls reads.
    EXPECT_EQ(theResult.output, "0\n1\n2\n3\n");
}

// A child that nobody feeds reads /dev/null, in every form: one that reads its input (a
// prompt, a bare cat) ends at once instead of waiting out the time-out on a pipe that the
// caller holds open while it waits.
TEST_F(oxExecTest, AChildThatNobodyFeedsReadsDevNull) {
    const std::string theInput = itsDir.file("input");
    const std::string theScript = script("reads.sh", "read x; cat; readlink /proc/$$/fd/0 > '" + theInput + "'");
    const std::vector<std::string> theArgv = {theScript};
    const struct {
        const char* name;
        std::function<bool(oxExec&)> run;
    } theCases[] = {
        {"execute", [&](oxExec& ioExec) { return ioExec.execute(theArgv, kTimeoutMs, nullptr); }},
        {"execute through the shell",
         [&](oxExec& ioExec) { return ioExec.execute(theScript, "", kTimeoutMs, nullptr); }},
        {"output to a file",
         [&](oxExec& ioExec) { return ioExec.runToFile(theArgv, itsDir.file("output"), kTimeoutMs, nullptr); }},
        {"output to a text", [&](oxExec& ioExec) { return ioExec.runToString(theArgv, kTimeoutMs, nullptr).finished; }},
        {"full run without input",
         [&](oxExec& ioExec) {
             std::ostringstream theOutput;
             return ioExec.run(theArgv, "", &theOutput, kTimeoutMs, nullptr);
         }},
        {"started and awaited",
         [&](oxExec& ioExec) {
             return ioExec.startExec(theArgv) && ioExec.waitForExit(kTimeoutMs, nullptr) &&
                    ioExec.getDoneEvent().isSet();
         }},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        std::filesystem::remove(theInput);
        oxExec theExec;
        EXPECT_TRUE(theCase.run(theExec));
        EXPECT_EQ(theExec.getExitCode(), 0);
        EXPECT_EQ(std::filesystem::exists(theInput) ? oxtest::readFile(theInput) : "", "/dev/null\n");
    }
}

TEST_F(oxExecTest, InputReachesTheChildAndItsOutputComesBack) {
    oxExec theExec;
    std::ostringstream theOutput;
    EXPECT_TRUE(theExec.run("tr", "a-z A-Z", "hello\r\nworld", &theOutput, kTimeoutMs, nullptr));
    EXPECT_EQ(theOutput.str(), "HELLO\nWORLD");
}

// The child reads an open file as its standard input, from where the file stands, and
// nothing else of the caller's: the caller keeps its descriptor.
TEST_F(oxExecTest, AnOpenFileCanBeTheChildsInput) {
    oxtest::writeFile(itsDir.file("input"), "skipped|the file's bytes");
    const int theFile = ::open(itsDir.file("input").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(theFile, 0);
    ASSERT_EQ(::lseek(theFile, 8, SEEK_SET), 8);
    oxExec theExec;
    theExec.setStandardInput(theFile);
    const oxExec::TextResult theResult = theExec.runToString(std::vector<std::string>{"cat"}, kTimeoutMs, nullptr);
    EXPECT_TRUE(theResult.finished);
    EXPECT_EQ(theResult.output, "the file's bytes");
    EXPECT_EQ(::fcntl(theFile, F_GETFD), FD_CLOEXEC);
    ::close(theFile);
}

// The child starts in an open directory: a relative program path and the child's own
// work are found below that directory, even after its name was given to another one; the
// caller's working directory stays as it was. One that cannot be entered fails the start
// with its errno.
TEST_F(oxExecTest, AnOpenDirectoryCanBeTheChildsWorkingDirectory) {
    std::filesystem::create_directories(itsDir.file("held"));
    script("held/here.sh", "pwd -P; cat note");
    oxtest::writeFile(itsDir.file("held/note"), "held\n");
    const int theHeld = ::open(itsDir.file("held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(theHeld, 0);
    std::filesystem::rename(itsDir.file("held"), itsDir.file("moved"));
    std::filesystem::create_directories(itsDir.file("held"));
    script("held/here.sh", "echo replaced");
    const std::string theCaller = std::filesystem::current_path().string();

    oxExec theExec;
    theExec.setWorkingDirectory(theHeld);
    const oxExec::TextResult theResult =
        theExec.runToString(std::vector<std::string>{"./here.sh"}, kTimeoutMs, nullptr);
    EXPECT_TRUE(theResult.finished);
    EXPECT_EQ(theResult.output, itsDir.file("moved") + "\nheld\n");
    EXPECT_EQ(std::filesystem::current_path().string(), theCaller);
    ::close(theHeld);

    const int theFile = ::open(itsDir.file("moved/note").c_str(), O_RDONLY | O_CLOEXEC);
    theExec.setWorkingDirectory(theFile);
    EXPECT_TRUE(theExec.execute(std::vector<std::string>{"./here.sh"}, kTimeoutMs, nullptr));
    EXPECT_EQ(theExec.getExitCode(), ENOTDIR);
    ::close(theFile);
}

// The argv form runs a program as a shell runs it by its path: the kernel reads a "#!" line,
// and a file without one runs under /bin/sh, its path as $0 and its arguments as words.
TEST_F(oxExecTest, AScriptWithoutAnInterpreterLineRunsUnderTheShellByItsPath) {
    const std::string theBody = "printf '%s|' \"$0\" \"$@\"\n";
    const std::string thePlain = itsDir.file("plain");
    oxtest::writeFile(thePlain, theBody);
    ::chmod(thePlain.c_str(), 0700);
    const std::string theLined = script("lined", theBody);
    for (const std::string& thePath : {thePlain, theLined}) {
        SCOPED_TRACE(thePath);
        oxExec theExec;
        const oxExec::TextResult theResult =
            theExec.runToString(std::vector<std::string>{thePath, "a b", "$c"}, kTimeoutMs, nullptr);
        EXPECT_TRUE(theResult.finished);
        EXPECT_EQ(theExec.getExitCode(), 0);
        EXPECT_EQ(theResult.output, thePath + "|a b|$c|");
    }
}

TEST_F(oxExecTest, ASecondStartWaitsForItsOwnChild) {
    oxExec theExec;
    ASSERT_TRUE(theExec.execute("exit", "1", kTimeoutMs, nullptr));
    EXPECT_EQ(theExec.getExitCode(), 1);
    ASSERT_TRUE(theExec.execute("sleep 0.3; exit", "5", kTimeoutMs, nullptr));
    EXPECT_EQ(theExec.getExitCode(), 5);
}

TEST_F(oxExecTest, AnEarlierChildStillRunningDoesNotEndTheWaitForTheNextOne) {
    oxExec theExec;
    // The first child waits for its input; the next start closes that input, so the first
    // child ends while the second one still sleeps.
    ASSERT_TRUE(theExec.run("read x; exit", "7"));
    const pid_t theFirst = theExec.getPid();
    ASSERT_TRUE(theExec.execute("sleep 1; exit", "3", kTimeoutMs, nullptr));
    EXPECT_EQ(theExec.getExitCode(), 3);
    EXPECT_NE(theExec.getPid(), theFirst);
    EXPECT_TRUE(processGone(theFirst)) << "the earlier child is still reaped";
}

TEST_F(oxExecTest, AWakeUpWithNothingSetDoesNotEndTheWait) {
    oxExec theExec;
    std::atomic<bool> theEnded{false};
    oxthreadtest::FunctionThread theWaiter(
        [&](oxthreadtest::FunctionThread&) { theEnded = theExec.execute("sleep 2; exit", "3", kTimeoutMs, nullptr); });
    theWaiter.start();
    oxSingleEvent& theDone = theExec.getDoneEvent();
    while (!theDone.hasWaiter(&theWaiter) && theWaiter.getThreadState() != oxThread::State::stopped) {
        oxThread::sleep(1);
    }
    // A notification that arrives late from an earlier set wakes the waiter with nothing set.
    theWaiter.wake(&theDone);
    theWaiter.join(false);
    EXPECT_TRUE(theEnded);
    EXPECT_EQ(theExec.getExitCode(), 3);
}

TEST_F(oxExecTest, RunToFileWritesTheOutputOrReportsTheMissingDirectory) {
    oxExec theExec;
    const std::string thePath = itsDir.file("out.txt");
    EXPECT_TRUE(theExec.runToFile("echo", "one; echo two >&2", thePath, kTimeoutMs, nullptr));
    EXPECT_EQ(oxtest::readFile(thePath), "one\ntwo\n");
    EXPECT_FALSE(theExec.runToFile("echo", "x", itsDir.file("no/such/dir.txt"), kTimeoutMs, nullptr));
    EXPECT_EQ(theExec.getExitCode(), ENOENT);
}

TEST_F(oxExecTest, TheCallerDrivenFormReadsUntilTheEnd) {
    oxExec theExec;
    ASSERT_TRUE(theExec.run("read line; echo \"got $line\"", ""));
    const std::string theInput = "ping\n";
    ASSERT_TRUE(theExec.writeInput(theInput.data(), static_cast<uint32_t>(theInput.size())));
    std::ostringstream theOutput;
    EXPECT_TRUE(theExec.readAll(theOutput, kTimeoutMs, nullptr));
    EXPECT_EQ(theOutput.str(), "got ping\n");
    EXPECT_TRUE(theExec.closeAndWait(kTimeoutMs, nullptr));
    EXPECT_EQ(theExec.getExitCode(), 0);
}

TEST_F(oxExecTest, ReadAllGivesUpAfterSilence) {
    oxExec theExec;
    ASSERT_TRUE(theExec.run("echo early; exec sleep", "30"));
    // The first line is awaited without a limit: on a busy machine the child may take
    // longer than the silence time-out to print it.
    char theFirst[64];
    uint32_t theLength = sizeof theFirst;
    ASSERT_TRUE(theExec.readChunk(theFirst, theLength, false));
    EXPECT_EQ(std::string(theFirst, theLength), "early\n");
    std::ostringstream theOutput;
    EXPECT_FALSE(theExec.readAll(theOutput, 300, nullptr));
    EXPECT_EQ(theOutput.str(), "");
    EXPECT_FALSE(theExec.closeAndWait(100, nullptr));
    EXPECT_TRUE(processGone(theExec.getPid()));
}

}  // namespace

namespace {

// The forked hook sees the child's pid before the program runs, while the child has not
// exec'd yet; a hook that says no keeps the program from running at all.
TEST_F(oxExecTest, TheForkedHookSeesTheChildBeforeItExecsAndCanStopIt) {
    const std::string theMark = itsDir.file("ran");
    const std::string theProgram = script("mark.sh", "echo ran > '" + theMark + "'");
    for (const bool theAllowed : {true, false}) {
        SCOPED_TRACE(theAllowed ? "allowed" : "refused");
        oxExec theExec;
        pid_t theSeen = 0;
        bool theRanBefore = true;
        theExec.setForkedHook([&](pid_t inPid) {
            theSeen = inPid;
            theRanBefore = std::filesystem::exists(theMark);
            return theAllowed;
        });
        EXPECT_TRUE(theExec.execute(std::vector<std::string>{theProgram}, kTimeoutMs, nullptr));
        EXPECT_EQ(theSeen, theExec.getPid());
        EXPECT_FALSE(theRanBefore);
        EXPECT_EQ(std::filesystem::exists(theMark), theAllowed);
        EXPECT_EQ(theExec.getExitCode(), theAllowed ? 0 : 1);
        EXPECT_EQ(theExec.getStartError(), 0);
        std::filesystem::remove(theMark);
    }
}

}  // namespace

namespace {

// The child runs its program only once the start-up byte reached it. A start that cannot
// send it (no descriptor left for its pipe or for the pipes of a run that reads the
// output, or a child gone before it: here the forked hook ends it) fails with the errno
// as its exit code and as its start's error, and nothing runs.
TEST_F(oxExecTest, AStartThatCannotLetItsChildGoOnFails) {
    const std::string theMark = itsDir.file("ran");
    const std::string theProgram = script("mark.sh", "echo ran > '" + theMark + "'");
    const struct {
        const char* name;
        int error;
        std::function<bool(oxExec&)> start;
    } theCases[] = {
        {"no pipe", EMFILE,
         [&](oxExec& ioExec) {
             const oxtest::DescriptorShortage theShortage;
             return ioExec.execute(std::vector<std::string>{theProgram}, kTimeoutMs, nullptr);
         }},
        {"no pipe for the output", EMFILE,
         [&](oxExec& ioExec) {
             const oxtest::DescriptorShortage theShortage;
             std::ostringstream theOutput;
             return ioExec.run(std::vector<std::string>{theProgram}, std::string(), &theOutput, kTimeoutMs, nullptr);
         }},
        {"child gone", EPIPE,
         [&](oxExec& ioExec) {
             ioExec.setForkedHook([](pid_t inPid) {
                 ::kill(inPid, SIGKILL);
                 // Gone once its descriptors are: a zombie, or reaped already.
                 return oxtest::waitUntil(
                     [&] {
                         std::ifstream theStatus("/proc/" + std::to_string(inPid) + "/stat");
                         std::string theStat;
                         std::getline(theStatus, theStat);
                         const size_t theEnd = theStat.rfind(')');
                         return theEnd == std::string::npos || theStat.compare(theEnd, 4, ") Z ") == 0;
                     },
                     std::chrono::seconds(60));
             });
             return ioExec.execute(std::vector<std::string>{theProgram}, kTimeoutMs, nullptr);
         }},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        oxExec theExec;
        EXPECT_FALSE(theCase.start(theExec));
        EXPECT_EQ(theExec.getExitCode(), theCase.error);
        EXPECT_EQ(theExec.getStartError(), theCase.error);
        EXPECT_FALSE(std::filesystem::exists(theMark));
    }
}

}  // namespace
