/*
 * Keeps one process-wide sink and gate behind a shared mutex and turns a failed check into a
 * single report line handed to that sink. setSink replaces both under an exclusive lock, while
 * fail copies them under a shared lock and calls them only after releasing it, so a sink that
 * calls setSink does not block on that lock. formatLine builds the text, with unitPath shortening
 * the file path.
 */
#include "debug/oxAssert.h"

#include <mutex>
#include <shared_mutex>

namespace {

struct SinkState {
    std::shared_mutex lock;
    oxAssert::Sink sink;
    oxAssert::Gate gate;
};

// Never destroyed: assertions may fire from late threads during exit.
SinkState& sinkState() {
    static SinkState* theState = new SinkState;
    return *theState;
}

}  // namespace

void oxAssert::setSink(Sink inSink, Gate inGate) {
    SinkState& theState = sinkState();
    std::unique_lock theLock(theState.lock);
    theState.sink = std::move(inSink);
    theState.gate = std::move(inGate);
}

void oxAssert::resetSink() { setSink(nullptr, nullptr); }

std::string oxAssert::unitPath(const char* inFile) {
    std::string thePath = inFile ? inFile : "";
    const std::string kRoot = "vesk/";
    // Keeps what follows the last "vesk/", else what follows the last slash, e.g.
    // "/src/vesk/util/oxStream.cpp" gives "util/oxStream.cpp" and "/tmp/a.cpp" gives "a.cpp".
    if (size_t thePos = thePath.rfind(kRoot); thePos != std::string::npos) {
        thePath.erase(0, thePos + kRoot.size());
    } else if (size_t theSlash = thePath.rfind('/'); theSlash != std::string::npos) {
        thePath.erase(0, theSlash + 1);
    }
    // A dot counts as the extension only when no slash follows it, so "util/oxStream.cpp" becomes
    // "util/oxStream" but "dir.d/file" stays whole.
    if (size_t theDot = thePath.rfind('.');
        theDot != std::string::npos && thePath.find('/', theDot) == std::string::npos) {
        thePath.erase(theDot);
    }
    return thePath;
}

std::string oxAssert::formatLine(const char* inFile, int inLine, const char* inCheck,
                                 const std::string* inExplanation) {
    std::string theLine = "Assertion failed.  File: " + unitPath(inFile) + ", line: " + std::to_string(inLine) +
                          ".  Offending command: \"" + (inCheck ? inCheck : "") + "\".";
    if (inExplanation) theLine += " --- " + *inExplanation;
    return theLine;
}

void oxAssert::fail(const char* inFile, int inLine, const char* inCheck, const std::string* inExplanation) {
    Sink theSink;
    Gate theGate;
    {
        SinkState& theState = sinkState();
        std::shared_lock theLock(theState.lock);
        theSink = theState.sink;
        theGate = theState.gate;
    }
    if (!theSink) {
        // No log yet: standard error, only when debugging output (level 6) would be on,
        // which it is not at the default level 3.
        return;
    }
    // An empty gate means every report goes to the sink.
    if (theGate && !theGate()) return;
    theSink(formatLine(inFile, inLine, inCheck, inExplanation));
}
