/*
 * Tokenizes an istream or an in-memory text one line at a time into one growable buffer, with
 * tokens held as offsets into it. Per-byte classes (blank, comment, single character) decide
 * whether a token is a character, a comment or text. Text tokens are compacted in place as quotes
 * and backslash escapes are applied. currTokenText writes a NUL after the token and saves the byte
 * it covered. Every later scan first calls restoreSavedChar to put that byte back. An open call
 * resets all state; nextToken then advances, reading further lines as needed. Errors are thrown as
 * oxException with $f, $l, $t and $e filled in by raiseError.
 */
#include "parser/oxCustomStreamLexer.h"

#include "debug/oxAssert.h"
#include "messages/oxException.h"
#include "util/oxStringUtils.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>

namespace {

// In these templates $f, $l, $t and $e are replaced by raiseError with the file, line, token text
// and expected text.
constexpr char kUnterminatedCommentText[] = "Error in file \"$f\" line $l. Unterminated comments.";
constexpr char kExpectedTextGotText[] = "Error in file \"$f\" line $l. Expected \"$e\" got \"$t\" .";
constexpr char kUnexpectedTokenText[] = "Error in file \"$f\" line $l. Unexpected token \"$t\".";
constexpr char kExpectedIntegerText[] = "Error in file \"$f\" line $l. Expected integer value.";
constexpr char kIncorrectFormatText[] = "Error in file \"$f\" line $l. Incorrect format.";
// This is the message used when the line buffer cannot grow any further.
constexpr char kLineTooLongText[] =
    "Error in file \"$f\" line $l. Could not perform operation because available memory is exhausted.";
// This is the expected text passed when nothing in particular was expected.
constexpr char kNoExpectation[] = "<nul>";

// Sizes up to this grow tenfold, larger ones by half.
constexpr std::size_t kTenfoldGrowthLimit = 10'239'999;
// The block holds the text, its terminating NUL and one spare byte.
constexpr std::size_t kBlockExtra = 2;

bool isDecimalDigit(char inChar) { return inChar >= '0' && inChar <= '9'; }

// Switches end-of-line tokens on and puts the old setting back when the scope ends.
class EolTokensOn {
public:
    // The old value is restored in the destructor, so it comes back even when nextToken throws.
    explicit EolTokensOn(bool& ioFlag) : itsFlag(ioFlag), itsOld(ioFlag) { itsFlag = true; }
    ~EolTokensOn() { itsFlag = itsOld; }
    EolTokensOn(const EolTokensOn&) = delete;
    EolTokensOn& operator=(const EolTokensOn&) = delete;

private:
    bool& itsFlag;
    bool itsOld;
};

}  // namespace

oxCustomStreamLexer::oxCustomStreamLexer()
    : itsBuffer(std::make_unique<char[]>(kInitialBufferSize + kBlockExtra)), itsBufferSize(kInitialBufferSize) {
    // Space and tab are blanks from the start; no other class is set here.
    itsCharClass[static_cast<unsigned char>(' ')] = classBlank;
    itsCharClass[static_cast<unsigned char>('\t')] = classBlank;
}

oxCustomStreamLexer::~oxCustomStreamLexer() = default;

void oxCustomStreamLexer::open(std::istream* inStream, const std::string& inFileName, bool inOwnsStream) {
    // Switching to another stream deletes any stream owned before and owns the new one only if
    // asked. Reopening the owned stream with inOwnsStream false hands it back to the caller
    // without deleting it.
    if (itsOwnedStream.get() != inStream) {
        itsOwnedStream.reset(inOwnsStream ? inStream : nullptr);
    } else if (!inOwnsStream) {
        (void)itsOwnedStream.release();  // the same stream, now owned by the caller
    }
    itsStream = inStream;
    itsFileName = inFileName;
    itsReadsText = false;
    itsText.clear();
    reset();
}

// The text is taken by value and moved in, so the lexer owns its copy.
void oxCustomStreamLexer::openText(std::string inText) {
    itsOwnedStream.reset();
    itsStream = nullptr;
    itsFileName.clear();
    itsReadsText = true;
    itsText = std::move(inText);
    itsTextPosition = 0;
    itsTextEnded = false;
    reset();
}

void oxCustomStreamLexer::open(std::istream* inStream, bool inOwnsStream) {
    open(inStream, std::string(), inOwnsStream);
}

void oxCustomStreamLexer::open(std::istream* inStream) { open(inStream, std::string(), false); }

bool oxCustomStreamLexer::openFile(const std::string& inFileName) {
    // Opened in binary so CR bytes reach readStreamLine, which handles line breaks itself.
    auto theFile = std::make_unique<std::ifstream>(inFileName, std::ios::in | std::ios::binary);
    const bool theIsOpen = theFile->is_open();
    // The stream is owned even when it failed to open. Its fail state then makes the first
    // readLine find no line.
    open(theFile.release(), inFileName, true);
    return theIsOpen;
}

void oxCustomStreamLexer::reset() {
    // itsLine counts lines read, so after the first line it is 1, as the $l placeholder expects.
    itsLine = 0;
    itsEofSeen = false;
    itsToken = tokenNul;
    itsTokenStart = 0;
    itsTokenLength = 0;
    itsScan = 0;
    itsEnd = 0;
    itsBuffer[0] = '\0';
    itsTextTerminated = false;
    itsSavedChar = 0;
    itsQuotesStripped = false;
}

bool oxCustomStreamLexer::grownBufferSize(std::size_t inSize, std::size_t& outSize) {
    // Keeping the result at most this value lets the block's size, result plus kBlockExtra, never
    // overflow.
    constexpr std::size_t theMax = std::numeric_limits<std::size_t>::max() - kBlockExtra;
    if (inSize == 0) {
        outSize = kInitialBufferSize;
        return true;
    }
    // Example: 1,000 grows to 10,000; 20,000,000 is above the limit and grows to 30,000,000.
    if (inSize <= kTenfoldGrowthLimit) {
        outSize = inSize * 10;
        return true;
    }
    // size * 3 / 2 (integer) is size + size / 2, which never forms size * 3.
    if (inSize > theMax || inSize / 2 > theMax - inSize) return false;
    outSize = inSize + inSize / 2;
    return true;
}

void oxCustomStreamLexer::growBuffer() {
    std::size_t theNewSize = 0;
    // raiseError always throws, so a size that cannot grow never reaches the allocation.
    if (!grownBufferSize(itsBufferSize, theNewSize)) raiseError(oxErr_noMemory, kLineTooLongText, kNoExpectation);
    std::unique_ptr<char[]> theNewBuffer;
    try {
        theNewBuffer = std::make_unique<char[]>(theNewSize + kBlockExtra);
    } catch (const std::bad_alloc&) {
        raiseError(oxErr_noMemory, kLineTooLongText, kNoExpectation);
    }
    // Positions are offsets, so they stay valid in the new block.
    std::memcpy(theNewBuffer.get(), itsBuffer.get(), itsBufferSize + kBlockExtra);
    itsBuffer = std::move(theNewBuffer);
    itsBufferSize = theNewSize;
}

void oxCustomStreamLexer::appendChar(char inChar) {
    // itsEnd never exceeds itsBufferSize, so readLine's NUL at itsEnd always lands inside the
    // block's extra bytes.
    if (itsEnd >= itsBufferSize) growBuffer();
    itsBuffer[itsEnd++] = inChar;
}

void oxCustomStreamLexer::appendText(const char* inText, std::size_t inLength) {
    // Grown just as often as character by character: the buffer's sizes stay the same.
    while (inLength > itsBufferSize - itsEnd) growBuffer();
    std::memcpy(itsBuffer.get() + itsEnd, inText, inLength);
    itsEnd += inLength;
}

bool oxCustomStreamLexer::readLine(bool inFirst) {
    // A first line replaces the buffer. A later line (for a block comment or quoted text) is
    // appended, and offsets into the current line stay valid.
    if (inFirst) {
        itsScan = 0;
        itsEnd = 0;
        itsTokenStart = 0;
        itsToken = tokenNul;
        itsTokenLength = 0;
        itsBuffer[0] = '\0';
    }
    itsTextTerminated = false;
    itsSavedChar = 0;
    // A null stream reads no lines. When this returns false for a first line, the buffer has
    // already been emptied, so the caller sees end of line.
    if (itsReadsText ? itsTextEnded : (itsStream == nullptr || itsStream->eof() || itsStream->fail())) return false;
    // The line break is always one line feed in the buffer, whatever the input had.
    if (!inFirst) appendChar('\n');
    if (itsReadsText) {
        readTextLine();
    } else {
        readStreamLine();
    }
    itsBuffer[itsEnd] = '\0';
    ++itsLine;
    return true;
}

void oxCustomStreamLexer::readStreamLine() {
    // Straight from the stream's buffer: a character costs no sentry of its own. The
    // stream's state ends as get() and peek() would have left it.
    using Traits = std::char_traits<char>;
    std::streambuf& theSource = *itsStream->rdbuf();
    for (;;) {
        // Example: "a\n" gives one line, since the peek after LF finds the end and sets eofbit.
        // "a\r\n" gives "a" and then an empty line, since the end is met only on the next read.
        const Traits::int_type theChar = theSource.sbumpc();
        if (Traits::eq_int_type(theChar, Traits::eof())) {
            // failbit is set along with eofbit, so readLine's eof() or fail() check stops the next
            // read.
            itsStream->setstate(std::ios::eofbit | std::ios::failbit);
            return;
        }
        if (theChar == '\r' || theChar == '\n') {
            // CR LF and LF CR end one line; LF LF ends two.
            const int theOther = (theChar == '\r') ? '\n' : '\r';
            const Traits::int_type theNext = theSource.sgetc();
            if (Traits::eq_int_type(theNext, Traits::eof())) {
                itsStream->setstate(std::ios::eofbit);
            } else if (theNext == theOther) {
                theSource.sbumpc();
            }
            return;
        }
        appendChar(Traits::to_char_type(theChar));
    }
}

void oxCustomStreamLexer::readTextLine() {
    // As readStreamLine reads a stream over the text, ends included: a text whose last
    // line ends in one break has no line after it, one whose last line ends in CR LF has.
    const char* theText = itsText.data() + itsTextPosition;
    const std::size_t theLeft = itsText.size() - itsTextPosition;
    std::size_t theLength = 0;
    while (theLength < theLeft && theText[theLength] != '\r' && theText[theLength] != '\n') ++theLength;
    appendText(theText, theLength);
    itsTextPosition += theLength;
    // With no break left, this is the last line. An empty text therefore still yields one empty
    // line, as an empty stream does.
    if (theLength == theLeft) {
        itsTextEnded = true;
        return;
    }
    const char theOther = (theText[theLength] == '\r') ? '\n' : '\r';
    ++itsTextPosition;
    // A break that is the last character ends the text, matching the stream's peek finding its
    // end.
    if (itsTextPosition == itsText.size()) {
        itsTextEnded = true;
    } else if (itsText[itsTextPosition] == theOther) {
        ++itsTextPosition;
    }
}

void oxCustomStreamLexer::restoreSavedChar() {
    if (!itsTextTerminated) return;
    // The NUL went at start plus length after any quote stripping, so the same expression finds it
    // again.
    itsBuffer[itsTokenStart + itsTokenLength] = itsSavedChar;
    itsTextTerminated = false;
    itsSavedChar = 0;
}

char oxCustomStreamLexer::charAt(std::size_t inPos) const {
    // Lets peeks see the real byte while currTokenText's NUL is still in the buffer, without
    // disturbing the returned pointer.
    if (itsTextTerminated && inPos == itsTokenStart + itsTokenLength) return itsSavedChar;
    return itsBuffer[inPos];
}

std::uint8_t oxCustomStreamLexer::classOf(std::size_t inPos) const {
    // This reads the raw byte, so callers restore the saved character first.
    return itsCharClass[static_cast<unsigned char>(itsBuffer[inPos])];
}

void oxCustomStreamLexer::skipBlanks() {
    restoreSavedChar();
    while (!atEnd() && (classOf(itsScan) & classBlank) != 0) ++itsScan;
}

int oxCustomStreamLexer::nextToken() {
    restoreSavedChar();
    itsQuotesStripped = false;
    // The previous token decides, at the end of input, whether one end-of-line token is still due.
    const int theLastToken = itsToken;
    for (;;) {
        skipBlanks();
        itsTokenStart = itsScan;
        itsTokenLength = 0;
        while (atEnd()) {
            if (!readLine(true)) {
                // With end-of-line tokens the last line is closed by one end of line.
                const bool theEndNow = itsEofSeen || !itsEolTokens || theLastToken == tokenEndOfLine;
                itsEofSeen = true;
                return itsToken = theEndNow ? tokenEndOfFile : tokenEndOfLine;
            }
            // Every line read is announced before its tokens.
            if (itsEolTokens) return itsToken = tokenEndOfLine;
            skipBlanks();
            itsTokenStart = itsScan;
        }
        if (scanComment()) {
            if (itsReturnComments) return itsToken = tokenComment;
            // The scan now sits at the line's end or past a block comment, so the loop reads on or
            // scans the rest of the line.
            continue;
        }
        const unsigned char theChar = static_cast<unsigned char>(itsBuffer[itsScan]);
        if ((itsCharClass[theChar] & classSingleChar) != 0) {
            itsTokenStart = itsScan++;
            itsTokenLength = 1;
            // A single-character token's value is its byte, from 0 to 255.
            return itsToken = theChar;
        }
        scanText();
        return itsToken = tokenText;
    }
}

bool oxCustomStreamLexer::scanComment() {
    // A comment-class byte comments out the rest of the line, and the token text excludes that
    // byte.
    if ((classOf(itsScan) & classComment) != 0) {
        itsTokenStart = itsScan + 1;
        itsTokenLength = itsEnd - itsTokenStart;
        itsScan = itsEnd;
        return true;
    }
    // A '/' that is the last byte of the line is never a comment opener and is scanned as an
    // ordinary byte.
    if (!itsSlashComments || itsBuffer[itsScan] != '/' || itsScan + 1 >= itsEnd) return false;
    if (itsBuffer[itsScan + 1] == '/') {
        itsTokenStart = itsScan + 2;
        itsTokenLength = itsEnd - itsTokenStart;
        itsScan = itsEnd;
        return true;
    }
    if (itsBuffer[itsScan + 1] != '*') return false;
    scanBlockComment();
    return true;
}

void oxCustomStreamLexer::scanBlockComment() {
    const std::size_t theStart = itsScan + 2;
    std::size_t thePos = theStart;
    for (;;) {
        if (thePos + 1 >= itsEnd) {
            // Keep the offset of what was searched already across the appended line.
            itsScan = itsEnd;
            // raiseError always throws here, so the loop never runs on without a new line.
            if (!readLine(false)) raiseError(oxErr_unterminatedComment, kUnterminatedCommentText, kNoExpectation);
            continue;
        }
        if (itsBuffer[thePos] == '*' && itsBuffer[thePos + 1] == '/') break;
        ++thePos;
    }
    itsTokenStart = theStart;
    // The comment's text excludes both delimiters and may span lines joined by '\n'.
    itsTokenLength = thePos - theStart;
    itsScan = thePos + 2;
}

void oxCustomStreamLexer::scanText() {
    std::size_t theRead = itsScan;
    std::size_t theWrite = itsScan;
    bool theInQuotes = false;
    // The text is compacted in place: theWrite never passes theRead.
    auto copyChar = [&] { itsBuffer[theWrite++] = itsBuffer[theRead++]; };
    for (;;) {
        if (theRead >= itsEnd) {
            // Outside quotes, a text token never continues past the line's end.
            if (!theInQuotes) break;
            itsScan = theRead;
            // Inside quotes, the next line is appended and the token keeps going, with '\n' inside
            // it.
            if (!readLine(false)) raiseError(oxErr_unexpectedToken, kExpectedTextGotText, "\"");
            continue;
        }
        const char theChar = itsBuffer[theRead];
        // Any classed byte (blank, comment or single character) ends the token, but only outside
        // quotes.
        if (!theInQuotes && classOf(theRead) != 0) break;
        // The quote byte is kept in the text; only currTokenText strips it.
        if (static_cast<unsigned char>(theChar) == itsQuoteChar) {
            theInQuotes = !theInQuotes;
            copyChar();
            continue;
        }
        // An escaped byte never reaches these checks, so an escaped quote does not toggle quoting
        // and an escaped blank stays in the token.
        if (theChar != '\\') {
            copyChar();
            continue;
        }
        // With escapes off, the backslash is kept and what follows is copied verbatim below.
        if (!itsEscapes) itsBuffer[theWrite++] = '\\';
        ++theRead;
        if (theRead >= itsEnd) {
            itsScan = itsEnd;  // a caller that goes on reads the next line, not this error again
            raiseError(oxErr_incorrectFormat, kIncorrectFormatText, kNoExpectation);
        }
        const bool theIsNumeric = theRead + 2 < itsEnd && isDecimalDigit(itsBuffer[theRead]) &&
                                  isDecimalDigit(itsBuffer[theRead + 1]) && isDecimalDigit(itsBuffer[theRead + 2]);
        // Three digits give one byte, modulo 256. Example: \065 gives 65 and \300 gives 44.
        if (theIsNumeric && itsEscapes) {
            const int theValue =
                (itsBuffer[theRead] - '0') * 100 + (itsBuffer[theRead + 1] - '0') * 10 + (itsBuffer[theRead + 2] - '0');
            itsBuffer[theWrite++] = static_cast<char>(theValue % 256);
            theRead += 3;
        } else {
            const int theCount = theIsNumeric ? 3 : 1;
            for (int i = 0; i < theCount; ++i) copyChar();
        }
    }
    // Bytes between theWrite and theRead are left over from compaction. The length ends the token
    // at theWrite, and scanning resumes at theRead.
    itsTokenLength = theWrite - itsTokenStart;
    itsScan = theRead;
}

const char* oxCustomStreamLexer::currTokenText() {
    if (itsToken == tokenNul || itsToken == tokenEndOfLine || itsToken == tokenEndOfFile) return tokenName(itsToken);
    // A second call returns the same text and does not strip the quotes again.
    if (itsTextTerminated) return &itsBuffer[itsTokenStart];
    if (itsStripQuotes && itsTokenLength > 1 && static_cast<unsigned char>(itsBuffer[itsTokenStart]) == itsQuoteChar &&
        static_cast<unsigned char>(itsBuffer[itsTokenStart + itsTokenLength - 1]) == itsQuoteChar) {
        // Example: the token "ab" with its quotes, length 4, becomes start+1, length 2, and the
        // NUL goes over the closing quote.
        ++itsTokenStart;
        itsTokenLength -= 2;
        itsQuotesStripped = true;
    }
    const std::size_t theEnd = itsTokenStart + itsTokenLength;
    itsSavedChar = itsBuffer[theEnd];
    itsBuffer[theEnd] = '\0';
    itsTextTerminated = true;
    // The pointer is into the line buffer, so reading a further line or growing the buffer can
    // overwrite or move it.
    return &itsBuffer[itsTokenStart];
}

const char* oxCustomStreamLexer::tokenName(int inToken) const {
    switch (inToken) {
        case tokenEndOfFile:
            return "<eof>";
        case tokenComment:
            return "<comment>";
        case tokenNul:
            return "<nul>";
        case tokenEndOfLine:
            return "<eol>";
        default:
            break;
    }
    // The buffer is shared by each call on the same thread, so a returned name stays valid only
    // until the next call.
    thread_local std::string theName;
    // Printable byte tokens are shown as themselves, for example ','. Other values are shown in
    // decimal.
    if (inToken > 0 && inToken < 256 && std::isprint(inToken) != 0) {
        theName.assign(1, static_cast<char>(inToken));
    } else {
        theName = std::to_string(inToken);
    }
    return theName.c_str();
}

bool oxCustomStreamLexer::currTokenIsNumber() {
    for (const char* theChar = currTokenText(); *theChar != '\0'; ++theChar) {
        // Only the digits 0-9 count, so a sign makes the token not a number, for example "-5".
        if (!isDecimalDigit(*theChar)) return false;
    }
    return true;
}

// strtol's own rules apply: digits are read as far as they go and out-of-range values saturate.
long oxCustomStreamLexer::currTokenAsInt() { return std::strtol(currTokenText(), nullptr, 10); }

bool oxCustomStreamLexer::currTokenIs(const char* inWord) {
    // Only a text token can match; a single-character token never does, even with the same text.
    return itsToken == tokenText && oxStringUtils::equalString(currTokenText(), inWord, false);
}

bool oxCustomStreamLexer::currTokenIsQuoted() {
    // Once currTokenText has stripped the quotes, the flag answers the question.
    if (itsQuotesStripped) return true;
    const char* theText = currTokenText();
    const std::size_t theLength = std::strlen(theText);
    return theLength > 1 && static_cast<unsigned char>(theText[0]) == itsQuoteChar &&
           static_cast<unsigned char>(theText[theLength - 1]) == itsQuoteChar;
}

void oxCustomStreamLexer::raiseError(std::uint16_t inCode, const char* inTemplate, const char* inExpected) {
    OX_ASSERT(inExpected != nullptr);
    oxErrorMessage theMessage(inCode, inTemplate);
    theMessage.addParam('f', itsFileName);
    theMessage.addParam('l', std::to_string(itsLine));
    // A comment is reported by its name rather than its possibly long text.
    theMessage.addParam('t', itsToken == tokenComment ? std::string(tokenName(tokenComment))
                                                      : oxStringUtils::makePrintable(currTokenText()));
    theMessage.addParam('e', std::string(inExpected != nullptr ? inExpected : kNoExpectation));
    // This always throws, which is why callers may rely on it as [[noreturn]].
    throw oxException(theMessage);
}

void oxCustomStreamLexer::raiseError(std::uint16_t inCode, const char* inTemplate, int inExpectedToken) {
    // Copied: the name lives in a buffer that the token text may reuse.
    const std::string theExpected = tokenName(inExpectedToken);
    raiseError(inCode, inTemplate, theExpected.c_str());
}

void oxCustomStreamLexer::expect(int inToken, std::uint16_t inCode, const char* inTemplate) {
    if (itsToken != inToken) raiseError(inCode, inTemplate, inToken);
}

void oxCustomStreamLexer::nextExpect(int inToken, std::uint16_t inCode, const char* inTemplate) {
    nextToken();
    expect(inToken, inCode, inTemplate);
}

void oxCustomStreamLexer::expectEither(int inTokenA, int inTokenB, std::uint16_t inCode, const char* inTemplate) {
    // Two alternatives have no single expected text, so none is reported.
    if (itsToken != inTokenA && itsToken != inTokenB) raiseError(inCode, inTemplate, kNoExpectation);
}

void oxCustomStreamLexer::nextExpectEither(int inTokenA, int inTokenB, std::uint16_t inCode, const char* inTemplate) {
    nextToken();
    expectEither(inTokenA, inTokenB, inCode, inTemplate);
}

void oxCustomStreamLexer::expectText() {
    if (itsToken != tokenText) raiseError(oxErr_unexpectedToken, kUnexpectedTokenText, kNoExpectation);
}

void oxCustomStreamLexer::nextExpectText() {
    nextToken();
    expectText();
}

void oxCustomStreamLexer::expectInt() {
    if (itsToken != tokenText || !currTokenIsNumber()) {
        raiseError(oxErr_expectedInteger, kExpectedIntegerText, kNoExpectation);
    }
}

void oxCustomStreamLexer::nextExpectInt() {
    nextToken();
    expectInt();
}

void oxCustomStreamLexer::expectWord(const char* inWord) {
    if (!currTokenIs(inWord)) raiseError(oxErr_unexpectedToken, kExpectedTextGotText, inWord);
}

void oxCustomStreamLexer::nextExpectWord(const char* inWord) {
    nextToken();
    expectWord(inWord);
}

void oxCustomStreamLexer::skipRestOfLine() {
    if (itsToken == tokenEndOfLine || itsToken == tokenEndOfFile) return;
    // End-of-line tokens are forced on so the loop stops when the next line is read or at the end.
    // Without them it would skip every line until end of file.
    EolTokensOn theEolTokens(itsEolTokens);
    while (itsToken != tokenEndOfLine && itsToken != tokenEndOfFile) nextToken();
}

void oxCustomStreamLexer::restOfLine(std::string& outText) {
    restoreSavedChar();
    // The copy is the raw rest of the line from the current token's start.
    outText.assign(&itsBuffer[itsTokenStart], itsEnd - itsTokenStart);
    // Marking the token as text makes the following nextToken return one final end-of-line at the
    // end of input, rather than end of file at once.
    itsToken = tokenText;
    itsTokenLength = itsEnd - itsTokenStart;
    itsScan = itsEnd;
    EolTokensOn theEolTokens(itsEolTokens);
    // Afterwards the current token is the end of line that follows, or end of file.
    nextToken();
}

bool oxCustomStreamLexer::restOfLineIsBlank() {
    // charAt is used so a NUL left by currTokenText neither ends the check early nor is counted.
    // An empty rest counts as blank.
    for (std::size_t thePos = itsScan; thePos < itsEnd; ++thePos) {
        if ((itsCharClass[static_cast<unsigned char>(charAt(thePos))] & classBlank) == 0) return false;
    }
    return true;
}

// Returns 0 at the line's end without reading on, and does not move the scan.
int oxCustomStreamLexer::peekChar() { return atEnd() ? 0 : static_cast<unsigned char>(charAt(itsScan)); }

int oxCustomStreamLexer::nextChar() {
    restoreSavedChar();
    itsQuotesStripped = false;
    itsTokenStart = itsScan;
    if (atEnd()) {
        itsTokenLength = 0;
        return itsToken = tokenNul;
    }
    itsTokenLength = 1;
    // A raw byte becomes the token, with no class, comment or escape handling. At a line's end
    // this returns tokenNul rather than reading the next line.
    return itsToken = static_cast<unsigned char>(itsBuffer[itsScan++]);
}

std::uint64_t oxCustomStreamLexer::streamPosition() const {
    // A stream that has met its end tells no position.
    if (itsReadsText) return itsTextEnded ? 0 : itsTextPosition;
    if (itsStream == nullptr) return 0;
    const std::streamoff thePosition = itsStream->tellg();
    return thePosition < 0 ? 0 : static_cast<std::uint64_t>(thePosition);
}

std::uint64_t oxCustomStreamLexer::streamSize() const {
    // A text reports its full length, not what is left, and 0 once it has been read to the end.
    if (itsReadsText) return itsTextEnded ? 0 : itsText.size();
    if (itsStream == nullptr) return 0;
    // The reader's position is saved and then restored after seeking to the end. A stream that no
    // longer reports a position gives 0.
    const std::streampos thePosition = itsStream->tellg();
    if (thePosition < 0) return 0;
    itsStream->seekg(0, std::ios::end);
    const std::streamoff theSize = itsStream->tellg();
    itsStream->seekg(thePosition);
    return theSize < 0 ? 0 : static_cast<std::uint64_t>(theSize);
}
