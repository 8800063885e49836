// The accept loop's descriptors: the shortage lines at most once a second with the
// connections refused since the last one (on a clock the test holds), and the waiting
// connections taken and refused with the reserve descriptor while the process has no
// descriptor left.

#include "net/oxDescriptorBudget.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "debug/oxLogTally.h"
#include "net/oxTCPEndpoint.h"
#include "oxDescriptorShortage.h"
#include "oxLogCapture.h"
#include "oxLoopbackPair.h"
#include "oxTestSupport.h"
#include "oxWaitingClients.h"

namespace {

using oxtest::kLoopback;

std::string lineFor(uint64_t inRefused) {
    return "Out of file descriptors: " + std::to_string(inRefused) + " connection(s) refused since the last such line";
}

// One step on the held clock: a shortage noted (refused connections, or none for a
// shortage that refused nothing), or the writer of tallies writing the due lines (at the
// stop: at once).
struct Step {
    int64_t at;
    enum { note, due, end } what;
    uint32_t refused;
    std::optional<uint64_t> line;  // the line it writes: the count in it
    int32_t dueIn;                 // msUntilAnyLineDue afterwards
};

TEST(oxDescriptorBudget, ShortageLinesComeAtMostOnceASecondWithTheRefusalsSinceTheLastOne) {
    const Step kSteps[] = {
        {0, Step::note, 1, 1, -1},  // the first shortage is said at once
        {10, Step::note, 1, std::nullopt, 990},
        {500, Step::note, 3, std::nullopt, 500},
        {999, Step::due, 0, std::nullopt, 1},
        {1000, Step::due, 0, 4, -1},  // a second after the last line: the four since
        {1001, Step::due, 0, std::nullopt, -1},
        {1500, Step::note, 0, std::nullopt, 500},  // connections left waiting: a shortage too
        {2000, Step::note, 2, 2, -1},              // due with this one: written as it is noted
        {9000, Step::note, 5, 5, -1},              // after a quiet spell: at once again
        {9001, Step::note, 7, std::nullopt, 999},
        {9002, Step::end, 0, 7, -1},  // the loop ends: what is counted is written
        {9003, Step::end, 0, std::nullopt, -1},
    };
    int64_t theNow = 0;
    oxDescriptorBudget theBudget([&theNow] { return theNow; });
    oxtest::LogCapture theLog;
    for (const Step& theStep : kSteps) {
        SCOPED_TRACE(theStep.at);
        theNow = theStep.at;
        theLog.clear();
        if (theStep.what == Step::note) theBudget.noteShortage(theStep.refused);
        if (theStep.what == Step::due) oxLogTally::writeDueLines();
        if (theStep.what == Step::end) oxLogTally::writeDueLines(true);
        const std::vector<oxtest::LogCapture::Line> theLines = theLog.lines();
        if (theStep.line) {
            ASSERT_EQ(theLines.size(), 1u);
            EXPECT_EQ(theLines[0].first, 0u);
            EXPECT_EQ(theLines[0].second.rfind(lineFor(*theStep.line), 0), 0u) << theLines[0].second;
        } else {
            EXPECT_TRUE(theLines.empty()) << theLines[0].second;
        }
        EXPECT_EQ(oxLogTally::msUntilAnyLineDue(), theStep.dueIn);
    }
}

TEST(oxDescriptorBudget, ReserveTakesTheWaitingConnectionsARoundAtATime) {
    oxTCPEndpoint theListener(nullptr, -1);
    theListener.itsListenBacklog = SOMAXCONN;
    ASSERT_EQ(theListener.startListen(0, kLoopback), oxErr_noError);
    const size_t theWaiting = oxDescriptorBudget::kReserveRound + 2;
    oxtest::WaitingClients theClients(theListener.getListenPort(), theWaiting);
    oxDescriptorBudget theBudget([] { return int64_t{0}; });
    oxtest::LogCapture theLog;
    std::vector<std::string> thePeers;
    const auto theRefusal = [&thePeers](std::unique_ptr<oxNetEndpoint> inEndpoint) {
        thePeers.push_back(inEndpoint->itsRemoteAddress.toString(true));
    };
    theBudget.holdReserve();
    ASSERT_TRUE(theBudget.holdsReserve());
    // One connection refused before the shortage, so that the sanitizer has seen the
    // endpoint's type (see DescriptorShortage).
    oxtest::WaitingClients theFirst(theListener.getListenPort(), 1);
    theRefusal(theListener.accept());
    thePeers.clear();
    {
        oxtest::DescriptorShortage theShortage;
        ASSERT_EQ(theListener.accept(), nullptr);
        ASSERT_EQ(theListener.getLastError(), EMFILE);

        // A round takes as many as it may, without waiting; the reserve is spent.
        EXPECT_EQ(theBudget.acceptWithReserve(theListener, theRefusal), oxDescriptorBudget::kReserveRound);
        EXPECT_FALSE(theBudget.holdsReserve());
        EXPECT_EQ(theListener.itsTimeout, -1);
        // The last refusal closed its connection: the reserve can be had again, and the
        // next round takes the rest.
        theBudget.holdReserve();
        ASSERT_TRUE(theBudget.holdsReserve());
        EXPECT_EQ(theBudget.acceptWithReserve(theListener, theRefusal), 2u);
        // Without a reserve nothing is taken, but the shortage is noted.
        EXPECT_EQ(theBudget.acceptWithReserve(theListener, theRefusal), 0u);
    }
    EXPECT_EQ(thePeers, std::vector<std::string>(theWaiting, "127.0.0.1"));
    EXPECT_TRUE(oxtest::waitUntil([&] { return theClients.closed() == theWaiting; })) << theClients.closed();
    // On a clock that stands still: the first round's line, the others counted for the next.
    EXPECT_EQ(theLog.linesAt(0).size(), 1u);
    EXPECT_TRUE(theLog.has(0, lineFor(oxDescriptorBudget::kReserveRound)));
    EXPECT_EQ(oxLogTally::msUntilAnyLineDue(), oxDescriptorBudget::kLineIntervalMs);
    oxLogTally::writeDueLines(true);
    EXPECT_TRUE(theLog.has(0, lineFor(2)));
}

}  // namespace
