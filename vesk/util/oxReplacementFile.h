#pragma once
// A new version of a file, written to a temporary file beside it (created exclusively,
// mode 0600) and put in its place by commit only once it is complete: readers see the
// old or the new file, never a half-written one. A symbolic link stays a link: the file
// it leads to is the one replaced. Destroyed without a successful commit, the temporary
// file is removed and the old file stays as it was.
//
// Every byte reaches the file one way, in the order it was given: what the stream holds
// goes out before the parts that follow it, and a write that takes fewer bytes than it
// was given (a disk that fills) is followed by the rest or ends in an error, never taken
// as whole.
//
// A temporary file may outlive its object: a crash before the commit leaves it, and so does
// a removal that fails (of the old file after the commit, or of the temporary file after a
// failure). Its owner removes such files at its next start (removeLeftovers), while nothing
// replaces the target.

#include <sys/types.h>
#include <sys/uio.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "util/oxFileDescriptor.h"

class oxReplacementFile {
public:
    // The permissions of a new file, or of one that replaces a link.
    static constexpr mode_t kNewFileMode = 0644;

    // The flushes that make a commit last: of the new file's content before its rename,
    // and of the directory after the rename (and after a put-back).
    enum class Flush { content, directory };
    // The call that flushes the open file or directory, as fsync(2) does (0, or -1 with
    // errno set). A seam for tests (a flush that fails or takes its time); unset, fsync(2).
    using FlushCall = std::function<int(int inDescriptor, Flush inWhat)>;

    explicit oxReplacementFile(const std::string& inPath);
    // The file of that name below the open directory, which must stay open while this
    // object lives; the temporary file is created there without following a link. A new
    // file gets inNewFileMode.
    oxReplacementFile(int inDirectory, const std::string& inName, mode_t inNewFileMode = kNewFileMode);
    ~oxReplacementFile();

    oxReplacementFile(const oxReplacementFile&) = delete;
    oxReplacementFile& operator=(const oxReplacementFile&) = delete;

    // Whether inName is one of the temporary files that a replacement of inTarget makes
    // beside it (one that a crash left behind, say).
    static bool isTemporaryOf(const std::string& inName, const std::string& inTarget);
    // Removes the temporary files of replacements of inTarget that the open directory
    // holds: regular files of inOwner, never reached through a link. At its owner's start,
    // while nothing replaces the target.
    static void removeLeftovers(int inDirectory, const std::string& inTarget, uid_t inOwner);

    // The flushes of commit go through the call from now on (see FlushCall).
    void setFlushCall(FlushCall inCall) { itsFlushCall = std::move(inCall); }

    // The temporary file was created; otherwise getError tells why not.
    bool isOpen() const { return itsFile.isOpen(); }
    // The error number of the step that failed; 0 while none did.
    int getError() const { return itsError; }
    // The content goes here (binary: text and binary mode are the same on this platform).
    std::ostream& stream() { return itsStream; }
    // Or, for content made of many parts, after what the stream holds, in this order,
    // without a copy in between. False when a write failed; commit then fails too.
    bool writeParts(const std::vector<std::string_view>& inParts);
    // The temporary file's descriptor, -1 when there is none; for checks of where it lies.
    int getDescriptor() const { return itsFile.get(); }
    // The file that commit replaces: by path with a link followed, else its name.
    const std::string& getTarget() const { return itsTarget; }

    // Flushes the content to disk, gives it the permissions of the regular file it
    // replaces (0644 for a new one or a link), renames it over the target and flushes the
    // directory. False when any step failed: before the rename the temporary file is then
    // gone and the target untouched. When only the directory's flush failed, the old file
    // is put back in the target's place (a crash may bring it back as well) where it can
    // be, and the directory flushed again: isInPlace says whether the target holds the new
    // content all the same, getPutBackError whether the old one's return is on disk.
    bool commit();
    // Whether the target holds the new content: after a commit that succeeded, and after
    // one whose directory flush failed when the old file could not be put back (there was
    // none, or the file system cannot exchange two names).
    bool isInPlace() const { return itsInPlace; }
    // After a commit that put the old file back: 0 once that is on disk, else the error of
    // the directory's flush after it. The target holds the old file then, though a crash
    // of the system may bring back either.
    int getPutBackError() const { return itsPutBackError; }

private:
    class Buffer;

    // Takes the new temporary file's descriptor (or records the error of its creation).
    void take(int inFile);
    // The one way bytes reach the file: all of them, in order; false (the first error
    // kept) when a write failed or wrote nothing.
    bool write(std::vector<iovec> inParts);
    // Writes what the stream holds.
    bool flushStream();
    // Closes the temporary file; false when the close failed.
    bool close();
    bool fail();
    // Flushes the directory that names the target; false with errno set when it failed.
    bool syncDirectory() const;
    // Flushes the open file or directory through the flush call.
    bool flush(int inDescriptor, Flush inWhat) const;
    // Removes the temporary file of that name; a failure other than its absence is
    // logged (the owner's next start removes it: removeLeftovers).
    void removeTemporary(const std::string& inName) const;

    // The directory that the target and the temporary file are named in (AT_FDCWD by
    // path); not owned.
    int itsDirectory;
    std::string itsTarget;
    std::string itsTempPath;
    oxFileDescriptor itsFile;
    std::unique_ptr<Buffer> itsBuffer;
    std::ostream itsStream{nullptr};
    int itsError = 0;
    int itsPutBackError = 0;
    mode_t itsNewFileMode = kNewFileMode;
    bool itsCommitted = false;
    bool itsInPlace = false;
    FlushCall itsFlushCall;
};
