#pragma once
// Base of parsers that read through a stream lexer, and the search of keyword tables.

#include "parser/oxKeyword.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

class oxCustomStreamLexer;

class oxCustomParser {
public:
    // Binary search of a table sorted by compareKeywords; null when no row matches.
    static const oxKeyword* findKeyword(const char* inKey, const oxKeyword* inTable, int inCount);
    // Compares ignoring ASCII case: the upper-cased key character minus the upper-cased
    // name character (signed bytes) at the first difference, or where the key ends.
    static int compareKeywords(const char* inKey, const char* inName);

    oxCustomParser() = default;
    // Deletes the chained parser, which deletes its own chain.
    virtual ~oxCustomParser();
    oxCustomParser(const oxCustomParser&) = delete;
    oxCustomParser& operator=(const oxCustomParser&) = delete;

    virtual const std::string& fileName() const;
    virtual std::uint64_t lineNumber() const;
    virtual std::size_t column() const;
    // The lexer's openFile, then clearChain; whether the file opened.
    virtual bool openFile(const std::string& inFileName);
    virtual void clearChain();
    [[noreturn]] virtual void raiseError(std::uint16_t inCode, const char* inTemplate, const char* inExpected);
    [[noreturn]] virtual void raiseError(std::uint16_t inCode, const char* inTemplate, int inExpectedToken);
    // The previous token becomes the current one, the current one the lexer's next token.
    virtual int nextToken();
    virtual const char* currTokenText();

    // The lexer's open of a stream it does not own, then clearChain.
    void open(std::istream* inStream, const std::string& inFileName);
    std::uint64_t streamPosition() const;
    std::uint64_t streamSize() const;

    // Stored without one trailing "/".
    void setRootDirectory(const std::string& inDirectory);
    void setBaseDirectory(const std::string& inDirectory);
    const std::string& rootDirectory() const { return itsRootDirectory; }
    const std::string& baseDirectory() const { return itsBaseDirectory; }
    // Cuts the root (keeping the separator after it), then the base directory and the
    // separator after it, each when the path begins with it (ignoring case).
    std::string relativePath(const std::string& inPath) const;
    // A relative path joined below the base directory; an absolute path outside the
    // root placed below the root.
    std::string absolutePath(const std::string& inPath) const;

    int currToken() const { return itsToken; }
    int previousToken() const { return itsPreviousToken; }

protected:
    // Set by the derived parser; not owned.
    oxCustomStreamLexer* itsLexerPtr = nullptr;
    int itsToken = 0;
    int itsPreviousToken = 0;
    std::unique_ptr<oxCustomParser> itsChain;
    std::string itsRootDirectory;
    std::string itsBaseDirectory;

private:
    bool hasLexer() const;
};
