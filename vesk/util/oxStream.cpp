/*
 * Implements the path-text helpers on plain strings with '/' as separator, the file-name character
 * checks, a process-wide record of the program path filled at start-up, and a read of the working
 * directory. joinPath is the seam that the rooted and absolute forms build on, and splitPath feeds
 * the directory and name getters as well as setApplicationPath.
 */
#include "util/oxStream.h"

#include "debug/oxAssert.h"
#include "util/oxStringUtils.h"
#include "util/oxSysUtil.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The program path and its parts: set together at start-up, only read afterwards.
struct ApplicationPath {
    std::string path;
    std::string directory;
    std::string name;
};

// A function-local static, so the record exists on first use whatever the order in which units
// start.
ApplicationPath& applicationPath() {
    static ApplicationPath thePath;
    return thePath;
}

bool endsWithSeparator(const std::string& inPath) { return !inPath.empty() && oxStream::isSeparator(inPath.back()); }

}  // namespace

bool oxStream::isSeparator(char inChar) { return inChar == '/'; }

bool oxStream::isAbsolute(const std::string& inPath) { return !inPath.empty() && isSeparator(inPath.front()); }

std::string oxStream::joinPath(const std::string& inFirst, const std::string& inSecond) {
    if (inFirst.empty()) return inSecond;
    if (inSecond.empty()) return inFirst;
    const bool theFirstEnds = endsWithSeparator(inFirst);
    const bool theSecondBegins = isSeparator(inSecond.front());
    // Both sides have a separator: "a/" and "/b" give "a/b"; neither side has one: "a" and "b"
    // give "a/b"; only one side has one: plain concatenation.
    if (theFirstEnds && theSecondBegins) return inFirst + inSecond.substr(1);
    if (!theFirstEnds && !theSecondBegins) return inFirst + '/' + inSecond;
    return inFirst + inSecond;
}

std::string oxStream::makeRootedPath(const std::string& inRoot, const std::string& inPath) {
    // An empty root or a relative path passes through; root "/srv" and path "/etc/x" give
    // "/srv/etc/x".
    if (inRoot.empty() || !isAbsolute(inPath)) return inPath;
    return joinPath(inRoot, inPath);
}

std::string oxStream::makeRelativePath(const std::string& inBase, const std::string& inPath) {
    if (inBase.empty() || !oxStringUtils::startsWith(inPath, inBase)) return inPath;
    // Keep the separator that ends the base, so the result begins with '/'.
    const size_t theStart = inBase.size() - (endsWithSeparator(inBase) ? 1 : 0);
    return inPath.substr(theStart);
}

std::string oxStream::makeAbsolutePath(const std::string& inPath) {
    if (isAbsolute(inPath)) return inPath;
    // When the working directory cannot be read it is empty, and joinPath then returns the
    // relative path unchanged.
    return joinPath(getCurrentDirectory(), inPath);
}

std::string oxStream::removeTrailingSeparator(const std::string& inPath) {
    return endsWithSeparator(inPath) ? inPath.substr(0, inPath.size() - 1) : inPath;
}

void oxStream::splitPath(const std::string& inPath, std::string& outDirectory, std::string& outName) {
    outDirectory.clear();
    outName = inPath;
    // The first and the last character are never split points.
    for (size_t thePos = inPath.size() >= 2 ? inPath.size() - 2 : 0; thePos >= 1; --thePos) {
        if (isSeparator(inPath[thePos])) {
            outDirectory = inPath.substr(0, thePos + 1);
            outName = inPath.substr(thePos + 1);
            return;
        }
    }
}

void oxStream::splitTrimmedPath(const std::string& inPath, std::string& outDirectory, std::string& outName) {
    splitPath(removeTrailingSeparator(inPath), outDirectory, outName);
}

std::string oxStream::getDirectory(const std::string& inPath) {
    std::string theDirectory, theName;
    splitPath(inPath, theDirectory, theName);
    return theDirectory;
}

std::string oxStream::getFileName(const std::string& inPath) {
    std::string theDirectory, theName;
    splitPath(inPath, theDirectory, theName);
    return theName;
}

void oxStream::splitExtension(const std::string& inPath, std::string& outBase, std::string& outExtension) {
    // The dot may lie in a directory part: "dir.d/file" gives base "dir" and extension "d/file".
    const size_t theDot = inPath.rfind('.');
    if (theDot == std::string::npos) {
        outBase = inPath;
        outExtension.clear();
        return;
    }
    outBase = inPath.substr(0, theDot);
    outExtension = inPath.substr(theDot + 1);
}

std::string oxStream::getExtension(const std::string& inPath) {
    std::string theBase, theExtension;
    splitExtension(inPath, theBase, theExtension);
    return theExtension;
}

bool oxStream::isFileNameCharacter(char inChar) {
    if ((inChar >= 'a' && inChar <= 'z') || (inChar >= 'A' && inChar <= 'Z') || (inChar >= '0' && inChar <= '9')) {
        return true;
    }
    // strchr would also find the terminating NUL.
    return inChar != '\0' && std::strchr(" -.$()_", inChar) != nullptr;
}

bool oxStream::isValidFileName(const std::string& inText) {
    if (inText.empty()) return false;
    for (const char theChar : inText) {
        if (!isFileNameCharacter(theChar)) return false;
    }
    return true;
}

void oxStream::makeValidFileName(std::string& ioText) {
    for (char& theChar : ioText) {
        // Keeps the length: each rejected byte, a UTF-8 byte or NUL included, becomes one '$'.
        if (!isFileNameCharacter(theChar)) theChar = '$';
    }
}

void oxStream::setApplicationPath(const std::string& inPath) {
    ApplicationPath& theApplication = applicationPath();
    theApplication.path = inPath;
    // splitPath keeps the directory's trailing '/': "/opt/bin/tool" stores "/opt/bin/" and "tool".
    splitPath(inPath, theApplication.directory, theApplication.name);
}

const std::string& oxStream::getApplicationPath() { return applicationPath().path; }

const std::string& oxStream::getApplicationDirectory() { return applicationPath().directory; }

const std::string& oxStream::getApplicationName() { return applicationPath().name; }

std::string oxStream::getCurrentDirectory() {
    // A fixed 4096-byte buffer; a longer working directory makes getcwd fail (ERANGE) and yields
    // the empty result.
    std::vector<char> theBuffer(4096);
    if (getcwd(theBuffer.data(), theBuffer.size()) == nullptr) {
        // errno is saved before the message is built, since building it could change errno.
        const int theError = errno;
        OX_ASSERT_TEXT(false, "Failed to get current directory: " + oxSysUtil::getErrorText(theError));
        return std::string();
    }
    return theBuffer.data();
}
