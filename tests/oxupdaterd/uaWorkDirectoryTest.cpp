// The agent's private package directory: made and opened once, refused when others could
// change it or a directory above it, never taken back once its name leads elsewhere, and
// worked in through its descriptor.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "oxLogCapture.h"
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
    EXPECT_EQ(itsError.getText(),
              "The package directory \"" + path() + "\" is not private: \"" + path() + "\" is a symbolic link.");
}

// Removed while the agent runs, it is made again, private, at its next use, below the data
// directory held: the data directory's name is not walked again to make it.
TEST_F(WorkDirectory, IsMadeAgainOnceItIsGone) {
    ASSERT_TRUE(itsWork.open(path(), itsError)) << itsError.getText();
    oxtest::writeFile(path() + "/pkg.tar", "gone with it");
    oxtest::LogCapture theLog;
    for (int theRound = 0; theRound < 2; ++theRound) {
        SCOPED_TRACE(theRound);
        std::filesystem::remove_all(path());
        EXPECT_TRUE(itsWork.use(itsError)) << itsError.getText();
        EXPECT_EQ(modeOf(path()), 0700u);
        int theErrno = 0;
        EXPECT_TRUE(itsWork.createFile("next.tar", theErrno).isOpen()) << theErrno;
        EXPECT_EQ(oxtest::namesIn(path()), std::set<std::string>{"next.tar"});
    }
    EXPECT_TRUE(theLog.has(1, "The package directory \"" + path() + "\" is gone: it is made again."));
    // Made below the directory held: once the data directory's name leads elsewhere, the
    // work directory is made nowhere.
    std::filesystem::remove_all(path());
    std::filesystem::rename(itsDir.str(), itsDir.str() + ".moved");
    std::filesystem::create_directory(itsDir.str());
    EXPECT_FALSE(itsWork.use(itsError));
    EXPECT_EQ(itsError.getErrorValue(), 1546);
    EXPECT_FALSE(std::filesystem::exists(path()));
    EXPECT_FALSE(std::filesystem::exists(itsDir.str() + ".moved/packages"));
    std::filesystem::remove(itsDir.str());
    std::filesystem::rename(itsDir.str() + ".moved", itsDir.str());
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

// The data directory must stay private after start as well: one that others may write
// now (sticky, or group-writable by root's group, which the check of the way from "/"
// lets pass above it) is refused at each use, until it is private again.
TEST_F(WorkDirectory, IsRefusedOnceTheDataDirectoryIsNoLongerPrivate) {
    ASSERT_TRUE(itsWork.open(path(), itsError)) << itsError.getText();
    const std::string theRefusal =
        "The package directory \"" + path() +
        "\" is not private: it and the directory it lies in must belong to the agent's user and be writable by no one "
        "else.";
    // Writable by others, it no longer passes as the end of the way.
    const std::string theWritable = "The package directory \"" + path() + "\" is not private: \"" + itsDir.str() +
                                    "\" can be written by other users.";
    std::vector<std::pair<mode_t, std::string>> theModes = {{01777, theWritable}, {01770, theRefusal}};
    struct stat theStat {};
    ASSERT_EQ(::stat(itsDir.str().c_str(), &theStat), 0);
    if (theStat.st_gid == 0) theModes.emplace_back(0770, theRefusal);
    for (const auto& [theMode, theText] : theModes) {
        SCOPED_TRACE(theMode);
        ASSERT_EQ(::chmod(itsDir.str().c_str(), theMode), 0);
        EXPECT_FALSE(itsWork.use(itsError));
        EXPECT_EQ(itsError.getErrorValue(), 1546);
        EXPECT_EQ(itsError.getText(), theText);
        ASSERT_EQ(::chmod(itsDir.str().c_str(), 0700), 0);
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

// Records name their files by path, and their file lies in the shared temporary
// directory: a name that is no entry of the work directory (the work directory itself, the
// data directory above it, or a path) is never taken for one, whether by path or by name.
TEST_F(WorkDirectory, NamesThatAreNoEntryAreRefused) {
    ASSERT_TRUE(itsWork.open(path(), itsError)) << itsError.getText();
    oxtest::writeFile(itsDir.file("kept"), "kept");
    oxtest::writeFile(path() + "/pkg.tar", "package");
    std::filesystem::create_directory(path() + "/sub");
    for (const std::string& theName :
         std::vector<std::string>{"", ".", "..", "../kept", "sub/..", itsDir.file("kept")}) {
        SCOPED_TRACE("\"" + theName + "\"");
        EXPECT_FALSE(itsWork.contains(path() + "/" + theName));
        int theErrno = 0;
        EXPECT_FALSE(itsWork.createFile(theName, theErrno).isOpen());
        EXPECT_EQ(theErrno, EINVAL);
        oxTrustedFile::Result theOpened;
        EXPECT_FALSE(itsWork.openFile(theName, theOpened).isOpen());
        EXPECT_EQ(theOpened.error, EINVAL);
        EXPECT_FALSE(itsWork.link("pkg.tar", theName, theErrno));
        EXPECT_EQ(theErrno, EINVAL);
        EXPECT_FALSE(itsWork.link(theName, "copy", theErrno));
        EXPECT_EQ(theErrno, EINVAL);
        std::string theFresh;
        EXPECT_FALSE(itsWork.makeUniqueDirectory(theName + "/", theFresh, theErrno).isOpen());
        EXPECT_EQ(theErrno, EINVAL);
        EXPECT_FALSE(itsWork.exists(theName));
        EXPECT_FALSE(itsWork.removeFile(theName));
        EXPECT_FALSE(itsWork.removeTree(theName));
    }
    EXPECT_EQ(oxtest::readFile(itsDir.file("kept")), "kept");
    EXPECT_EQ(oxtest::namesIn(path()), (std::set<std::string>{"pkg.tar", "sub"}));
    EXPECT_TRUE(itsWork.contains(path() + "/pkg.tar"));
    EXPECT_TRUE(itsWork.exists("pkg.tar"));
}

// A package is read only from a file root may trust: another user's file, or a second
// name of one that someone keeps elsewhere, is refused with the reason, as a link is.
TEST_F(WorkDirectory, PackagesAreReadOnlyFromFilesRootMayTrust) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
    ASSERT_TRUE(itsWork.open(path(), itsError)) << itsError.getText();
    const std::string thePackage = path() + "/pkg.tar";
    oxtest::writeFile(thePackage, "package");
    oxTrustedFile::Result theResult;
    EXPECT_TRUE(itsWork.openFile("pkg.tar", theResult).isOpen());
    EXPECT_TRUE(theResult.isTrusted());

    ASSERT_EQ(::link(thePackage.c_str(), itsDir.file("kept").c_str()), 0);
    EXPECT_FALSE(itsWork.openFile("pkg.tar", theResult).isOpen());
    EXPECT_EQ(theResult.reason(), "has more than one link");
    std::filesystem::remove(itsDir.file("kept"));
    ASSERT_EQ(::chown(thePackage.c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(itsWork.openFile("pkg.tar", theResult).isOpen());
    EXPECT_EQ(theResult.reason(), "belongs to another user");
    std::filesystem::remove(thePackage);
    std::filesystem::create_symlink(itsDir.file("kept"), thePackage);
    EXPECT_FALSE(itsWork.openFile("pkg.tar", theResult).isOpen());
    EXPECT_EQ(theResult.reason(), "is a symbolic link");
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
