// A new version of a file: what its stream and its parts are given reaches the file in the
// order it was given, a write that stops short (a disk that fills) never puts a shorter
// file in the target's place, every step's failure counts (strace fails the system calls
// of a child process), and what a failed removal leaves goes at its owner's next start.

#include "util/oxReplacementFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "oxLogCapture.h"
#include "oxSyscallTracer.h"
#include "oxTestSupport.h"
#include "util/oxFileDescriptor.h"

namespace {

TEST(ReplacementFile, TheStreamAndThePartsReachTheFileInTheirOrder) {
    oxtest::TempDir theDir;
    const std::string thePath = theDir.file("target");
    // More than the stream holds at once, too.
    const std::string theLong(200000, 'x');
    oxReplacementFile theFile(thePath);
    theFile.stream() << "one ";
    ASSERT_TRUE(theFile.writeParts({"two ", "three "}));
    theFile.stream() << "four " << theLong;
    ASSERT_TRUE(theFile.writeParts({" five"}));
    theFile.stream() << " six";
    ASSERT_TRUE(theFile.commit());
    EXPECT_TRUE(theFile.isInPlace());
    const std::string theContent = oxtest::readFile(thePath);
    EXPECT_TRUE(theContent == "one two three four " + theLong + " five six") << theContent.substr(0, 40);
    EXPECT_EQ(oxtest::namesIn(theDir.str()), std::set<std::string>{"target"});
}

// A file size limit stops a write short at it, as a disk that fills does, and fails the
// next one (EFBIG): a short write is followed by the rest, never taken as whole, so the
// commit fails and the old file stays, whether the limit falls in the only batch of parts
// (IOV_MAX at most go to one writev), in the first of several or in the last.
TEST(ReplacementFile, AWriteCutShortNeverCommitsAShorterFile) {
    constexpr size_t kPartSize = 10;
    const size_t theMany = 2 * IOV_MAX + 10;
    std::vector<std::string> theTexts;
    for (size_t theIndex = 0; theIndex < theMany; ++theIndex) {
        std::string theText = std::to_string(100000000 + theIndex);
        theText.push_back('\n');
        theTexts.push_back(theText);
    }
    const struct {
        const char* name;
        size_t parts;
        rlim_t limit;
    } theCases[] = {
        {"in the only batch", 100, 555},
        {"in the first of three batches", theMany, 1234},
        {"in the last of three batches", theMany, (2 * IOV_MAX + 5) * kPartSize + 3},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        oxtest::TempDir theDir;
        const std::string thePath = theDir.file("target");
        oxtest::writeFile(thePath, "old");
        const std::vector<std::string_view> theParts(theTexts.begin(), theTexts.begin() + theCase.parts);
        ASSERT_EQ(theParts.size() * kPartSize, theCase.parts * kPartSize);
        const int theExit = oxtest::exitCodeInChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit theLimit{theCase.limit, theCase.limit};
            if (::setrlimit(RLIMIT_FSIZE, &theLimit) != 0) return 3;
            oxReplacementFile theFile(thePath);
            theFile.writeParts(theParts);
            if (theFile.commit()) return 1;
            return theFile.getError() == EFBIG && !theFile.isInPlace() ? 0 : 2;
        });
        EXPECT_EQ(theExit, 0) << "1: committed, 2: another error, 3: no limit";
        const std::string theContent = oxtest::readFile(thePath);
        EXPECT_TRUE(theContent == "old") << theContent.size() << " bytes";
        EXPECT_EQ(oxtest::namesIn(theDir.str()), std::set<std::string>{"target"});
    }
}

// The directory's flush fails once the new file has taken the name (the second fsync; the
// first is the file's own): the old file is put back and the commit fails. That return is
// flushed in turn, and when that flush fails too (the third fsync), the failure says so: a
// crash of the system may bring back either file. Nothing stays beside the target.
TEST(ReplacementFile, TheFlushAfterTheOldFileIsPutBackCounts) {
    if (!oxtest::SyscallTracer::available()) GTEST_SKIP() << "no strace here";
    const struct {
        const char* name;
        const char* failing;
        int putBackError;
    } theCases[] = {
        {"the flush after the rename", "when=2", 0},
        {"and the flush after the put-back", "when=2..3", EIO},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        oxtest::TempDir theDir;
        const std::string thePath = theDir.file("target");
        oxtest::writeFile(thePath, "old");
        const int theExit = oxtest::SyscallTracer::exitCodeTraced(
            {"-e", "trace=fsync", "-e", std::string("inject=fsync:error=EIO:") + theCase.failing, "-o", "/dev/null"},
            [&] {
                oxReplacementFile theFile(thePath);
                theFile.stream() << "new";
                if (theFile.commit()) return 1;
                if (theFile.isInPlace() || theFile.getError() != EIO) return 2;
                return theFile.getPutBackError() == theCase.putBackError ? 0 : 3;
            });
        EXPECT_EQ(theExit, 0) << "1: committed, 2: not put back, or another error, 3: the put-back's flush misread";
        EXPECT_EQ(oxtest::readFile(thePath), "old");
        EXPECT_EQ(oxtest::namesIn(theDir.str()), std::set<std::string>{"target"});
    }
}

// The old file's removal after the commit fails (strace fails the unlinkat with EIO): the
// commit stands, a level-2 line names the file left, and the old file stays under a
// temporary name, which the owner's next start removes (removeLeftovers) with those that a
// crash left. What is not such a leftover stays: another target's, a link of that name,
// another user's file.
TEST(ReplacementFile, WhatAFailedRemovalLeavesGoesAtTheNextStart) {
    if (!oxtest::SyscallTracer::available()) GTEST_SKIP() << "no strace here";
    oxtest::TempDir theDir;
    const std::string thePath = theDir.file("target");
    oxtest::writeFile(thePath, "old");
    const oxFileDescriptor theDirectory(::open(theDir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(theDirectory.isOpen());
    const int theExit = oxtest::SyscallTracer::exitCodeTraced(
        {"-e", "trace=unlink,unlinkat", "-e", "inject=unlink,unlinkat:error=EIO", "-o", "/dev/null"}, [&] {
            oxtest::LogCapture theLog;
            oxReplacementFile theFile(theDirectory.get(), "target");
            theFile.stream() << "new";
            if (!theFile.commit() || !theFile.isInPlace()) return 1;
            return theLog.count(2, "The temporary file \"target.tmp") == 1 &&
                           theLog.has(2, "\" of a save cannot be removed: " + std::string(std::strerror(EIO)) +
                                             "; it goes at the next start.")
                       ? 0
                       : 2;
        });
    ASSERT_EQ(theExit, 0) << "1: not committed, 2: no line";
    EXPECT_EQ(oxtest::readFile(thePath), "new");
    std::set<std::string> theLeft = oxtest::namesIn(theDir.str());
    ASSERT_EQ(theLeft.size(), 2u);
    theLeft.erase("target");
    const std::string theLeftover = *theLeft.begin();
    EXPECT_TRUE(oxReplacementFile::isTemporaryOf(theLeftover, "target")) << theLeftover;
    EXPECT_EQ(oxtest::readFile(theDir.file(theLeftover)), "old");

    // What a crash left, and what is no leftover of the target's replacements.
    oxtest::writeFile(theDir.file("target.tmpCRASH1"), "half");
    oxtest::writeFile(theDir.file("other.tmpABCDEF"), "another target's");
    oxtest::writeFile(theDir.file("target.tmpOTHERS"), "another user's");
    ASSERT_EQ(::chown(theDir.file("target.tmpOTHERS").c_str(), ::geteuid() + 1, ::getegid()), 0);
    ASSERT_EQ(::symlink(thePath.c_str(), theDir.file("target.tmpLINKED").c_str()), 0);
    oxReplacementFile::removeLeftovers(theDirectory.get(), "target", ::geteuid());
    EXPECT_EQ(oxtest::namesIn(theDir.str()),
              (std::set<std::string>{"target", "other.tmpABCDEF", "target.tmpOTHERS", "target.tmpLINKED"}));
    EXPECT_EQ(oxtest::readFile(thePath), "new");
}

}  // namespace
