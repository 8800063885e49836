#pragma once
// An errno as the agent's messages show it.

#include <string>

// "0x" and upper-case hexadecimal (13: "0xD").
std::string uaErrnoText(int inErrno);
