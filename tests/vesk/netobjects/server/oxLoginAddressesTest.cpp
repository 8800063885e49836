// The addresses of the last logins kept in the data directory: read only from a file
// root may trust, never written over one it may not, and written below the directory
// held.

#include "netobjects/server/oxLoginAddresses.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "oxLogCapture.h"
#include "oxTestSupport.h"

namespace {

oxIPv6 address(const char* inText) {
    oxIPv6 theAddress;
    EXPECT_TRUE(theAddress.fromString(inText));
    return theAddress;
}

class LoginAddresses : public ::testing::Test {
protected:
    oxtest::TempDir itsDir;
    const std::string itsPath = itsDir.file("loginAddresses.txt");
    oxLoginAddresses itsAddresses;
    oxtest::LogCapture itsLog;
};

TEST_F(LoginAddresses, AreReadAndWrittenBelowTheDirectoryHeld) {
    const std::string theData = itsDir.file("data");
    std::filesystem::create_directory(theData);
    oxtest::writeFile(theData + "/loginAddresses.txt", "10.0.0.1\n");
    const auto theHeld = std::make_shared<oxHeldDirectory>(theData);
    ASSERT_TRUE(theHeld->hold(::geteuid()).isSafe());
    ASSERT_TRUE(itsAddresses.bindFile(theData + "/loginAddresses.txt", theHeld));
    EXPECT_TRUE(itsAddresses.contains(address("10.0.0.1")));

    std::filesystem::rename(theData, itsDir.file("moved"));
    std::filesystem::create_directory(theData);
    itsAddresses.add(address("10.0.0.2"));
    EXPECT_EQ(oxtest::readFile(itsDir.file("moved") + "/loginAddresses.txt"), "10.0.0.1\n10.0.0.2\n");
    EXPECT_TRUE(oxtest::namesIn(theData).empty());
}

// Another user's list, a second name of one or a link to another file would say which
// addresses get the kept slots, and writing through a link would replace what it leads
// to: such a file is neither used nor written, and a level-0 line says why.
TEST_F(LoginAddresses, AFileRootMayNotTrustIsNeitherUsedNorWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
    const std::string theOther = itsDir.file("other");
    oxtest::writeFile(theOther, "10.9.9.9\n");
    const struct {
        const char* name;
        void (*make)(const std::string& inPath, const std::string& inOther);
        const char* reason;
    } theCases[] = {
        {"another user's",
         [](const std::string& inPath, const std::string&) {
             oxtest::writeFile(inPath, "10.9.9.9\n");
             ASSERT_EQ(::chown(inPath.c_str(), 65534, 65534), 0);
         },
         "belongs to another user"},
        {"a second name",
         [](const std::string& inPath, const std::string& inOther) {
             ASSERT_EQ(::link(inOther.c_str(), inPath.c_str()), 0);
         },
         "has more than one link"},
        {"a symbolic link",
         [](const std::string& inPath, const std::string& inOther) {
             std::filesystem::create_symlink(inOther, inPath);
         },
         "is a symbolic link"},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        ASSERT_NO_FATAL_FAILURE(theCase.make(itsPath, theOther));
        oxLoginAddresses theAddresses;
        itsLog.clear();
        EXPECT_FALSE(theAddresses.bindFile(itsPath));
        EXPECT_FALSE(theAddresses.contains(address("10.9.9.9")));
        theAddresses.add(address("10.0.0.2"));
        EXPECT_EQ(itsLog.linesAt(0), (std::vector<std::string>{"The addresses of the last logins in \"" + itsPath +
                                                               "\" cannot be used: it " + theCase.reason + "."}));
        EXPECT_EQ(oxtest::readFile(theOther), "10.9.9.9\n");
        EXPECT_EQ(oxtest::readFile(itsPath), "10.9.9.9\n");
        std::filesystem::remove(itsPath);
    }
}

}  // namespace
