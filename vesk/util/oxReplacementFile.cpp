#include "util/oxReplacementFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <streambuf>
#include <vector>

#include "debug/oxLogHook.h"
#include "util/oxRandom.h"
#include "util/oxStream.h"

// The stream's buffer: it gathers what the stream is given and hands it to the file's one
// writer, so that the stream and writeParts never write the descriptor two ways.
class oxReplacementFile::Buffer : public std::streambuf {
public:
    explicit Buffer(oxReplacementFile& ioFile) : itsFile(ioFile) { clear(); }
    // What the stream holds and has not written yet.
    std::string_view pending() const { return {pbase(), static_cast<size_t>(pptr() - pbase())}; }
    // Once the pending bytes are written.
    void clear() { setp(itsSpace.data(), itsSpace.data() + itsSpace.size()); }

protected:
    int_type overflow(int_type inChar) override {
        if (!itsFile.flushStream()) return traits_type::eof();
        if (traits_type::eq_int_type(inChar, traits_type::eof())) return traits_type::not_eof(inChar);
        *pptr() = traits_type::to_char_type(inChar);
        pbump(1);
        return inChar;
    }
    std::streamsize xsputn(const char* inText, std::streamsize inCount) override {
        const auto theCount = static_cast<size_t>(inCount);
        if (theCount <= static_cast<size_t>(epptr() - pptr())) {
            std::memcpy(pptr(), inText, theCount);
            pbump(static_cast<int>(theCount));
            return inCount;
        }
        // More than the buffer holds: straight to the file after what it holds.
        return itsFile.writeParts({std::string_view(inText, theCount)}) ? inCount : 0;
    }
    int sync() override { return itsFile.flushStream() ? 0 : -1; }

private:
    oxReplacementFile& itsFile;
    std::array<char, 65536> itsSpace{};
};

namespace {

constexpr mode_t kTemporaryMode = 0600;
// What a temporary file's name adds to its target's: ".tmp" and random characters (as many
// as mkstemp's template has), and how many names are drawn before the creation gives up.
constexpr const char* kTemporaryMark = ".tmp";
constexpr unsigned kUniqueLength = 6;
constexpr int kNameAttempts = 100;

// The file a symbolic link leads to; the path itself when it is no link or leads nowhere.
std::string followLink(const std::string& inPath) {
    std::error_code theError;
    if (!std::filesystem::is_symlink(inPath, theError)) return inPath;
    const std::filesystem::path theTarget = std::filesystem::canonical(inPath, theError);
    return theError ? inPath : theTarget.string();
}

// A new file of a fresh name beside the target in the directory, created exclusively
// (mode 0600) and never through a link; -1 with errno set when none could be made.
int createBeside(int inDirectory, const std::string& inTarget, std::string& outName) {
    oxRandom theRandom;
    for (int theAttempt = 0; theAttempt < kNameAttempts; ++theAttempt) {
        outName = inTarget + kTemporaryMark + theRandom.randomText(kUniqueLength);
        const int theFile =
            ::openat(inDirectory, outName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kTemporaryMode);
        if (theFile >= 0 || errno != EEXIST) return theFile;
    }
    return -1;
}

// Makes the rename of a file into the directory survive a crash (inFlush flushes the open
// directory); false with errno set when that cannot be made sure of.
template <typename Flush>
bool syncDirectoryOf(const std::string& inPath, Flush inFlush) {
    const std::string theDirectory = oxStream::getDirectory(inPath);
    const oxFileDescriptor theDirectoryFile(
        ::open(theDirectory.empty() ? "." : theDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return theDirectoryFile.isOpen() && inFlush(theDirectoryFile.get());
}

// Removes the temporary file of that name in the directory; a failure other than its
// absence is logged: the owner's next start removes it (removeLeftovers).
void removeLeftover(int inDirectory, const std::string& inName) {
    if (::unlinkat(inDirectory, inName.c_str(), 0) == 0 || errno == ENOENT) return;
    oxLogHook::log(2, "The temporary file \"%s\" of a save cannot be removed: %s; it goes at the next start.",
                   inName.c_str(), std::strerror(errno));
}

}  // namespace

oxReplacementFile::oxReplacementFile(const std::string& inPath)
    : itsDirectory(AT_FDCWD), itsTarget(followLink(inPath)) {
    const std::string theTemplate = itsTarget + kTemporaryMark + std::string(kUniqueLength, 'X');
    std::vector<char> theName(theTemplate.begin(), theTemplate.end());
    theName.push_back('\0');
    const int theFile = ::mkostemp(theName.data(), O_CLOEXEC);
    if (theFile >= 0) itsTempPath = theName.data();
    take(theFile);
}

oxReplacementFile::oxReplacementFile(int inDirectory, const std::string& inName, mode_t inNewFileMode)
    : itsDirectory(inDirectory), itsTarget(inName), itsNewFileMode(inNewFileMode) {
    take(createBeside(itsDirectory, itsTarget, itsTempPath));
}

bool oxReplacementFile::isTemporaryOf(const std::string& inName, const std::string& inTarget) {
    const std::string thePrefix = inTarget + kTemporaryMark;
    return inName.size() == thePrefix.size() + kUniqueLength && inName.compare(0, thePrefix.size(), thePrefix) == 0;
}

void oxReplacementFile::removeLeftovers(int inDirectory, const std::string& inTarget, uid_t inOwner) {
    std::vector<std::string> theNames;
    if (!oxStream::listEntries(inDirectory, theNames)) return;
    for (const std::string& theName : theNames) {
        struct stat theStat {};
        if (isTemporaryOf(theName, inTarget) &&
            ::fstatat(inDirectory, theName.c_str(), &theStat, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(theStat.st_mode) &&
            theStat.st_uid == inOwner) {
            removeLeftover(inDirectory, theName);
        }
    }
}

void oxReplacementFile::take(int inFile) {
    if (inFile < 0) {
        itsError = errno;
        itsTempPath.clear();
        return;
    }
    itsFile = oxFileDescriptor(inFile);
    itsBuffer = std::make_unique<Buffer>(*this);
    itsStream.rdbuf(itsBuffer.get());
}

oxReplacementFile::~oxReplacementFile() {
    close();
    if (!itsCommitted && !itsTempPath.empty()) removeTemporary(itsTempPath);
}

void oxReplacementFile::removeTemporary(const std::string& inName) const { removeLeftover(itsDirectory, inName); }

bool oxReplacementFile::close() {
    if (!itsFile.isOpen()) return true;
    itsStream.rdbuf(nullptr);
    return ::close(itsFile.release()) == 0;
}

bool oxReplacementFile::fail() {
    if (itsError == 0) itsError = errno != 0 ? errno : EIO;
    close();
    removeTemporary(itsTempPath);
    itsTempPath.clear();
    return false;
}

bool oxReplacementFile::write(std::vector<iovec> inParts) {
    if (!itsFile.isOpen() || itsError != 0) return false;
    std::erase_if(inParts, [](const iovec& inPart) { return inPart.iov_len == 0; });
    // writev takes at most IOV_MAX parts and may write fewer bytes than asked: the rest
    // follows, from where the last write ended.
    size_t theNext = 0;
    while (theNext < inParts.size()) {
        const int theCount = static_cast<int>(std::min<size_t>(inParts.size() - theNext, IOV_MAX));
        const ssize_t theWritten = ::writev(itsFile.get(), inParts.data() + theNext, theCount);
        if (theWritten <= 0) {
            if (theWritten < 0 && errno == EINTR) continue;
            itsError = theWritten < 0 ? errno : EIO;
            return false;
        }
        for (size_t theLeft = static_cast<size_t>(theWritten); theLeft > 0;) {
            iovec& thePart = inParts[theNext];
            const size_t theTaken = std::min(theLeft, thePart.iov_len);
            thePart.iov_base = static_cast<char*>(thePart.iov_base) + theTaken;
            thePart.iov_len -= theTaken;
            theLeft -= theTaken;
            if (thePart.iov_len == 0) ++theNext;
        }
    }
    return true;
}

bool oxReplacementFile::flushStream() { return writeParts({}); }

bool oxReplacementFile::writeParts(const std::vector<std::string_view>& inParts) {
    if (!itsBuffer) return false;
    std::vector<iovec> theVector;
    theVector.reserve(inParts.size() + 1);
    // What the stream holds came first.
    const std::string_view thePending = itsBuffer->pending();
    theVector.push_back({const_cast<char*>(thePending.data()), thePending.size()});
    for (const std::string_view& thePart : inParts) {
        theVector.push_back({const_cast<char*>(thePart.data()), thePart.size()});
    }
    const bool theWritten = write(std::move(theVector));
    itsBuffer->clear();
    return theWritten;
}

bool oxReplacementFile::syncDirectory() const {
    if (itsDirectory != AT_FDCWD) return flush(itsDirectory, Flush::directory);
    return syncDirectoryOf(itsTarget, [this](int inDirectory) { return flush(inDirectory, Flush::directory); });
}

bool oxReplacementFile::flush(int inDescriptor, Flush inWhat) const {
    return (itsFlushCall ? itsFlushCall(inDescriptor, inWhat) : ::fsync(inDescriptor)) == 0;
}

bool oxReplacementFile::commit() {
    if (!itsFile.isOpen() || itsCommitted) return false;
    errno = 0;
    // A part that could not be written, or a stream that failed: the file is not complete.
    if (itsError != 0 || !itsStream || !flushStream()) return fail();
    struct stat theOld {};
    const bool theRegular =
        ::fstatat(itsDirectory, itsTarget.c_str(), &theOld, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(theOld.st_mode);
    const mode_t theMode = theRegular ? (theOld.st_mode & 07777) : itsNewFileMode;
    if (::fchmod(itsFile.get(), theMode) != 0 || !flush(itsFile.get(), Flush::content)) return fail();
    if (!close()) return fail();
    // The new file takes the target's name; the old one keeps the temporary name until the
    // directory is on disk, so that it can be put back should that fail. Where the file
    // system cannot exchange two names (or the old file has gone meanwhile), the old one
    // goes at once.
    const bool theExchanged = theRegular && ::renameat2(itsDirectory, itsTempPath.c_str(), itsDirectory,
                                                        itsTarget.c_str(), RENAME_EXCHANGE) == 0;
    if (!theExchanged && theRegular && errno != EINVAL && errno != ENOENT) return fail();
    if (!theExchanged && ::renameat(itsDirectory, itsTempPath.c_str(), itsDirectory, itsTarget.c_str()) != 0) {
        return fail();
    }
    itsCommitted = true;
    itsInPlace = true;
    // Until the directory is on disk, a crash may bring back the old file: the new one is
    // not saved, and the old one takes its place again. That return is flushed in turn;
    // when that fails too, the target holds the old file, though a crash of the system may
    // bring back either.
    const bool theSynced = syncDirectory();
    if (!theSynced) {
        itsError = errno != 0 ? errno : EIO;
        if (theExchanged &&
            ::renameat2(itsDirectory, itsTempPath.c_str(), itsDirectory, itsTarget.c_str(), RENAME_EXCHANGE) == 0) {
            itsInPlace = false;
            if (!syncDirectory()) itsPutBackError = errno != 0 ? errno : EIO;
        }
    }
    // The temporary name holds the file that is not in place. Should its removal fail, the
    // name stays for the owner's next start (removeLeftovers): the target is as commit says.
    if (theExchanged) removeTemporary(itsTempPath);
    itsTempPath.clear();
    return theSynced;
}
