/*
 * Turns a refused file descriptor or thread into one log line at level 0 and the client's resFull
 * error. The two public builders log through logShortage first, while descriptorError builds the
 * descriptor error alone, with no log line.
 */
#include "util/oxResourceError.h"

#include <cerrno>

#include "debug/oxLogHook.h"
#include "messages/oxErrorCodes.h"
#include "util/oxSysUtil.h"

namespace {

// Only these three error numbers get a name; any other number is logged as the word "errno"
// followed by its value.
const char* errnoName(int inErrno) {
    switch (inErrno) {
        case EMFILE:
            return "EMFILE";
        case ENFILE:
            return "ENFILE";
        case EAGAIN:
            return "EAGAIN";
        default:
            return "errno";
    }
}

void logShortage(const char* inKind, int inErrno, const std::string& inWhat) {
    oxLogHook::format(0, "Out of {}: {} could not be had ({} {}, {}).", inKind, inWhat, errnoName(inErrno), inErrno,
                      oxSysUtil::getErrorText(inErrno));
}

}  // namespace

bool oxResourceError::isDescriptorShortage(int inErrno) { return inErrno == EMFILE || inErrno == ENFILE; }

oxException oxResourceError::descriptors(int inErrno, const std::string& inWhat) {
    logShortage("file descriptors", inErrno, inWhat);
    return descriptorError();
}

oxException oxResourceError::threads(int inError, const std::string& inWhat) {
    logShortage("threads", inError, inWhat);
    return oxException(oxErr_resFull, kText, 'e', kNoThreadText);
}

oxException oxResourceError::descriptorError() { return oxException(oxErr_resFull, kText, 'e', kNoDescriptorText); }
