// The writer of the process's tallies on the system's clock: a burst's line comes after a
// quiet second without any further event or call of its owner, and what is pending at
// the stop is written then.

#include "debug/oxLogTallyWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "debug/oxLogTally.h"
#include "oxTestSupport.h"

namespace {

// A tally whose lines are kept.
class KeptTally {
public:
    std::vector<oxLogTally::Summary> lines() const {
        std::lock_guard theLock(itsMutex);
        return itsLines;
    }
    oxLogTally tally{[this](const oxLogTally::Summary& inSummary) {
        std::lock_guard theLock(itsMutex);
        itsLines.push_back(inSummary);
    }};

private:
    mutable std::mutex itsMutex;
    std::vector<oxLogTally::Summary> itsLines;
};

TEST(oxLogTallyWriter, WritesABurstsLineOnceItsSecondIsOverAndThePendingOnesAtTheStop) {
    KeptTally theBurst;
    KeptTally theQuiet;
    auto theWriter = std::make_unique<oxLogTallyWriter>();
    theWriter->start();
    for (const char* theAddress : {"10.0.0.1", "10.0.0.2", "10.0.0.2", "10.0.0.2", "10.0.0.3"}) {
        theBurst.tally.note(oxIPv6(theAddress), "cause");
    }
    // The first at once, the others when their second is over, with nothing else happening.
    ASSERT_EQ(theBurst.lines().size(), 1u);
    EXPECT_TRUE(oxtest::waitUntil([&] { return theBurst.lines().size() == 2; }, std::chrono::seconds(30)));
    const std::vector<oxLogTally::Summary> theLines = theBurst.lines();
    ASSERT_EQ(theLines.size(), 2u);
    EXPECT_EQ(theLines[1].count, 4u);
    EXPECT_EQ(oxLogTally::describeAddresses(theLines[1]), "[10.0.0.2] (3), [10.0.0.3] (1)");
    EXPECT_TRUE(theQuiet.lines().empty());

    // Stopped: a line that waits is the owner's to write, at once.
    theWriter.reset();
    theBurst.tally.note(oxIPv6("10.0.0.4"));
    theBurst.tally.note(oxIPv6("10.0.0.4"));
    EXPECT_EQ(theBurst.lines().size(), 2u);
    oxLogTally::writeDueLines(true);
    ASSERT_EQ(theBurst.lines().size(), 3u);
    EXPECT_EQ(theBurst.lines()[2].count, 2u);
    EXPECT_TRUE(theQuiet.lines().empty());
}

}  // namespace
