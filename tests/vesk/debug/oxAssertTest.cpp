/*
 * Checks that a failed OX_ASSERT or OX_ASSERT_TEXT hands one formatted line to the sink set by
 * setSink, that the code after a failed check still runs, and that a gate returning false drops
 * the report. The fixture's lambdas append to itsLines and read itsGateOpen, and TearDown calls
 * resetSink so later tests never reach them. unitPath and formatLine are checked directly with
 * fixed paths.
 */
#include "debug/oxAssert.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class AssertSinkTest : public ::testing::Test {
protected:
    void TearDown() override { oxAssert::resetSink(); }
    std::vector<std::string> itsLines;
    bool itsGateOpen = true;
    void capture() {
        oxAssert::setSink([this](const std::string& inLine) { itsLines.push_back(inLine); },
                          [this] { return itsGateOpen; });
    }
};

TEST_F(AssertSinkTest, FailedCheckIsReportedAndExecutionGoesOn) {
    capture();
    int theValue = 1;
    OX_ASSERT(theValue == 2);
    OX_ASSERT_TEXT(false, "Failed to get current directory: No such file or directory");
    OX_ASSERT(theValue == 1);
    ASSERT_EQ(itsLines.size(), 2u);
    // rfind at position 0 tests that the line begins with the prefix; the unit path comes from
    // this file's own path.
    EXPECT_EQ(itsLines[0].rfind("Assertion failed.  File: debug/oxAssertTest, line: ", 0), 0u) << itsLines[0];
    EXPECT_NE(itsLines[0].find(".  Offending command: \"theValue == 2\"."), std::string::npos);
    EXPECT_NE(itsLines[1].find("Offending command: \"false\". --- Failed to get current directory: No such file"),
              std::string::npos);
}

TEST_F(AssertSinkTest, ClosedGateDropsTheReport) {
    capture();
    itsGateOpen = false;
    OX_ASSERT(1 == 2);
    EXPECT_TRUE(itsLines.empty());
}

TEST(AssertFormat, UnitPathIsBelowTheLibraryRootWithoutExtension) {
    // The unit path keeps what follows the vesk directory and drops the extension; a null reason
    // leaves the " --- " part off.
    EXPECT_EQ(oxAssert::unitPath("/src/vesk/util/oxStream.cpp"), "util/oxStream");
    EXPECT_EQ(oxAssert::unitPath("/src/vesk/threads/oxSignalThread.cpp"), "threads/oxSignalThread");
    EXPECT_EQ(oxAssert::formatLine("/x/vesk/util/oxStream.cpp", 42, "a", nullptr),
              "Assertion failed.  File: util/oxStream, line: 42.  Offending command: \"a\".");
    const std::string theWhy = "why";
    EXPECT_EQ(oxAssert::formatLine("/x/vesk/util/oxStream.cpp", 7, "false", &theWhy),
              "Assertion failed.  File: util/oxStream, line: 7.  Offending command: \"false\". --- why");
}

}  // namespace
