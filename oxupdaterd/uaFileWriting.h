#pragma once
// Writing the agent's own files: errno texts for its messages and whole writes.

#include <cstdint>
#include <string>

// An errno as the agent's messages show it: "0x" and upper-case hexadecimal (13: "0xD").
std::string uaErrnoText(int inErrno);

// Writes all bytes to the descriptor, resuming after interruptions; false on any failure.
bool uaWriteAll(int inFd, const void* inData, uint64_t inLength);
