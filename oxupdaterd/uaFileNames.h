#pragma once
// The names that a peer sends for files (a package's name, a service's name): plain file
// names, never a way to another directory, a hidden file or a broken log line.

#include <string>

// Not empty, no control character, no '/', not starting with '.' (so neither "." nor "..").
bool uaIsPlainFileName(const std::string& inName);

// A path to a file on the agent whose name (the part after the last '/') is plain and in
// which no control character appears.
bool uaIsPlainFilePath(const std::string& inPath);
