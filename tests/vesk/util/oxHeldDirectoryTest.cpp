// A directory worked below: unheld it is opened by its path at each use; held, the one
// found at the end of a safe way stays in use wherever its path leads later, and none is
// used while the way is not safe.

#include "util/oxHeldDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "oxAccessListBytes.h"
#include "oxTestSupport.h"

namespace {

using Fault = oxDirectoryChain::Fault;

constexpr uid_t kNobody = 65534;

class HeldDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(itsDir.str().c_str(), 0755);
        std::filesystem::create_directory(itsPath);
        oxtest::writeFile(itsPath + "/name", "first");
    }
    // The content of "name" below the directory that a use gets; "-" for none.
    static std::string nameBelow(const oxHeldDirectory& inDirectory) {
        const oxHeldDirectory::Handle theHandle = inDirectory.open();
        if (!theHandle) return "-";
        return oxtest::readFile("/proc/self/fd/" + std::to_string(theHandle->get()) + "/name");
    }
    // The directory moved aside and another put at its path.
    void replace() {
        std::filesystem::rename(itsPath, itsDir.file("moved"));
        std::filesystem::create_directory(itsPath);
        oxtest::writeFile(itsPath + "/name", "second");
    }

    oxtest::TempDir itsDir;
    const std::string itsPath = itsDir.file("data");
};

TEST_F(HeldDirectory, UnheldFollowsThePath) {
    const oxHeldDirectory theDirectory(itsPath);
    EXPECT_FALSE(theDirectory.isHeld());
    EXPECT_EQ(nameBelow(theDirectory), "first");
    replace();
    EXPECT_EQ(nameBelow(theDirectory), "second");
}

TEST_F(HeldDirectory, HeldStaysWhereItWasFound) {
    oxHeldDirectory theDirectory(itsPath);
    ASSERT_TRUE(theDirectory.hold(::geteuid()).isSafe());
    EXPECT_TRUE(theDirectory.isHeld());
    const oxHeldDirectory::Handle theKept = theDirectory.open();
    replace();
    EXPECT_EQ(nameBelow(theDirectory), "first");
    const oxDirectoryChain::Result theCheck = theDirectory.check();
    EXPECT_EQ(theCheck.fault, Fault::elsewhere);
    EXPECT_EQ(nameBelow(theDirectory), "first");
    // Holding again takes what the path leads to now; a handle taken before stays valid.
    ASSERT_TRUE(theDirectory.hold(::geteuid()).isSafe());
    EXPECT_EQ(nameBelow(theDirectory), "second");
    EXPECT_EQ(oxtest::readFile("/proc/self/fd/" + std::to_string(theKept->get()) + "/name"), "first");
}

TEST_F(HeldDirectory, NothingIsUsedWhileTheWayIsNotSafe) {
    oxHeldDirectory theDirectory(itsPath);
    ASSERT_TRUE(oxtest::grantUserWrite(itsDir.str(), 0755, kNobody));
    const oxDirectoryChain::Result theHold = theDirectory.hold(::geteuid());
    EXPECT_EQ(theHold.fault, Fault::writableByOthers);
    EXPECT_EQ(theHold.directory, itsDir.str());
    EXPECT_EQ(nameBelow(theDirectory), "-");
    EXPECT_EQ(theDirectory.check().fault, Fault::writableByOthers);
    EXPECT_EQ(nameBelow(theDirectory), "-");

    // Repaired: the next check holds it.
    ASSERT_TRUE(oxtest::removeAccessAcl(itsDir.str()));
    ASSERT_EQ(::chmod(itsDir.str().c_str(), 0755), 0);
    EXPECT_TRUE(theDirectory.check().isSafe());
    EXPECT_EQ(nameBelow(theDirectory), "first");
    // Unsafe again later: the directory held stays in use, and check says why.
    ASSERT_TRUE(oxtest::grantUserWrite(itsDir.str(), 0755, kNobody));
    EXPECT_EQ(theDirectory.check().fault, Fault::writableByOthers);
    EXPECT_EQ(nameBelow(theDirectory), "first");
}

}  // namespace
