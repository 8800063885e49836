// The pid file that a detaching daemon writes as root: only where no other user could
// have prepared its directory or its name, never through a link, and removed at the end
// only while its name still leads to the file written.

#include "threads/oxPidFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "oxAccessWatch.h"
#include "oxImmutableDirectory.h"
#include "oxLogCapture.h"
#include "oxTestSupport.h"

namespace {

constexpr uid_t kNobody = 65534;

class PidFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(itsDirectory);
        ::chmod(itsRun.c_str(), 0755);
        ::chmod(itsDirectory.c_str(), 0755);
        oxtest::writeFile(itsSecret, "secret\n");
        ::chmod(itsSecret.c_str(), 0600);
    }

    oxtest::TempDir itsDir;
    std::string itsRun = itsDir.file("run");
    std::string itsDirectory = itsRun + "/app";
    std::string itsPrimary = itsDirectory + "/app.pid";
    std::string itsFallback = itsRun + "/app.pid";
    std::string itsSecret = itsDir.file("secret");
    const std::string itsPid = std::to_string(::getpid()) + "\n";
};

TEST_F(PidFile, HoldsThePidAndGoesAtTheEnd) {
    // One left by an earlier run is written over.
    oxtest::writeFile(itsPrimary, "99999999\n");
    oxPidFile theFile;
    EXPECT_EQ(theFile.write({itsPrimary, itsFallback}), itsPrimary);
    EXPECT_EQ(oxtest::readFile(itsPrimary), itsPid);
    theFile.remove();
    EXPECT_FALSE(std::filesystem::exists(itsPrimary));

    // A missing pid directory is no danger, only no place: the fallback takes the file.
    std::filesystem::remove(itsDirectory);
    oxPidFile theFallback;
    EXPECT_EQ(theFallback.write({itsPrimary, itsFallback}), itsFallback);
    EXPECT_EQ(oxtest::modeOf(itsFallback) & 0133u, 0u);
    theFallback.remove();
    EXPECT_FALSE(std::filesystem::exists(itsFallback));
}

// Where another user could have prepared the pid directory or the file's name, root
// writes nothing there: the link to root's file that such a user planted leads nowhere,
// and the file it names is not even opened.
TEST_F(PidFile, NothingAnotherUserCouldPrepareIsWrittenThrough) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give directories away";
    const struct {
        const char* name;
        std::function<void()> prepare;
        bool fallback;
        const char* reason;
    } theCases[] = {
        {"the pid directory is another user's", [&] { ASSERT_EQ(::chown(itsDirectory.c_str(), kNobody, kNobody), 0); },
         true, "belongs to another user"},
        {"others may write the pid directory", [&] { ::chmod(itsDirectory.c_str(), 0777); }, true,
         "can be written by other users"},
        {"a link at the file's name", [] {}, true, "is a symbolic link"},
        {"another user's file at its name",
         [&] {
             std::filesystem::remove(itsPrimary);
             oxtest::writeFile(itsPrimary, "1\n");
             ASSERT_EQ(::chown(itsPrimary.c_str(), kNobody, kNobody), 0);
         },
         true, "belongs to another user"},
        {"a directory above is another user's", [&] { ASSERT_EQ(::chown(itsRun.c_str(), kNobody, kNobody), 0); }, false,
         "belongs to another user"},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        std::filesystem::remove_all(itsRun);
        SetUp();
        ASSERT_EQ(::symlink(itsSecret.c_str(), itsPrimary.c_str()), 0);
        theCase.prepare();
        const oxtest::AccessWatch theWatch(itsSecret);
        oxtest::LogCapture theLog;
        oxPidFile theFile;
        EXPECT_EQ(theFile.write({itsPrimary, itsFallback}), theCase.fallback ? itsFallback : std::string());
        theFile.remove();
        EXPECT_EQ(theWatch.events(), std::vector<uint32_t>());
        EXPECT_EQ(oxtest::readFile(itsSecret), "secret\n");
        EXPECT_TRUE(theLog.has(0, "The pid file \"" + itsPrimary + "\" is not written: "));
        EXPECT_TRUE(theLog.has(0, theCase.reason));
        EXPECT_FALSE(std::filesystem::exists(itsFallback));
    }
}

// The name that leads elsewhere by the end (the file replaced by another) is not removed.
TEST_F(PidFile, OnlyTheFileWrittenIsRemoved) {
    oxPidFile theFile;
    ASSERT_EQ(theFile.write({itsPrimary}), itsPrimary);
    const std::string theOther = itsDirectory + "/other";
    oxtest::writeFile(theOther, "other\n");
    std::filesystem::rename(theOther, itsPrimary);
    theFile.remove();
    EXPECT_EQ(oxtest::readFile(itsPrimary), "other\n");
}

// A removal at the end that fails (the pid directory made immutable, which root may not
// change either) is named in a level-0 line with the reason. A file system without the
// flag, or a process without the right to set it, skips the test.
TEST_F(PidFile, ARemovalThatFailsIsNamed) {
    oxPidFile theFile;
    ASSERT_EQ(theFile.write({itsPrimary}), itsPrimary);
    oxtest::ImmutableDirectory theDirectory(itsDirectory);
    if (!theDirectory.isSet()) GTEST_SKIP() << "no immutable flag here";
    oxtest::LogCapture theLog;
    theFile.remove();
    theDirectory.restore();
    EXPECT_TRUE(theLog.has(0, "The pid file \"" + itsPrimary + "\" cannot be removed: " + std::strerror(EPERM) + "."));
    EXPECT_TRUE(std::filesystem::exists(itsPrimary));
}

}  // namespace
