/*
 * Keeps one process-wide path prefix behind a mutex so any thread can set or read it, and path()
 * puts it before a fixed absolute path. Trailing slashes are cut when it is set, so the prefix
 * "/tmp/r/" with "/var/run/" gives "/tmp/r/var/run/".
 */
#include "util/oxSystemRoot.h"

#include "util/oxStream.h"

#include <cstdlib>
#include <mutex>

namespace {
std::mutex gPrefixMutex;
std::string gPrefix;
}  // namespace

void oxSystemRoot::setPrefix(const std::string& inPrefix) {
    std::lock_guard theLock(gPrefixMutex);
    gPrefix = inPrefix;
    while (!gPrefix.empty() && gPrefix.back() == '/') gPrefix.pop_back();
}

std::string oxSystemRoot::getPrefix() {
    std::lock_guard theLock(gPrefixMutex);
    return gPrefix;
}

std::string oxSystemRoot::path(const std::string& inAbsolutePath) { return getPrefix() + inAbsolutePath; }

bool oxSystemRoot::setFromEnvironment(std::string& outError) {
    const char* theRoot = std::getenv(kVariable);
    // Unset or empty leaves the current prefix as it is and counts as success.
    if (theRoot == nullptr || *theRoot == '\0') return true;
    if (!oxStream::isAbsolute(theRoot)) {
        outError = std::string(kVariable) + " must name an absolute directory, not \"" + theRoot + "\".";
        return false;
    }
    setPrefix(theRoot);
    return true;
}
