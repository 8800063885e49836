/*
 * Checks that the texts stamped into the build have their expected forms, and that the derived
 * texts (short commit, full version, version with build number) are built from them. The helpers
 * that derive these texts are called directly with chosen inputs.
 */
#include "util/oxBuildInfo.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

TEST(oxBuildInfoTest, StampedTextsHaveTheirForms) {
    EXPECT_TRUE(std::regex_match(oxBuildInfo::getVersion(), std::regex(R"(\d+\.\d+\.\d+)")));
    EXPECT_TRUE(std::regex_match(oxBuildInfo::getSecondVersion(), std::regex(R"(\d+\.\d+\.\d+)")));
    // Both versions must be dotted triples and must differ from each other.
    EXPECT_NE(oxBuildInfo::getSecondVersion(), oxBuildInfo::getVersion());
    EXPECT_TRUE(std::regex_match(oxBuildInfo::getCommitId(), std::regex("[0-9a-f]{40}")));
    // The compiler's date form: the day padded with a blank to two characters.
    EXPECT_TRUE(std::regex_match(oxBuildInfo::getBuildDate(),
                                 std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}")))
        << oxBuildInfo::getBuildDate();
    // The stamped build time must lie above a fixed floor.
    EXPECT_GT(oxBuildInfo::getBuildTime(), 1600000000u);
    EXPECT_GE(oxBuildInfo::getBuildNumber(), 0);
    EXPECT_EQ(oxBuildInfo::getVersionAndBuild(),
              oxBuildInfo::getVersion() + ":" + std::to_string(oxBuildInfo::getBuildNumber()));
    EXPECT_EQ(oxBuildInfo::getShortCommitId(), oxBuildInfo::getCommitId().substr(0, 8));
    // The full version is the version, " x64 [", the first 8 commit characters and "]".
    EXPECT_EQ(oxBuildInfo::getFullVersion(),
              oxBuildInfo::getVersion() + " x64 [" + oxBuildInfo::getShortCommitId() + "]");
}

TEST(oxBuildInfoTest, DerivedTextsFollowTheirRules) {
    EXPECT_EQ(oxBuildInfo::fullVersionOf("1.2.3", "0123abcd4567"), "1.2.3 x64 [0123abcd]");
    // A commit text of 8 characters or fewer is kept whole, including an empty one.
    EXPECT_EQ(oxBuildInfo::shortCommitOf("abc"), "abc");
    EXPECT_EQ(oxBuildInfo::shortCommitOf(""), "");
    EXPECT_EQ(oxBuildInfo::buildNumberOf("4567"), 4567);
    // 2147483648 is one past the largest 32-bit int, so overflow gives 0, as trailing letters and
    // empty text do.
    EXPECT_EQ(oxBuildInfo::buildNumberOf("2147483648"), 0);
    EXPECT_EQ(oxBuildInfo::buildNumberOf("12a"), 0);
    EXPECT_EQ(oxBuildInfo::buildNumberOf(""), 0);
    // The year is the last field of the compiler date form; text not in that form gives "".
    EXPECT_EQ(oxBuildInfo::yearOf("May  7 2026"), "2026");
    EXPECT_EQ(oxBuildInfo::yearOf("bad"), "");
}

}  // namespace
