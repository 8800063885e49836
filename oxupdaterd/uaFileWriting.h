#pragma once
// Writing the agent's own files: errno texts for its messages.

#include <cstdint>
#include <string>

// An errno as the agent's messages show it: "0x" and upper-case hexadecimal (13: "0xD").
std::string uaErrnoText(int inErrno);
