// The agent's private package directory: made and opened once, refused when others could
// change it or a directory above it, never taken back once its name leads elsewhere, and
// worked in through its descriptor.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "oxTestSupport.h"
#include "uaWorkDirectory.h"

namespace {

using oxtest::modeOf;

constexpr uid_t kNobody = 65534;

class WorkDirectory : public ::testing::Test {
protected:
    std::string path() const { return itsDir.file("packages"); }

    oxtest::TempDir itsDir;
    uaWorkDirectory itsWork;
    oxErrorMessage itsError;
};

TEST_F(WorkDirectory, IsMadePrivateAndUsedWhileItIsTheOneOpened) {
    EXPECT_FALSE(itsWork.use(itsError));
    EXPECT_EQ(itsError.getText(), "The agent has no package directory.");

    ASSERT_TRUE(itsWork.open(path(), itsError)) << itsError.getText();
    EXPECT_EQ(modeOf(path()), 0700u);
    EXPECT_TRUE(itsWork.use(itsError)) << itsError.getText();
    EXPECT_TRUE(itsWork.contains(path() + "/pkg.tar"));
    EXPECT_FALSE(itsWork.contains(path() + "/sub/pkg.tar"));
    EXPECT_FALSE(itsWork.contains(itsDir.file("pkg.tar")));

    // Another directory under its name (made, or put there by a link) is not taken for it.
    std::filesystem::rename(path(), itsDir.file("moved"));
    std::filesystem::create_directory(path());
    ::chmod(path().c_str(), 0700);
    EXPECT_FALSE(itsWork.use(itsError));
    EXPECT_EQ(itsError.getText(), "The package directory \"" + path() + "\" was replaced.");
    std::filesystem::remove(path());
    std::filesystem::create_directory_symlink(itsDir.file("moved"), path());
    EXPECT_FALSE(itsWork.use(itsError));
    EXPECT_EQ(itsError.getText(), "The package directory \"" + path() + "\" is not private: \"" + path() +
                                      "\" is a symbolic link.");
}

TEST_F(WorkDirectory, ExistingOneKeepsItsFilesAndLosesReadingByOthers) {
    std::filesystem::create_directory(path());
    ::chmod(path().c_str(), 0755);
    oxtest::writeFile(path() + "/pkg.tar", "kept");
    ASSERT_TRUE(itsWork.open(path(), itsError)) << itsError.getText();
    EXPECT_EQ(modeOf(path()), 0700u);
    EXPECT_EQ(oxtest::readFile(path() + "/pkg.tar"), "kept");
}

TEST_F(WorkDirectory, IsRefusedWhenOthersCouldChangeIt) {
    const std::string theRefusal =
        "The package directory \"" + path() +
        "\" is not private: it and the directory it lies in must belong to the agent's user and be writable by no one "
        "else.";
    // Writable by others, or lying in a directory that is.
    std::filesystem::create_directory(path());
    ::chmod(path().c_str(), 0777);
    EXPECT_FALSE(itsWork.open(path(), itsError));
    EXPECT_EQ(itsError.getText(), theRefusal);
    ::chmod(path().c_str(), 0700);
    ::chmod(itsDir.str().c_str(), 01777);
    EXPECT_FALSE(itsWork.open(path(), itsError));
    ::chmod(itsDir.str().c_str(), 0700);
    // A link in its place.
    std::filesystem::rename(path(), itsDir.file("real"));
    std::filesystem::create_directory_symlink(itsDir.file("real"), path());
    EXPECT_FALSE(itsWork.open(path(), itsError));
    std::filesystem::remove(path());
    // Another user's, until it is the agent's again: each use tries anew.
    if (::geteuid() == 0) {
        std::filesystem::create_directory(path());
        ASSERT_EQ(::chown(path().c_str(), kNobody, kNobody), 0);
        EXPECT_FALSE(itsWork.open(path(), itsError));
        EXPECT_EQ(itsError.getText(), theRefusal);
        EXPECT_FALSE(itsWork.use(itsError));
        ASSERT_EQ(::chown(path().c_str(), 0, 0), 0);
        EXPECT_TRUE(itsWork.use(itsError)) << itsError.getText();
    }
}

// Below a directory that another user owns, that user could move the data directory away
// and put one of their own in its place: refused at start and at every use, naming that
// directory, until it is root's again.
TEST_F(WorkDirectory, IsRefusedBelowADirectoryThatAnotherUserCanChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
    const std::string theForeign = itsDir.file("nobody");
    const std::string theWork = theForeign + "/data/" + uaWorkDirectory::kName;
    std::filesystem::create_directories(theForeign + "/data");
    ::chmod((theForeign + "/data").c_str(), 0700);
    ASSERT_EQ(::chown(theForeign.c_str(), kNobody, kNobody), 0);
    const std::string theRefusal =
        "The package directory \"" + theWork + "\" is not private: \"" + theForeign + "\" belongs to another user.";

    EXPECT_FALSE(itsWork.open(theWork, itsError));
    EXPECT_EQ(itsError.getErrorValue(), 1546);
    EXPECT_EQ(itsError.getText(), theRefusal);
    EXPECT_FALSE(std::filesystem::exists(theWork));
    EXPECT_FALSE(itsWork.use(itsError));
    EXPECT_EQ(itsError.getText(), theRefusal);

    ASSERT_EQ(::chown(theForeign.c_str(), 0, 0), 0);
    EXPECT_TRUE(itsWork.use(itsError)) << itsError.getText();
    ASSERT_EQ(::chown(theForeign.c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(itsWork.use(itsError));
    EXPECT_EQ(itsError.getText(), theRefusal);
}

// The unpacked trees are removed through descriptors: a link inside is removed, never
// followed.
TEST_F(WorkDirectory, RemovesTreesWithoutFollowingLinks) {
    ASSERT_TRUE(itsWork.open(path(), itsError)) << itsError.getText();
    std::string theName;
    int theErrno = 0;
    ASSERT_TRUE(itsWork.makeUniqueDirectory("unpack", theName, theErrno).isOpen()) << theErrno;
    EXPECT_EQ(theName.substr(0, 6), "unpack");
    EXPECT_EQ(modeOf(path() + "/" + theName), 0700u);
    const std::string theOutside = itsDir.file("outside");
    std::filesystem::create_directories(theOutside);
    oxtest::writeFile(theOutside + "/kept", "kept");
    std::filesystem::create_directories(path() + "/" + theName + "/pkg/deeper");
    oxtest::writeFile(path() + "/" + theName + "/pkg/deeper/run.sh", "x");
    std::filesystem::create_directory_symlink(theOutside, path() + "/" + theName + "/pkg/link");

    EXPECT_TRUE(itsWork.removeTree(theName));
    EXPECT_TRUE(std::filesystem::is_empty(path()));
    EXPECT_EQ(oxtest::readFile(theOutside + "/kept"), "kept");
}

}  // namespace
