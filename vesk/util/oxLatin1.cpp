#include "util/oxLatin1.h"

#include "util/oxStringUtils.h"

namespace {

constexpr uint32_t kLastCarried = 0xFF;

}  // namespace

uint32_t oxLatin1::codePoint(std::string_view inSequence) {
    if (inSequence.empty()) return 0;
    const auto theLead = static_cast<unsigned char>(inSequence[0]);
    if (inSequence.size() == 1) return theLead;
    // The lead's payload: 5, 4 or 3 bits for sequences of 2, 3 or 4 bytes.
    uint32_t theValue = theLead & (0x7Fu >> inSequence.size());
    for (std::size_t i = 1; i < inSequence.size(); ++i) {
        theValue = (theValue << 6) | (static_cast<unsigned char>(inSequence[i]) & 0x3Fu);
    }
    return theValue;
}

oxLatin1::Fold oxLatin1::check(std::string_view inText) {
    // Bytes that are no UTF-8 make the whole text none, wherever a character that cannot
    // be carried stands.
    Fold theFold = Fold::carried;
    for (std::size_t i = 0; i < inText.size();) {
        const auto theByte = static_cast<unsigned char>(inText[i]);
        if (theByte != 0 && theByte < 0x80) {
            ++i;
            continue;
        }
        const std::size_t theLength = oxStringUtils::utf8SequenceLength(inText.substr(i));
        if (theLength == 0) return Fold::notUTF8;
        const uint32_t theCharacter = codePoint(inText.substr(i, theLength));
        if (theCharacter == 0 || theCharacter > kLastCarried) theFold = Fold::notCarried;
        i += theLength;
    }
    return theFold;
}

oxLatin1::Fold oxLatin1::fold(std::string& ioText) {
    const Fold theFold = check(ioText);
    if (theFold != Fold::carried) return theFold;
    // Up to the first byte above 0x7F the text is its own fold.
    std::size_t theOut = 0;
    while (theOut < ioText.size() && static_cast<unsigned char>(ioText[theOut]) < 0x80) ++theOut;
    for (std::size_t i = theOut; i < ioText.size();) {
        const std::size_t theLength = oxStringUtils::utf8SequenceLength(std::string_view(ioText).substr(i));
        ioText[theOut++] = static_cast<char>(codePoint(std::string_view(ioText).substr(i, theLength)));
        i += theLength;
    }
    ioText.resize(theOut);
    return Fold::carried;
}

oxLatin1::Fold oxLatin1::foldUndeclared(std::string& ioText) {
    if (check(ioText) != Fold::notUTF8) return fold(ioText);
    return ioText.find('\0') == std::string::npos ? Fold::carried : Fold::notCarried;
}

std::string oxLatin1::toUTF8(std::string_view inText) {
    std::string theText;
    theText.reserve(inText.size());
    for (const char theByte : inText) appendUTF8(static_cast<unsigned char>(theByte), theText);
    return theText;
}

void oxLatin1::appendUTF8(uint32_t inCharacter, std::string& ioText) {
    if (inCharacter < 0x80) {
        ioText.push_back(static_cast<char>(inCharacter));
        return;
    }
    // The lead carries what the continuation bytes (6 bits each) leave.
    const std::size_t theContinuations = inCharacter < 0x800 ? 1 : inCharacter < 0x10000 ? 2 : 3;
    static constexpr unsigned char kLeads[] = {0, 0xC0, 0xE0, 0xF0};
    ioText.push_back(static_cast<char>(kLeads[theContinuations] | (inCharacter >> (6 * theContinuations))));
    for (std::size_t i = theContinuations; i > 0; --i) {
        ioText.push_back(static_cast<char>(0x80 | ((inCharacter >> (6 * (i - 1))) & 0x3F)));
    }
}

std::string oxLatin1::shown(std::string_view inText) {
    std::string theText;
    for (std::size_t i = 0; i < inText.size();) {
        const std::size_t theLength = oxStringUtils::utf8SequenceLength(inText.substr(i));
        const uint32_t theCharacter = theLength == 0 ? 0 : codePoint(inText.substr(i, theLength));
        theText.push_back(theCharacter == 0 || theCharacter > kLastCarried ? '?' : static_cast<char>(theCharacter));
        i += theLength == 0 ? 1 : theLength;
    }
    return theText;
}
