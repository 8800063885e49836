/*
 * Builds, compares, prints and parses 128-bit identifiers held as one 32-bit, two 16-bit and eight
 * 8-bit fields. A value is either all zero, which is its null form, or filled from oxRandom.
 * toString and fromString convert between the fields and the 8-4-4-4-12 hex text.
 */
#include "datastruct/oxGUID.h"

#include "debug/oxAssert.h"
#include "util/oxRandom.h"
#include "util/oxStringUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

oxGUID::oxGUID(bool inGenerate) {
    if (inGenerate) generate();
}

void oxGUID::clear() { *this = oxGUID(); }

// Each field takes one draw, and the narrower fields keep only the low 16 or 8 bits of their draw.
void oxGUID::generate() {
    oxRandom theRandom;
    data1 = theRandom.next();
    data2 = static_cast<std::uint16_t>(theRandom.next());
    data3 = static_cast<std::uint16_t>(theRandom.next());
    for (std::uint8_t& theByte : data4) theByte = static_cast<std::uint8_t>(theRandom.next());
}

// A value counts as null only when every field is zero.
bool oxGUID::isNull() const { return *this == oxGUID(); }

bool oxGUID::operator==(const oxGUID& inOther) const {
    return data1 == inOther.data1 && data2 == inOther.data2 && data3 == inOther.data3 &&
           std::equal(std::begin(data4), std::end(data4), std::begin(inOther.data4));
}

// The doubled braces in the format string are literal braces. Without braces, the first and last
// characters are cut off, which gives 36 characters.
std::string oxGUID::toString(bool inWithBraces) const {
    std::string theText =
        fmt::format("{{{:08x}-{:04x}-{:04x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}}}", data1, data2, data3,
                    data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    if (!inWithBraces) theText = theText.substr(1, theText.size() - 2);
    return theText;
}

void oxGUID::fromString(const std::string& inText) {
    std::string theText = inText;
    oxStringUtils::trimLeft(theText, '{');
    oxStringUtils::trimRight(theText, '}');
    unsigned int theData1 = 0;
    unsigned short theData2 = 0;
    unsigned short theData3 = 0;
    unsigned char theData4[8] = {};
    // sscanf accepts hex digits in either case. Text after the eleventh field is ignored.
    const int theFields = std::sscanf(theText.c_str(), "%8x-%4hx-%4hx-%2hhx%2hhx-%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx",
                                      &theData1, &theData2, &theData3, &theData4[0], &theData4[1], &theData4[2],
                                      &theData4[3], &theData4[4], &theData4[5], &theData4[6], &theData4[7]);
    // If any field is missing, the value is cleared rather than left partly overwritten.
    if (theFields < 11) {
        OX_ASSERT(false);
        clear();
        return;
    }
    data1 = theData1;
    data2 = theData2;
    data3 = theData3;
    std::memcpy(data4, theData4, sizeof data4);
}
