#pragma once
// The update records, keyed by signature (letter case ignored), and their file
// (uaRecordFile): every change is written to the file before the call that made it
// returns, so that a change is on disk before the answer that reports it. The file is
// written whole, through a new file renamed over the old one; a save that fails (a full
// disk, a read-only directory) leaves the old file, keeps the records in memory, is tried
// again at the next change and at the stop, and is logged once (level 0) until a save
// succeeds again.
//
// A file that the start could not read (the data directory not safe then) is never
// written over: the first save that finds it readable adds its records under the map's
// (statuses of unfinished steps as at a start: see settle), and one that finds it there
// and unreadable does not write.
//
// Any thread. The map lock is held only for each look-up or change, never while the file
// is written; saves run one at a time under a lock of their own, taken before the map
// lock.

#include <cstdint>
#include <string>
#include <vector>

#include "threads/oxMemMutex.h"
#include "uaRecordFile.h"
#include "uaUpdateInfo.h"

class uaUpdateRecords {
public:
    using RecordMap = uaRecordFile::RecordMap;

    uaRecordFile& file() { return itsFile; }
    const uaRecordFile& file() const { return itsFile; }

    // --- Changes, each saved before it returns
    // Stores a copy under its signature, after removing the records of the same original
    // file name with another signature (replacedBy). A blank signature stores nothing.
    void replace(const uaUpdateInfo& inRecord);
    // Stores a copy under its signature and nothing else.
    void put(const uaUpdateInfo& inRecord);
    // Nothing when there is no such record or it has that status already.
    void setStatus(const std::string& inSignature, int inStatus);

    // --- Look-ups
    // A copy of the record; false with the status 0 else.
    bool get(const std::string& inSignature, uaUpdateInfo& outRecord);
    RecordMap all();
    // The records that replace would remove for this one, as they are now.
    std::vector<uaUpdateInfo> replacedBy(const uaUpdateInfo& inRecord);
    // Whether a record names the path as its package file or its unpacked directory.
    bool names(const std::string& inPath);
    // Whether the file holds every change made so far (the last save succeeded).
    bool isFileCurrent();

    // --- The file
    // At start: the records of the file, with their statuses as written. Whether the file
    // could be read (or was not there) decides whether saves may replace it.
    uaRecordFile::Outcome load(RecordMap& outRecords);
    // At start, once the records are settled: they become the map, saved when inChanged.
    void adopt(RecordMap inRecords, bool inChanged);
    // At the stop: saves when the file lacks a change. Logs a failure whatever went before.
    void saveAtStop();

    // The records of steps that a crash cut off, each as it was before settle changed it.
    struct Unfinished {
        // Uploads ("uploading"): their records are dropped.
        std::vector<uaUpdateInfo> dropped;
        // Installations ("installing"): their records become failed.
        std::vector<uaUpdateInfo> failed;
    };
    // What a start makes of the records of unfinished steps (see Unfinished). Returns
    // whether anything changed.
    static bool settle(RecordMap& ioRecords, Unfinished& outUnfinished);

private:
    // Whether storing inNew removes inOld (a record of the same name, another signature).
    static bool replaces(const uaUpdateInfo& inNew, const uaUpdateInfo& inOld);
    // Writes the map as it is now; inAtStop: a failure is logged even when the one before
    // was.
    void save(bool inAtStop);
    // Notes a change made under the map lock (held).
    void changedLocked() { ++itsChanges; }

    uaRecordFile itsFile;
    // Held for each access to the map.
    oxMemMutex itsUpdateInfoMutex{"uaUpdateRecords::itsUpdateInfoMutex"};
    RecordMap itsUpdateInfos;
    // Changes made to the map, and how many of them the file holds (map lock).
    uint64_t itsChanges = 0;
    uint64_t itsSavedChanges = 0;
    // Held for one save; taken before the map lock.
    oxMemMutex itsSaveMutex{"uaUpdateRecords::itsSaveMutex"};
    // Whether the start read the file (or found none), so that a save may replace it.
    bool itsFileRead = false;
    // Whether the last save failed (save lock).
    bool itsSaveFailing = false;
};
