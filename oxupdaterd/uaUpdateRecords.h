#pragma once
// The update records, keyed by signature (letter case ignored), and their file
// (uaRecordFile): every change is written to the file before the call that made it
// returns, which says whether it is on disk, so that no answer reports a change that is
// not. The file is written whole, through a new file renamed over the old one. A save that
// fails (a full disk, a read-only directory) leaves the old file and is logged once (level
// 0) until a save succeeds again; the change then stays in memory, to be saved at the next
// change and at the stop, or is taken back, as the caller asks (IfUnsaved). A save that
// fails once its file has the record file's name (the directory's flush failed) puts the
// file before back; where it cannot, the file holds the change, and memory does too: one
// that is to be taken back is taken back by a save of its own, and when that fails before
// its file has the name, the change stays (what a start would read). A change that would
// make the file larger than a start reads (uaRecordFile::kMaxSize) is refused before it is
// made.
//
// Each record's part of the file is kept with it, made once at its change, and a save
// hands the parts to the file where they lie: its work grows with the bytes of the file
// (it is written whole), not with the work of writing each record out again. The parts of
// the records that a start read are kept as they stood in the file, so that a save of
// what a start read needs no more room than the file did (the one measure of the bound).
// A record that the start could not read is kept as it stood, in its place (after the
// record that stood before it): it is in no map, so nothing matches or replaces it, and
// every save writes it back unchanged.
//
// A file that the start could not read (the data directory not safe then) is never
// written over: the first save that finds it readable adds its records under the map's
// (statuses of unfinished steps as at a start: see settle), and one that finds it there
// and unreadable does not write.
//
// Any thread. The map lock is held only for each look-up or change and while a save
// collects where the records' parts lie, never while the file is written. Changes and
// saves run one at a time under a lock of their own (a change with its save), taken before
// the map lock: no part changes while a save writes it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "threads/oxMemMutex.h"
#include "uaRecordFile.h"
#include "uaUpdateInfo.h"

class uaUpdateRecords {
public:
    using RecordMap = uaRecordFile::RecordMap;

    // What becomes of a change whose save failed.
    enum class IfUnsaved {
        // It stays in memory and is saved at the next change or at the stop: a step that
        // has happened (an installer ran) or one that only ends a request (failed).
        keep,
        // It is taken back, the records as they were: a step that the caller then refuses.
        undo,
    };
    // What a change came to: the outcome of its save (uaRecordFile::Saved), as the
    // change's caller asked (IfUnsaved): saved; failed, the change not made (refused, or
    // taken back); or unsettled, the change made but not on disk.
    using Saved = uaRecordFile::Saved;

    uaRecordFile& file() { return itsFile; }
    const uaRecordFile& file() const { return itsFile; }

    // --- Changes, each saved before it returns
    // Stores a copy under its signature, after removing the records of the same original
    // file name with another signature (replacedBy). A blank signature stores nothing.
    Saved replace(const uaUpdateInfo& inRecord, IfUnsaved inIfUnsaved);
    // Stores a copy under its signature and nothing else.
    Saved put(const uaUpdateInfo& inRecord, IfUnsaved inIfUnsaved);
    // Nothing when there is no such record or it has that status already.
    Saved setStatus(const std::string& inSignature, int inStatus, IfUnsaved inIfUnsaved);

    // --- Look-ups
    // A copy of the record; false with the status 0 else.
    bool get(const std::string& inSignature, uaUpdateInfo& outRecord);
    RecordMap all();
    // The records that replace would remove for this one, as they are now.
    std::vector<uaUpdateInfo> replacedBy(const uaUpdateInfo& inRecord);
    // Whether a record names the path as its package file or its unpacked directory; one
    // that could not be read counts, as far as its fields can be read.
    bool anyRecordNames(const std::string& inPath);
    // Whether the file holds every change made so far (the last save succeeded).
    bool isFileCurrent();

    // --- The file
    // At start: the records of the file, with their statuses as written. Whether the file
    // could be read (or was not there) decides whether saves may replace it.
    uaRecordFile::Outcome load(RecordMap& outRecords);
    // At start, once the records are settled: they become the map, saved when inChanged.
    // Records as load read them keep their parts of the file as they stood there. When
    // they take more than a start reads (no save can be made then), a level-0 line says
    // what to do.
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
    // What a change replaced under a key: the record with its part of the file, or
    // nothing (the key was free).
    struct Before {
        std::string key;
        std::optional<uaUpdateInfo> record;
        std::string text;
    };
    // What a change replaced, in the order of the change.
    using Undo = std::vector<Before>;

    // Whether storing inNew removes inOld (a record of the same name, another signature).
    static bool replaces(const uaUpdateInfo& inNew, const uaUpdateInfo& inOld);
    // Under the map lock (held): the record under its signature, or none under inKey,
    // its part of the file with it; what was there before goes to ioUndo.
    void setLocked(const std::string& inKey, const uaUpdateInfo* inRecord, Undo& ioUndo);
    // Under the map lock (held): what is under the key goes, and is returned.
    Before takeLocked(const std::string& inKey);
    // Under the map lock (held): the record and its part of the file under its signature,
    // which is free.
    void placeLocked(const uaUpdateInfo& inRecord, std::string inText);
    // A record as a load read it, with its part of the file as it stood there.
    struct ReadPart {
        uaUpdateInfo record;
        std::string text;
    };
    using ReadParts = std::map<std::string, ReadPart, oxStringUtils::NoCaseLess>;
    // What a load read of the records' parts: those of the records it could keep, and
    // those of the records it could not read.
    struct Read {
        ReadParts parts;
        std::vector<uaRecordFile::Unreadable> unreadable;
    };
    // Reads the file into outRecords, and the parts into outRead.
    uaRecordFile::Outcome loadParts(RecordMap& outRecords, Read& outRead);
    // Under the map lock (held): the records whose keys the map lacks, each with its part
    // as read (inRead) when it is as it was read or differs in its status alone, and the
    // parts of the records that could not be read.
    void addLocked(const RecordMap& inRecords, Read inRead);
    // Under the map lock (held): the records' parts in the order of the file, each
    // record's by its key, each that could not be read after the key it follows.
    std::vector<std::string_view> partsLocked() const;
    // Under the map lock (held): puts back what the change replaced.
    void undoLocked(Undo& ioUndo);
    // Under the map lock (held), once a change is made (the records' parts took
    // inBytesBefore before it): false, the change taken back, when it makes the file grow
    // past its bound; else the change is noted.
    bool admitLocked(Undo& ioUndo, size_t inBytesBefore, Saved& outSaved);
    // Under the save lock (held): saves a change that was made (admitLocked) and takes
    // it back when asked.
    Saved finishLocked(Undo& ioUndo, IfUnsaved inIfUnsaved);
    // Under the save lock (held): takes back a change that the file holds by a save of its
    // own; when that save leaves the file as it was, the change stays. Whether it was
    // taken back.
    bool takeBackSavedLocked(Undo& ioUndo);
    // Under the map lock (held): what is now under the keys that the change touched, to
    // put back as undoLocked puts back what was there before.
    Undo currentLocked(const Undo& inUndo);
    // Under the save lock (held): writes the map as it is now; inAtStop: a failure is
    // logged even when the one before was; inIfUnsaved: what the line says becomes of the
    // change.
    Saved saveLocked(bool inAtStop, IfUnsaved inIfUnsaved);

    uaRecordFile itsFile;
    // Held for each access to the map.
    oxMemMutex itsUpdateInfoMutex{"uaUpdateRecords::itsUpdateInfoMutex"};
    RecordMap itsUpdateInfos;
    // Each record's part of the file as a save writes it, under the record's key: as it
    // stood in the file that the start read, or as uaRecordFile::recordText writes it; and
    // their bytes together.
    uaRecordFile::TextMap itsTexts;
    // The records that the start could not read, as they stood, ordered by the keys they
    // follow (the file's order among those of one key).
    std::vector<uaRecordFile::Unreadable> itsUnreadable;
    // The bytes of every part, the unreadable ones too.
    size_t itsTextBytes = 0;
    // Changes made to the map, and how many of them the file holds (map lock).
    uint64_t itsChanges = 0;
    uint64_t itsSavedChanges = 0;
    // Held for one change with its save, or one save; taken before the map lock.
    oxMemMutex itsSaveMutex{"uaUpdateRecords::itsSaveMutex"};
    // Whether the start read the file (or found none), so that a save may replace it.
    bool itsFileRead = false;
    // The records' parts that the start read, until they are adopted (save lock).
    Read itsRead;
    // Whether the last save failed (save lock).
    bool itsSaveFailing = false;
};
