#include "util/oxSystemRoot.h"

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
