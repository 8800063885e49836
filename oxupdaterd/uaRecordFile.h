#pragma once
// The file that keeps the update records across a restart: "oxUpdateInfo.xml" in the
// agent's data directory, which only root can change. It is read and written below the
// directory held open (oxHeldDirectory), by its name there, and only while the way to
// that directory is safe: never in the shared temporary directory, where another user
// could put a directory or a link of that name first. The agent never removes it.
//
// Its form: an XML document ("updates", one "update" per record with the eight fields as
// elements). Texts are written so that they are read back byte for byte (blanks at the
// ends or in runs, tabs, line ends, references and bytes above ASCII included) and read
// with their white space as it stands, whatever TinyXML's white-space setting for the
// process, so that a file written before, whose texts hold their blanks as they are,
// reads back as written too. What a start reads a save can write again: the parts of the
// records that no change touched are written as they stood in the file read (the form of
// the agent before included, whose blanks and bytes above ASCII the form here would write
// as references, up to six bytes for one; the blanks before a record on its line and its
// line end as they stand too), and a change of a status alone changes only
// the status's text, so that neither needs more room than the file that was read. A
// record that a start cannot read is no record of the agent's, but its part of the file
// is kept as it stood (Unreadable) and written back so. A file
// is read only when root may trust it (oxTrustedFile:
// a regular file of root with one link that no one else may write, never through a
// link); one that is there and may not be trusted is neither read nor written over.
//
// Any thread, one call at a time.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uaUpdateInfo.h"
#include "util/oxHeldDirectory.h"
#include "util/oxReplacementFile.h"
#include "util/oxStringUtils.h"

class uaRecordFile {
public:
    using RecordMap = std::map<std::string, uaUpdateInfo, oxStringUtils::NoCaseLess>;
    // Records' parts of the file, under their keys: as they stand in a file that was read,
    // or as recordText writes them.
    using TextMap = std::map<std::string, std::string, oxStringUtils::NoCaseLess>;
    // A record's part of the file that a start cannot read (a number out of its range or
    // not in decimal, markup before a field's text, a field missing or empty). It is kept
    // as it stood: every save writes it back unchanged, in its place, and nothing else
    // changes for it (no package is matched to it, and no newer package replaces it).
    struct Unreadable {
        // Its place: after the record whose key stood before it in the file, wherever
        // that key now sorts; empty: before every record (none stood before it).
        std::string after;
        // Its part of the file as it stood there (the blanks before it on its line and
        // its line end with it).
        std::string text;
        // What its "tmpFileName" and "tmpDirName" hold, as far as they can be read: the
        // files it may name stay while it does.
        std::vector<std::string> paths;
    };
    // The records' parts of a file that a load found.
    struct Parts {
        // Of the records read, each whose part alone reads back as that record.
        TextMap texts;
        // Those that could not be read, in the order of the file.
        std::vector<Unreadable> unreadable;
    };

    static constexpr const char* kName = "oxUpdateInfo.xml";
    // The most bytes that the file holds: a start reads no larger file, and a save never
    // writes one.
    static constexpr size_t kMaxSize = 64 * 1024 * 1024;

    // What a load found.
    enum class Outcome {
        loaded,       // read (a record that cannot be read is kept aside: Unreadable)
        missing,      // no file: nothing to load
        refused,      // a file that root may not trust, or not a record file: left as it is
        unreachable,  // no directory held, or its way not safe: nothing looked at
    };
    // What a save came to, and so what a change of the records that it saves came to, up
    // to the change's answer (uaUpdateRecords): one outcome all the way.
    struct Saved {
        enum class State {
            // On disk: the change is made and saved.
            saved,
            // Not written: the file is as it was, and the change is not made (refused, or
            // taken back).
            failed,
            // Made, but not on disk: the new file in the file's place, its directory not
            // flushed and the file before not put back (what a start reads now, though a
            // crash of the system may bring back the one before), or the change kept in
            // memory to be saved at the next change and at the stop.
            unsettled,
        };
        State state = State::saved;
        // Why it is not saved: the words after the file's name in "Unable to save the
        // update records to ...: ".
        std::string why;

        bool isSaved() const { return state == State::saved; }
        bool isMade() const { return state != State::failed; }
    };

    // The directory the file lies in; none at first.
    void setDirectory(std::shared_ptr<oxHeldDirectory> inDirectory);
    // The flushes of the saves go through the call (a seam for tests; unset: fsync(2), see
    // oxReplacementFile::FlushCall).
    void setFlushCall(oxReplacementFile::FlushCall inCall) { itsFlushCall = std::move(inCall); }
    // The file's path, for messages; empty without a directory.
    std::string getPath() const;

    // Adds the records of the file to the map with their statuses as written (an existing
    // key is overwritten). A file that is refused is named in a level-0 line with the
    // reason; a record that cannot be read is named in a level-2 line with its place and
    // why, and added to no map. outParts: the records' parts of the file as they stand
    // there (Parts). A record that cannot be read whose part does not stand alone as the
    // element the document holds (a file that the walk for the parts and TinyXML read two
    // ways) refuses the file: it could not be written again without that record. So does a
    // file whose elements do not all lie in the one "updates" element that TinyXML reads to
    // its end (a second element at the top level; text or a broken declaration before
    // "updates", where TinyXML stops reading without an error), and one nested deeper than
    // oxXMLUtil::kMaxNesting, which is not parsed: a save would drop what was not read.
    Outcome load(RecordMap& ioRecords, Parts* outParts = nullptr);
    // Writes the records, statuses as they are, to a new file (mode 0600) beside the file,
    // flushed and renamed over it, the directory flushed; never over a file that root may
    // not trust, nor one larger than kMaxSize.
    Saved save(const RecordMap& inRecords);
    // The same for the records' parts of the file in their order, inRecordBytes their
    // size together: written as they are, without a copy of the document. When the save
    // fails after the new file took the file's name (its directory's flush failed), the
    // file before is put back where it can be (failed; when the flush after that fails
    // too, why says so), or the new one stays (unsettled).
    Saved saveRecords(const std::vector<std::string_view>& inRecordTexts, size_t inRecordBytes);
    // Removes what saves left beside the file: new files that a crash cut off, and files
    // before whose removal failed.
    void removeLeftovers();

    // --- The document that save writes: the records' texts in the map's order between a
    // head and a tail, or the document without records.
    static std::string toText(const RecordMap& inRecords);
    // One record's part of the document.
    static std::string recordText(const uaUpdateInfo& inRecord);
    // The part of inRecord, which was inBefore with the part inBeforeText: inBeforeText with
    // the status's text changed when that is all that differs and it reads back so (a
    // change of a status never makes the file larger), else recordText.
    static std::string changedText(const uaUpdateInfo& inRecord, const uaUpdateInfo& inBefore,
                                   const std::string& inBeforeText);
    // The size of the document whose records' texts take inRecordBytes.
    static size_t documentSize(size_t inRecordBytes);
    // Why a document of inSize bytes is not written: "they would take ... bytes, more than
    // the ... that a start reads".
    static std::string tooLarge(size_t inSize);

private:
    static constexpr std::string_view kHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<updates>\n";
    static constexpr std::string_view kTail = "</updates>\n";
    static constexpr std::string_view kEmptyDocument = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<updates />\n";

    // The directory held, when its way is safe now; else null and outWhy says why.
    oxHeldDirectory::Handle reach(std::string& outWhy) const;
    // Whether inText, alone below "updates", reads back as exactly one record: inRecord.
    static bool readsBackAs(const std::string& inText, const uaUpdateInfo& inRecord);

    std::shared_ptr<oxHeldDirectory> itsDirectory;
    oxReplacementFile::FlushCall itsFlushCall;
};
