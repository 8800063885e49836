// The factor by which the tests' deadlines grow: a setting that could shorten them is
// ignored, what is measured is held to its bounds, and the load is read per core.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "oxTestSupport.h"
#include "oxTimeScale.h"

namespace {

using oxtest::TimeScale;

TEST(TimeScale, ASettingThatWouldShortenTheDeadlinesIsIgnored) {
    const struct {
        const char* value;
        std::optional<double> factor;
    } kCases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"1", 1.0},
        {"2.5", 2.5},
        {"100", 100.0},
        {"0.5", std::nullopt},
        {"0", std::nullopt},
        {"-3", std::nullopt},
        {"101", std::nullopt},
        {"3x", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
    };
    for (const auto& theCase : kCases) {
        EXPECT_EQ(TimeScale::fromSetting(theCase.value), theCase.factor) << (theCase.value ? theCase.value : "unset");
    }
}

TEST(TimeScale, TheLargerMeasureCountsWithinItsBounds) {
    EXPECT_EQ(TimeScale::fromMeasures(1.02, 0.4), 1.02);
    EXPECT_EQ(TimeScale::fromMeasures(0.98, 0.4), 1.0) << "a quiet machine never shortens a deadline";
    EXPECT_EQ(TimeScale::fromMeasures(1.5, 3.25), 3.25) << "the load of the last minute";
    EXPECT_EQ(TimeScale::fromMeasures(4.0, 2.0), 4.0) << "the share of a core this process gets now";
    EXPECT_EQ(TimeScale::fromMeasures(60.0, 2.0), TimeScale::kMostMeasured);
    EXPECT_EQ(TimeScale::fromMeasures(std::numeric_limits<double>::infinity(), 1.0), TimeScale::kMostMeasured);
    EXPECT_EQ(TimeScale::loadPerCore("24.00 12.50 6.25 9/812 4242", 8), 3.0);
    EXPECT_EQ(TimeScale::loadPerCore("", 8), 0.0);
    EXPECT_EQ(TimeScale::loadPerCore("1.00 1.00 1.00 1/1 1", 0), 0.0);
}

TEST(TimeScale, TheSettingStandsForTheMeasureAndDeadlinesGrowByIt) {
    const oxtest::ScopedEnvironment theSetting(TimeScale::kVariable, "3");
    EXPECT_EQ(TimeScale::factor(), 3.0);
    EXPECT_EQ(TimeScale::scaled(std::chrono::milliseconds(20)), std::chrono::milliseconds(60));
    EXPECT_EQ(TimeScale::scaledMs(250), 750);
    // A spin of fixed processor time takes at least as long on the wall clock.
    EXPECT_GE(TimeScale::spinRatio(), 1.0);
}

}  // namespace
