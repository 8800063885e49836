/*
 * Checks a DNS name validator built from three switches: underscore allowed, relaxed hyphen rules,
 * and labels that may start with an underscore. Each check builds a fresh machine, feeds it the
 * whole text with run, and compares the result with lists of names that must pass or fail. Further
 * tests cover three cases: a contradictory switch combination is reported yet built as asked, the
 * step count stops at the refusing character, and the strict and lenient validators of oxValueText
 * keep their own options on concurrent threads.
 */
#include "dns/oxDNSStateMachine.h"
#include "util/oxValueText.h"

#include "oxAssertCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The field order matches the machine's constructor arguments, so a brace list such as {true,
// false, false} reads allowUnderscore, relaxHyphenRules, mayStartWithUnderscore.
struct Options {
    bool allowUnderscore;
    bool relaxHyphenRules;
    bool mayStartWithUnderscore;
};

// A new machine for each text, so no state from one run carries into the next.
bool accepts(const Options& inOptions, const std::string& inText) {
    oxDNSStateMachine theMachine(inOptions.allowUnderscore, inOptions.relaxHyphenRules,
                                 inOptions.mayStartWithUnderscore);
    return theMachine.run(inText.data(), inText.size());
}

void expectAll(const Options& inOptions, const std::vector<std::string>& inTexts, bool inAccepted) {
    for (const std::string& theText : inTexts) {
        EXPECT_EQ(accepts(inOptions, theText), inAccepted) << "'" << theText << "'";
    }
}

TEST(DNSStateMachine, UnderscoreOptionAcceptsAndRefusesNames) {
    const Options kUnderscore{true, false, false};
    // A wildcard passes only as a whole label ("*", "*.a", "a.*"), and one trailing dot is
    // allowed; "a*", "**" and "a.b.." are refused below.
    expectAll(kUnderscore,
              {"a_b", "a--b", "xn--abc", "a/b", "example.com.", "*", "*.a", "a.*", "a.*.b", "1a.2b", "123"}, true);
    expectAll(kUnderscore,
              {"_a", "a_", "-a.b", "a-.b", "a.-b", "a..b", ".a", "a*", "*a", "**", "a b", "", "a.b..", "ä"}, false);
}

TEST(DNSStateMachine, PlainOptionsRefuseUnderscore) {
    const Options kPlain{false, false, false};
    expectAll(kPlain, {"a-b", "a/b", "host.example."}, true);
    expectAll(kPlain, {"a_b", "-a"}, false);
}

TEST(DNSStateMachine, RelaxedHyphensCountAsLetters) {
    const Options kRelaxed{true, true, false};
    // With relaxed hyphen rules a label may begin or end with '-' or '_', but empty labels and a
    // '*' inside a label are still refused.
    expectAll(kRelaxed, {"-", "-a.b", "_a", "a.b-", "a.-b", "a_"}, true);
    expectAll(kRelaxed, {"a..b", "a*", ""}, false);
}

TEST(DNSStateMachine, MayStartWithUnderscoreLetsHyphenCharactersBeginLabels) {
    const Options kStart{true, false, true};
    // The start option also lets '-' and '/' begin a label, yet a label still may not end with '_'
    // or '-'.
    expectAll(kStart, {"_a", "_srv._tcp.example.", "-a", "/a", "_", "a._"}, true);
    expectAll(kStart, {"a_", "a_.b", "a-", ".a"}, false);
}

TEST(DNSStateMachine, MayStartWithoutUnderscoreIsReportedAndBuiltAsAsked) {
    oxtest::AssertCapture theCapture;
    // false, false, true breaks the assertion allowUnderscore || !mayStartWithUnderscore once per
    // construction, giving two reports. The machine is still built as asked, so "-a" passes while
    // "_a" fails for lack of underscore.
    EXPECT_TRUE(accepts({false, false, true}, "-a"));
    EXPECT_FALSE(accepts({false, false, true}, "_a"));
    theCapture.stop();
    const std::vector<std::string>& theReports = theCapture.lines();
    ASSERT_EQ(theReports.size(), 2u);
    EXPECT_NE(theReports[0].find("File: dns/oxDNSStateMachine"), std::string::npos) << theReports[0];
    EXPECT_NE(theReports[0].find("\"allowUnderscore || !mayStartWithUnderscore\""), std::string::npos);
}

TEST(DNSStateMachine, StepCountStopsAtTheRefusingCharacter) {
    oxDNSStateMachine theMachine(true, false, false);
    // 'a', 'b', '.' and the refusing second '.' make four steps, so the refusing character is
    // counted; a step after a refusal returns false and adds nothing.
    EXPECT_FALSE(theMachine.run("ab..cd", 6));
    EXPECT_EQ(theMachine.getStepCount(), 4u);
    EXPECT_FALSE(theMachine.step('c'));
    EXPECT_EQ(theMachine.getStepCount(), 4u);
}

// The two validators use different options at the same time; each must keep its own.
TEST(DNSStateMachine, StrictAndLenientChecksOnConcurrentThreadsKeepTheirOptions) {
    // Any wrong answer from either kind of thread is tallied here, so options shared between the
    // two validators would show up as a non-zero count.
    std::atomic<int> theWrong{0};
    auto strict = [&theWrong] {
        for (int i = 0; i < 20000; ++i) {
            if (oxValueText::isDomainName("_a", 2) || !oxValueText::isDomainName("a_b", 3)) ++theWrong;
        }
    };
    auto lenient = [&theWrong] {
        for (int i = 0; i < 20000; ++i) {
            if (!oxValueText::isDomainNameLenient("_a", 2) || !oxValueText::isDomainNameLenient("-a.b", 4)) ++theWrong;
        }
    };
    std::vector<std::thread> theThreads;
    for (int i = 0; i < 2; ++i) {
        theThreads.emplace_back(strict);
        theThreads.emplace_back(lenient);
    }
    for (std::thread& theThread : theThreads) theThread.join();
    EXPECT_EQ(theWrong.load(), 0);
}

}  // namespace
