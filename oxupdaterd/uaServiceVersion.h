#pragma once
// The version of a service program as its "-vv" output tells it: a dotted version, a
// colon and the build number ("10.5.0:1234").

#include <cstdint>
#include <string>

class oxEvent;

class uaServiceVersion {
public:
    static constexpr const char* kProgramDirectory = "/usr/sbin/";
    static constexpr int kTimeoutMs = 10000;
    // The version answered for output that is no dotted version.
    static constexpr const char* kUnknownVersion = "9.2";

    uaServiceVersion() = delete;

    // A plain file name (uaIsPlainFileName) of letters, digits, '.', '_' and '-'.
    static bool isValidServiceName(const std::string& inName);
    // The program of a service: the directory below the system root, the name and "d".
    static std::string programPath(const std::string& inName);
    // Empty version and build 0 for empty output or "InternalVersion"; kUnknownVersion and
    // 0 when the first part is not all-digit pieces separated by '.'.
    static void parse(const std::string& inOutput, std::string& outVersion, uint32_t& outBuild);
    // Runs the service's program with "-vv" (no shell) and parses its output; an invalid
    // name, a missing program, a run that does not end in time: empty version and 0.
    static void query(const std::string& inName, oxEvent* inStopEvent, std::string& outVersion, uint32_t& outBuild);
};
