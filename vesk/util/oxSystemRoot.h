#pragma once
// The root below which the fixed system paths of the daemons are taken ("/var/run/",
// "/var/oxsuite/", the agent's "/usr/sbin/" service programs and its appliance scripts).
// Empty in production, so the paths are used as written; a test sets a temporary
// directory before it starts the frame; a daemon's main takes it from the environment
// variable kVariable.

#include <string>

class oxSystemRoot {
public:
    oxSystemRoot() = delete;

    // The environment variable that moves the fixed paths of a daemon (unset in production).
    static constexpr const char* kVariable = "OX_SYSTEM_ROOT";

    static void setPrefix(const std::string& inPrefix);
    static std::string getPrefix();
    // The prefix followed by the absolute path.
    static std::string path(const std::string& inAbsolutePath);
    // Takes the prefix from kVariable when it is set and not empty. False, with the reason
    // in outError, when it does not name an absolute directory.
    static bool setFromEnvironment(std::string& outError);
};
