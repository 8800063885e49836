/*
 * Keeps the update records in a map keyed by signature, with each record's text for the file
 * beside it, and writes each change to the record file before the changing call returns. Each
 * change takes the save lock and then the map lock. setLocked logs what it displaces into an Undo
 * list, admitLocked checks the size bound, and finishLocked saves after the map lock is released.
 * A failed save either leaves the change in memory, replays the Undo list in reverse, or, when the
 * file already holds the change, tries a second save of the reverted map. The counters itsChanges
 * and itsSavedChanges tell whether the file is current. At start, load parks the texts it read in
 * itsRead until adopt merges them into the map.
 */
#include "uaUpdateRecords.h"

#include <algorithm>

#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "threads/oxStMutex.h"

// The signatures must differ, so a record never replaces the one stored under its own signature;
// that case is left to the plain overwrite in setLocked.
bool uaUpdateRecords::replaces(const uaUpdateInfo& inNew, const uaUpdateInfo& inOld) {
    // A newer package of the same name replaces the older one.
    return inOld.originalFileName == inNew.originalFileName &&
           !oxStringUtils::equalString(inOld.signature, inNew.signature);
}

std::vector<uaUpdateInfo> uaUpdateRecords::replacedBy(const uaUpdateInfo& inRecord) {
    std::vector<uaUpdateInfo> theReplaced;
    // A signature that is blank after trimming matches nothing, as replace stores nothing for it.
    if (oxStringUtils::trim(inRecord.signature).empty()) return theReplaced;
    oxStMutex theLock(itsUpdateInfoMutex);
    for (const auto& [theKey, theRecord] : itsUpdateInfos) {
        if (replaces(inRecord, theRecord)) theReplaced.push_back(theRecord);
    }
    return theReplaced;
}

uaUpdateRecords::Saved uaUpdateRecords::replace(const uaUpdateInfo& inRecord, IfUnsaved inIfUnsaved) {
    if (oxStringUtils::trim(inRecord.signature).empty()) {
        OX_ASSERT(false);
        return Saved();
    }
    // The save lock is always taken before the map lock, here and in every other change, so two
    // threads cannot wait on each other.
    oxStMutex theSaveLock(itsSaveMutex);
    Undo theUndo;
    {
        oxStMutex theLock(itsUpdateInfoMutex);
        // The total is taken before the change so admitLocked can tell whether the change made the
        // file grow.
        const size_t theBytes = itsTextBytes;
        // The keys are collected first because setLocked erases map entries, which would break the
        // loop's iterator.
        std::vector<std::string> theReplaced;
        for (const auto& [theKey, theRecord] : itsUpdateInfos) {
            if (replaces(inRecord, theRecord)) theReplaced.push_back(theKey);
        }
        // Removals go into the Undo list before the insertion. For example, a record of the same
        // file under signature X and a new one under Y give [X with its record, Y empty];
        // undoLocked takes Y away first and then puts X back.
        for (const std::string& theKey : theReplaced) setLocked(theKey, nullptr, theUndo);
        setLocked(inRecord.signature, &inRecord, theUndo);
        Saved theRefusal;
        // On refusal admitLocked has already taken the change back, still under the map lock.
        if (!admitLocked(theUndo, theBytes, theRefusal)) return theRefusal;
    }
    // The map lock is released, but the save lock stays held, so no other change can slip in
    // before this one is saved or undone.
    return finishLocked(theUndo, inIfUnsaved);
}

uaUpdateRecords::Saved uaUpdateRecords::put(const uaUpdateInfo& inRecord, IfUnsaved inIfUnsaved) {
    oxStMutex theSaveLock(itsSaveMutex);
    Undo theUndo;
    {
        oxStMutex theLock(itsUpdateInfoMutex);
        const size_t theBytes = itsTextBytes;
        // The key keeps the letter case of the record stored last.
        setLocked(inRecord.signature, &inRecord, theUndo);
        Saved theRefusal;
        if (!admitLocked(theUndo, theBytes, theRefusal)) return theRefusal;
    }
    return finishLocked(theUndo, inIfUnsaved);
}

uaUpdateRecords::Saved uaUpdateRecords::setStatus(const std::string& inSignature, int inStatus, IfUnsaved inIfUnsaved) {
    oxStMutex theSaveLock(itsSaveMutex);
    Undo theUndo;
    {
        oxStMutex theLock(itsUpdateInfoMutex);
        const auto theIt = itsUpdateInfos.find(inSignature);
        // An unknown signature or an unchanged status returns without a save and without counting
        // a change.
        if (theIt == itsUpdateInfos.end() || theIt->second.updateStatus == inStatus) return Saved();
        const size_t theBytes = itsTextBytes;
        uaUpdateInfo theRecord = theIt->second;
        theRecord.updateStatus = inStatus;
        // The stored key is used, not inSignature, which may differ from it in letter case.
        setLocked(theIt->first, &theRecord, theUndo);
        Saved theRefusal;
        if (!admitLocked(theUndo, theBytes, theRefusal)) return theRefusal;
    }
    return finishLocked(theUndo, inIfUnsaved);
}

void uaUpdateRecords::setLocked(const std::string& inKey, const uaUpdateInfo* inRecord, Undo& ioUndo) {
    // The old entry is removed first because placeLocked's emplace would not overwrite an existing
    // key.
    Before theBefore = takeLocked(inKey);
    if (inRecord != nullptr) {
        // With a previous record, the text is derived by changedText from that record and its
        // stored text; a new key gets a freshly written recordText.
        placeLocked(*inRecord, theBefore.record
                                   ? uaRecordFile::changedText(*inRecord, *theBefore.record, theBefore.text)
                                   : uaRecordFile::recordText(*inRecord));
    }
    ioUndo.push_back(std::move(theBefore));
}

uaUpdateRecords::Before uaUpdateRecords::takeLocked(const std::string& inKey) {
    const auto theIt = itsUpdateInfos.find(inKey);
    if (theIt == itsUpdateInfos.end()) return {inKey, std::nullopt, std::string()};
    const auto theText = itsTexts.find(inKey);
    // itsTexts holds the same keys as itsUpdateInfos, so theText is found. Both values are moved
    // out before their entries are erased.
    Before theBefore{theIt->first, std::move(theIt->second), std::move(theText->second)};
    itsTextBytes -= theBefore.text.size();
    itsTexts.erase(theText);
    itsUpdateInfos.erase(theIt);
    return theBefore;
}

void uaUpdateRecords::placeLocked(const uaUpdateInfo& inRecord, std::string inText) {
    // The key must be free. Otherwise both emplaces would keep the old entries while itsTextBytes
    // still grew.
    itsTextBytes += inText.size();
    itsTexts.emplace(inRecord.signature, std::move(inText));
    itsUpdateInfos.emplace(inRecord.signature, inRecord);
}

void uaUpdateRecords::undoLocked(Undo& ioUndo) {
    // Reverse order matters when a key was touched more than once: the key ends with its earliest
    // saved state.
    for (auto theIt = ioUndo.rbegin(); theIt != ioUndo.rend(); ++theIt) {
        takeLocked(theIt->key);
        if (theIt->record) placeLocked(*theIt->record, std::move(theIt->text));
    }
    // Clearing makes a second undo of the same list do nothing.
    ioUndo.clear();
}

uaUpdateRecords::Undo uaUpdateRecords::currentLocked(const Undo& inUndo) {
    Undo theCurrent;
    // The entries are copied, not moved, so the map is left as it is while the change can still be
    // reapplied later.
    for (const Before& theBefore : inUndo) {
        const auto theIt = itsUpdateInfos.find(theBefore.key);
        if (theIt == itsUpdateInfos.end()) {
            theCurrent.push_back({theBefore.key, std::nullopt, std::string()});
        } else {
            theCurrent.push_back({theIt->first, theIt->second, itsTexts.at(theIt->first)});
        }
    }
    return theCurrent;
}

bool uaUpdateRecords::admitLocked(Undo& ioUndo, size_t inBytesBefore, Saved& outSaved) {
    const size_t theSize = uaRecordFile::documentSize(itsTextBytes);
    // Records that a start found larger may still shrink, never grow.
    if (theSize > uaRecordFile::kMaxSize && itsTextBytes > inBytesBefore) {
        undoLocked(ioUndo);
        outSaved = {Saved::State::failed, uaRecordFile::tooLarge(theSize)};
        return false;
    }
    // Only admitted changes are counted; isFileCurrent compares this count with itsSavedChanges.
    ++itsChanges;
    return true;
}

uaUpdateRecords::Saved uaUpdateRecords::finishLocked(Undo& ioUndo, IfUnsaved inIfUnsaved) {
    Saved theSaved = saveLocked(false, inIfUnsaved);
    if (theSaved.isSaved()) return theSaved;
    // Kept: memory holds the change, as the file does or will.
    if (inIfUnsaved == IfUnsaved::keep) {
        // With keep, the change stays in memory and is reported as unsettled.
        theSaved.state = Saved::State::unsettled;
    } else if (theSaved.isMade()) {
        // The file holds the change: what a start would read until it is taken back there too.
        if (takeBackSavedLocked(ioUndo)) theSaved.state = Saved::State::failed;
    } else {
        // Changes are made one at a time (the save lock): this one is the last.
        oxStMutex theLock(itsUpdateInfoMutex);
        // The save did not reach the file, so memory goes back to what the file still holds.
        undoLocked(ioUndo);
    }
    return theSaved;
}

bool uaUpdateRecords::takeBackSavedLocked(Undo& ioUndo) {
    Undo theChange;
    {
        oxStMutex theLock(itsUpdateInfoMutex);
        // The current state is saved before reverting, so the change can be reapplied if the file
        // keeps it.
        theChange = currentLocked(ioUndo);
        undoLocked(ioUndo);
        // The revert counts as a change, so the file is not current until the revert is saved.
        ++itsChanges;
    }
    // Once the reverted map is in the file, the change is gone both there and in memory.
    if (saveLocked(false, IfUnsaved::undo).isMade()) return true;
    oxStMutex theLock(itsUpdateInfoMutex);
    // The revert's save left the file holding the change, so memory gets the change back to match.
    undoLocked(theChange);
    ++itsChanges;
    return false;
}

bool uaUpdateRecords::get(const std::string& inSignature, uaUpdateInfo& outRecord) {
    oxStMutex theLock(itsUpdateInfoMutex);
    const auto theIt = itsUpdateInfos.find(inSignature);
    if (theIt == itsUpdateInfos.end()) {
        // Only the status is set; the other fields of outRecord are left as they were.
        outRecord.updateStatus = uaUpdateStatus_noneOrFailed;
        return false;
    }
    outRecord = theIt->second;
    return true;
}

uaUpdateRecords::RecordMap uaUpdateRecords::all() {
    oxStMutex theLock(itsUpdateInfoMutex);
    // The map is copied while the lock is held, so the caller gets a snapshot.
    return itsUpdateInfos;
}

bool uaUpdateRecords::anyRecordNames(const std::string& inPath) {
    oxStMutex theLock(itsUpdateInfoMutex);
    for (const auto& [theKey, theRecord] : itsUpdateInfos) {
        if (theRecord.tmpFileName == inPath || theRecord.tmpDirName == inPath) return true;
    }
    // Records that could not be read are matched against every path that was read from them.
    return std::any_of(itsUnreadable.begin(), itsUnreadable.end(), [&](const uaRecordFile::Unreadable& inRecord) {
        return std::find(inRecord.paths.begin(), inRecord.paths.end(), inPath) != inRecord.paths.end();
    });
}

bool uaUpdateRecords::isFileCurrent() {
    oxStMutex theLock(itsUpdateInfoMutex);
    return itsSavedChanges == itsChanges;
}

uaRecordFile::Outcome uaUpdateRecords::loadParts(RecordMap& outRecords, Read& outRead) {
    uaRecordFile::Parts theParts;
    const uaRecordFile::Outcome theOutcome = itsFile.load(outRecords, &theParts);
    for (auto& [theKey, theText] : theParts.texts) {
        const auto theRecord = outRecords.find(theKey);
        // Texts are kept only for records that load also returned in outRecords.
        if (theRecord != outRecords.end()) outRead.parts[theKey] = {theRecord->second, std::move(theText)};
    }
    outRead.unreadable = std::move(theParts.unreadable);
    return theOutcome;
}

uaRecordFile::Outcome uaUpdateRecords::load(RecordMap& outRecords) {
    Read theRead;
    const uaRecordFile::Outcome theOutcome = loadParts(outRecords, theRead);
    oxStMutex theLock(itsSaveMutex);
    // Only a file that was read, or that was not there, may later be replaced; on any other
    // outcome saveLocked first tries to read the file again.
    itsFileRead = theOutcome == uaRecordFile::Outcome::loaded || theOutcome == uaRecordFile::Outcome::missing;
    itsRead = std::move(theRead);
    return theOutcome;
}

void uaUpdateRecords::adopt(RecordMap inRecords, bool inChanged) {
    oxStMutex theSaveLock(itsSaveMutex);
    size_t theSize = 0;
    {
        oxStMutex theLock(itsUpdateInfoMutex);
        // Records whose keys are already in the map are skipped by addLocked.
        addLocked(inRecords, std::move(itsRead));
        if (inChanged) ++itsChanges;
        theSize = uaRecordFile::documentSize(itsTextBytes);
    }
    // itsRead is reset after the move, so it is empty from here on.
    itsRead = Read();
    // The records are adopted anyway; admitLocked then refuses every change that makes them grow.
    if (theSize > uaRecordFile::kMaxSize) {
        oxInfoLog::log(0,
                       "The update records of \"%s\" take %zu bytes as the agent writes them, more than the %zu "
                       "that a start reads: no change of them can be saved, and uploads and installations are "
                       "refused, until they take less. Stop the agent and remove the records of packages that are "
                       "no longer needed (installed or failed) from the file.",
                       itsFile.getPath().c_str(), theSize, uaRecordFile::kMaxSize);
    }
    if (inChanged) saveLocked(false, IfUnsaved::keep);
}

void uaUpdateRecords::addLocked(const RecordMap& inRecords, Read inRead) {
    for (const auto& [theKey, theRecord] : inRecords) {
        // The map's record wins over the file's for the same key, which matters when saveLocked
        // merges a file read late.
        if (itsUpdateInfos.count(theKey) != 0) continue;
        const auto theRead = inRead.parts.find(theKey);
        placeLocked(theRecord, theRead != inRead.parts.end()
                                   ? uaRecordFile::changedText(theRecord, theRead->second.record, theRead->second.text)
                                   : uaRecordFile::recordText(theRecord));
    }
    for (uaRecordFile::Unreadable& theRecord : inRead.unreadable) {
        itsTextBytes += theRecord.text.size();
        itsUnreadable.push_back(std::move(theRecord));
    }
    // The stable sort keeps the file's order among unreadable records that follow the same key in
    // any letter case.
    std::stable_sort(itsUnreadable.begin(), itsUnreadable.end(),
                     [](const uaRecordFile::Unreadable& inA, const uaRecordFile::Unreadable& inB) {
                         return oxStringUtils::NoCaseLess()(inA.after, inB.after);
                     });
}

std::vector<std::string_view> uaUpdateRecords::partsLocked() const {
    std::vector<std::string_view> theParts;
    // The loop merges the two sorted sequences. For example, texts "a" and "c" with unreadable
    // records after "a" and after "b" give a, the one after a, the one after b, and then c.
    theParts.reserve(itsTexts.size() + itsUnreadable.size());
    auto theUnreadable = itsUnreadable.begin();
    const oxStringUtils::NoCaseLess theLess;
    for (const auto& [theKey, theText] : itsTexts) {
        for (; theUnreadable != itsUnreadable.end() && theLess(theUnreadable->after, theKey); ++theUnreadable) {
            theParts.emplace_back(theUnreadable->text);
        }
        theParts.emplace_back(theText);
    }
    // Unreadable records that follow the last key, or a key past it, come at the end.
    for (; theUnreadable != itsUnreadable.end(); ++theUnreadable) theParts.emplace_back(theUnreadable->text);
    return theParts;
}

void uaUpdateRecords::saveAtStop() {
    oxStMutex theSaveLock(itsSaveMutex);
    {
        oxStMutex theLock(itsUpdateInfoMutex);
        // Nothing is saved when the file already holds every change.
        if (itsSavedChanges == itsChanges) return;
    }
    saveLocked(true, IfUnsaved::keep);
}

bool uaUpdateRecords::settle(RecordMap& ioRecords, Unfinished& outUnfinished) {
    bool theChanged = false;
    for (auto theIt = ioRecords.begin(); theIt != ioRecords.end();) {
        uaUpdateInfo& theRecord = theIt->second;
        if (theRecord.updateStatus == uaUpdateStatus_uploading) {
            outUnfinished.dropped.push_back(std::move(theRecord));
            // erase returns the next iterator, so the loop does not advance again.
            theIt = ioRecords.erase(theIt);
            theChanged = true;
            continue;
        }
        if (theRecord.updateStatus == uaUpdateStatus_installing) {
            outUnfinished.failed.push_back(theRecord);
            theRecord.updateStatus = uaUpdateStatus_noneOrFailed;
            theChanged = true;
        }
        ++theIt;
    }
    return theChanged;
}

uaUpdateRecords::Saved uaUpdateRecords::saveLocked(bool inAtStop, IfUnsaved inIfUnsaved) {
    // An empty why means no failure has been found yet.
    Saved theSaved{Saved::State::failed, std::string()};
    if (!itsFileRead) {
        // The start could not read the data directory: a file there may hold the records
        // of an agent before. They are kept beside the map's, and a file that cannot be
        // read is never written over.
        RecordMap theStored;
        Read theRead;
        const uaRecordFile::Outcome theOutcome = loadParts(theStored, theRead);
        // When the outcome is unreachable, nothing is merged and itsFileRead stays false, so the
        // next save reads the file again.
        if (theOutcome == uaRecordFile::Outcome::refused) {
            theSaved.why = "the file there cannot be read";
        } else if (theOutcome != uaRecordFile::Outcome::unreachable) {
            Unfinished theUnfinished;
            // The result of settle and the unfinished steps are not used here; only the settled
            // statuses are merged.
            settle(theStored, theUnfinished);
            oxStMutex theLock(itsUpdateInfoMutex);
            addLocked(theStored, std::move(theRead));
            itsFileRead = true;
        }
    }
    if (theSaved.why.empty()) {
        // The parts are read where they lie: only a change, under the save lock too, could
        // change or free them. Nothing here writes to them: the memory of a parent that has
        // just started a child stays shared until it is written.
        std::vector<std::string_view> theParts;
        size_t theBytes = 0;
        uint64_t theChanges = 0;
        {
            oxStMutex theLock(itsUpdateInfoMutex);
            // The views point into itsTexts and itsUnreadable, which change only under the save
            // lock held here.
            theParts = partsLocked();
            theBytes = itsTextBytes;
            // The count is taken with the parts, so itsSavedChanges records exactly what this
            // write holds.
            theChanges = itsChanges;
        }
        theSaved = itsFile.saveRecords(theParts, theBytes);
        if (theSaved.isSaved()) {
            if (itsSaveFailing)
                oxInfoLog::log(1, "The update records are saved to \"%s\" again.", itsFile.getPath().c_str());
            itsSaveFailing = false;
            oxStMutex theLock(itsUpdateInfoMutex);
            itsSavedChanges = theChanges;
            return theSaved;
        }
    }
    // A failure is logged when it is the first in a row, or at the stop.
    if (!itsSaveFailing || inAtStop) {
        oxInfoLog::log(
            0, "Unable to save the update records to \"%s\": %s. %s", itsFile.getPath().c_str(), theSaved.why.c_str(),
            inAtStop                         ? "Their changes since the last save are lost."
            : inIfUnsaved == IfUnsaved::undo ? "The change is refused; they are saved again at the next one."
                                             : "They are kept in memory and saved again at the next change.");
    }
    itsSaveFailing = true;
    return theSaved;
}
