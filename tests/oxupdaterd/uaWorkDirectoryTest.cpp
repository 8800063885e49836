// The agent's private package directory: made and opened once, refused when others could
// change it, and never taken back once its name leads elsewhere.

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
    EXPECT_EQ(itsWork.use(itsError), "");
    EXPECT_EQ(itsError.getText(), "The agent has no package directory.");

    ASSERT_TRUE(itsWork.open(path(), itsError)) << itsError.getText();
    EXPECT_EQ(modeOf(path()), 0700u);
    EXPECT_EQ(itsWork.use(itsError), path());
    EXPECT_TRUE(itsWork.contains(path() + "/pkg.tar"));
    EXPECT_FALSE(itsWork.contains(path() + "/sub/pkg.tar"));
    EXPECT_FALSE(itsWork.contains(itsDir.file("pkg.tar")));

    // Another directory under its name (made, or put there by a link) is not taken for it.
    std::filesystem::rename(path(), itsDir.file("moved"));
    std::filesystem::create_directory(path());
    ::chmod(path().c_str(), 0700);
    EXPECT_EQ(itsWork.use(itsError), "");
    EXPECT_EQ(itsError.getText(), "The package directory \"" + path() + "\" was replaced.");
    std::filesystem::remove(path());
    std::filesystem::create_directory_symlink(itsDir.file("moved"), path());
    EXPECT_EQ(itsWork.use(itsError), "");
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
    // Another user's.
    if (::geteuid() == 0) {
        std::filesystem::create_directory(path());
        ASSERT_EQ(::chown(path().c_str(), kNobody, kNobody), 0);
        EXPECT_FALSE(itsWork.open(path(), itsError));
        EXPECT_EQ(itsError.getText(), theRefusal);
    }
    EXPECT_EQ(itsWork.use(itsError), "");
}

}  // namespace
