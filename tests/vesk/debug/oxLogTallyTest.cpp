// Events counted and written as at most one line a second, on a clock the test holds: when
// a line comes, what it counts, which addresses it names and the cause of the last event;
// and the addresses seen most often found in a fixed number of places however many come.

#include "debug/oxLogTally.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

oxIPv6 address(const std::string& inText) { return oxIPv6(inText.c_str()); }

// The tally with its clock and the lines it wrote.
struct HeldTally {
    int64_t now = 0;
    std::vector<oxLogTally::Summary> lines;
    oxLogTally tally{[this](const oxLogTally::Summary& inSummary) { lines.push_back(inSummary); },
                     [this] { return now; }};
};

// One step: an event from an address (or, without one, an event that counts inCount),
// the owner asking for a due line, or the owner stopping; the line it writes (count,
// addresses, cause) and msUntilLineDue afterwards.
struct Step {
    int64_t at;
    enum { event, count, due, end } what;
    const char* address;
    const char* cause;
    std::optional<uint64_t> line;
    const char* named;
    const char* lastCause;
    int32_t dueIn;
};

TEST(oxLogTally, AtMostOneLineASecondWithTheEventsSinceTheLastOne) {
    const Step kSteps[] = {
        {0, Step::event, "10.0.0.1", "first", 1, "[10.0.0.1] (1)", "first", -1},  // the first at once
        {10, Step::event, "10.0.0.2", "", std::nullopt, "", "", 990},
        {20, Step::event, "10.0.0.2", "late", std::nullopt, "", "", 980},
        {30, Step::event, "10.0.0.3", "", std::nullopt, "", "", 970},  // no cause: the last one given stays
        {999, Step::due, "", "", std::nullopt, "", "", 1},
        {1000, Step::due, "", "", 3, "[10.0.0.2] (2), [10.0.0.3] (1)", "late", -1},
        {1001, Step::due, "", "", std::nullopt, "", "", -1},
        {1500, Step::count, "", "", std::nullopt, "", "", 500},            // an event that counts nothing
        {2000, Step::event, "::1", "", 1, "[::1] (1)", "", -1},            // due with this one: written as noted
        {9000, Step::event, "::1", "again", 1, "[::1] (1)", "again", -1},  // after a quiet spell: at once
        {9001, Step::count, "", "", std::nullopt, "", "", 999},
        {9002, Step::end, "", "", 7, "", "", -1},  // the owner stops: what is counted is written
        {9003, Step::end, "", "", std::nullopt, "", "", -1},
    };
    HeldTally theHeld;
    for (const Step& theStep : kSteps) {
        SCOPED_TRACE(theStep.at);
        theHeld.now = theStep.at;
        theHeld.lines.clear();
        switch (theStep.what) {
            case Step::event:
                theHeld.tally.note(address(theStep.address), theStep.cause);
                break;
            case Step::count:
                theHeld.tally.note(theStep.at == 1500 ? 0 : 7);
                break;
            case Step::due:
                theHeld.tally.writeDueLine();
                break;
            case Step::end:
                theHeld.tally.writeDueLine(true);
                break;
        }
        if (theStep.line) {
            ASSERT_EQ(theHeld.lines.size(), 1u);
            EXPECT_EQ(theHeld.lines[0].count, *theStep.line);
            EXPECT_EQ(oxLogTally::describeAddresses(theHeld.lines[0]), theStep.named);
            EXPECT_EQ(theHeld.lines[0].lastCause, theStep.lastCause);
        } else {
            EXPECT_TRUE(theHeld.lines.empty());
        }
        EXPECT_EQ(theHeld.tally.msUntilLineDue(), theStep.dueIn);
    }
}

// Far more addresses than places: the three seen most often are named, first the most
// frequent, however the others come between them; with few addresses the counts are exact.
TEST(oxLogTally, TheAddressesSeenMostOftenAreNamedWithinAFixedNumberOfPlaces) {
    HeldTally theHeld;
    theHeld.tally.note(address("192.0.2.1"));  // the first line, at once
    theHeld.lines.clear();
    for (int i = 0; i < 3000; ++i) {
        theHeld.tally.note(address("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250)));
        if (i % 2 == 0) theHeld.tally.note(address("2001:db8::a"));
        if (i % 3 == 0) theHeld.tally.note(address("2001:db8::b"));
        if (i % 5 == 0) theHeld.tally.note(address("2001:db8::c"));
    }
    theHeld.tally.writeDueLine(true);
    ASSERT_EQ(theHeld.lines.size(), 1u);
    const oxLogTally::Summary& theLine = theHeld.lines[0];
    EXPECT_EQ(theLine.count, 3000u + 1500u + 1000u + 600u);
    ASSERT_EQ(theLine.addresses.size(), oxLogTally::kNamedAddresses);
    EXPECT_EQ(theLine.addresses[0].address, address("2001:db8::a"));
    EXPECT_EQ(theLine.addresses[1].address, address("2001:db8::b"));
    EXPECT_EQ(theLine.addresses[2].address, address("2001:db8::c"));
    // A count may be too high by what the address took over when it came back, never low.
    EXPECT_GE(theLine.addresses[0].count, 1500u);
    EXPECT_LE(theLine.addresses[0].count, 1500u + theLine.count / oxLogTally::kCountedAddresses);

    theHeld.lines.clear();
    theHeld.now = 5000;
    for (const char* theAddress : {"10.0.0.9", "10.0.0.8", "10.0.0.9", "10.0.0.7", "10.0.0.9", "10.0.0.8"}) {
        theHeld.tally.note(address(theAddress));
    }
    theHeld.tally.writeDueLine(true);
    ASSERT_EQ(theHeld.lines.size(), 2u);
    EXPECT_EQ(oxLogTally::describeAddresses(theHeld.lines[0]), "[10.0.0.9] (1)");
    EXPECT_EQ(oxLogTally::describeAddresses(theHeld.lines[1]), "[10.0.0.8] (2), [10.0.0.9] (2), [10.0.0.7] (1)");
}

// An address that comes back every other event while new ones push each other out of the
// places: each newcomer takes over the count of the one it replaces, so the address's
// count is never below the times it came, and it is named first.
TEST(oxLogTally, ANewcomerTakesOverTheCountOfThePlaceItTakes) {
    HeldTally theHeld;
    theHeld.tally.note(address("192.0.2.1"));  // the first line, at once
    theHeld.lines.clear();
    const oxIPv6 theFrequent = address("2001:db8::f");
    theHeld.tally.note(theFrequent);
    for (int i = 0; i < 15; ++i) theHeld.tally.note(address("10.2.0." + std::to_string(i)));
    constexpr uint64_t kReturns = 200;
    for (uint64_t i = 0; i < kReturns; ++i) {
        theHeld.tally.note(address("10.3." + std::to_string(i / 250) + "." + std::to_string(i % 250)));
        theHeld.tally.note(theFrequent);
    }
    theHeld.tally.writeDueLine(true);
    ASSERT_EQ(theHeld.lines.size(), 1u);
    ASSERT_FALSE(theHeld.lines[0].addresses.empty());
    EXPECT_EQ(theHeld.lines[0].addresses[0].address, theFrequent);
    EXPECT_GE(theHeld.lines[0].addresses[0].count, kReturns + 1);
}

// Threads that note at once lose no event: every one is in some line.
TEST(oxLogTally, EventsFromManyThreadsAreAllCounted) {
    std::atomic<uint64_t> theWritten{0};
    oxLogTally theTally([&theWritten](const oxLogTally::Summary& inSummary) { theWritten += inSummary.count; });
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    std::vector<std::thread> theThreads;
    for (int t = 0; t < kThreads; ++t) {
        theThreads.emplace_back([&theTally, t] {
            for (int i = 0; i < kEach; ++i) theTally.note(address("10.0.0." + std::to_string(t + 1)), "cause");
        });
    }
    for (std::thread& theThread : theThreads) theThread.join();
    theTally.writeDueLine(true);
    EXPECT_EQ(theWritten.load(), uint64_t{kThreads} * kEach);
}

}  // namespace
