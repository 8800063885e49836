/*
 * Tests oxIPAddressStateMachine, which reads text one character at a time through oxStateMachine
 * and accepts dotted IPv4 addresses, with options for the in-addr.arpa. reverse form and a
 * trailing wildcard. Each case builds a fresh machine; after a run the machine tells which form it
 * saw, whether the text read is a partial address and how many characters it took. Setting both
 * options, and running a machine without tables, are reported through the assert capture rather
 * than crashing.
 */
#include "util/oxIPAddressStateMachine.h"

#include "oxAssertCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const char* text;
    bool accepted;
};

// Passes the length explicitly, so an empty string is a run of zero characters.
bool run(oxIPAddressStateMachine& ioMachine, const std::string& inText) {
    return ioMachine.run(inText.data(), inText.size());
}

void expectCases(bool inArpa, bool inWildcard, const std::vector<Case>& inCases) {
    for (const Case& theCase : inCases) {
        oxIPAddressStateMachine theMachine(inArpa, inWildcard);
        EXPECT_EQ(run(theMachine, theCase.text), theCase.accepted) << "'" << theCase.text << "'";
    }
}

// Each of four parts takes one to three digits, leading zeros allowed, up to 255; a fourth digit,
// a fifth part, a trailing dot, a space or a letter refuses.
TEST(IPAddressStateMachine, DottedQuadWithoutOptions) {
    expectCases(false, false,
                {{"1.2.3.4", true},
                 {"0.0.0.0", true},
                 {"01.02.03.004", true},
                 {"199.249.250.255", true},
                 {"000.099.249.250", true},
                 {"1.2.3", false},
                 {"1.2.3.4.5", false},
                 {"256.1.1.1", false},
                 {"1.2.3.256", false},
                 {"1.2.3.260", false},
                 {"0255.1.1.1", false},
                 {"1.2.3.i", false},
                 {"1.2.3.4 ", false},
                 {"10.*", false},
                 {"1.2.3.4.in-addr.arpa.", false},
                 {"", false},
                 {"1..2.3", false},
                 {"1.2.3.4.", false}});
}

TEST(IPAddressStateMachine, ReverseNameWithArpaOption) {
    // The suffix must be lowercase, end in a dot and follow exactly four parts; a plain address
    // still passes with the option on.
    expectCases(true, false,
                {{"1.2.3.4.in-addr.arpa.", true},
                 {"1.2.3.in-addr.arpa.", false},
                 {"10.1.2.3.4.in-addr.arpa.", false},
                 {"1.2.3.4.IN-ADDR.ARPA.", false},
                 {"1.2.3.4.in-addr.arpa", false},
                 {"1.2.3.4", true}});
    oxIPAddressStateMachine theMachine(true, false);
    ASSERT_TRUE(run(theMachine, "1.2.3.4.in-addr.arpa."));
    EXPECT_TRUE(theMachine.isArpaFormat());
    EXPECT_FALSE(theMachine.isWildcardFormat());
}

TEST(IPAddressStateMachine, WildcardOption) {
    // "*" stands only as the last part after fewer than four numbers, or alone.
    expectCases(
        false, true,
        {{"10.*", true}, {"*", true}, {"10.1.2.*", true}, {"1.2.3.4.*", false}, {"*.1", false}, {"1.2.3.4", true}});
    oxIPAddressStateMachine theMachine(false, true);
    ASSERT_TRUE(run(theMachine, "10.*"));
    EXPECT_TRUE(theMachine.isWildcardFormat());
    EXPECT_FALSE(theMachine.isArpaFormat());
}

TEST(IPAddressStateMachine, PartialAddressIgnoresTheFlags) {
    // The run's result is ignored: isPartialAddress holds for any prefix of an address, even one
    // with a wildcard the flags refuse, and fails on a trailing dot, a fifth part, a letter or
    // nothing read.
    for (const char* theText : {"10", "10.1", "1.2.3.*", "1.2.3.4"}) {
        oxIPAddressStateMachine theMachine(false, false);
        run(theMachine, theText);
        EXPECT_TRUE(theMachine.isPartialAddress()) << theText;
    }
    for (const char* theText : {"10.1.2.3.", "", "10.1.2.3.4", "1.x"}) {
        oxIPAddressStateMachine theMachine(false, false);
        run(theMachine, theText);
        EXPECT_FALSE(theMachine.isPartialAddress()) << theText;
    }
}

TEST(IPAddressStateMachine, StepCountCountsUpToTheRefusingCharacter) {
    oxIPAddressStateMachine theMachine(false, false);
    EXPECT_TRUE(run(theMachine, "1.2.3.4"));
    EXPECT_EQ(theMachine.getStepCount(), 7u);
    oxIPAddressStateMachine theRefusing(false, false);
    EXPECT_FALSE(run(theRefusing, "1.x.3.4"));
    // The run stops at the x and counts it: 3 steps.
    EXPECT_EQ(theRefusing.getStepCount(), 3u);
}

TEST(IPAddressStateMachine, BothFlagsAreReportedAndBothWork) {
    oxtest::AssertCapture theCapture;
    // Both flags at once raise one report for each machine, yet each form still parses.
    oxIPAddressStateMachine theArpa(true, true);
    EXPECT_TRUE(run(theArpa, "1.2.3.4.in-addr.arpa."));
    oxIPAddressStateMachine theWildcard(true, true);
    EXPECT_TRUE(run(theWildcard, "10.*"));
    theCapture.stop();
    const std::vector<std::string>& theReports = theCapture.lines();
    ASSERT_EQ(theReports.size(), 2u);
    EXPECT_NE(theReports[0].find("util/oxIPAddressStateMachine"), std::string::npos);
    EXPECT_NE(theReports[0].find("!itsUnderstandArpaFormatFlag || !itsAllowWildcardFlag"), std::string::npos);
}

// A machine whose tables were never bound refuses and reports instead of reading null tables.
TEST(StateMachine, UnboundMachineRefusesAndReports) {
    oxtest::AssertCapture theCapture;
    // A default oxStateMachine has no table: step and run return false and report, and even an
    // empty run is refused.
    oxStateMachine theMachine;
    EXPECT_FALSE(theMachine.step('a'));
    EXPECT_FALSE(theMachine.isAccepted());
    oxStateMachine theOther;
    EXPECT_FALSE(theOther.run("abc", 3));
    EXPECT_FALSE(theOther.run("", 0));
    theCapture.stop();
    const std::vector<std::string>& theReports = theCapture.lines();
    ASSERT_GE(theReports.size(), 2u);
    EXPECT_NE(theReports[0].find("File: util/oxStateMachine"), std::string::npos);
    EXPECT_NE(theReports[0].find("\"itsTable != 0\""), std::string::npos);
}

}  // namespace
