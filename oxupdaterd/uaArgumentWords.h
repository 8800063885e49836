#pragma once
// Splits an installer's argument text into words the way a POSIX shell would, without
// any expansion: blanks separate words; single quotes keep everything literally; double
// quotes keep everything but a backslash before '"', '\\', '$' or '`'; outside quotes a
// backslash keeps the next character. "$", "*", "~", ";" and the like stay literal text.

#include <string>
#include <vector>

// False (words untouched) for an unterminated quote or a trailing backslash.
bool uaSplitArgumentWords(const std::string& inText, std::vector<std::string>& outWords);
