/*
 * Builds the "out of resources" errors the daemons send clients, recognises the descriptor one
 * when it comes back, and words log lines for a shortage. Both errors use one template and differ
 * only in the value of parameter 'e'.
 */
#include "messages/oxResourceError.h"

#include <fmt/format.h>

#include <cerrno>

#include "messages/oxErrorCodes.h"

namespace {

// Names only the three shortage values; any other errno is printed under the word "errno".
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

}  // namespace

bool oxResourceError::isDescriptorShortage(int inErrno) { return inErrno == EMFILE || inErrno == ENFILE; }

oxException oxResourceError::descriptors() { return oxException(oxErr_resFull, kText, 'e', kNoDescriptorText); }

bool oxResourceError::isDescriptorError(const oxErrorMessage& inError) {
    // Code, template ignoring case and the 'e' value must all match; hasParam comes before
    // getParam so a message lacking 'e' does not fail getParam's assertion.
    return inError.getErrorValue() == oxErr_resFull && inError.textEquals(kText) && inError.hasParam('e') &&
           inError.getParam('e') == kNoDescriptorText;
}

oxException oxResourceError::threads() { return oxException(oxErr_resFull, kText, 'e', kNoThreadText); }

std::string oxResourceError::describe(const char* inKind, const std::string& inWhat, int inErrno,
                                      const std::string& inErrnoText) {
    // describe("file descriptors", "a connection", EMFILE, "Too many open files") gives "Out of
    // file descriptors: a connection could not be had (EMFILE <its number>, Too many open files)."
    return fmt::format("Out of {}: {} could not be had ({} {}, {}).", inKind, inWhat, errnoName(inErrno), inErrno,
                       inErrnoText);
}
