/*
 * Drives oxStreamLexer over in-memory texts, streams and a temporary file, and compares the tokens
 * it yields, its line count and its errors with what each case expects. The helpers lexAll,
 * lexText and lexError read a lexer to its end and render every token as a string, so most tests
 * compare whole token lists. Settings are public fields, applied by small Configure functions
 * before the first token is read. The cases cover line-end forms, quoting and escapes, comments,
 * single-character classes, token names and numbers, the expect calls and their error texts, the
 * raw line helpers, positions, and how the read buffer grows.
 */
#include "parser/oxStreamLexer.h"

#include "messages/oxException.h"
#include "oxTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lexer = oxCustomStreamLexer;

// Renders every token up to the end of the input: a text token as its text, a single
// character as 'c', a comment as <comment:text>, the marks by their names.
std::vector<std::string> lexAll(oxCustomStreamLexer& ioLexer) {
    std::vector<std::string> theTokens;
    // The cap of 1000 tokens stops a lexer that never reports end of file from looping forever;
    // every input here yields far fewer.
    for (int i = 0; i < 1000; ++i) {
        const int theToken = ioLexer.nextToken();
        if (theToken == Lexer::tokenText) {
            theTokens.emplace_back(ioLexer.currTokenText());
        } else if (theToken == Lexer::tokenComment) {
            theTokens.push_back(std::string("<comment:") + ioLexer.currTokenText() + ">");
        } else if (theToken > 0 && theToken < 256) {
            theTokens.push_back(std::string("'") + ioLexer.currTokenText() + "'");
        } else {
            theTokens.emplace_back(ioLexer.tokenName(theToken));
        }
        // The end-of-file token is pushed before the loop stops, so every rendered list ends in
        // "<eof>".
        if (theToken == Lexer::tokenEndOfFile) break;
    }
    return theTokens;
}

using Tokens = std::vector<std::string>;
using Configure = std::function<void(Lexer&)>;

// The setup runs before the first token, so every setting holds from the start of the input.
Tokens lexText(const std::string& inText, const Configure& inSetup = nullptr) {
    oxStreamLexer theLexer(inText);
    if (inSetup) inSetup(theLexer);
    return lexAll(theLexer);
}

// Runs the lexer over the text and returns the exception it raised.
oxException lexError(const std::string& inText, const Configure& inSetup = nullptr) {
    oxStreamLexer theLexer(inText);
    if (inSetup) inSetup(theLexer);
    try {
        lexAll(theLexer);
    } catch (const oxException& inError) {
        return inError;
    }
    // Reaching this line means nothing was thrown. The failure is recorded, and an error of value
    // 0 is returned so that the caller's checks fail instead of crashing.
    ADD_FAILURE() << "no error for: " << inText;
    return oxException(0);
}

// With end-of-line marks on, an "<eol>" opens the input and closes each line, as the cases below
// show.
const Configure kEolTokens = [](Lexer& ioLexer) { ioLexer.itsEolTokens = true; };
// With escapes off, every backslash is copied as it stands.
const Configure kNoEscapes = [](Lexer& ioLexer) { ioLexer.itsEscapes = false; };

TEST(StreamLexer, DefaultSettingsSplitAtBlanksAndTabs) {
    // A run of blanks and tabs is one separator and never yields an empty token.
    EXPECT_EQ(lexText("a  b\tc"), (Tokens{"a", "b", "c", "<eof>"}));
    EXPECT_EQ(lexText(""), (Tokens{"<eof>"}));
    EXPECT_EQ(lexText("  \t "), (Tokens{"<eof>"}));
    // Without end-of-line tokens line ends only separate words.
    EXPECT_EQ(lexText("a\r\nb\n\nc"), (Tokens{"a", "b", "c", "<eof>"}));
}

TEST(StreamLexer, LineEndsWithEndOfLineTokens) {
    struct Case {
        const char* text;
        Tokens tokens;
    };
    // LF, CR, CR LF and LF CR each end one line, while LF LF or CR CR end two, so an empty line
    // between words gets its own mark. At the end of the input, breaks only close the last line
    // and the empty lines after it get no mark.
    const Case kCases[] = {
        {"a\nb", {"<eol>", "a", "<eol>", "b", "<eol>", "<eof>"}},
        {"a\r\nb", {"<eol>", "a", "<eol>", "b", "<eol>", "<eof>"}},
        {"a\nb\n", {"<eol>", "a", "<eol>", "b", "<eol>", "<eof>"}},
        {"a\rb", {"<eol>", "a", "<eol>", "b", "<eol>", "<eof>"}},
        {"a\n\rb", {"<eol>", "a", "<eol>", "b", "<eol>", "<eof>"}},  // LF CR ends one line
        {"a\n\n", {"<eol>", "a", "<eol>", "<eof>"}},
        {"a\n\nb", {"<eol>", "a", "<eol>", "<eol>", "b", "<eol>", "<eof>"}},  // LF LF ends two
        {"a\r\r", {"<eol>", "a", "<eol>", "<eof>"}},
        {"", {"<eol>", "<eof>"}},
        {"x y\n  \n", {"<eol>", "x", "y", "<eol>", "<eof>"}},  // the blank line is announced only
        {"\n", {"<eol>", "<eof>"}},
        {"a\r\n", {"<eol>", "a", "<eol>", "<eof>"}},
        {"a\r\rb", {"<eol>", "a", "<eol>", "<eol>", "b", "<eol>", "<eof>"}},
        {"a\n\r\n\rb", {"<eol>", "a", "<eol>", "<eol>", "b", "<eol>", "<eof>"}},
    };
    for (const Case& theCase : kCases) {
        const std::string theText = theCase.text;
        EXPECT_EQ(lexText(theText, kEolTokens), theCase.tokens) << "text: " << testing::PrintToString(theText);
        // A stream over the same text reads the same tokens.
        std::istringstream theStream(theText);
        // The pointer constructor reads from the stream rather than from the text; the same setup
        // is applied before the first token.
        oxStreamLexer theLexer(&theStream);
        kEolTokens(theLexer);
        EXPECT_EQ(lexAll(theLexer), theCase.tokens) << "stream: " << testing::PrintToString(theText);
    }
}

// A text and a stream over it count the same lines and stand at the same place: after a
// last break of one character no line follows, after CR LF an empty one does.
TEST(StreamLexer, TextsAndStreamsCountTheSameLines) {
    struct Case {
        const char* text;
        std::uint64_t lines;
    };
    const Case kCases[] = {{"", 1},      {"a", 1},     {"a\n", 1},    {"a\r", 1},      {"a\r\n", 2},
                           {"a\n\r", 2}, {"a\n\n", 2}, {"a\n\nb", 3}, {"\r\n\r\n", 3}, {"a\rb\nc", 3}};
    for (const Case& theCase : kCases) {
        std::istringstream theStream(theCase.text);
        oxStreamLexer theOverStream(&theStream);
        oxStreamLexer theOverText(theCase.text);
        // Both lexers are stepped together, so any drift in token, line or position shows at the
        // token where it starts, not only at the end.
        int theToken = Lexer::tokenNul;
        do {
            theToken = theOverText.nextToken();
            EXPECT_EQ(theOverStream.nextToken(), theToken);
            EXPECT_EQ(theOverText.lineNumber(), theOverStream.lineNumber()) << testing::PrintToString(theCase.text);
            EXPECT_EQ(theOverText.streamPosition(), theOverStream.streamPosition())
                << testing::PrintToString(theCase.text);
        } while (theToken != Lexer::tokenEndOfFile);
        EXPECT_EQ(theOverText.lineNumber(), theCase.lines) << testing::PrintToString(theCase.text);
    }
}

TEST(StreamLexer, EndOfFileRepeatsAndLinesAreCounted) {
    oxStreamLexer theLexer(std::string("one\ntwo\nthree"));
    EXPECT_EQ(theLexer.nextToken(), Lexer::tokenText);
    EXPECT_EQ(theLexer.lineNumber(), 1u);
    theLexer.nextToken();
    theLexer.nextToken();
    EXPECT_STREQ(theLexer.currTokenText(), "three");
    EXPECT_EQ(theLexer.lineNumber(), 3u);
    // At the end the current text reads "<eof>", and further calls keep returning end of file
    // instead of failing.
    EXPECT_EQ(theLexer.nextToken(), Lexer::tokenEndOfFile);
    EXPECT_STREQ(theLexer.currTokenText(), "<eof>");
    EXPECT_EQ(theLexer.nextToken(), Lexer::tokenEndOfFile);
    EXPECT_EQ(theLexer.nextToken(), Lexer::tokenEndOfFile);
}

TEST(StreamLexer, QuotedTexts) {
    const Configure theStrip = [](Lexer& ioLexer) { ioLexer.itsStripQuotes = true; };
    // By default the quotes stay part of the token, and the blank inside does not split it.
    EXPECT_EQ(lexText("say \"hello world\" now"), (Tokens{"say", "\"hello world\"", "now", "<eof>"}));
    EXPECT_EQ(lexText("say \"hello world\" now", theStrip), (Tokens{"say", "hello world", "now", "<eof>"}));
    // Quotes inside a word do not end it; only enclosing quotes are stripped.
    EXPECT_EQ(lexText("a\"b c\"d \"\"", theStrip), (Tokens{"a\"b c\"d", "", "<eof>"}));
    // The line break inside a quoted text is one line feed, whatever the input had.
    EXPECT_EQ(lexText("x \"one\r\ntwo\" y"), (Tokens{"x", "\"one\ntwo\"", "y", "<eof>"}));
    // Another quote character.
    const Configure theSingle = [](Lexer& ioLexer) {
        ioLexer.itsQuoteChar = '\'';
        ioLexer.itsStripQuotes = true;
    };
    // With ' as the quote character, double quotes are ordinary characters, so "c d" splits at the
    // blank and each half keeps its quote.
    EXPECT_EQ(lexText("'a b' \"c d\"", theSingle), (Tokens{"a b", "\"c", "d\"", "<eof>"}));
}

TEST(StreamLexer, StrippingHappensOnceAndIsRemembered) {
    oxStreamLexer theLexer(std::string("\"ab\" cd"));
    theLexer.itsStripQuotes = true;
    theLexer.nextToken();
    EXPECT_STREQ(theLexer.currTokenText(), "ab");
    // Asking twice gives the same text: the quotes are removed once, and a second call does not
    // strip letters from "ab".
    EXPECT_STREQ(theLexer.currTokenText(), "ab");
    // The token stays marked as quoted after stripping, and the next, unquoted token clears the
    // mark.
    EXPECT_TRUE(theLexer.currTokenIsQuoted());
    theLexer.nextToken();
    EXPECT_STREQ(theLexer.currTokenText(), "cd");
    EXPECT_FALSE(theLexer.currTokenIsQuoted());
}

TEST(StreamLexer, Escapes) {
    struct Case {
        const char* text;
        const char* escapesOn;
        const char* escapesOff;
    };
    const Case kCases[] = {
        {"\\065BC", "ABC", "\\065BC"},
        {"a\\\\b", "a\\b", "a\\\\b"},
        {"\\n", "n", "\\n"},                          // no letter escapes
        {"\\300", ",", "\\300"},                      // 300 modulo 256
        {"\\12a", "12a", "\\12a"},                    // fewer than three digits: copied
        {"a\\ b", "a b", "a\\ b"},                    // an escaped blank does not end the word
        {"\"a\\\" b\"", "\"a\" b\"", "\"a\\\" b\""},  // an escaped quote does not toggle
    };
    for (const Case& theCase : kCases) {
        // A backslash with three decimal digits gives that byte, wrapped modulo 256 (300 − 256 =
        // 44, the code of ','). Any other escaped character is taken literally.
        EXPECT_EQ(lexText(theCase.text), (Tokens{theCase.escapesOn, "<eof>"})) << theCase.text;
        EXPECT_EQ(lexText(theCase.text, kNoEscapes), (Tokens{theCase.escapesOff, "<eof>"})) << theCase.text;
    }
}

TEST(StreamLexer, TrailingBackslashIsIncorrectFormat) {
    // A backslash as the last character of the input or of a line is an error with escapes on or
    // off, inside quotes too. No file was opened, so the message names an empty file.
    for (const char* theText : {"abc\\", "x \"abc\\", "abc\\\nnext"}) {
        for (const Configure& theSetup : {Configure(), kNoEscapes}) {
            const oxException theError = lexError(theText, theSetup);
            EXPECT_EQ(theError.errorMessage.getErrorValue(), oxErr_incorrectFormat) << theText;
            EXPECT_STREQ(theError.what(), "Error in file \"\" line 1. Incorrect format.") << theText;
        }
    }
}

TEST(StreamLexer, ReadingGoesOnAfterAnError) {
    oxStreamLexer theLexer(std::string("abc\\\nnext"));
    // The error is thrown for the first line, and the next call starts on the following line
    // instead of throwing again.
    EXPECT_THROW(theLexer.nextToken(), oxException);
    EXPECT_EQ(theLexer.nextToken(), Lexer::tokenText);
    EXPECT_STREQ(theLexer.currTokenText(), "next");
    EXPECT_EQ(theLexer.nextToken(), Lexer::tokenEndOfFile);
}

TEST(StreamLexer, UnclosedQuoteExpectsAQuote) {
    const oxException theError = lexError("first\nx \"open\nmore");
    EXPECT_EQ(theError.errorMessage.getErrorValue(), oxErr_unexpectedToken);
    // The token being read has no text yet; the line is where the input ended.
    EXPECT_STREQ(theError.what(), "Error in file \"\" line 3. Expected \"\"\" got \"\" .");
    // $e holds the quote character that was expected.
    EXPECT_EQ(theError.errorMessage.getParam('e'), "\"");
}

TEST(StreamLexer, SingleCharacterTokens) {
    const Configure theMinus = [](Lexer& ioLexer) { ioLexer.itsCharClass['-'] = Lexer::classSingleChar; };
    // A single-character class splits words without blanks, so "12-34" gives three tokens.
    EXPECT_EQ(lexText("12-34", theMinus), (Tokens{"12", "'-'", "34", "<eof>"}));
    oxStreamLexer theLexer(std::string("ab{"));
    theLexer.itsCharClass['{'] = Lexer::classSingleChar;
    EXPECT_EQ(theLexer.nextToken(), Lexer::tokenText);
    EXPECT_STREQ(theLexer.currTokenText(), "ab");
    // A single-character token's code is the character itself, so it compares equal to '{'.
    EXPECT_EQ(theLexer.nextToken(), '{');
    EXPECT_EQ(theLexer.nextToken(), Lexer::tokenEndOfFile);
    // A byte above 127 is a token code of its own value, never negative.
    const Configure theHigh = [](Lexer& ioLexer) { ioLexer.itsCharClass[0xE9] = Lexer::classSingleChar; };
    oxStreamLexer theHighLexer(std::string("a\xE9"));
    theHigh(theHighLexer);
    theHighLexer.nextToken();
    EXPECT_EQ(theHighLexer.nextToken(), 0xE9);
}

TEST(StreamLexer, Comments) {
    const Configure theSlash = [](Lexer& ioLexer) { ioLexer.itsSlashComments = true; };
    const Configure theSlashReturned = [](Lexer& ioLexer) {
        ioLexer.itsSlashComments = true;
        ioLexer.itsReturnComments = true;
    };
    const Configure theHash = [](Lexer& ioLexer) { ioLexer.itsCharClass['#'] = Lexer::classComment; };
    // Slash comments are dropped unless returned. A returned comment's text is what lies between
    // the marks, its line break included.
    EXPECT_EQ(lexText("a /* x\ny */ b", theSlash), (Tokens{"a", "b", "<eof>"}));
    EXPECT_EQ(lexText("a /* x\ny */ b", theSlashReturned), (Tokens{"a", "<comment: x\ny >", "b", "<eof>"}));
    EXPECT_EQ(lexText("a // rest\nb", theSlashReturned), (Tokens{"a", "<comment: rest>", "b", "<eof>"}));
    // A lone slash followed by a blank is an ordinary word.
    EXPECT_EQ(lexText("a / b", theSlash), (Tokens{"a", "/", "b", "<eof>"}));
    // With slash comments off, the comment marks are ordinary words split at blanks.
    EXPECT_EQ(lexText("a /* b */", Configure()), (Tokens{"a", "/*", "b", "*/", "<eof>"}));
    // Putting '#' in the comment class makes the rest of the line a comment.
    EXPECT_EQ(lexText("x # rest\ny", theHash), (Tokens{"x", "y", "<eof>"}));
    const Configure theHashEol = [&](Lexer& ioLexer) {
        theHash(ioLexer);
        ioLexer.itsEolTokens = true;
        ioLexer.itsReturnComments = true;
    };
    // The comment comes before the line's "<eol>", so the line break that ends it is still
    // reported.
    EXPECT_EQ(lexText("x # rest\ny", theHashEol),
              (Tokens{"<eol>", "x", "<comment: rest>", "<eol>", "y", "<eol>", "<eof>"}));

    oxStreamLexer theLexer(std::string("a /* x\ny */ b"));
    theSlash(theLexer);
    theLexer.nextToken();
    theLexer.nextToken();
    EXPECT_STREQ(theLexer.currTokenText(), "b");
    EXPECT_EQ(theLexer.lineNumber(), 2u);
}

TEST(StreamLexer, UnterminatedCommentNamesFileAndLine) {
    oxtest::TempDir theDir;
    const std::string thePath = theDir.file("input.cfg");
    oxtest::writeFile(thePath, "a\n/* open\nstill open\n");
    oxStreamLexer theLexer;
    theLexer.itsSlashComments = true;
    ASSERT_TRUE(theLexer.openFile(thePath));
    theLexer.nextToken();
    try {
        theLexer.nextToken();
        FAIL() << "no error";
    } catch (const oxException& inError) {
        EXPECT_EQ(inError.errorMessage.getErrorValue(), oxErr_unterminatedComment);
        // The message names the opened path and the line on which the input ended.
        EXPECT_EQ(std::string(inError.what()), "Error in file \"" + thePath + "\" line 3. Unterminated comments.");
        EXPECT_EQ(inError.errorMessage.getParam('e'), "<nul>");
        EXPECT_EQ(inError.errorMessage.getParam('t'), "<nul>");  // the token began on a new line
    }
    // A missing file makes openFile return false instead of throwing.
    EXPECT_FALSE(theLexer.openFile(theDir.file("missing")));
}

TEST(StreamLexer, TokenNames) {
    const Lexer theLexer;
    // 65 is named by its character, while 7 and 200 show as numbers. 0 and 300 to 302 have fixed
    // names, and any other code, negative included, is its number.
    EXPECT_STREQ(theLexer.tokenName(65), "A");
    EXPECT_STREQ(theLexer.tokenName(7), "7");
    EXPECT_STREQ(theLexer.tokenName(303), "303");
    EXPECT_STREQ(theLexer.tokenName(-1), "-1");
    EXPECT_STREQ(theLexer.tokenName(0), "<nul>");
    EXPECT_STREQ(theLexer.tokenName(300), "<eol>");
    EXPECT_STREQ(theLexer.tokenName(301), "<eof>");
    EXPECT_STREQ(theLexer.tokenName(302), "<comment>");
    EXPECT_STREQ(theLexer.tokenName(200), "200");
}

TEST(StreamLexer, NumbersAndWords) {
    oxStreamLexer theLexer(std::string("12a 0042 Hello"));
    theLexer.nextToken();
    // "12a" is not a number because a letter follows the digits. "0042" is one, read as decimal 42
    // despite its leading zeros.
    EXPECT_FALSE(theLexer.currTokenIsNumber());
    theLexer.nextToken();
    EXPECT_TRUE(theLexer.currTokenIsNumber());
    EXPECT_EQ(theLexer.currTokenAsInt(), 42);
    theLexer.nextToken();
    // currTokenIs ignores case but needs the whole word, so a prefix fails.
    EXPECT_TRUE(theLexer.currTokenIs("hELLO"));
    EXPECT_FALSE(theLexer.currTokenIs("Hell"));
    theLexer.nextToken();
    EXPECT_FALSE(theLexer.currTokenIsNumber());  // "<eof>"
    // At end of file the "<eof>" text is matched neither as a number nor as a word.
    EXPECT_FALSE(theLexer.currTokenIs("<eof>"));
}

TEST(StreamLexer, ExpectFamily) {
    // Each call gets a fresh lexer over the same text and reports the error value, a blank and the
    // message, or "none".
    auto theError = [](const std::function<void(Lexer&)>& inCall) {
        oxStreamLexer theLexer(std::string("word 12 x\x01y"));
        try {
            inCall(theLexer);
        } catch (const oxException& inError) {
            return std::to_string(inError.errorMessage.getErrorValue()) + " " + inError.what();
        }
        return std::string("none");
    };
    EXPECT_EQ(theError([](Lexer& l) { l.nextExpectWord("WORD"); }), "none");
    EXPECT_EQ(theError([](Lexer& l) { l.nextExpectWord("other"); }),
              "1795 Error in file \"\" line 1. Expected \"other\" got \"word\" .");
    // nextExpectInt fails on "word" at once.
    EXPECT_EQ(theError([](Lexer& l) { l.nextExpectInt(); }), "1810 Error in file \"\" line 1. Expected integer value.");
    EXPECT_EQ(theError([](Lexer& l) {
                  l.nextToken();
                  l.nextExpectInt();
                  l.nextExpectText();
                  // After "word", 12 is taken as an integer and "x\x01y" as text, so the last call
                  // finds the end of input and reports it as an unexpected token.
                  l.nextExpectText();
              }),
              "1795 Error in file \"\" line 1. Unexpected token \"<eof>\".");
    // Non-printable characters of the token are shown as dots.
    EXPECT_EQ(theError([](Lexer& l) {
                  l.nextToken();
                  l.nextToken();
                  l.nextExpectWord("xy");
              }),
              "1795 Error in file \"\" line 1. Expected \"xy\" got \"x.y\" .");
    // A message without $f or $l is used as given, with $e as the expected token's name and $t as
    // the text read, and a period appended.
    EXPECT_EQ(theError([](Lexer& l) { l.nextExpect(Lexer::tokenEndOfLine, 1793, "Wanted $e, got $t"); }),
              "1793 Wanted <eol>, got word.");
    EXPECT_EQ(theError([](Lexer& l) { l.nextExpectEither('{', Lexer::tokenText, 1793, "E $e"); }), "none");
    // nextExpectEither leaves $e as "<nul>" rather than naming either code.
    EXPECT_EQ(theError([](Lexer& l) { l.nextExpectEither('{', '[', 1793, "E $e"); }), "1793 E <nul>.");
}

TEST(StreamLexer, LineHelpers) {
    oxStreamLexer theLexer(std::string("key  rest of  line\nnext one\n  \nlast"));
    theLexer.nextToken();
    EXPECT_STREQ(theLexer.currTokenText(), "key");
    // skipBlanks moves past blanks without reading a token, so the next character is 'r'.
    theLexer.skipBlanks();
    EXPECT_EQ(theLexer.peekChar(), 'r');
    // nextChar reads one raw character and makes it the current text.
    EXPECT_EQ(theLexer.nextChar(), 'r');
    EXPECT_STREQ(theLexer.currTokenText(), "r");
    std::string theRest;
    theLexer.nextToken();
    // The rest starts with the current token "est" and keeps the line's inner blanks; the call
    // leaves end of line as the current token.
    theLexer.restOfLine(theRest);
    EXPECT_EQ(theRest, "est of  line");
    EXPECT_EQ(theLexer.currToken(), Lexer::tokenEndOfLine);
    EXPECT_FALSE(theLexer.itsEolTokens);  // switched on only for the call
    theLexer.nextToken();
    EXPECT_STREQ(theLexer.currTokenText(), "next");
    // While words remain on the line it is not blank. After skipRestOfLine, the next line holds
    // only two blanks, which counts as blank.
    EXPECT_FALSE(theLexer.restOfLineIsBlank());
    theLexer.skipRestOfLine();
    EXPECT_EQ(theLexer.currToken(), Lexer::tokenEndOfLine);
    EXPECT_TRUE(theLexer.restOfLineIsBlank());
    EXPECT_EQ(theLexer.nextChar(), ' ');  // raw: blanks are not skipped
    EXPECT_EQ(theLexer.nextChar(), ' ');
    EXPECT_EQ(theLexer.nextChar(), Lexer::tokenNul);  // the end of the buffered line
    EXPECT_EQ(theLexer.nextToken(), Lexer::tokenText);
    EXPECT_STREQ(theLexer.currTokenText(), "last");
}

TEST(StreamLexer, StreamPositionAndSize) {
    std::istringstream theStream("abc def\nghi");
    oxStreamLexer theLexer(&theStream);
    // The stream's size is known before any read: 11 bytes.
    EXPECT_EQ(theLexer.streamSize(), 11u);
    EXPECT_EQ(theLexer.streamPosition(), 0u);
    theLexer.nextToken();
    EXPECT_EQ(theLexer.streamPosition(), 8u);  // the first line and its line feed were read
    EXPECT_EQ(theLexer.streamSize(), 11u);
    EXPECT_EQ(theLexer.nextToken(), Lexer::tokenText);
    EXPECT_STREQ(theLexer.currTokenText(), "def");
    const oxStreamLexer theEmpty;
    // A lexer with no input reports size 0.
    EXPECT_EQ(theEmpty.streamSize(), 0u);
}

TEST(StreamLexer, ConstructionFromTexts) {
    // A null text pointer is refused at construction with std::logic_error.
    EXPECT_THROW(oxStreamLexer(static_cast<const char*>(nullptr)), std::logic_error);
    EXPECT_EQ(lexText(std::string("a b\0c d", 7)), (Tokens{"a", "b", "<eof>"}));  // up to the first NUL
    oxStreamLexer theLexer;
    EXPECT_EQ(theLexer.nextToken(), Lexer::tokenEndOfFile);
    // A new input resets the state and keeps the settings.
    theLexer.itsEolTokens = true;
    // The end-of-line setting made before open still holds afterwards, and the name passed in is
    // what fileName returns.
    theLexer.open(new std::istringstream("z"), "name", true);
    EXPECT_EQ(lexAll(theLexer), (Tokens{"<eol>", "z", "<eol>", "<eof>"}));
    EXPECT_EQ(theLexer.fileName(), "name");
}

TEST(StreamLexer, BufferGrowsAcrossTokens) {
    // A new lexer starts with a buffer of 1024 bytes.
    EXPECT_EQ(oxStreamLexer().bufferSize(), 1024u);
    // A text token that straddles the first growth at 1024 characters.
    const std::string theFirst(1019, 'a');
    // 1019 'a' and a blank put the next word at offset 1020, so it is read across the first
    // growth, from 1024 to 10240.
    oxStreamLexer theLexer(theFirst + " split\\065token \"quoted\ntext\" tail\nnext");
    theLexer.itsStripQuotes = true;
    EXPECT_EQ(theLexer.nextToken(), Lexer::tokenText);
    EXPECT_EQ(theLexer.currTokenText(), theFirst);
    EXPECT_EQ(theLexer.nextToken(), Lexer::tokenText);
    // The escape is still decoded across the growth, giving "splitAtoken".
    EXPECT_STREQ(theLexer.currTokenText(), "splitAtoken");
    EXPECT_EQ(theLexer.bufferSize(), 10240u);
    theLexer.nextToken();
    // The quoted text keeps its line feed and loses its quotes.
    EXPECT_STREQ(theLexer.currTokenText(), "quoted\ntext");
    theLexer.nextToken();
    EXPECT_STREQ(theLexer.currTokenText(), "tail");
    theLexer.nextToken();
    EXPECT_STREQ(theLexer.currTokenText(), "next");

    // A quoted text continued over lines while the buffer grows.
    std::string theLong = "\"";
    // Thirty lines of 100 'q' plus a line feed put 3030 characters into one quoted token, more
    // than the first buffer holds.
    for (int i = 0; i < 30; ++i) theLong += std::string(100, 'q') + "\n";
    theLong += "\" end";
    oxStreamLexer theQuoted(theLong);
    theQuoted.nextToken();
    // Quotes are not stripped by default, so the token runs to the closing quote and leaves off
    // only " end", the last four characters.
    EXPECT_EQ(std::string(theQuoted.currTokenText()), theLong.substr(0, theLong.size() - 4));
    theQuoted.nextToken();
    EXPECT_STREQ(theQuoted.currTokenText(), "end");
    EXPECT_EQ(theQuoted.bufferSize(), 10240u);

    // A long line is read whole.
    const std::string theWord(20000, 'w');
    oxStreamLexer theWide(theWord + " x");
    theWide.nextToken();
    EXPECT_EQ(std::string(theWide.currTokenText()), theWord);
    // 20000 characters need two growths: from 1024 to 10240, then to 102400.
    EXPECT_EQ(theWide.bufferSize(), 102400u);
}

TEST(StreamLexer, GrowthSizesStopBeforeOverflow) {
    std::vector<std::size_t> theSizes;
    std::size_t theSize = 0;
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(Lexer::grownBufferSize(theSize, theSize));
        theSizes.push_back(theSize);
    }
    EXPECT_EQ(theSizes, (std::vector<std::size_t>{1024, 10240, 102400, 1024000, 10240000, 15360000, 23040000}));
    std::size_t theOut = 0;
    // Below 10'240'000 a size is multiplied by ten (10'239'999 gives 102'399'990); from 10'240'000
    // up it grows by half.
    EXPECT_TRUE(Lexer::grownBufferSize(10'239'999, theOut));
    EXPECT_EQ(theOut, 102'399'990u);
    EXPECT_TRUE(Lexer::grownBufferSize(10'240'001, theOut));
    EXPECT_EQ(theOut, 15'360'001u);  // times 3 divided by 2, rounded down
    constexpr std::size_t theMax = std::numeric_limits<std::size_t>::max();
    EXPECT_FALSE(Lexer::grownBufferSize(theMax, theOut));
    // These are refused with false: max itself, and max / 3 * 2, which grown by half reaches max,
    // beyond max − 2.
    EXPECT_FALSE(Lexer::grownBufferSize(theMax / 3 * 2, theOut));
    // The largest size that still grows leaves room for the block's two extra bytes.
    const std::size_t theLargest = (theMax - 2) / 3 * 2;
    // (max − 2) / 3 * 2 grown by half lands at max − 3, which is still within the bound.
    ASSERT_TRUE(Lexer::grownBufferSize(theLargest, theOut));
    EXPECT_LE(theOut, theMax - 2);
    EXPECT_GT(theOut, theLargest);
}

}  // namespace
