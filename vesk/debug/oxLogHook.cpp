/*
 * Forwards each static oxLogHook call to the entry table held in one process-wide atomic pointer.
 * While that pointer is null it does nothing, reports every level disabled, and gives
 * oxLogDestination_none or an empty name. Each call loads the pointer once and uses only that
 * copy, so install may swap or clear the table from any thread between calls.
 */
#include "debug/oxLogHook.h"

#include <atomic>
#include <cstdarg>

#include "messages/oxMessage.h"

namespace {

// A pointer to a constant table in an atomic: installable at any time, readable from any
// thread, and nothing to destroy at exit.
constinit std::atomic<const oxLogHook::Entries*> gEntries{nullptr};

}  // namespace

void oxLogHook::install(const Entries* inEntries) { gEntries.store(inEntries); }

const oxLogHook::Entries* oxLogHook::getEntries() { return gEntries.load(); }

// Null counts as disabled, so format and logMessage build no text before a log is installed.
bool oxLogHook::isLevelDisabled(uint8_t inLevel) {
    const Entries* theLog = gEntries.load();
    return theLog == nullptr || theLog->isLevelDisabled(inLevel);
}

void oxLogHook::write(uint8_t inLevel, const std::string& inText) {
    if (const Entries* theLog = gEntries.load()) theLog->write(inLevel, inText);
}

// There is no level check here: once a table is installed, the arguments go to its writeFormatted
// whatever the level.
void oxLogHook::log(uint8_t inLevel, const char* inFormat, ...) {
    const Entries* theLog = gEntries.load();
    if (theLog == nullptr) return;
    va_list theArguments;
    va_start(theArguments, inFormat);
    theLog->writeFormatted(inLevel, inFormat, theArguments);
    va_end(theArguments);
}

void oxLogHook::logMessage(uint8_t inLevel, const oxMessage& inMessage) {
    // The gate and the write each load the pointer, so a table installed between them still gets
    // the line.
    if (isLevelDisabled(inLevel)) return;
    write(inLevel, inMessage.getText());
}

void oxLogHook::setLevel(uint8_t inLevel) {
    if (const Entries* theLog = gEntries.load()) theLog->setLevel(inLevel);
}

int oxLogHook::getDestination() {
    const Entries* theLog = gEntries.load();
    return theLog ? theLog->getDestination() : oxLogDestination_none;
}

void oxLogHook::setDestination(int inDestination) {
    if (const Entries* theLog = gEntries.load()) theLog->setDestination(inDestination);
}

void oxLogHook::setProgramName(const std::string& inName) {
    if (const Entries* theLog = gEntries.load()) theLog->setProgramName(inName);
}

void oxLogHook::setLogFileName(const std::string& inPath) {
    if (const Entries* theLog = gEntries.load()) theLog->setLogFileName(inPath);
}

std::string oxLogHook::getLogFileName() {
    const Entries* theLog = gEntries.load();
    return theLog ? theLog->getLogFileName() : std::string();
}
