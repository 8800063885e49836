#include "debug/oxDumperLinux.h"

#include <sys/stat.h>

#include <csignal>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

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
    theDumper.setSettings({[&theEnabled] { return theEnabled; }, [] { return std::string("unused"); }, {}});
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
    theDumper.setSettings({[] { return false; }, [&theDir] { return theDir.str(); }, {}});
    theDumper.initialize();
    EXPECT_TRUE(theDumper.isInitialized());
    EXPECT_EQ(theDumper.getDumpDirectory(), theDir.str());
}

// A peer may ask for dump after dump: the directory keeps the newest within the count and
// the total size (dumps of one second are told apart by their running number), and
// nothing but dumps on request is removed.
TEST(oxDumperTest, DumpsOnRequestAreHeldToTheirLimits) {
    oxtest::TempDir theDir;
    oxDumperLinux theDumper;
    oxDumpRetention::Limits theLimits{2, 1024 * 1024};
    theDumper.setSettings(
        {[] { return true; }, [&theDir] { return theDir.str(); }, [&theLimits] { return theLimits; }});
    theDumper.initialize(theDir.str(), false);
    const std::vector<std::string> theOthers = {"crash-1-1-0.dmp", "dump-notes.txt", "preferences.cfg"};
    for (const std::string& theName : theOthers) oxtest::writeFile(theDir.file(theName), "keep");
    const auto theFiles = [&theDir] {
        std::set<std::string> theNames;
        for (const auto& theEntry : std::filesystem::directory_iterator(theDir.path())) {
            theNames.insert(theEntry.path().string());
        }
        return theNames;
    };
    std::vector<std::string> thePaths;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(theDumper.writeDump());
        thePaths.emplace_back();
        ASSERT_TRUE(theDumper.getDumpPath(thePaths.back()));
    }
    std::set<std::string> theExpected = {thePaths[3], thePaths[4]};
    for (const std::string& theName : theOthers) theExpected.insert(theDir.file(theName));
    EXPECT_EQ(theFiles(), theExpected);

    // A total below one dump keeps the newest alone.
    theLimits = {10, 1};
    ASSERT_TRUE(theDumper.writeDump());
    ASSERT_TRUE(theDumper.getDumpPath(thePaths.emplace_back()));
    theExpected.erase(thePaths[3]);
    theExpected.erase(thePaths[4]);
    theExpected.insert(thePaths[5]);
    EXPECT_EQ(theFiles(), theExpected);
}

// A crash writes its dump below the directory held since initialise: a path turned
// elsewhere since leads the dump nowhere else, and a directory that another user could
// change gets none at all.
TEST(oxDumperDeathTest, ACrashDumpGoesOnlyToTheDirectoryHeldSinceInitialise) {
    GTEST_FLAG_SET(death_test_style, "fast");
    oxtest::TempDir theDir;
    const std::string theDumps = theDir.file("dumps");
    const std::string theMoved = theDir.file("moved");
    const std::string theShared = theDir.file("shared");
    std::filesystem::create_directory(theDumps);
    std::filesystem::create_directory(theShared);
    ::chmod(theShared.c_str(), 01777);
    EXPECT_EXIT(
        {
            oxDumperLinux theDumper;
            theDumper.initialize(theDumps, true);
            std::filesystem::rename(theDumps, theMoved);
            std::filesystem::create_directory(theDumps);
            ::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const auto crashDumps = [](const std::string& inDirectory) {
        size_t theCount = 0;
        for (const std::string& theName : oxtest::namesIn(inDirectory)) theCount += startsWith(theName, "crash-");
        return theCount;
    };
    EXPECT_EQ(crashDumps(theMoved), 1u);
    EXPECT_EQ(crashDumps(theDumps), 0u);

    EXPECT_EXIT(
        {
            oxDumperLinux theDumper;
            theDumper.initialize(theShared, true);
            ::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV),
        "Dumps of crashes are not written to \"" + theShared + "\": \"" + theShared +
            "\" can be written by other users.");
    EXPECT_TRUE(oxtest::namesIn(theShared).empty());
}

}  // namespace
