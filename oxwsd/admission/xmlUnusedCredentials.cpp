/*
 * Feeds two oxLogTally counters, one for each kind of unused credentials. Each note passes a
 * client address and a cause text, and the tally calls the matching writer below with its summary
 * when it writes a line.
 */
#include "admission/xmlUnusedCredentials.h"

#include "debug/oxInfoLog.h"

namespace {

// An empty last cause adds nothing, so the line ends right after the count or the addresses.
std::string lastOf(const oxLogTally::Summary& inSummary) {
    return inSummary.lastCause.empty() ? std::string() : "; the last: " + inSummary.lastCause;
}

void writeWithoutColonLine(const oxLogTally::Summary& inSummary) {
    oxInfoLog::logText(2, "Basic credentials without a colon not used: " + std::to_string(inSummary.count) +
                              " since the last such line" + lastOf(inSummary) + ".");
}

void writeForeignPageLine(const oxLogTally::Summary& inSummary) {
    oxInfoLog::logText(2, "Credentials not used, a page of another origin sent the request: " +
                              std::to_string(inSummary.count) + " since the last such line, most from " +
                              oxLogTally::describeAddresses(inSummary) + lastOf(inSummary) + ".");
}

}  // namespace

xmlUnusedCredentials::xmlUnusedCredentials(const oxLogTally::Clock& inClock)
    : itsWithoutColon(&writeWithoutColonLine, inClock), itsForeignPage(&writeForeignPageLine, inClock) {}

void xmlUnusedCredentials::noteWithoutColon(size_t inLength) {
    // No address is at hand where credentials are read: the cause says the length alone.
    itsWithoutColon.note(oxIPv6(), std::to_string(inLength) + " characters");
}

void xmlUnusedCredentials::noteForeignPage(const oxIPv6& inClient, const std::string& inClientText,
                                           const std::string& inLoginName) {
    itsForeignPage.note(inClient, "\"" + inLoginName + "\" from [" + inClientText + "]");
}
