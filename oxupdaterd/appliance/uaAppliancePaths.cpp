#include "appliance/uaAppliancePaths.h"

#include "util/oxStream.h"
#include "util/oxSystemRoot.h"

std::string uaAppliancePaths::resolve(const char* inFixedPath) {
    // A relative path (a data partition named so in the marker file) stays as it is.
    return oxStream::makeRootedPath(oxSystemRoot::getPrefix(), inFixedPath);
}
