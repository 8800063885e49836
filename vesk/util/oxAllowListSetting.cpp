/*
 * Turns each read of the preference file into a list that fails closed. read and take feed settle
 * either a text or nothing (the file cannot be read). Under the mutex, settle keeps the last text
 * read and moves between read, held and closed. It returns a copy of that text, so held still
 * yields the old list and closed yields nothing. Logging happens after the lock is released.
 */
#include "util/oxAllowListSetting.h"

#include <algorithm>
#include <utility>

#include "debug/oxLogHook.h"
#include "messages/oxMessage.h"
#include "util/oxPreferences.h"
#include "util/oxProperties.h"
#include "util/oxStringUtils.h"

oxAllowListSetting::oxAllowListSetting(std::string inKey, std::string inDefault, EntryCheck inCheck)
    : itsKey(std::move(inKey)), itsDefault(std::move(inDefault)), itsCheck(std::move(inCheck)) {}

// Commas become spaces before the split, so "a,b  c" gives a, b, c.
std::vector<std::string> oxAllowListSetting::entriesOf(const std::string& inList) {
    std::string theList = inList;
    std::replace(theList.begin(), theList.end(), ',', ' ');
    return oxStringUtils::splitWords(theList);
}

std::optional<std::string> oxAllowListSetting::read(oxPreferences& ioPreferences) {
    return settle(ioPreferences.readText(itsKey, itsDefault));
}

// An unreadable store passes nothing, which counts as a failed read; a readable one gives the
// key's text or its default.
std::optional<std::string> oxAllowListSetting::take(bool inReadable, const oxProperties& inStore) {
    return settle(inReadable ? std::optional<std::string>(inStore.getString(itsKey, itsDefault)) : std::nullopt);
}

std::optional<std::string> oxAllowListSetting::settle(std::optional<std::string> inRead) {
    State theBefore = State::unknown;
    State theAfter = State::unknown;
    std::optional<std::string> theList;
    bool theNewList = false;
    {
        std::lock_guard theLock(itsMutex);
        theBefore = itsState;
        // Re-reading the same text is not new, so unknown entries are named once per distinct list
        // rather than on every call.
        theNewList = inRead && inRead != itsLastRead;
        if (inRead) {
            itsLastRead = std::move(inRead);
            itsState = State::read;
        } else {
            // Held if any list was ever read, closed otherwise; for example, "a b" read once, then
            // an unreadable file, returns "a b".
            itsState = itsLastRead ? State::held : State::closed;
        }
        theAfter = itsState;
        theList = itsLastRead;
    }
    // Logged outside the lock; a change of state is rare, so the order of two racing
    // lines does not matter.
    if (theNewList) logUnknownEntries(*theList);
    // Repeated calls in the same state log nothing.
    if (theAfter == theBefore) return theList;
    switch (theAfter) {
        case State::held:
            oxLogHook::logMessage(0, oxMessage("The preference file cannot be read: \"$n\" keeps the list read last "
                                               "until it can.",
                                               'n', itsKey));
            break;
        case State::closed:
            oxLogHook::logMessage(0, oxMessage("The preference file cannot be read and \"$n\" was never read from "
                                               "it: the list allows no one until it can.",
                                               'n', itsKey));
            break;
        case State::read:
            // The first successful read, from unknown, is silent; only a return from held or
            // closed is announced.
            if (theBefore != State::unknown) {
                oxLogHook::logMessage(
                    1, oxMessage("The preference file can be read again: \"$n\" is read from it.", 'n', itsKey));
            }
            break;
        case State::unknown:
            break;
    }
    return theList;
}

void oxAllowListSetting::logUnknownEntries(const std::string& inList) const {
    if (!itsCheck) return;
    for (const std::string& theEntry : entriesOf(inList)) {
        if (itsCheck(theEntry)) continue;
        oxLogHook::logMessage(0, oxMessage("The entry \"$e\" of \"$n\" is not understood and lets no one in.", 'e',
                                           theEntry, 'n', itsKey));
    }
}
