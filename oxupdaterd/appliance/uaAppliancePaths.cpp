#include "appliance/uaAppliancePaths.h"

#include "util/oxStream.h"

#include <mutex>

namespace {

std::mutex& rootLock() {
    static std::mutex theLock;
    return theLock;
}

std::string& rootValue() {
    static std::string theRoot;
    return theRoot;
}

}  // namespace

void uaAppliancePaths::setRoot(const std::string& inRoot) {
    const std::lock_guard<std::mutex> theGuard(rootLock());
    rootValue() = inRoot;
}

std::string uaAppliancePaths::getRoot() {
    const std::lock_guard<std::mutex> theGuard(rootLock());
    return rootValue();
}

std::string uaAppliancePaths::resolve(const char* inFixedPath) {
    return oxStream::makeRootedPath(getRoot(), inFixedPath);
}
