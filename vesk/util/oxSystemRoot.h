#pragma once
// The root below which the fixed system paths of the daemons are taken ("/var/run/",
// "/var/oxsuite/", the agent's "/usr/sbin/" service programs and its appliance scripts).
// Empty in production, so the paths are used as written; a test sets a temporary
// directory before it starts the frame.

#include <string>

class oxSystemRoot {
public:
    oxSystemRoot() = delete;

    static void setPrefix(const std::string& inPrefix);
    static std::string getPrefix();
    // The prefix followed by the absolute path.
    static std::string path(const std::string& inAbsolutePath);
};
