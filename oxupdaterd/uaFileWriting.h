#pragma once
// Writing the agent's own files where other users may also create files (the temporary
// directory): never through a path that someone else could have prepared.

#include <cstdint>
#include <string>

// An errno as the agent's messages show it: "0x" and upper-case hexadecimal (13: "0xD").
std::string uaErrnoText(int inErrno);

// Writes all bytes to the descriptor, resuming after interruptions; false on any failure.
bool uaWriteAll(int inFd, const void* inData, uint64_t inLength);

// Replaces the file with the content: a new file beside it (created exclusively with mode
// 0600, no link followed), flushed to disk and renamed over the path. Whatever lay at the
// path before (a symbolic link too) is replaced, never written through. False, with the
// path unchanged, on any failure.
bool uaReplaceFile(const std::string& inPath, const std::string& inContent);
