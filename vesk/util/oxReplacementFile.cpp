#include "util/oxReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <vector>

#include "util/oxRandom.h"
#include "util/oxStream.h"

namespace {

using FileBuffer = __gnu_cxx::stdio_filebuf<char>;

// A file buffer that keeps the errno of its first failed write: the stream writes while
// the content is given to it, long before commit looks at the stream, and later calls
// change errno.
class ErrorKeepingBuffer : public FileBuffer {
public:
    using FileBuffer::FileBuffer;
    int firstError() const { return itsFirstError; }

protected:
    int_type overflow(int_type inChar) override {
        const int_type theResult = FileBuffer::overflow(inChar);
        if (traits_type::eq_int_type(theResult, traits_type::eof())) noteError();
        return theResult;
    }
    std::streamsize xsputn(const char* inText, std::streamsize inCount) override {
        const std::streamsize theWritten = FileBuffer::xsputn(inText, inCount);
        if (theWritten < inCount) noteError();
        return theWritten;
    }
    int sync() override {
        const int theResult = FileBuffer::sync();
        if (theResult != 0) noteError();
        return theResult;
    }

private:
    void noteError() {
        if (itsFirstError == 0) itsFirstError = errno;
    }

    int itsFirstError = 0;
};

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

// Makes the rename of a file into the directory survive a crash; false with errno set when
// that cannot be made sure of.
bool syncDirectoryOf(const std::string& inPath) {
    const std::string theDirectory = oxStream::getDirectory(inPath);
    const int theDirectoryFile =
        ::open(theDirectory.empty() ? "." : theDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (theDirectoryFile < 0) return false;
    const bool theSynced = ::fsync(theDirectoryFile) == 0;
    const int theError = errno;
    ::close(theDirectoryFile);
    errno = theError;
    return theSynced;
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

void oxReplacementFile::take(int inFile) {
    if (inFile < 0) {
        itsError = errno;
        itsTempPath.clear();
        return;
    }
    itsDescriptor = inFile;
    // The buffer owns the descriptor from here on.
    itsBuffer = std::make_unique<ErrorKeepingBuffer>(inFile, std::ios::out | std::ios::binary);
    itsStream.rdbuf(itsBuffer.get());
}

oxReplacementFile::~oxReplacementFile() {
    close();
    if (!itsCommitted && !itsTempPath.empty()) ::unlinkat(itsDirectory, itsTempPath.c_str(), 0);
}

bool oxReplacementFile::close() {
    if (!itsBuffer) return true;
    itsStream.rdbuf(nullptr);
    const bool theClosed = static_cast<FileBuffer*>(itsBuffer.get())->close() != nullptr;
    itsBuffer.reset();
    itsDescriptor = -1;
    return theClosed;
}

bool oxReplacementFile::fail() {
    // The first failure is the cause: a write that the stream made earlier, say.
    if (itsError == 0 && itsBuffer) itsError = static_cast<ErrorKeepingBuffer*>(itsBuffer.get())->firstError();
    if (itsError == 0) itsError = errno != 0 ? errno : EIO;
    close();
    ::unlinkat(itsDirectory, itsTempPath.c_str(), 0);
    itsTempPath.clear();
    return false;
}

bool oxReplacementFile::writeParts(const std::vector<std::string_view>& inParts) {
    if (!itsBuffer || itsError != 0) return false;
    std::vector<iovec> theVector;
    for (const std::string_view& thePart : inParts) {
        if (!thePart.empty()) theVector.push_back({const_cast<char*>(thePart.data()), thePart.size()});
    }
    // writev takes at most IOV_MAX parts and may write fewer bytes than asked.
    size_t theNext = 0;
    while (theNext < theVector.size()) {
        const int theCount = static_cast<int>(std::min<size_t>(theVector.size() - theNext, IOV_MAX));
        const ssize_t theWritten = ::writev(itsDescriptor, theVector.data() + theNext, theCount);
        if (theWritten <= 0) {
            if (theWritten < 0 && errno == EINTR) continue;
            itsError = theWritten < 0 ? errno : EIO;
            return false;
        }
        for (size_t theLeft = static_cast<size_t>(theWritten); theLeft > 0;) {
            iovec& thePart = theVector[theNext];
            const size_t theTaken = std::min(theLeft, thePart.iov_len);
            thePart.iov_base = static_cast<char*>(thePart.iov_base) + theTaken;
            thePart.iov_len -= theTaken;
            theLeft -= theTaken;
            if (thePart.iov_len == 0) ++theNext;
        }
    }
    return true;
}

bool oxReplacementFile::commit() {
    if (!itsBuffer || itsCommitted) return false;
    // A part that could not be written: the file is not complete.
    if (itsError != 0) return fail();
    errno = 0;
    // A failed write (a full disk, say) left the stream bad: the file is not complete.
    if (!itsStream.flush()) return fail();
    struct stat theOld {};
    const bool theRegular =
        ::fstatat(itsDirectory, itsTarget.c_str(), &theOld, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(theOld.st_mode);
    const mode_t theMode = theRegular ? (theOld.st_mode & 07777) : itsNewFileMode;
    if (::fchmod(itsDescriptor, theMode) != 0 || ::fsync(itsDescriptor) != 0) return fail();
    if (!close()) return fail();
    if (::renameat(itsDirectory, itsTempPath.c_str(), itsDirectory, itsTarget.c_str()) != 0) return fail();
    itsCommitted = true;
    itsTempPath.clear();
    // Until the directory is on disk, a crash may bring back the old file: the new one is
    // not saved.
    const bool theSynced = itsDirectory == AT_FDCWD ? syncDirectoryOf(itsTarget) : ::fsync(itsDirectory) == 0;
    if (!theSynced) itsError = errno != 0 ? errno : EIO;
    return theSynced;
}
