/*
 * Opens the lexer on a borrowed stream or a text; string input goes through c_str, so it stops at
 * a NUL.
 */
#include "parser/oxStreamLexer.h"

#include <stdexcept>

oxStreamLexer::oxStreamLexer(std::istream* inStream) { open(inStream); }

oxStreamLexer::oxStreamLexer(const std::string& inText) : oxStreamLexer(inText.c_str()) {}

oxStreamLexer::oxStreamLexer(const char* inText) {
    if (inText == nullptr) throw std::logic_error("oxStreamLexer: null text");
    openText(inText);
}
