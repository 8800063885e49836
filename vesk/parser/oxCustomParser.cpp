/*
 * Gives derived parsers a base that holds a lexer pointer they set but do not own, with a current
 * and a previous token. Most calls forward to that lexer and fall back to a neutral value (an
 * empty name, 0, end of file, a plain exception) when none is set. An optional chained parser is
 * owned here and dropped whenever new input is opened. Two helpers map paths to and from the root
 * and base directories. A static binary search looks names up in keyword tables sorted by
 * compareKeywords.
 */
#include "parser/oxCustomParser.h"

#include "debug/oxAssert.h"
#include "messages/oxException.h"
#include "parser/oxCustomStreamLexer.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"

namespace {

// The path begins with the directory, ignoring case, and the directory ends there or at a
// separator: "/a/b" is inside "/a", "/ab" is not.
bool isBelow(const std::string& inPath, const std::string& inDirectory) {
    // An empty directory is never treated as a prefix, so an unset root or base cuts nothing from
    // a path.
    if (inDirectory.empty() || !oxStringUtils::startsWith(inPath, inDirectory, false)) return false;
    // The match must end at the path's end or at '/'. The directories are stored without a
    // trailing '/', so this index is where the separator would be.
    return inPath.size() == inDirectory.size() || inPath[inDirectory.size()] == '/';
}

}  // namespace

int oxCustomParser::compareKeywords(const char* inKey, const char* inName) {
    // Signed bytes: characters from 128 up sort before all of ASCII. Equal bytes need no
    // folding, which the tables' lookups, done for every name of a request, would pay.
    for (;; ++inKey, ++inName) {
        // Identical bytes, including the two NULs at a shared end, skip the case fold entirely.
        if (*inKey == *inName) {
            if (*inKey == '\0') return 0;
            continue;
        }
        const auto theKey = static_cast<signed char>(oxStringUtils::toUpper(*inKey));
        const auto theName = static_cast<signed char>(oxStringUtils::toUpper(*inName));
        // Example: "abc" against "ABD": a and A differ as bytes but fold equal, as do b and B,
        // while c and D give 'C' - 'D' = -1.
        if (theKey != theName) return theKey - theName;
    }
}

const oxKeyword* oxCustomParser::findKeyword(const char* inKey, const oxKeyword* inTable, int inCount) {
    OX_ASSERT(inKey != nullptr);
    if (inKey == nullptr || inTable == nullptr) return nullptr;
    int theLow = 0;
    // A count of zero or less leaves high below low, so nothing is searched and null is returned.
    int theHigh = inCount - 1;
    while (theLow <= theHigh) {
        // Adding half the span to low avoids overflowing low + high.
        const int theMiddle = theLow + (theHigh - theLow) / 2;
        // The table must be sorted by this same case-folded, signed-byte order, or the search can
        // miss rows that are there.
        const int theOrder = compareKeywords(inKey, inTable[theMiddle].name);
        if (theOrder == 0) return &inTable[theMiddle];
        if (theOrder < 0) {
            theHigh = theMiddle - 1;
        } else {
            theLow = theMiddle + 1;
        }
    }
    return nullptr;
}

oxCustomParser::~oxCustomParser() = default;

bool oxCustomParser::hasLexer() const {
    // The assertion flags a missing lexer in debug builds. Otherwise the callers below fall back
    // to their neutral values.
    OX_ASSERT(itsLexerPtr != nullptr);
    return itsLexerPtr != nullptr;
}

const std::string& oxCustomParser::fileName() const {
    // It is static so the returned reference stays valid after the call.
    static const std::string kNoName;
    return hasLexer() ? itsLexerPtr->fileName() : kNoName;
}

std::uint64_t oxCustomParser::lineNumber() const { return hasLexer() ? itsLexerPtr->lineNumber() : 0; }

std::size_t oxCustomParser::column() const { return hasLexer() ? itsLexerPtr->column() : 0; }

bool oxCustomParser::openFile(const std::string& inFileName) {
    if (!hasLexer()) return false;
    const bool theIsOpen = itsLexerPtr->openFile(inFileName);
    // The chain is dropped even when the file failed to open, so no chained parser carries over
    // into the new input.
    clearChain();
    return theIsOpen;
}

void oxCustomParser::clearChain() { itsChain.reset(); }

void oxCustomParser::raiseError(std::uint16_t inCode, const char* inTemplate, const char* inExpected) {
    // Without a lexer there is no file, line or token to fill in, so the template is thrown
    // unfilled.
    if (!hasLexer()) throw oxException(inCode, inTemplate);
    itsLexerPtr->raiseError(inCode, inTemplate, inExpected);
}

void oxCustomParser::raiseError(std::uint16_t inCode, const char* inTemplate, int inExpectedToken) {
    if (!hasLexer()) throw oxException(inCode, inTemplate);
    itsLexerPtr->raiseError(inCode, inTemplate, inExpectedToken);
}

int oxCustomParser::nextToken() {
    itsPreviousToken = itsToken;
    // Without a lexer the parser reads as if at end of file, so loops that read until
    // tokenEndOfFile still stop.
    itsToken = hasLexer() ? itsLexerPtr->nextToken() : oxCustomStreamLexer::tokenEndOfFile;
    return itsToken;
}

const char* oxCustomParser::currTokenText() { return hasLexer() ? itsLexerPtr->currTokenText() : ""; }

void oxCustomParser::open(std::istream* inStream, const std::string& inFileName) {
    if (hasLexer()) itsLexerPtr->open(inStream, inFileName, false);
    // The chain is cleared even when no lexer is set.
    clearChain();
}

std::uint64_t oxCustomParser::streamPosition() const { return hasLexer() ? itsLexerPtr->streamPosition() : 0; }

std::uint64_t oxCustomParser::streamSize() const { return hasLexer() ? itsLexerPtr->streamSize() : 0; }

void oxCustomParser::setRootDirectory(const std::string& inDirectory) {
    itsRootDirectory = oxStream::removeTrailingSeparator(inDirectory);
}

void oxCustomParser::setBaseDirectory(const std::string& inDirectory) {
    itsBaseDirectory = oxStream::removeTrailingSeparator(inDirectory);
}

std::string oxCustomParser::relativePath(const std::string& inPath) const {
    std::string thePath = inPath;
    // The root cut keeps the '/' after the root, so the remainder stays absolute. Example: root
    // "/r" and path "/r/a/b" leave "/a/b".
    if (isBelow(thePath, itsRootDirectory)) thePath.erase(0, itsRootDirectory.size());
    // The base is matched against what the root cut left, not the original path. Example: base
    // "/a" turns "/a/b" into "b".
    if (isBelow(thePath, itsBaseDirectory)) {
        const std::size_t theCut = itsBaseDirectory.size();
        // A path equal to the base has no separator after it to remove, so the result is empty.
        thePath.erase(0, theCut < thePath.size() ? theCut + 1 : theCut);
    }
    return thePath;
}

std::string oxCustomParser::absolutePath(const std::string& inPath) const {
    // A relative path is joined to the base directory first, and the rooting check then applies to
    // the joined result.
    std::string thePath = oxStream::isAbsolute(inPath) ? inPath : oxStream::joinPath(itsBaseDirectory, inPath);
    // With no root set, an absolute path is returned as it is.
    if (oxStream::isAbsolute(thePath) && !itsRootDirectory.empty() && !isBelow(thePath, itsRootDirectory)) {
        thePath = oxStream::makeRootedPath(itsRootDirectory, thePath);
    }
    return thePath;
}
