#pragma once
// A preference file bound to an oxProperties store. The file is read again whenever it is
// another file or has changed since the last look (inode, size, modification or change
// time to the nanosecond: oxFileStamp), and also while the last look fell within a second
// of its last change, when a save of the same size could still go unseen. With auto-write
// every change is written back at once.
//
// The settings read last stand. A file that exists but cannot be read or parsed to its end
// (anything but white space left where the reader stopped: a declaration, a byte-order
// mark, a stray line, a syntax error, a save read half-way), one that this object has read
// or written before and that is missing now or empty now (a save under way), counts as
// unreadable: the store keeps what the last good read gave, and the file is never written
// over (nor removed) until it reads to its end again. Only a file that was never there
// starts from an empty store. Writes go to a temporary file in the same directory that is
// flushed and renamed over the old one.
//
// The file is reached below its directory (oxHeldDirectory: one held open after a check
// of the way to it, or opened by its path), by its name there and never through a link,
// and used only when it is a file root may trust (oxTrustedFile): one that is not counts
// as unreadable (what the store keeps was read from a file that could be trusted then),
// with a level-0 line that names it and why, and is judged again at every access until it
// may be trusted. While a held directory's way is not safe (nothing held) the file is
// neither read nor written.
//
// Users that read several settings at once take itsMutex themselves, call readPreferences
// and read itsStore while they hold the lock; when readPreferences fails they use defaults.

#include "threads/oxMemMutex.h"
#include "util/oxFileStamp.h"
#include "util/oxHeldDirectory.h"
#include "util/oxProperties.h"
#include "util/oxReplacementFile.h"
#include "util/oxSysUtil.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class oxPreferences {
public:
    oxPreferences(bool inReadOnce, bool inAutoWrite);
    ~oxPreferences() = default;
    oxPreferences(const oxPreferences&) = delete;
    oxPreferences& operator=(const oxPreferences&) = delete;

    // The stored file time and read count stay as they are. The file is reached below
    // inDirectory, which must be the directory the path names; without one, below the
    // path's directory opened by its path at each access.
    void setPath(const std::string& inPath, std::shared_ptr<oxHeldDirectory> inDirectory = nullptr);
    // From now on the file is only read: every write is refused (false) without a line.
    void setReadOnly();
    // At the start of the file's owner: removes the temporary files that writes of the file
    // left beside it (a crash, a removal that failed: oxReplacementFile::removeLeftovers).
    // Nothing once read only.
    void removeLeftovers();
    std::string getPath();
    bool exists();

    // Brings the store up to date with the file: true when it holds the file's settings,
    // as read now or, while the file cannot be read, as read last; false without a path,
    // for a file that is not there, and while no read has succeeded. The caller holds
    // itsMutex.
    bool readPreferences();
    // The same, but a file that was never there counts as read: the store is then empty.
    // False only while no path is bound or no read has succeeded (an existing file that
    // could never be read). The caller holds itsMutex.
    bool readStore();
    // Whether the store holds the file as it is now (also: no file): false while the file
    // cannot be read and the store keeps what was read last. The caller holds itsMutex and
    // has brought the store up to date.
    bool isUpToDate() const { return itsFault == Fault::none; }
    // readPreferences under itsMutex.
    bool read();
    // What a write came to.
    enum class Written {
        // The file holds the store, on disk.
        saved,
        // Not written (or refused): the file is as it was.
        failed,
        // The new file has taken the file's place, but the flush of its directory failed
        // and the file before could not be put back: the file holds the store, as a start
        // reads it now, though a crash of the system may bring back the file before. Logged
        // at level 0.
        unsettled,
    };
    // Writes the store to the file, or removes the file when the store is empty (then
    // failed; a removal that fails is logged at level 0, and the next access reads the file
    // back). Refused (failed) while the file cannot be read, logged at level 0 once for
    // each way the file fails; refused without a line once read only. The caller holds
    // itsMutex.
    Written write();
    // write() under itsMutex when forced or the store was modified; else saved.
    Written write(bool inForce);
    // The flushes of the file's writes go through the call (a seam for tests; unset:
    // fsync(2), see oxReplacementFile::FlushCall).
    void setFlushCall(oxReplacementFile::FlushCall inCall);

    // Re-reads (readStore), then copies the whole store: empty for a missing file, the
    // settings read last while the file cannot be read; out untouched when no read has
    // succeeded.
    bool getProperties(oxProperties& outProperties);
    // Re-reads (readStore) and gives the key's text as the file holds it now, inDefault
    // when the key is missing; nothing while the file cannot be read (see isUpToDate).
    std::optional<std::string> readText(const std::string& inKey, const std::string& inDefault);
    // Re-reads, sets the value and, with auto-write, writes the file: whether it is saved
    // (the store keeps the value either way).
    bool setValue(std::string_view inKey, const std::string& inValue);
    // "1" for true, "0" for false.
    bool setValue(std::string_view inKey, bool inValue);
    bool setValue(std::string_view inKey, const char* inValue) { return setValue(inKey, std::string(inValue)); }
    void removeValue(std::string_view inKey);

    std::string itsPath;
    oxProperties itsStore;
    oxMemMutex itsMutex{oxSysUtil::makeLocationName(__FILE__, __LINE__)};
    bool itsReadOnce;
    std::uint32_t itsReadCount = 0;
    bool itsAutoWrite;

private:
    // Where the file lies and its name there.
    std::shared_ptr<oxHeldDirectory> itsDirectory;
    std::string itsFileName;
    // What the store holds: nothing read yet, the empty store of a file that was not
    // there, or the file's settings as read or written last.
    enum class Held { nothing, noFile, file };
    // Removes the file when the store is empty; failed.
    Written removeFile(int inDirectory);
    // Why the file as it is now cannot be read (the store then keeps what it held).
    // distrusted: it is not a file root may trust (oxTrustedFile).
    enum class Fault { none, unreadable, stopped, gone, emptied, distrusted };

    // Looks at the file and reads it when it is not the one read last.
    void refresh();
    // Takes the fault; the store stays as it is.
    void fail(Fault inFault, std::uint32_t inStopLine);
    // Why write() refuses while reads fail: one line.
    std::string refusalText() const;
    // Records why the file looked at last may not be trusted (empty: it may, or that is
    // not why the look failed) and logs a new reason at level 0.
    void noteDistrust(const std::string& inWhy);

    Held itsHeld = Held::nothing;
    Fault itsFault = Fault::none;
    // The line where the last read stopped (Fault::stopped).
    std::uint32_t itsStopLine = 0;
    // The file as last looked at, and whether it may have changed since without a new stamp.
    oxFileStamp itsFileStamp;
    bool itsStampRacy = false;
    // Whether this object has read or written the file (and not removed it since).
    bool itsFileSeen = false;
    bool itsReadOnly = false;
    // The refusal logged last while reads fail; empty after a good read.
    std::string itsLoggedRefusal;
    oxReplacementFile::FlushCall itsFlushCall;
    // Why the file looked at last may not be trusted, as logged; empty while it may.
    std::string itsDistrust;
};
