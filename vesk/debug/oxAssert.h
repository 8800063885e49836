#pragma once
// Assertions that never stop the program: a failed check is reported through a
// settable sink and execution goes on. The process log plugs itself in as the sink;
// with no sink set, reports are dropped (the default log level 3 does not show them).

#include <functional>
#include <string>

class oxAssert {
public:
    // Receives the finished report line, e.g.
    // Assertion failed.  File: util/oxStream, line: 12.  Offending command: "false".
    using Sink = std::function<void(const std::string& inLine)>;
    // Tells whether reports are wanted at all (the log's level 6 test); empty means always.
    using Gate = std::function<bool()>;

    static void setSink(Sink inSink, Gate inGate);
    static void resetSink();

    // Called by the macros; returns nothing, never throws.
    static void fail(const char* inFile, int inLine, const char* inCheck, const std::string* inExplanation);

    // The text of a report, without any sink involved.
    static std::string formatLine(const char* inFile, int inLine, const char* inCheck,
                                  const std::string* inExplanation);
    // "…/vesk/util/oxStream.cpp" → "util/oxStream".
    static std::string unitPath(const char* inFile);
};

#define OX_ASSERT(cond)                                                  \
    do {                                                                 \
        if (!(cond)) oxAssert::fail(__FILE__, __LINE__, #cond, nullptr); \
    } while (0)

#define OX_ASSERT_TEXT(cond, text)                                      \
    do {                                                                \
        if (!(cond)) {                                                  \
            const std::string theAssertText_(text);                     \
            oxAssert::fail(__FILE__, __LINE__, #cond, &theAssertText_); \
        }                                                               \
    } while (0)
