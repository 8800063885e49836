// oxStream: files, whole-file reads and writes, and temporary files.

#include "util/oxStream.h"

#include "debug/oxLogHook.h"
#include "messages/oxException.h"
#include "util/oxDateTime.h"
#include "util/oxReplacementFile.h"
#include "util/oxStringUtils.h"
#include "util/oxSysUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

namespace {

// Size of the buffers for link targets and temporary file names, terminator included.
constexpr size_t kPathBufferSize = 4096;
// Bytes per read when reading or copying a whole file.
constexpr size_t kChunkSize = 64 * 1024;
// mkostemp replaces the six trailing X characters.
constexpr const char* kTempTemplate = "oxtmpXXXXXX";
constexpr const char* kOpenError = "Error opening file \"$f\".";

// A descriptor closed at the end of its scope.
class FileDescriptor {
public:
    // Takes ownership of the descriptor. A negative value means none, so the result of a failed
    // open can be wrapped unchecked.
    explicit FileDescriptor(int inDescriptor) : itsDescriptor(inDescriptor) {}
    ~FileDescriptor() {
        if (itsDescriptor >= 0) ::close(itsDescriptor);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return itsDescriptor; }
    bool isOpen() const { return itsDescriptor >= 0; }
    // Closes now and tells whether the close succeeded (a late write error shows here).
    bool close() {
        const int theDescriptor = itsDescriptor;
        // Cleared before closing, so the destructor never closes it a second time even when this
        // close fails.
        itsDescriptor = -1;
        return theDescriptor < 0 || ::close(theDescriptor) == 0;
    }

private:
    int itsDescriptor;
};

int openForReading(const std::string& inPath) { return ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC); }

int openForWriting(const std::string& inPath) {
    // Mode 0666 is reduced by the umask. O_TRUNC empties an existing file at open, before anything
    // is written.
    return ::open(inPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// Reads the next chunk; 0 at the end, -1 on an error.
ssize_t readChunk(int inDescriptor, char* outBuffer, size_t inSize) {
    for (;;) {
        const ssize_t theRead = ::read(inDescriptor, outBuffer, inSize);
        // An interrupted read is retried, so a signal never shows up as an error.
        if (theRead >= 0 || errno != EINTR) return theRead;
    }
}

// Appends to outContent; readOpenFile passes a fresh string so that the caller's output is not
// touched on failure.
bool readAll(int inDescriptor, std::string& outContent) {
    std::vector<char> theBuffer(kChunkSize);
    for (;;) {
        const ssize_t theRead = readChunk(inDescriptor, theBuffer.data(), theBuffer.size());
        if (theRead < 0) return false;
        if (theRead == 0) return true;
        outContent.append(theBuffer.data(), static_cast<size_t>(theRead));
    }
}

bool copyAll(int inSource, int inTarget) {
    std::vector<char> theBuffer(kChunkSize);
    for (;;) {
        const ssize_t theRead = readChunk(inSource, theBuffer.data(), theBuffer.size());
        if (theRead < 0) return false;
        if (theRead == 0) return true;
        // Each chunk is written completely before the next read.
        if (!oxStream::writeAll(inTarget, theBuffer.data(), static_cast<size_t>(theRead))) return false;
    }
}

// Compares two streams to their ends; a stream that did not open reads as empty.
bool streamsEqual(std::istream& inFirst, std::istream& inSecond) {
    std::array<char, 4096> theFirst{}, theSecond{};
    for (;;) {
        inFirst.read(theFirst.data(), theFirst.size());
        inSecond.read(theSecond.data(), theSecond.size());
        const std::streamsize theCount = inFirst.gcount();
        if (theCount != inSecond.gcount()) return false;
        if (std::memcmp(theFirst.data(), theSecond.data(), static_cast<size_t>(theCount)) != 0) return false;
        // A read shorter than the buffer means both streams ended with equal bytes. For two
        // 5000-byte files: 4096 equal bytes, then 904 < 4096, so true. Two unopened streams both
        // give 0 and compare equal.
        if (theCount < static_cast<std::streamsize>(theFirst.size())) return true;
    }
}

std::streamoff streamSize(std::ifstream& ioStream) {
    if (!ioStream.is_open()) return 0;
    ioStream.seekg(0, std::ios::end);
    const std::streamoff theSize = ioStream.tellg();
    // Seeking back to the start lets streamsEqual read the whole stream afterwards.
    ioStream.seekg(0, std::ios::beg);
    return theSize;
}

// Creates the file of a template exclusively (mode 0600); -1 when that fails. The template
// buffer then holds the name of the created file.
int createFromTemplate(const std::string& inPath, std::array<char, kPathBufferSize>& outName) {
    // A path longer than 4095 characters is cut to fit the buffer with its terminator.
    const size_t theLength = std::min(inPath.size(), outName.size() - 1);
    std::memcpy(outName.data(), inPath.data(), theLength);
    outName[theLength] = '\0';
    return ::mkostemp(outName.data(), O_CLOEXEC);
}

}  // namespace

// True only when the entry can be opened for reading: a file without read permission gives false,
// and a directory gives true.
bool oxStream::fileExists(const std::string& inPath) {
    // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
    FileDescriptor theFile(::open(inPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return theFile.isOpen();
}

bool oxStream::removeFile(const std::string& inPath) { return ::unlink(inPath.c_str()) == 0; }

bool oxStream::renameFile(const std::string& inFrom, const std::string& inTo) {
    // An existing target is replaced. rename fails across file systems (EXDEV).
    return ::rename(inFrom.c_str(), inTo.c_str()) == 0;
}

namespace {

// The modification time of the entry (AT_FDCWD and a path, or a directory and a name) in
// UTC with whole seconds.
bool fileTimeAt(int inDirectory, const std::string& inName, int inFlags, oxDate& outDate, oxTime& outTime) {
    struct stat theStatus {};
    if (::fstatat(inDirectory, inName.c_str(), &theStatus, inFlags) != 0) return false;
    struct tm theParts {};
    // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900 below. Fractions of a
    // second are dropped.
    if (::gmtime_r(&theStatus.st_mtime, &theParts) == nullptr) return false;
    outDate.itsDay = static_cast<std::uint16_t>(theParts.tm_mday);
    outDate.itsMonth = static_cast<std::uint16_t>(theParts.tm_mon + 1);
    outDate.itsYear = static_cast<std::uint16_t>(theParts.tm_year + 1900);
    outTime = oxTime(static_cast<std::uint16_t>(theParts.tm_hour), static_cast<std::uint16_t>(theParts.tm_min),
                     static_cast<std::uint16_t>(theParts.tm_sec), 0);
    return true;
}

}  // namespace

bool oxStream::getFileTime(const std::string& inPath, oxDate& outDate, oxTime& outTime) {
    // Flags 0 follow symlinks, so this gives the link target's time.
    return fileTimeAt(AT_FDCWD, inPath, 0, outDate, outTime);
}

oxStream::FileTime oxStream::getFileTime(const std::string& inPath) {
    FileTime theTime;
    theTime.ok = getFileTime(inPath, theTime.date, theTime.time);
    return theTime;
}

oxStream::FileTime oxStream::getFileTime(int inDirectory, const std::string& inName) {
    FileTime theTime;
    // AT_SYMLINK_NOFOLLOW gives a link's own time; a relative name is resolved against
    // inDirectory.
    theTime.ok = fileTimeAt(inDirectory, inName, AT_SYMLINK_NOFOLLOW, theTime.date, theTime.time);
    return theTime;
}

bool oxStream::setFileTime(const std::string& inPath, const oxDate& inDate, const oxTime& inTime) {
    const time_t theSeconds = oxDateTime(inDate, inTime).get();
    // Access and modification times are set to the same value.
    const struct utimbuf theTimes { theSeconds, theSeconds };
    return ::utime(inPath.c_str(), &theTimes) == 0;
}

bool oxStream::replaceFile(const std::string& inSource, const std::string& inTarget, const std::string& inBackup) {
    oxDate theDate;
    oxTime theTime;
    // The target's time is read before anything moves. A missing target leaves theDate default,
    // and the restamp below is skipped.
    getFileTime(inTarget, theDate, theTime);
    if (!inBackup.empty() && !renameFile(inTarget, inBackup)) return false;
    if (!renameFile(inSource, inTarget)) {
        // Putting the backup back restores the target when the source could not take its place.
        if (!inBackup.empty()) renameFile(inBackup, inTarget);
        return false;
    }
    // The new content keeps the replaced file's modification time.
    if (!(theDate == oxDate())) setFileTime(inTarget, theDate, theTime);
    return true;
}

bool oxStream::readSymbolicLink(const std::string& inPath, std::string& outTarget) {
    std::array<char, kPathBufferSize> theBuffer{};
    // readlink writes no terminator, so the returned length bounds the copy. A path that is not a
    // link fails with EINVAL and is logged at level 6.
    const ssize_t theLength = ::readlink(inPath.c_str(), theBuffer.data(), theBuffer.size());
    if (theLength < 0) {
        const int theError = errno;
        oxLogHook::log(6, "Unable to read a symbolic link \"%s\": (%d) \"%s\".", inPath.c_str(), theError,
                       oxSysUtil::getErrorText(theError).c_str());
        return false;
    }
    outTarget.assign(theBuffer.data(), static_cast<size_t>(theLength));
    return true;
}

bool oxStream::isSymbolicLink(const std::string& inPath) {
    std::string theTarget;
    // A path that is not a link therefore also writes a log entry.
    return readSymbolicLink(inPath, theTarget);
}

bool oxStream::makeSymbolicLink(const std::string& inLinkPath, const std::string& inTarget) {
    // Fails when inLinkPath already exists. inTarget does not need to exist.
    if (::symlink(inTarget.c_str(), inLinkPath.c_str()) == 0) return true;
    const int theError = errno;
    oxLogHook::log(6, "Unable to create a symbolic link \"%s\" to \"%s\". (%u) %s", inLinkPath.c_str(),
                   inTarget.c_str(), static_cast<unsigned>(theError), oxSysUtil::getErrorText(theError).c_str());
    return false;
}

bool oxStream::readFile(const std::string& inPath, std::string& outContent, bool /*inBinary*/) {
    // Text and binary mode read the same bytes here; a read error (a directory, for
    // instance) is a failure, not an empty file.
    FileDescriptor theFile(openForReading(inPath));
    return theFile.isOpen() && readOpenFile(theFile.get(), outContent);
}

bool oxStream::readOpenFile(int inDescriptor, std::string& outContent) {
    std::string theContent;
    if (!readAll(inDescriptor, theContent)) return false;
    // Built in a local first, so outContent keeps its old value when the read fails.
    outContent = std::move(theContent);
    return true;
}

std::string oxStream::readFile(const std::string& inPath, bool inBinary) {
    std::string theContent;
    // Thrown for read errors too, not only when opening fails.
    if (!readFile(inPath, theContent, inBinary)) throw oxException(oxErr_openFile, kOpenError, 'f', inPath);
    return theContent;
}

bool oxStream::writeFile(const std::string& inPath, const std::string& inContent) {
    FileDescriptor theFile(openForWriting(inPath));
    if (!theFile.isOpen()) return false;
    const bool theWritten = writeAll(theFile.get(), inContent.data(), inContent.size());
    // Both the writes and the close must succeed, because delayed write errors show up in close.
    return theFile.close() && theWritten;
}

namespace {

bool writeReplacement(oxReplacementFile& ioFile, const std::string& inContent) {
    if (!ioFile.isOpen()) return false;
    ioFile.stream().write(inContent.data(), static_cast<std::streamsize>(inContent.size()));
    // The result is commit's; the stream's own state after write is not checked here.
    return ioFile.commit();
}

}  // namespace

bool oxStream::writeFileAtomic(const std::string& inPath, const std::string& inContent) {
    oxReplacementFile theFile(inPath);
    return writeReplacement(theFile, inContent);
}

bool oxStream::writeFileAtomic(int inDirectory, const std::string& inName, const std::string& inContent,
                               unsigned inNewFileMode) {
    // inNewFileMode is passed through to oxReplacementFile together with the directory and name.
    oxReplacementFile theFile(inDirectory, inName, inNewFileMode);
    return writeReplacement(theFile, inContent);
}

bool oxStream::writeAll(int inFile, const char* inData, size_t inLength) {
    while (inLength > 0) {
        const ssize_t theWritten = ::write(inFile, inData, inLength);
        if (theWritten < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Nothing written and no error: nothing more will be, and trying again would
        // loop for ever.
        if (theWritten == 0) {
            errno = EIO;
            return false;
        }
        inData += theWritten;
        // Partial writes continue from where they stopped: of 10000 bytes, a write of 4096 leaves
        // 5904 for the next call.
        inLength -= static_cast<size_t>(theWritten);
    }
    return true;
}

bool oxStream::readFirstLine(const std::string& inPath, std::string& outLine) {
    outLine.clear();
    std::ifstream theFile(inPath);
    std::getline(theFile, outLine);
    // An empty first line or a file that cannot be opened gives false. getline strips only '\n',
    // so a CR LF file keeps its '\r'.
    return !theFile.fail() && !outLine.empty();
}

bool oxStream::contentsEqual(const std::string& inPath1, const std::string& inPath2) {
    std::ifstream theFirst(inPath1, std::ios::binary);
    std::ifstream theSecond(inPath2, std::ios::binary);
    // The sizes are compared first, so files of different length are never read.
    return streamSize(theFirst) == streamSize(theSecond) && streamsEqual(theFirst, theSecond);
}

bool oxStream::textContentsEqual(const std::string& inPath1, const std::string& inPath2) {
    std::ifstream theFirst(inPath1);
    std::ifstream theSecond(inPath2);
    return streamsEqual(theFirst, theSecond);
}

bool oxStream::fileContentEquals(const std::string& inPath, const std::string& inText, bool inExact) {
    // Throws when the file cannot be read. The non-exact comparison converts the line ends of both
    // texts with the same arguments.
    const std::string theContent = readFile(inPath, true);
    if (inExact) return theContent == inText;
    return oxStringUtils::convertLineEnds(theContent, 1, false) == oxStringUtils::convertLineEnds(inText, 1, false);
}

bool oxStream::copyFile(const std::string& inSource, const std::string& inTarget, bool inKeepTime) {
    FileDescriptor theSource(openForReading(inSource));
    if (!theSource.isOpen()) return false;
    FileDescriptor theTarget(openForWriting(inTarget));
    if (!theTarget.isOpen()) return false;
    const bool theCopied = copyAll(theSource.get(), theTarget.get());
    // The target is closed before its time is set, so no later write can change the time set
    // below.
    if (!theTarget.close() || !theCopied) return false;
    if (!inKeepTime) return true;
    oxDate theDate;
    oxTime theTime;
    return getFileTime(inSource, theDate, theTime) && setFileTime(inTarget, theDate, theTime);
}

std::string oxStream::makeTempFile(const std::string& inDirectory, const std::string& inNameTemplate) {
    // A caller's template must end in six X characters for mkostemp to accept it.
    const std::string thePath = joinPath(inDirectory, inNameTemplate.empty() ? kTempTemplate : inNameTemplate);
    std::array<char, kPathBufferSize> theName{};
    FileDescriptor theFile(createFromTemplate(thePath, theName));
    // Never hand out the template itself: it names no file this call created.
    return theFile.isOpen() ? std::string(theName.data()) : std::string();
}

std::string oxStream::getTempDirectory() {
    const char* theDirectory = std::getenv("TMPDIR");
    // TMPDIR is used as given, without checking that it exists.
    return theDirectory != nullptr ? theDirectory : "/tmp";
}
