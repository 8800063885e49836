// Address parsers and the value text validators on any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/oxIPv4.h"
#include "util/oxIPv6.h"
#include "util/oxValueText.h"

// Each input is taken as one text and handed to every address parser and value validator in turn;
// the results are dropped, so a run only shows whether some call crashes, hangs or reads past the
// text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    // Copied with its exact length, so NUL bytes inside the input stay in the text and no
    // terminator is assumed in inData.
    const std::string theText(reinterpret_cast<const char*>(inData), inSize);
    const char* theChars = theText.data();
    oxIPv6 theV6;
    // The formatters run only on a value that fromString accepted.
    if (theV6.fromString(theText)) {
        (void)theV6.toString();
        (void)theV6.toHexString(true, true);
        (void)theV6.arpaFormat();
    }
    oxIPv4 theV4;
    if (theV4.fromString(theText)) (void)theV4.arpaFormat();
    uint32_t theFirst = 0, theLast = 0;
    oxIPv4::parseRange(theText, theFirst, theLast, true);

    int32_t theSeconds = 0;
    oxValueText::isHexString(theChars, inSize);
    oxValueText::parseDuration(theChars, inSize, theSeconds);
    oxValueText::isSize(theText);
    // theOut is shared by the calls below and never cleared between them, so each may find the
    // previous call's output in it.
    std::string theOut;
    oxValueText::formatMACColon(theText, theOut);
    oxValueText::formatMACDotted(theText, theOut);
    (void)oxValueText::normalizeMAC(theText);
    oxValueText::isHexPairs(theText);
    oxValueText::equalMAC(theText.c_str(), "00:1a:2b:3c:4d:5e");
    oxValueText::isDomainName(theChars, inSize);
    oxValueText::isDomainNameLenient(theChars, inSize);
    oxValueText::isIPv4Text(theChars, inSize);
    oxValueText::isIPv4Wildcard(theChars, inSize);
    uint32_t thePrefix = 0;
    oxValueText::splitIPv4CIDR(theText, theOut, thePrefix);
    oxValueText::normalizeIPv4CIDR(theText, theOut);
    oxIPv6 theLow, theHigh;
    uint16_t theV6Prefix = 0;
    if (oxValueText::parseAddressRange(theText, theLow, theHigh, theV6Prefix))
        (void)oxValueText::formatAddressRange(theLow, theHigh);
    oxValueText::isCanonicalCIDR(theText);
    for (int theField = 0; theField < 6; ++theField) oxValueText::isLOCField(theField, theChars, inSize, true);
    return 0;
}
