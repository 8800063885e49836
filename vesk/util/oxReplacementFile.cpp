#include "util/oxReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "util/oxStream.h"

namespace {

using FileBuffer = __gnu_cxx::stdio_filebuf<char>;

constexpr mode_t kNewFileMode = 0644;

// The file a symbolic link leads to; the path itself when it is no link or leads nowhere.
std::string followLink(const std::string& inPath) {
    std::error_code theError;
    if (!std::filesystem::is_symlink(inPath, theError)) return inPath;
    const std::filesystem::path theTarget = std::filesystem::canonical(inPath, theError);
    return theError ? inPath : theTarget.string();
}

// Makes the rename of a file into the directory survive a crash.
void syncDirectoryOf(const std::string& inPath) {
    const std::string theDirectory = oxStream::getDirectory(inPath);
    const int theDirectoryFile =
        ::open(theDirectory.empty() ? "." : theDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (theDirectoryFile < 0) return;
    ::fsync(theDirectoryFile);
    ::close(theDirectoryFile);
}

}  // namespace

oxReplacementFile::oxReplacementFile(const std::string& inPath) : itsTarget(followLink(inPath)) {
    const std::string theTemplate = itsTarget + ".tmpXXXXXX";
    std::vector<char> theName(theTemplate.begin(), theTemplate.end());
    theName.push_back('\0');
    const int theFile = ::mkostemp(theName.data(), O_CLOEXEC);
    if (theFile < 0) {
        itsError = errno;
        return;
    }
    itsTempPath = theName.data();
    itsDescriptor = theFile;
    // The buffer owns the descriptor from here on.
    itsBuffer = std::make_unique<FileBuffer>(theFile, std::ios::out | std::ios::binary);
    itsStream.rdbuf(itsBuffer.get());
}

oxReplacementFile::~oxReplacementFile() {
    close();
    if (!itsCommitted && !itsTempPath.empty()) oxStream::removeFile(itsTempPath);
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
    if (itsError == 0) itsError = errno != 0 ? errno : EIO;
    close();
    oxStream::removeFile(itsTempPath);
    itsTempPath.clear();
    return false;
}

bool oxReplacementFile::commit() {
    if (!itsBuffer || itsCommitted) return false;
    errno = 0;
    // A failed write (a full disk, say) left the stream bad: the file is not complete.
    if (!itsStream.flush()) return fail();
    struct stat theOld {};
    const mode_t theMode = ::stat(itsTarget.c_str(), &theOld) == 0 ? (theOld.st_mode & 07777) : kNewFileMode;
    if (::fchmod(itsDescriptor, theMode) != 0 || ::fsync(itsDescriptor) != 0) return fail();
    if (!close()) return fail();
    if (!oxStream::renameFile(itsTempPath, itsTarget)) return fail();
    itsCommitted = true;
    syncDirectoryOf(itsTarget);
    return true;
}
