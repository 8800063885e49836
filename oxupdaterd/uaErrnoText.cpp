/*
 * Renders an errno as "0x" followed by its hexadecimal digits.
 */
#include "uaErrnoText.h"

#include "util/oxStringUtils.h"

std::string uaErrnoText(int inErrno) {
    std::string theText = "0x";
    theText += oxStringUtils::toHexString(inErrno);
    return theText;
}
