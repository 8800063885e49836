/*
 * Tests names sent by a peer: a plain name, or a path whose last part is one.
 */
#include "uaFileNames.h"

#include "util/oxStringUtils.h"

bool uaIsPlainFileName(const std::string& inName) {
    return !inName.empty() && inName.front() != '.' && inName.find('/') == std::string::npos &&
           !oxStringUtils::hasControlBytes(inName);
}

bool uaIsPlainFilePath(const std::string& inPath) {
    // Without a '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is checked as the
    // name.
    return !oxStringUtils::hasControlBytes(inPath) && uaIsPlainFileName(inPath.substr(inPath.rfind('/') + 1));
}
