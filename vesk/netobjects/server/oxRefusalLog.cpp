#include "netobjects/server/oxRefusalLog.h"

#include "debug/oxInfoLog.h"
#include "util/oxIPv6.h"

namespace {

struct KindLine {
    oxLogLevel level;
    const char* what;
};

// By oxRefusalLog::Kind.
constexpr KindLine kKindLines[oxRefusalLog::kKinds] = {
    {2, "Connections refused, the address may not connect"},
    {0, "Connections rejected, no slot free"},
    {2, "Connections refused, the address is under penalty"},
    {2, "Penalties for connections that ended without a login"},
    {2, "Secure handshakes failed"},
    {0, "Network errors before login"},
    {0, "Requests refused before login"},
    {2, "Logins refused"},
    {2, "Connections closed without a login in time"},
    {2, "Connections broken off by their clients while answered"},
    {2, "Connections closed or reset by their clients before they were served"},
};

}  // namespace

oxRefusalLog::oxRefusalLog(const oxLogTally::Clock& inClock) {
    for (size_t i = 0; i < kKinds; ++i) {
        const auto theKind = static_cast<Kind>(i);
        itsTallies[i] = std::make_unique<oxLogTally>(
            [theKind](const oxLogTally::Summary& inSummary) { writeLine(theKind, inSummary); }, inClock);
    }
}

void oxRefusalLog::note(Kind inKind, const oxIPv6& inPeer, const std::string& inCause) {
    itsTallies[static_cast<size_t>(inKind)]->note(inPeer, inCause);
}

void oxRefusalLog::writeLine(Kind inKind, const oxLogTally::Summary& inSummary) {
    const KindLine& theLine = kKindLines[static_cast<size_t>(inKind)];
    std::string theText = std::string(theLine.what) + ": " + std::to_string(inSummary.count) +
                          " since the last such line, most from " + oxLogTally::describeAddresses(inSummary);
    if (!inSummary.lastCause.empty()) {
        theText += "; the last: " + inSummary.lastCause;
        // The cause may be a sentence of its own.
        if (theText.back() == '.') theText.pop_back();
    }
    oxInfoLog::logText(theLine.level, theText + ".");
}
