#include "debug/oxDumperLinux.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "oxTestSupport.h"

namespace {

bool startsWith(const std::string& inText, const std::string& inStart) { return inText.rfind(inStart, 0) == 0; }

TEST(oxDumperTest, DumpOnRequestNeedsInitialiseAndRecordsItsPath) {
    oxtest::TempDir theDir;
    oxDumperLinux theDumper;
    std::string thePath = "unchanged";
    EXPECT_FALSE(theDumper.writeDump());
    EXPECT_FALSE(theDumper.getDumpPath(thePath));
    EXPECT_EQ(thePath, "");
    EXPECT_FALSE(theDumper.isInitialized());

    // Without installing the fault handlers: the test process keeps its own.
    theDumper.initialize(theDir.str(), false);
    EXPECT_TRUE(theDumper.isInitialized());
    EXPECT_EQ(theDumper.getDumpDirectory(), theDir.str());
    ASSERT_TRUE(theDumper.writeDump());
    ASSERT_TRUE(theDumper.getDumpPath(thePath));
    EXPECT_TRUE(startsWith(thePath, theDir.str() + "/dump-")) << thePath;

    struct stat theStatus {};
    ASSERT_EQ(::stat(thePath.c_str(), &theStatus), 0);
    EXPECT_EQ(theStatus.st_mode & 0777, 0600u);
    const std::string theDump = oxtest::readFile(thePath);
    EXPECT_TRUE(startsWith(theDump, "Dump on request\n")) << theDump.substr(0, 200);
    EXPECT_NE(theDump.find("\nsignal: 0\n"), std::string::npos);
    EXPECT_NE(theDump.find("\nmaps:\n"), std::string::npos);

    // Every request gets a file of its own.
    const std::string theFirst = thePath;
    ASSERT_TRUE(theDumper.writeDump());
    ASSERT_TRUE(theDumper.getDumpPath(thePath));
    EXPECT_NE(thePath, theFirst);
}

TEST(oxDumperTest, FailedDumpLeavesNoPath) {
    oxtest::TempDir theDir;
    oxDumperLinux theDumper;
    theDumper.initialize(theDir.file("missing"), false);
    EXPECT_FALSE(theDumper.writeDump());
    std::string thePath;
    EXPECT_FALSE(theDumper.getDumpPath(thePath));
}

TEST(oxDumperTest, DumpIfEnabledFollowsTheSettingsHandedIn) {
    oxtest::TempDir theDir;
    oxDumperLinux theDumper;
    theDumper.initialize(theDir.str(), false);
    // No settings: no server says dumps are on.
    EXPECT_FALSE(theDumper.writeDumpIfEnabled());
    std::string thePath;
    EXPECT_FALSE(theDumper.getDumpPath(thePath));

    bool theEnabled = false;
    theDumper.setSettings({[&theEnabled] { return theEnabled; }, [] { return std::string("unused"); }});
    EXPECT_FALSE(theDumper.writeDumpIfEnabled());
    EXPECT_FALSE(theDumper.getDumpPath(thePath));
    // Asked at each request: a changed preference counts at once.
    theEnabled = true;
    ASSERT_TRUE(theDumper.writeDumpIfEnabled());
    ASSERT_TRUE(theDumper.getDumpPath(thePath));
    EXPECT_TRUE(startsWith(thePath, theDir.str() + "/dump-")) << thePath;
    // The base dumper writes nothing.
    oxDumper theBase;
    theBase.initialize();
    EXPECT_TRUE(theBase.isInitialized());
    EXPECT_FALSE(theBase.writeDump());
}

TEST(oxDumperTest, InitialiseTakesTheDirectoryFromTheSettings) {
    oxtest::TempDir theDir;
    oxDumperLinux theDumper;
    // Disabled: the handlers of the test process stay as they are.
    theDumper.setSettings({[] { return false; }, [&theDir] { return theDir.str(); }});
    theDumper.initialize();
    EXPECT_TRUE(theDumper.isInitialized());
    EXPECT_EQ(theDumper.getDumpDirectory(), theDir.str());
}

}  // namespace
