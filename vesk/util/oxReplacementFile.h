#pragma once
// A new version of a file, written to a temporary file beside it (created exclusively,
// mode 0600) and put in its place by commit only once it is complete: readers see the
// old or the new file, never a half-written one. A symbolic link stays a link: the file
// it leads to is the one replaced. Destroyed without a successful commit, the temporary
// file is removed and the old file stays as it was.

#include <sys/types.h>

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

class oxReplacementFile {
public:
    // The permissions of a new file, or of one that replaces a link.
    static constexpr mode_t kNewFileMode = 0644;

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

    // The temporary file was created; otherwise getError tells why not.
    bool isOpen() const { return itsBuffer != nullptr; }
    // The error number of the step that failed; 0 while none did.
    int getError() const { return itsError; }
    // The content goes here (binary: text and binary mode are the same on this platform).
    std::ostream& stream() { return itsStream; }
    // Or, for content made of many parts, straight to the file in this order, without a
    // copy in between (not after the stream was written to). False when a write failed;
    // commit then fails too.
    bool writeParts(const std::vector<std::string_view>& inParts);
    // The temporary file's descriptor, -1 when there is none; for checks of where it lies.
    int getDescriptor() const { return itsDescriptor; }
    // The file that commit replaces: by path with a link followed, else its name.
    const std::string& getTarget() const { return itsTarget; }

    // Flushes the content to disk, gives it the permissions of the regular file it
    // replaces (0644 for a new one or a link), renames it over the target and flushes the
    // directory. False when any step failed: before the rename the temporary file is then
    // gone and the target untouched; when only the directory's flush failed, the target
    // has the new content but a crash may still bring back the old.
    bool commit();

private:
    // Takes the new temporary file's descriptor (or records the error of its creation).
    void take(int inFile);
    // Closes the temporary file; false when the close failed.
    bool close();
    bool fail();

    // The directory that the target and the temporary file are named in (AT_FDCWD by
    // path); not owned.
    int itsDirectory;
    std::string itsTarget;
    std::string itsTempPath;
    std::unique_ptr<std::streambuf> itsBuffer;
    std::ostream itsStream{nullptr};
    int itsDescriptor = -1;
    int itsError = 0;
    mode_t itsNewFileMode = kNewFileMode;
    bool itsCommitted = false;
};
