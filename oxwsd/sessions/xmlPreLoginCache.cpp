#include "sessions/xmlPreLoginCache.h"

#include <tinyxml.h>

#include <exception>
#include <utility>

#include "messages/oxErrorCodes.h"
#include "messages/oxErrorMessage.h"
#include "messages/oxException.h"
#include "threads/oxMultiEvent.h"
#include "threads/oxSingleEvent.h"
#include "threads/oxThread.h"
#include "util/oxClock.h"

// One fetch. Its caller writes outcome, answer and error before it sets done; the others
// read them only after they saw done set.
struct xmlPreLoginCache::Entry {
    enum class Outcome { pending, answered, failed, cut };

    int64_t started = 0;
    oxSingleEvent done;
    Outcome outcome = Outcome::pending;
    TiXmlElement answer{"Body"};
    oxErrorMessage error;
};

xmlPreLoginCache::xmlPreLoginCache(Clock inClock)
    : itsClock(inClock ? std::move(inClock) : Clock(&oxClock::monotonicMilliseconds)) {}

xmlPreLoginCache::~xmlPreLoginCache() = default;

void xmlPreLoginCache::get(const std::string& inKey, TiXmlElement& ioAnswer, const Fetch& inFetch) {
    for (;;) {
        bool theFetches = false;
        const EntryPtr theEntry = join(inKey, theFetches);
        if (theFetches) {
            runFetch(inKey, theEntry, inFetch);
        } else if (!awaitFetch(*theEntry)) {
            continue;
        }
        if (theEntry->outcome == Entry::Outcome::failed) throw oxException(theEntry->error);
        copyAnswer(*theEntry, ioAnswer);
        return;
    }
}

xmlPreLoginCache::EntryPtr xmlPreLoginCache::join(const std::string& inKey, bool& outFetches) {
    const int64_t theNow = itsClock();
    std::lock_guard theLock(itsMutex);
    // Keys whose answers nobody may get any more go: the map holds the servers asked lately.
    std::erase_if(itsSlots, [theNow](const auto& inSlot) {
        const Slot& theSlot = inSlot.second;
        if (theSlot.pending) return false;
        if (theSlot.latest) return theNow - theSlot.latest->started >= kLongestUseMs;
        return !theSlot.lastStart || theNow - *theSlot.lastStart >= kLifetimeMs;
    });
    Slot* theSlot = slotOf(inKey);
    if (theSlot && theSlot->latest && theNow - theSlot->latest->started < kLifetimeMs) {
        outFetches = false;
        return theSlot->latest;
    }
    if (theSlot && theSlot->pending) {
        outFetches = false;
        return theSlot->latest ? theSlot->latest : theSlot->pending;
    }
    if (theSlot && theSlot->lastStart && theNow - *theSlot->lastStart < kLifetimeMs) {
        // The fetch of this second was cut off: the next one waits for the second's end.
        outFetches = false;
        return theSlot->latest ? theSlot->latest : brokenOff();
    }
    outFetches = true;
    auto theEntry = std::make_shared<Entry>();
    theEntry->started = theNow;
    // Without a slot (no room for another key) the fetch serves its caller alone.
    if (theSlot) {
        theSlot->pending = theEntry;
        theSlot->lastStart = theNow;
    }
    return theEntry;
}

xmlPreLoginCache::EntryPtr xmlPreLoginCache::brokenOff() {
    auto theEntry = std::make_shared<Entry>();
    theEntry->outcome = Entry::Outcome::failed;
    theEntry->error =
        oxException(oxErr_netBroken, "The pre-login information was not fetched: its last fetch broke off.")
            .errorMessage;
    theEntry->done.set();
    return theEntry;
}

xmlPreLoginCache::Slot* xmlPreLoginCache::slotOf(const std::string& inKey) {
    const auto theFound = itsSlots.find(inKey);
    if (theFound != itsSlots.end()) return &theFound->second;
    if (itsSlots.size() >= kMaxKeys) {
        // The key fetched longest ago without a fetch under way goes.
        auto theOldest = itsSlots.end();
        for (auto theEntry = itsSlots.begin(); theEntry != itsSlots.end(); ++theEntry) {
            const Slot& theSlot = theEntry->second;
            if (theSlot.pending) continue;
            if (theOldest == itsSlots.end() || theSlot.lastStart < theOldest->second.lastStart) theOldest = theEntry;
        }
        if (theOldest == itsSlots.end()) return nullptr;
        itsSlots.erase(theOldest);
    }
    return &itsSlots[inKey];
}

void xmlPreLoginCache::runFetch(const std::string& inKey, const EntryPtr& inEntry, const Fetch& inFetch) {
    std::exception_ptr theCut;
    try {
        inFetch(inEntry->answer);
        inEntry->outcome = Entry::Outcome::answered;
    } catch (const oxException& inError) {
        if (inError.errorMessage.getErrorValue() == oxErr_stopped) {
            theCut = std::current_exception();
        } else {
            inEntry->error = inError.errorMessage;
            inEntry->outcome = Entry::Outcome::failed;
        }
    } catch (...) {
        // A failure that tells the others nothing: as if cut off.
        theCut = std::current_exception();
    }
    {
        // A fetch cut off by this thread's stop serves nobody: the next caller fetches
        // afresh, and those that wait try again.
        std::lock_guard theLock(itsMutex);
        if (theCut) inEntry->outcome = Entry::Outcome::cut;
        // A fetch for its caller alone is kept nowhere.
        const auto theFound = itsSlots.find(inKey);
        if (theFound != itsSlots.end() && theFound->second.pending == inEntry) {
            theFound->second.pending.reset();
            if (!theCut) theFound->second.latest = inEntry;
        }
    }
    inEntry->done.set();
    if (theCut) std::rethrow_exception(theCut);
}

bool xmlPreLoginCache::awaitFetch(Entry& ioEntry) {
    oxEvent* theStop = oxThread::getCurrentThread()->getStopEvent();
    oxMultiEvent theEvents(&ioEntry.done, theStop);
    while (!ioEntry.done.isSet()) {
        if (theStop->isSet()) throw oxException(oxErr_stopped);
        oxThread::waitUntilSet(-1, &theEvents);
    }
    return ioEntry.outcome != Entry::Outcome::cut;
}

void xmlPreLoginCache::copyAnswer(const Entry& inEntry, TiXmlElement& ioAnswer) {
    for (const TiXmlNode* theChild = inEntry.answer.FirstChild(); theChild; theChild = theChild->NextSibling()) {
        ioAnswer.LinkEndChild(theChild->Clone());
    }
}
