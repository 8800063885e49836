// Throughput of the stream lexer: many short lines, one long line, and tokenize.
#include "parser/oxStreamLexer.h"
#include "util/oxStringUtils.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// 20000 lines, each with a quoted name, plain words, a semicolon and a '#' comment.
std::string manyLines() {
    std::string theText;
    for (int i = 0; i < 20000; ++i) theText += "zone \"example" + std::to_string(i) + ".com\" type master; # note\n";
    return theText;
}

void lexAll(benchmark::State& ioState, const std::string& inText) {
    std::size_t theTokens = 0;
    for (auto _ : ioState) {
        // A fresh lexer per pass, with '#' set to start a comment and ';' to form a token of its
        // own, so this setup is timed along with the lexing.
        oxStreamLexer theLexer(inText);
        theLexer.itsCharClass['#'] = oxCustomStreamLexer::classComment;
        theLexer.itsCharClass[';'] = oxCustomStreamLexer::classSingleChar;
        while (theLexer.nextToken() != oxCustomStreamLexer::tokenEndOfFile) {
            benchmark::DoNotOptimize(theLexer.currTokenText());
            ++theTokens;
        }
    }
    // Throughput is text bytes per pass; theTokens only keeps the loop's work from being optimized
    // away.
    ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations() * inText.size()));
    benchmark::DoNotOptimize(theTokens);
}

void BM_LexerManyLines(benchmark::State& ioState) { lexAll(ioState, manyLines()); }
BENCHMARK(BM_LexerManyLines);

void BM_LexerOneLongLine(benchmark::State& ioState) {
    std::string theText;
    // One line of 200000 words cycling through 97 forms with no line break, to show any cost that
    // grows with line length.
    for (int i = 0; i < 200000; ++i) theText += "word" + std::to_string(i % 97) + ' ';
    lexAll(ioState, theText);
}
BENCHMARK(BM_LexerOneLongLine);

void BM_Tokenize(benchmark::State& ioState) {
    // Mixes plain words, a quoted phrase containing a space, a time with a colon and a backslash
    // escape.
    const std::string theText = "service oxdhcpd is \"not running\" since 12:00 \\065 end";
    for (auto _ : ioState) {
        std::vector<std::string> theTokens;
        benchmark::DoNotOptimize(oxStringUtils::tokenize(theText, theTokens));
    }
}
BENCHMARK(BM_Tokenize);

}  // namespace
