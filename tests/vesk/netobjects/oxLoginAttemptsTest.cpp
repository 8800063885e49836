// The refused logins of one connection: one line for all of them, written as the last
// attempt is refused, or when a connection with fewer ends.

#include "netobjects/oxLoginAttempts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oxLogCapture.h"

namespace {

TEST(oxLoginAttempts, OneLineAsTheLastAttemptIsRefusedOrWhenTheConnectionEnds) {
    const struct {
        const char* name;
        std::vector<uint8_t> levels;  // one refusal each, with its line's level
        size_t linesBeforeTheEnd;
        std::string line;  // the connection's one line (empty: none)
        unsigned level;
    } kCases[] = {
        {"none", {}, 0, "", 0},
        {"one", {2}, 0, "1 failed login on the connection from [10.1.2.3:4711]; the last: reason 1.", 2},
        {"two", {2, 1}, 0, "2 failed logins on the connection from [10.1.2.3:4711]; the last: reason 2.", 1},
        {"all three",
         {2, 2, 2},
         1,
         "Connection from [10.1.2.3:4711] closed after 3 failed logins; the last: reason 3.",
         2},
    };
    const std::string thePeer = "10.1.2.3:4711";
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.name);
        oxtest::LogCapture theLog;
        oxLoginAttempts theAttempts;
        for (size_t i = 0; i < theCase.levels.size(); ++i) {
            theAttempts.noteFailure(thePeer, oxErrorMessage(1035, "reason " + std::to_string(i + 1)),
                                    theCase.levels[i]);
        }
        EXPECT_EQ(theLog.lines().size(), theCase.linesBeforeTheEnd);
        theAttempts.logSummary(thePeer);
        theAttempts.logSummary(thePeer);
        const std::vector<oxtest::LogCapture::Line> theLines = theLog.lines();
        if (theCase.line.empty()) {
            EXPECT_TRUE(theLines.empty());
            continue;
        }
        ASSERT_EQ(theLines.size(), 1u);
        EXPECT_EQ(theLines[0], (oxtest::LogCapture::Line{theCase.level, theCase.line}));
    }
}

}  // namespace
