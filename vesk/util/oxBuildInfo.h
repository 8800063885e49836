#pragma once
// The build facts of the program, stamped in when the build is configured: version, the
// version that follows it, build number, build time, build date and source commit.

#include <cstdint>
#include <string>

class oxBuildInfo {
public:
    oxBuildInfo() = delete;

    // Dotted decimal, e.g. 1.2.3.
    static std::string getVersion();
    static std::string getSecondVersion();
    // The build number text as a signed 32-bit decimal; 0 when it is none.
    static int32_t getBuildNumber();
    // Seconds since 1970-01-01 00:00 UTC; 0 when the text is no such number.
    static uint32_t getBuildTime();
    // The compiler's date form, e.g. "May  7 2026".
    static std::string getBuildDate();
    // 40 lower-case hex digits.
    static std::string getCommitId();
    // The first 8 characters of the commit id.
    static std::string getShortCommitId();
    // Version, ":" and the build number text, e.g. 1.2.3:4567.
    static std::string getVersionAndBuild();
    // Version, " x64 [", short commit id, "]", e.g. 1.2.3 x64 [0123abcd].
    static std::string getFullVersion();

    // The rules behind the getters, for any text.
    static int32_t buildNumberOf(const char* inText);
    static std::string shortCommitOf(const std::string& inCommitId);
    static std::string fullVersionOf(const std::string& inVersion, const std::string& inCommitId);
    // The four-digit year at the end of a build date; empty when there is none.
    static std::string yearOf(const std::string& inBuildDate);
};
