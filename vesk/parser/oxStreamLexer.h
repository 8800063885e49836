#pragma once
// The stream lexer over a stream, a std::string or a C string, in the default settings
// of oxCustomStreamLexer until the user changes them.

#include "parser/oxCustomStreamLexer.h"

#include <istream>
#include <string>

class oxStreamLexer : public oxCustomStreamLexer {
public:
    // No input yet.
    oxStreamLexer() = default;
    // Reads the given stream, which stays the caller's.
    explicit oxStreamLexer(std::istream* inStream);
    // Reads its own copy of the text up to the first NUL byte.
    explicit oxStreamLexer(const std::string& inText);
    // As above; a null pointer raises std::logic_error.
    explicit oxStreamLexer(const char* inText);
};
