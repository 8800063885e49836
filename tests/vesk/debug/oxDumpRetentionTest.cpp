/*
 * Checks which files the retention of crash dumps removes and which dump directories the Linux
 * dumper refuses. The first test fills a temporary directory with dumps of this user and many
 * look-alikes, writes the newest dump, calls oxDumpRetention::apply with limits of two dumps and
 * one megabyte, and compares the names left. The others build directory trees with chosen modes
 * and owners, call writeDump on an oxDumperLinux, and compare whether a file appeared with the
 * level-0 line captured from the log. Cases that need root are skipped or left out without it.
 */
#include "debug/oxDumpRetention.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "debug/oxDumperLinux.h"
#include "oxLogCapture.h"
#include "oxTestSupport.h"
#include "util/oxFileDescriptor.h"

namespace {

using oxtest::namesIn;

// Only root can chown a file or directory to this user, so cases that use it need root.
constexpr uid_t kNobody = 65534;
// Dates later than any real dump, so a look-alike that were counted would outrank every real one
// and push it out.
constexpr time_t kYear2100 = 4102444800;
constexpr time_t kYear2200 = 7258118400;
// Header that marks a file as this program's dump; every own dump in the cases starts with it.
const std::string kHeader = oxDumpRetention::makeHeader("Kestrane Updater");

// Sets access and modification time alike; AT_SYMLINK_NOFOLLOW dates a symbolic link itself rather
// than its target, and a failed ASSERT here returns from this helper only, not from the test.
void setTime(const std::string& inPath, time_t inSeconds) {
    const timespec theTimes[2] = {{inSeconds, 0}, {inSeconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, inPath.c_str(), theTimes, AT_SYMLINK_NOFOLLOW), 0) << inPath;
}

// Of everything named like a dump on request, only this process's user's own dumps count
// and go: a look-alike dated far ahead neither pushes a dump out nor goes itself, and the
// dump just written stays, however old its date.
TEST(oxDumpRetentionTest, CountsAndRemovesOnlyItsOwnDumps) {
    // Only root can give a file to another user, so the nobody case is built and checked only when
    // running as root.
    const bool theRoot = ::geteuid() == 0;
    oxtest::TempDir theDir;
    oxtest::TempDir theOutside;
    oxtest::writeFile(theOutside.file("target"), kHeader + "elsewhere");
    const std::string theOwn = kHeader + "backtrace:\n";
    // own and text write the given bytes as a regular file; the rest make a FIFO, a directory, a
    // symbolic link to a file outside, a file with a second hard link, or a file of another user.
    enum class Kind { own, text, fifo, directory, symlink, hardLink, nobody };
    struct Case {
        const char* name;
        Kind kind;
        std::string text;
        time_t date;
        bool removed;
    };
    const std::vector<Case> theCases = {
        // Own dumps other than the newest: the latest date stays within the count of 2.
        {"dump-1-100-1.dmp", Kind::own, theOwn, kYear2100, false},
        {"dump-1-100-2.dmp", Kind::own, theOwn, kYear2100 - 10, true},
        {"dump-22-100-3.dmp", Kind::own, theOwn, 1000, true},
        // Look-alikes, all dated past every dump.
        {"dump-1-100-4.dmp", Kind::text, "keep", kYear2200, false},
        {"dump-1-100-5.dmp", Kind::text, oxDumpRetention::makeHeader("Another Program") + "x", kYear2200, false},
        {"dump-1-100-6.dmp", Kind::text, kHeader.substr(0, kHeader.size() - 1), kYear2200, false},
        {"dump-1-100.dmp", Kind::own, theOwn, kYear2200, false},
        {"dump-1-100-7-8.dmp", Kind::own, theOwn, kYear2200, false},
        {"dump-x-100-9.dmp", Kind::own, theOwn, kYear2200, false},
        {"dump-1-100-10.dmp.bak", Kind::own, theOwn, kYear2200, false},
        {"crash-1-100-11.dmp", Kind::own, theOwn, kYear2200, false},
        {"dump-1-100-12.dmp", Kind::fifo, "", kYear2200, false},
        {"dump-1-100-13.dmp", Kind::directory, "", kYear2200, false},
        {"dump-1-100-14.dmp", Kind::symlink, "", kYear2200, false},
        {"dump-1-100-15.dmp", Kind::hardLink, theOwn, kYear2200, false},
        {"dump-1-100-16.dmp", Kind::nobody, theOwn, kYear2200, false},
    };
    // Each entry is made and then dated, so its date decides its rank among the own dumps.
    for (const Case& theCase : theCases) {
        const std::string thePath = theDir.file(theCase.name);
        switch (theCase.kind) {
            case Kind::own:
            case Kind::text:
                oxtest::writeFile(thePath, theCase.text);
                break;
            case Kind::fifo:
                ASSERT_EQ(::mkfifo(thePath.c_str(), 0600), 0);
                break;
            case Kind::directory:
                std::filesystem::create_directory(thePath);
                break;
            case Kind::symlink:
                std::filesystem::create_symlink(theOutside.file("target"), thePath);
                break;
            case Kind::hardLink:
                oxtest::writeFile(thePath, theCase.text);
                // The second name lies outside the dump directory, so the file has two links while
                // only one entry shows here.
                std::filesystem::create_hard_link(thePath, theOutside.file("second-link"));
                break;
            case Kind::nobody:
                // continue also skips setTime, so no path is touched for this case.
                if (!theRoot) continue;
                oxtest::writeFile(thePath, theCase.text);
                ASSERT_EQ(::chown(thePath.c_str(), kNobody, kNobody), 0);
                break;
        }
        setTime(thePath, theCase.date);
    }
    // Dated 500, older than every other own dump, so it stays only because it is named to apply as
    // the dump just written.
    const std::string theNewest = "dump-1-50-0.dmp";
    oxtest::writeFile(theDir.file(theNewest), theOwn);
    setTime(theDir.file(theNewest), 500);

    // apply takes an open directory descriptor, not a path.
    const oxFileDescriptor theDirectory(::open(theDir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(theDirectory.isOpen());
    // The capture must exist before apply so the removal line checked at the end is caught.
    const oxtest::LogCapture theLog;
    // With a count of two, the newest plus dump-1-100-1 fill it, and dump-1-100-2 and
    // dump-22-100-3 are the two own dumps expected to go.
    EXPECT_EQ(oxDumpRetention::apply(theDirectory.get(), theNewest, kHeader, {2, 1024 * 1024}), 2u);

    const std::set<std::string> theLeft = namesIn(theDir.str());
    EXPECT_EQ(theLeft.count(theNewest), 1u);
    // The nobody case is skipped here as it was when building, since its file was never made.
    for (const Case& theCase : theCases) {
        if (theCase.kind == Kind::nobody && !theRoot) continue;
        EXPECT_EQ(theLeft.count(theCase.name), theCase.removed ? 0u : 1u) << theCase.name;
    }
    // The symbolic link was not followed: the file outside keeps its text.
    EXPECT_EQ(oxtest::readFile(theOutside.file("target")), kHeader + "elsewhere");
    // A removal is logged at level 3 with the quoted file name.
    EXPECT_TRUE(theLog.has(3, "Crash dump \"dump-22-100-3.dmp\" removed"));
}

// A dump directory that another user may write is refused before anything is written:
// the request fails and a level-0 line names the directory.
TEST(oxDumpRetentionTest, DumpsGoOnlyIntoADirectoryNoOtherUserCanChange) {
    // chown to another user needs root, so the whole table is skipped without it.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give directories to another user";
    constexpr gid_t kNoGroup = 65534;
    // The dump directory "dumps" below a directory "above" of the temporary directory.
    struct Case {
        mode_t aboveMode;
        uid_t aboveOwner;
        mode_t mode;
        uid_t owner;
        gid_t group;
        bool written;
        const char* offender;  // "above" or "dumps" where refused
    };
    // Group write passes only for root's own group 0; write by others on the dump directory is
    // refused even when sticky, and a parent writable by all passes only when sticky.
    const std::vector<Case> theCases = {
        {0755, 0, 0700, 0, 0, true, ""},
        {0755, 0, 0755, 0, 0, true, ""},
        {0755, 0, 0770, 0, 0, true, ""},  // root's own group
        {0755, 0, 0770, 0, kNoGroup, false, "dumps"},
        {0755, 0, 0702, 0, 0, false, "dumps"},
        {0755, 0, 01777, 0, 0, false, "dumps"},
        {0755, 0, 01733, 0, 0, false, "dumps"},
        {0755, 0, 0700, kNobody, 0, false, "dumps"},
        // Above it: another user's directory, or a shared one that is not sticky.
        {0755, kNobody, 0700, 0, 0, false, "above"},
        {0777, 0, 0700, 0, 0, false, "above"},
        {01777, 0, 0700, 0, 0, true, ""},
    };
    for (const Case& theCase : theCases) {
        // The trace prints modes in octal so a failing row reads as in the table.
        SCOPED_TRACE(testing::Message() << std::oct << theCase.aboveMode << " " << theCase.mode << std::dec
                                        << " owners " << theCase.aboveOwner << " " << theCase.owner << " group "
                                        << theCase.group);
        oxtest::TempDir theTemp;
        const std::string theAbove = theTemp.str() + "/above";
        const std::string theDir = theAbove + "/dumps";
        // Both start at 0700 and get their modes from chmod, which the umask cannot narrow as it
        // could mkdir's mode.
        ASSERT_EQ(::mkdir(theAbove.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(theDir.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(theDir.c_str(), theCase.mode), 0);
        ASSERT_EQ(::chown(theDir.c_str(), theCase.owner, theCase.group), 0);
        ASSERT_EQ(::chmod(theAbove.c_str(), theCase.aboveMode), 0);
        ASSERT_EQ(::chown(theAbove.c_str(), theCase.aboveOwner, 0), 0);
        oxDumperLinux theDumper;
        // false leaves the process's fault handlers as they are, as in the dumper tests.
        theDumper.initialize(theDir, false);
        const oxtest::LogCapture theLog;
        EXPECT_EQ(theDumper.writeDump(), theCase.written);
        std::string thePath;
        EXPECT_EQ(theDumper.getDumpPath(thePath), theCase.written);
        EXPECT_EQ(namesIn(theDir).size(), theCase.written ? 1u : 0u);
        // The refusal names the offender by its full path: the parent "above" or the dump
        // directory below it.
        const std::string theOffender =
            theCase.written
                ? ""
                : theTemp.str() + "/" + (std::string(theCase.offender) == "above" ? "above" : "above/dumps");
        // The level-0 line is expected exactly when nothing was written.
        EXPECT_EQ(theLog.has(0, "The crash-dump directory \"" + theDir + "\" is refused: \"" + theOffender + "\""),
                  !theCase.written);
    }
}

// initialize is given a symbolic link to a real directory: no dump reaches the target, and the
// level-0 line names the link itself as the offender.
TEST(oxDumpRetentionTest, NoDumpGoesThroughALinkOnTheWay) {
    oxtest::TempDir theTemp;
    const std::string theReal = theTemp.str() + "/real";
    const std::string theLink = theTemp.str() + "/link";
    ASSERT_EQ(::mkdir(theReal.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(theReal.c_str(), theLink.c_str()), 0);
    oxDumperLinux theDumper;
    theDumper.initialize(theLink, false);
    const oxtest::LogCapture theLog;
    EXPECT_FALSE(theDumper.writeDump());
    EXPECT_TRUE(namesIn(theReal).empty());
    EXPECT_TRUE(theLog.has(
        0, "The crash-dump directory \"" + theLink + "\" is refused: \"" + theLink + "\" is a symbolic link."));
}

}  // namespace
