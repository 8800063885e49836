#pragma once
// A preference file bound to an oxProperties store. The file is read again whenever its
// modification time has changed since the last read (whole seconds), and with auto-write
// every change is written back at once.
//
// Settings are never lost: a file that exists but cannot be read or parsed to its end
// (anything but white space left where the reader stopped: a declaration, a byte-order
// mark, a stray line, a syntax error) counts as unreadable. Such a file is never written
// over (nor removed), and every access reports it unreadable, until it changes and reads
// to its end. Only a file that was never there starts from an empty store: one that this
// object has read or written before and that is missing now counts as unreadable (and is
// not written) until it is back. Writes go to a temporary file in the same directory that
// is flushed and renamed over the old one.
//
// The file is reached below its directory (oxHeldDirectory: one held open after a check
// of the way to it, or opened by its path), by its name there and never through a link,
// and used only when it is a file root may trust (oxTrustedFile): one that is not counts
// as unreadable, with a level-0 line that names it and why, and is judged again at every
// access until it may be trusted. While a held directory's way is not safe (nothing held)
// the file is neither read nor written.
//
// Users that read several settings at once take itsMutex themselves, call readPreferences
// and read itsStore while they hold the lock; when readPreferences fails they use defaults.

#include "threads/oxMemMutex.h"
#include "util/oxDate.h"
#include "util/oxHeldDirectory.h"
#include "util/oxProperties.h"
#include "util/oxSysUtil.h"
#include "util/oxTime.h"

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
    std::string getPath();
    bool exists();

    // Brings the store up to date with the file. The caller holds itsMutex.
    bool readPreferences();
    // The same, but a file that was never there counts as read: the store is then empty.
    // False while an existing file cannot be read, while one read or written before is
    // missing, or when no path is bound. The caller holds itsMutex.
    bool readStore();
    // readPreferences under itsMutex.
    bool read();
    // Writes the store to the file, or removes the file when the store is empty (then
    // false). Refused (false) while an existing file could not be read, logged at level 0
    // once for each way the file fails; refused without a line once read only. The caller
    // holds itsMutex.
    bool write();
    // write() under itsMutex when forced or the store was modified; else true.
    bool write(bool inForce);

    // Re-reads (readStore), then copies the whole store, empty for a missing file; out
    // untouched when an existing file cannot be read.
    bool getProperties(oxProperties& outProperties);
    // Re-reads (readStore) and gives the key's text, inDefault when the key is missing;
    // nothing while an existing file cannot be read.
    std::optional<std::string> readText(const std::string& inKey, const std::string& inDefault);
    // Re-reads, sets the value and, with auto-write, writes the file (its result).
    bool setValue(std::string_view inKey, const std::string& inValue);
    // "1" for true, "0" for false.
    bool setValue(std::string_view inKey, bool inValue);
    bool setValue(std::string_view inKey, const char* inValue) { return setValue(inKey, std::string(inValue)); }
    void removeValue(std::string_view inKey);

    std::string itsPath;
    oxProperties itsStore;
    oxMemMutex itsMutex{oxSysUtil::makeLocationName(__FILE__, __LINE__)};
    oxDate itsFileDate;
    oxTime itsFileTime;
    bool itsReadOnce;
    std::uint32_t itsReadCount = 0;
    bool itsAutoWrite;

private:
    // Where the file lies and its name there.
    std::shared_ptr<oxHeldDirectory> itsDirectory;
    std::string itsFileName;
    // Whether the file's last read failed although the file exists; writes are refused
    // meanwhile so that a file this process could not read is never replaced.
    bool itsReadFailed = false;
    // Whether that file was not one root may trust: judged again at every access.
    bool itsDistrusted = false;
    // The distrust logged last; empty after a good read.
    std::string itsLoggedDistrust;
    // The line where that read stopped; 0 when the file could not be read at all.
    std::uint32_t itsStopLine = 0;
    // Whether this object has read or written the file (and not removed it since).
    bool itsFileSeen = false;
    // Whether the last read found such a file missing.
    bool itsGone = false;
    bool itsReadOnly = false;
    // The refusal logged last while reads fail; empty after a good read.
    std::string itsLoggedRefusal;

    // Why write() refuses while reads fail: one line.
    std::string refusalText() const;
    // Records why the file read last may not be trusted (empty: that is not why it
    // failed, or it did not) and logs a new reason at level 0.
    void noteDistrust(const std::string& inWhy);
};
