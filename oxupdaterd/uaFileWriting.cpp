/*
 * Formats errno values for messages and writes a whole buffer to a descriptor, retrying until
 * every byte is out or a write fails.
 */
#include "uaFileWriting.h"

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
        // An interrupted write is retried; a zero-byte write counts as failure, so the loop cannot
        // spin without progress.
        if (theCount < 0 && errno == EINTR) continue;
        if (theCount <= 0) return false;
        // A partial write moves past the bytes taken and loops for the rest.
        theData += theCount;
        inLength -= static_cast<uint64_t>(theCount);
    }
    return true;
}
