// The preference routines over "preferences.cfg" in the working directory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "front/xmlPrefFile.h"
#include "oxTestSupport.h"
#include "util/oxProperties.h"

namespace {

// Runs the test in a temporary working directory.
class xmlPrefFileTest : public ::testing::Test {
protected:
    // The working directory is switched so that "preferences.cfg" resolves inside the temporary
    // directory. TearDown restores it before itsDir goes.
    void SetUp() override {
        itsOld = std::filesystem::current_path();
        std::filesystem::current_path(itsDir.path());
    }
    void TearDown() override { std::filesystem::current_path(itsOld); }

    oxtest::TempDir itsDir;
    std::filesystem::path itsOld;
};

// Without a file the timeout is 1200, the test value is a fixed message, and a lookup fails while
// leaving its output as it was.
TEST_F(xmlPrefFileTest, AMissingFileGivesTheDefaults) {
    EXPECT_FALSE(prefFileExists());
    EXPECT_EQ(prefFileName(), "preferences.cfg");
    EXPECT_EQ(getSessionTimeoutPref(), 1200u);
    EXPECT_EQ(getTestValuePref(), "Unable to open file");
    std::string theValue = "untouched";
    EXPECT_FALSE(getPrefValue("sessiontimeout", theValue));
    EXPECT_EQ(theValue, "untouched");
}

// Names match without regard to case. Values are stored with XML escapes, one element per line in
// the order they were set.
TEST_F(xmlPrefFileTest, ValuesAreWrittenAndReadBack) {
    EXPECT_TRUE(setPrefValue("SessionTimeout", "90"));
    EXPECT_TRUE(prefFileExists());
    EXPECT_EQ(getSessionTimeoutPref(), 90u);
    EXPECT_EQ(getTestValuePref(), "Default value read");
    EXPECT_TRUE(setPrefValue("TestValue", "a \"quoted\" <text>"));
    std::string theValue;
    EXPECT_TRUE(getPrefValue("testvalue", theValue));
    EXPECT_EQ(theValue, "a \"quoted\" <text>");
    EXPECT_EQ(oxtest::readFile("preferences.cfg"),
              "<SessionTimeout value=\"90\" />\n<TestValue value=\"a &quot;quoted&quot; &lt;text&gt;\" />\n");
}

// A file that does not parse makes setPrefValue fail and keeps its bytes unchanged.
TEST_F(xmlPrefFileTest, AFileThatDoesNotReadIsNeverWrittenOver) {
    oxtest::writeFile("preferences.cfg", "<SessionTimeout value=\"90\" \n<broken");
    EXPECT_FALSE(setPrefValue("TestValue", "x"));
    EXPECT_EQ(oxtest::readFile("preferences.cfg"), "<SessionTimeout value=\"90\" \n<broken");
}

}  // namespace
