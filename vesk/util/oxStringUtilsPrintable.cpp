// The printable-copy part of oxStringUtils: the one cleaner of texts from outside.
#include "util/oxStringUtils.h"

namespace {

using HighBytes = oxPrintableForm::HighBytes;

// One character of a text as a form sees it: its bytes, and whether they stay.
struct Unit {
    std::size_t length;
    bool kept;
};

// A well-formed sequence that some reader takes for a line end or a terminal control:
// U+0080-U+009F (C2 80 to C2 9F), U+2028 and U+2029 (E2 80 A8, E2 80 A9).
bool isLineOrControl(std::string_view inSequence) {
    const auto theByte = [&](std::size_t inIndex) { return static_cast<unsigned char>(inSequence[inIndex]); };
    if (inSequence.size() == 2) return theByte(0) == 0xC2 && theByte(1) < 0xA0;
    return inSequence.size() == 3 && theByte(0) == 0xE2 && theByte(1) == 0x80 &&
           (theByte(2) == 0xA8 || theByte(2) == 0xA9);
}

Unit nextUnit(std::string_view inText, const oxPrintableForm& inForm) {
    const auto theByte = static_cast<unsigned char>(inText[0]);
    if (theByte < 0x80) {
        const bool theKept = (theByte >= 0x20 && theByte != 0x7F) || (theByte == '\t' && inForm.keepTabs) ||
                             (theByte == '\n' && inForm.keepLineBreaks);
        return {1, theKept};
    }
    switch (inForm.highBytes) {
        case HighBytes::kept:
            return {1, true};
        case HighBytes::utf8:
            if (const std::size_t theLength = oxStringUtils::utf8SequenceLength(inText); theLength > 0)
                return {theLength, !isLineOrControl(inText.substr(0, theLength))};
            return {1, false};
        case HighBytes::replaced:
            break;
    }
    return {1, false};
}

}  // namespace

// RFC 3629, section 4: the ranges of the second byte rule out overlongs (E0, F0),
// surrogates (ED) and code points above U+10FFFF (F4); C0, C1 and F5-FF never lead.
std::size_t oxStringUtils::utf8SequenceLength(std::string_view inText) {
    if (inText.empty()) return 0;
    const auto theLead = static_cast<unsigned char>(inText[0]);
    if (theLead < 0x80) return 1;
    std::size_t theLength = 0;
    unsigned char theLow = 0x80;
    unsigned char theHigh = 0xBF;
    if (theLead >= 0xC2 && theLead <= 0xDF) {
        theLength = 2;
    } else if (theLead >= 0xE0 && theLead <= 0xEF) {
        theLength = 3;
        if (theLead == 0xE0) theLow = 0xA0;
        if (theLead == 0xED) theHigh = 0x9F;
    } else if (theLead >= 0xF0 && theLead <= 0xF4) {
        theLength = 4;
        if (theLead == 0xF0) theLow = 0x90;
        if (theLead == 0xF4) theHigh = 0x8F;
    } else {
        return 0;
    }
    if (inText.size() < theLength) return 0;
    const auto theSecond = static_cast<unsigned char>(inText[1]);
    if (theSecond < theLow || theSecond > theHigh) return 0;
    for (std::size_t i = 2; i < theLength; ++i) {
        if ((static_cast<unsigned char>(inText[i]) & 0xC0) != 0x80) return 0;
    }
    return theLength;
}

std::size_t oxStringUtils::printableLength(std::string_view inText, const oxPrintableForm& inForm) {
    std::size_t thePosition = 0;
    while (thePosition < inText.size()) {
        // Visible ASCII, what most texts are, stays in every form.
        const auto theByte = static_cast<unsigned char>(inText[thePosition]);
        if (theByte >= 0x20 && theByte < 0x7F) {
            ++thePosition;
            continue;
        }
        const Unit theUnit = nextUnit(inText.substr(thePosition), inForm);
        if (!theUnit.kept) break;
        thePosition += theUnit.length;
    }
    return thePosition;
}

std::string oxStringUtils::makePrintable(std::string_view inText, const oxPrintableForm& inForm) {
    std::string theCopy;
    theCopy.reserve(inText.size());
    while (!inText.empty()) {
        const std::size_t theKept = printableLength(inText, inForm);
        theCopy.append(inText.substr(0, theKept));
        inText.remove_prefix(theKept);
        if (inText.empty()) break;
        theCopy += inForm.replacement;
        inText.remove_prefix(nextUnit(inText, inForm).length);
    }
    return theCopy;
}

bool oxStringUtils::hasControlBytes(std::string_view inText) {
    return printableLength(inText, {.highBytes = HighBytes::kept}) < inText.size();
}
