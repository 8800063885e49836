// The stream lexer with the option flags picked by the first byte, and tokenize.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "parser/oxStreamLexer.h"
#include "util/oxStringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    if (inSize < 1) return 0;
    // Each of the low six bits of the first byte turns one lexer option on, with bit 5 making the
    // single quote the quote character; bit 6 reads the rest of the line after every token, and
    // bit 7 counts only when bit 6 is clear, e.g. 0x43 sets end-of-line tokens, returned comments
    // and the rest-of-line read.
    const uint8_t theFlags = inData[0];
    const std::string theText(reinterpret_cast<const char*>(inData + 1), inSize - 1);
    try {
        std::istringstream theStream(theText);
        oxStreamLexer theLexer(&theStream);
        theLexer.itsEolTokens = theFlags & 1;
        theLexer.itsReturnComments = theFlags & 2;
        theLexer.itsSlashComments = theFlags & 4;
        theLexer.itsEscapes = theFlags & 8;
        theLexer.itsStripQuotes = theFlags & 16;
        if (theFlags & 32) theLexer.itsQuoteChar = '\'';
        // The cap of 100000 tokens ends the run even when the lexer never reports end of file.
        for (int theCount = 0; theCount < 100000; ++theCount) {
            const int theToken = theLexer.nextToken();
            if (theToken == oxCustomStreamLexer::tokenEndOfFile) break;
            (void)theLexer.currTokenText();
            (void)theLexer.currTokenIsNumber();
            if (theFlags & 64) {
                std::string theRest;
                theLexer.restOfLine(theRest);
            } else if (theFlags & 128) {
                (void)theLexer.peekChar();
                (void)theLexer.nextChar();
            }
        }
    } catch (const std::exception&) {
    }
    // tokenize gets its own try, so it still runs on the same text after the lexer has thrown.
    try {
        std::vector<std::string> theTokens;
        oxStringUtils::tokenize(theText, theTokens);
    } catch (const std::exception&) {
    }
    return 0;
}
