/*
 * Confines file names from the peer to one directory. resolve refuses empty or absolute names and
 * any ".." segment, then canonicalizes the directory and the joined path and requires the result
 * to lie strictly below the directory. holds applies the same prefix test to the path that the
 * process's descriptor link names for an already opened file.
 */
#include "netobjects/oxNetFileDirectory.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Splits at each '/' and compares every segment, the last one included, with "..": "a/../b" gives
// true, while "a..b" and "..a" give false.
bool hasParentSegment(const std::string& inName) {
    size_t theStart = 0;
    for (;;) {
        const size_t theEnd = inName.find('/', theStart);
        if (inName.compare(theStart, theEnd == std::string::npos ? std::string::npos : theEnd - theStart, "..") == 0) {
            return true;
        }
        if (theEnd == std::string::npos) return false;
        theStart = theEnd + 1;
    }
}

// Strictly below the directory: the directory itself does not count.
bool isBelow(const fs::path& inDirectory, const fs::path& inPath) {
    std::string thePrefix = inDirectory.string();
    // The separator is appended so that a sibling such as "/data2" is not taken as lying below
    // "/data".
    if (thePrefix.empty() || thePrefix.back() != '/') thePrefix += '/';
    const std::string thePath = inPath.string();
    return thePath.size() > thePrefix.size() && thePath.compare(0, thePrefix.size(), thePrefix) == 0;
}

}  // namespace

std::string oxNetFileDirectory::resolve(const std::string& inName) const {
    if (inName.empty() || inName.front() == '/' || hasParentSegment(inName)) return std::string();
    std::error_code theError;
    // The directory is canonicalized on every call, so a directory that is itself a link is
    // compared by its target.
    const fs::path theDirectory = fs::canonical(itsDirectory, theError);
    if (theError) return std::string();
    // Links in the existing part of the path are followed, so a link inside the directory that
    // points outside it fails the check below.
    const fs::path thePath = fs::weakly_canonical(theDirectory / inName, theError);
    if (theError || !isBelow(theDirectory, thePath)) return std::string();
    return thePath.string();
}

bool oxNetFileDirectory::holds(int inDescriptor) const {
    std::error_code theError;
    const fs::path theDirectory = fs::canonical(itsDirectory, theError);
    if (theError) return false;
    // The descriptor's link under /proc names the file's current path, and a failed lookup returns
    // false.
    const fs::path theOpened = fs::read_symlink("/proc/self/fd/" + std::to_string(inDescriptor), theError);
    return !theError && isBelow(theDirectory, theOpened);
}
