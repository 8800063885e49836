/*
 * Hands out the build facts stamped into oxBuildConfig.h as macro texts. The numeric ones are
 * parsed with oxStringUtils and fall back to 0, and the derived strings come from the static
 * rules, so tests can check those rules on any text.
 */
#include "util/oxBuildInfo.h"

#include "oxBuildConfig.h"
#include "util/oxStringUtils.h"

namespace {
constexpr std::size_t kShortCommitLength = 8;
constexpr std::size_t kYearLength = 4;
}  // namespace

std::string oxBuildInfo::getVersion() { return OX_VERSION_TEXT; }

std::string oxBuildInfo::getSecondVersion() { return OX_SECOND_VERSION_TEXT; }

int32_t oxBuildInfo::getBuildNumber() { return buildNumberOf(OX_BUILD_NUMBER_TEXT); }

uint32_t oxBuildInfo::getBuildTime() { return oxStringUtils::toUInt32(OX_BUILD_TIME_TEXT, 0); }

std::string oxBuildInfo::getBuildDate() { return OX_BUILD_DATE_TEXT; }

std::string oxBuildInfo::getCommitId() { return OX_GIT_COMMIT_TEXT; }

std::string oxBuildInfo::getShortCommitId() { return shortCommitOf(getCommitId()); }

std::string oxBuildInfo::getVersionAndBuild() { return getVersion() + ":" + OX_BUILD_NUMBER_TEXT; }

std::string oxBuildInfo::getFullVersion() { return fullVersionOf(getVersion(), getCommitId()); }

int32_t oxBuildInfo::buildNumberOf(const char* inText) { return oxStringUtils::toInt32(inText, 0); }

std::string oxBuildInfo::shortCommitOf(const std::string& inCommitId) {
    // substr returns the whole id when it has fewer than 8 characters.
    return inCommitId.substr(0, kShortCommitLength);
}

std::string oxBuildInfo::fullVersionOf(const std::string& inVersion, const std::string& inCommitId) {
    return inVersion + " x64 [" + shortCommitOf(inCommitId) + "]";
}

// "May  7 2026" gives "2026". "May 7 26" ends in "7 26", which holds a space, so it gives empty.
std::string oxBuildInfo::yearOf(const std::string& inBuildDate) {
    if (inBuildDate.size() < kYearLength) return {};
    std::string theYear = inBuildDate.substr(inBuildDate.size() - kYearLength);
    for (char theChar : theYear) {
        if (theChar < '0' || theChar > '9') return {};
    }
    return theYear;
}
