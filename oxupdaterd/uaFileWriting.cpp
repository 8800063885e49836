#include "uaFileWriting.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/oxStringUtils.h"

std::string uaErrnoText(int inErrno) {
    std::string theText = "0x";
    theText += oxStringUtils::toHexString(inErrno);
    return theText;
}

bool uaWriteAll(int inFd, const void* inData, uint64_t inLength) {
    const auto* theData = static_cast<const uint8_t*>(inData);
    while (inLength > 0) {
        const ssize_t theCount = ::write(inFd, theData, inLength);
        if (theCount < 0 && errno == EINTR) continue;
        if (theCount <= 0) return false;
        theData += theCount;
        inLength -= static_cast<uint64_t>(theCount);
    }
    return true;
}

bool uaReplaceFile(const std::string& inPath, const std::string& inContent) {
    std::string theTempPath = inPath + ".XXXXXX";
    // mkstemp: O_CREAT | O_EXCL, mode 0600; a name that exists (a link too) is never opened.
    const int theFd = ::mkstemp(theTempPath.data());
    if (theFd < 0) return false;
    bool theDone = uaWriteAll(theFd, inContent.data(), inContent.size()) && ::fsync(theFd) == 0;
    theDone = ::close(theFd) == 0 && theDone;
    // rename replaces a link at the path itself, not the file it names.
    theDone = theDone && ::rename(theTempPath.c_str(), inPath.c_str()) == 0;
    if (!theDone) ::unlink(theTempPath.c_str());
    return theDone;
}
