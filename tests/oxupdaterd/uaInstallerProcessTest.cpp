// The installer's process as its note names it: by pid and start time, so that a process
// that got the pid later, or one that has ended and not yet been reaped, is not taken for
// a running installer; and the note read back from the work directory.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "oxTestSupport.h"
#include "uaInstallerProcess.h"
#include "uaWorkDirectory.h"

namespace {

TEST(InstallerProcess, RunsOnlyAsTheProcessThatWasNoted) {
    const uaInstallerProcess theSelf = uaInstallerProcess::of(::getpid());
    ASSERT_FALSE(theSelf.isEmpty());
    EXPECT_TRUE(theSelf.isRunning());

    // A note written before this process had the pid names another process.
    oxErrorMessage theError;
    oxtest::TempDir theDir;
    uaWorkDirectory theWork;
    ASSERT_TRUE(theWork.open(theDir.file("packages"), theError)) << theError.getText();
    int theErrno = 0;
    // Made before the process is known, it names none.
    oxFileDescriptor theNote = uaInstallerProcess::reserveNote(theWork, "unpackA", theErrno);
    ASSERT_TRUE(theNote.isOpen()) << theErrno;
    EXPECT_TRUE(uaInstallerProcess::readNote(theWork, "unpackA").isEmpty());
    ASSERT_TRUE(theSelf.fillNote(theNote, theErrno)) << theErrno;
    EXPECT_FALSE(theNote.isOpen());
    const std::string theText = oxtest::readFile(theDir.file("packages/unpackA.installer"));
    EXPECT_EQ(theText.substr(0, theText.find(' ')), std::to_string(::getpid()));
    EXPECT_EQ(theText.back(), '\n');
    const uint64_t theStartTime = std::stoull(theText.substr(theText.find(' ') + 1));
    EXPECT_TRUE(uaInstallerProcess::readNote(theWork, "unpackA").isRunning());
    EXPECT_FALSE(uaInstallerProcess(::getpid(), theStartTime + 1).isRunning());
    EXPECT_FALSE(uaInstallerProcess::readNote(theWork, "unpackB").isRunning());
    EXPECT_EQ(uaInstallerProcess::directoryOfNote("unpackA.installer"), "unpackA");
    EXPECT_EQ(uaInstallerProcess::directoryOfNote("unpackA"), "");
    uaInstallerProcess::removeNote(theWork, "unpackA");
    EXPECT_TRUE(oxtest::namesIn(theDir.file("packages")).empty());

    // A child that has ended runs no more, whether or not it has been reaped yet (this
    // test does not reap it before it looks).
    const pid_t theChild = ::fork();
    if (theChild == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(theChild, 0);
    const uaInstallerProcess theInstaller = uaInstallerProcess::of(theChild);
    EXPECT_TRUE(theInstaller.isRunning());
    ASSERT_EQ(::kill(theChild, SIGKILL), 0);
    EXPECT_TRUE(oxtest::waitUntil([&] { return !theInstaller.isRunning(); }, std::chrono::seconds(60)));
    ::waitpid(theChild, nullptr, 0);
}

}  // namespace
