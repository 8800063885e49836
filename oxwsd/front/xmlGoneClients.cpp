/*
 * Builds the tally with a writer of its summary line, which gives the count since the last line
 * and the most frequent client addresses.
 */
#include "front/xmlGoneClients.h"

#include <string>

#include "debug/oxInfoLog.h"

namespace {

void writeLine(const oxLogTally::Summary& inSummary) {
    oxInfoLog::logText(
        2, "Requests not relayed, their clients had closed their connections: " + std::to_string(inSummary.count) +
               " since the last such line, most from " + oxLogTally::describeAddresses(inSummary) + ".");
}

}  // namespace

xmlGoneClients::xmlGoneClients(const oxLogTally::Clock& inClock) : itsTally(&writeLine, inClock) {}
