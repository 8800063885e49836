#pragma once
// The configurable tokenizer of the system. It reads its input line by line into
// one growing buffer and cuts it into tokens in place: single characters, words
// and quoted texts, comments, end-of-line and end-of-file marks. What is blank,
// what starts a comment and what forms a token of its own is set per instance in
// a 256-entry class table, together with the option flags and the quote character.

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

class oxCustomStreamLexer {
public:
    // Token codes; 1 to 255 is a single character of that value.
    static constexpr int tokenNul = 0;
    static constexpr int tokenEndOfLine = 300;
    static constexpr int tokenEndOfFile = 301;
    static constexpr int tokenComment = 302;
    static constexpr int tokenText = 303;

    // Bits of a character class entry.
    static constexpr std::uint8_t classBlank = 1;       // skipped between tokens, ends a word
    static constexpr std::uint8_t classComment = 2;     // the rest of the line is a comment
    static constexpr std::uint8_t classSingleChar = 4;  // forms a token of its own, ends a word

    static constexpr std::size_t kInitialBufferSize = 1024;

    oxCustomStreamLexer();
    virtual ~oxCustomStreamLexer();
    oxCustomStreamLexer(const oxCustomStreamLexer&) = delete;
    oxCustomStreamLexer& operator=(const oxCustomStreamLexer&) = delete;

    // Takes a new input (deleting a previous owned one) and resets the reading state;
    // reads nothing yet. Settings (class table, flags, quote character) are kept.
    virtual void open(std::istream* inStream, const std::string& inFileName, bool inOwnsStream);
    virtual void open(std::istream* inStream, bool inOwnsStream);
    // Reads the next token and returns its code.
    virtual int nextToken();
    // The current token's text, NUL-terminated in the buffer; valid until the next read.
    virtual const char* currTokenText();
    // A printable name of a token code; the text lives in a per-thread buffer that the
    // calling thread's next call overwrites.
    virtual const char* tokenName(int inToken) const;

    // A stream that is not owned, with an empty file name.
    void open(std::istream* inStream);
    // Reads the text itself (the lexer's own copy) as a stream over it would be read, with
    // an empty file name: what a request body is lexed through, without a stream.
    void openText(std::string inText);
    // Opens the file for reading in binary mode; false when it could not be opened.
    bool openFile(const std::string& inFileName);
    // The reading state of open without touching the stream.
    void reset();

    int currToken() const { return itsToken; }
    const std::string& fileName() const { return itsFileName; }
    std::uint64_t lineNumber() const { return itsLine; }
    // Distance of the scan position from the start of the buffered text.
    std::size_t column() const { return itsScan; }
    std::size_t bufferSize() const { return itsBufferSize; }

    // Every character of the current text is a decimal digit (an empty text counts).
    bool currTokenIsNumber();
    long currTokenAsInt();
    // The current token is text equal to the word, ignoring ASCII case.
    bool currTokenIs(const char* inWord);
    // The current text is enclosed in quote characters, or its quotes were stripped.
    bool currTokenIsQuoted();

    // Throw the lexer error: an oxException whose message names file ("$f"), line
    // ("$l"), the current token ("$t") and the expected text ("$e").
    [[noreturn]] void raiseError(std::uint16_t inCode, const char* inTemplate, const char* inExpected);
    [[noreturn]] void raiseError(std::uint16_t inCode, const char* inTemplate, int inExpectedToken);

    void expect(int inToken, std::uint16_t inCode, const char* inTemplate);
    void nextExpect(int inToken, std::uint16_t inCode, const char* inTemplate);
    void expectEither(int inTokenA, int inTokenB, std::uint16_t inCode, const char* inTemplate);
    void nextExpectEither(int inTokenA, int inTokenB, std::uint16_t inCode, const char* inTemplate);
    void expectText();
    void nextExpectText();
    void expectInt();
    void nextExpectInt();
    void expectWord(const char* inWord);
    void nextExpectWord(const char* inWord);

    // Reads tokens, with end-of-line tokens on, up to the end of the line or input.
    void skipRestOfLine();
    // The buffered text from the current token's start to the end of the line becomes
    // outText and the current token; then moves on to the end of that line.
    void restOfLine(std::string& outText);
    void skipBlanks();
    bool restOfLineIsBlank();
    // The next character to scan; 0 at the end of the buffered line.
    int peekChar();
    // The next raw character becomes the current token (tokenNul at the end of the line).
    int nextChar();
    std::uint64_t streamPosition() const;
    std::uint64_t streamSize() const;

    // The size that follows inSize when the buffer grows: 1024 from 0, times 10 up to
    // ten million, then times 1.5. False when it would not fit in size_t with the two
    // extra bytes of the block.
    static bool grownBufferSize(std::size_t inSize, std::size_t& outSize);

    // Settings that users write directly after construction.
    std::array<std::uint8_t, 256> itsCharClass{};
    bool itsEolTokens = false;
    bool itsReturnComments = false;
    bool itsSlashComments = false;
    bool itsEscapes = true;
    bool itsStripQuotes = false;
    int itsQuoteChar = '"';

protected:
    // Reads one line into the buffer: emptied first, or appended after a line feed
    // (inFirst false) so that a token can span lines. False at the end of the input.
    bool readLine(bool inFirst);

private:
    // The characters of one line, without its break, from the stream or from the text.
    void readStreamLine();
    void readTextLine();
    void restoreSavedChar();
    char charAt(std::size_t inPos) const;
    void appendChar(char inChar);
    void appendText(const char* inText, std::size_t inLength);
    void growBuffer();
    bool atEnd() const { return itsScan >= itsEnd; }
    std::uint8_t classOf(std::size_t inPos) const;
    // Steps of nextToken: a comment starting at the scan position (false when none),
    // and the text token built in place from it.
    bool scanComment();
    void scanBlockComment();
    void scanText();

    std::string itsFileName;
    std::istream* itsStream = nullptr;
    std::unique_ptr<std::istream> itsOwnedStream;
    // The text that openText gave, read from itsTextPosition on; itsTextEnded where a stream
    // over it would have seen its end.
    bool itsReadsText = false;
    std::string itsText;
    std::size_t itsTextPosition = 0;
    bool itsTextEnded = false;
    std::unique_ptr<char[]> itsBuffer;  // itsBufferSize + 2 bytes, always NUL-terminated
    std::size_t itsBufferSize = 0;
    std::size_t itsScan = 0;  // scan position
    std::size_t itsEnd = 0;   // the NUL that ends the buffered text
    int itsToken = tokenNul;
    std::size_t itsTokenStart = 0;
    std::size_t itsTokenLength = 0;
    std::uint64_t itsLine = 0;
    bool itsEofSeen = false;
    // currTokenText terminates the text in place; the replaced character is kept here.
    bool itsTextTerminated = false;
    char itsSavedChar = 0;
    bool itsQuotesStripped = false;
};
