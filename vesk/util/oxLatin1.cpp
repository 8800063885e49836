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
    // Up to the first byte above 0x7F (or a zero) the text is its own fold.
    const std::size_t theSize = ioText.size();
    std::size_t i = 0;
    while (i < theSize && isOwnFold(ioText[i])) ++i;
    // One pass from there: each character is checked and written where the folded text
    // has reached, which never passes where the reading is.
    std::size_t theOut = i;
    while (i < theSize) {
        if (isOwnFold(ioText[i])) {
            ioText[theOut++] = ioText[i++];
            continue;
        }
        const std::string_view theRest = std::string_view(ioText).substr(i);
        const std::size_t theLength = oxStringUtils::utf8SequenceLength(theRest);
        const uint32_t theCharacter = theLength == 0 ? 0 : codePoint(theRest.substr(0, theLength));
        if (theCharacter == 0 || theCharacter > kLastCarried) {
            unfold(ioText, theOut, i);
            // Bytes that are no UTF-8 after a character that cannot be carried still make
            // the whole text none.
            if (theLength == 0 || check(theRest.substr(theLength)) == Fold::notUTF8) return Fold::notUTF8;
            return Fold::notCarried;
        }
        ioText[theOut++] = static_cast<char>(theCharacter);
        i += theLength;
    }
    ioText.resize(theOut);
    return Fold::carried;
}

void oxLatin1::unfold(std::string& ioText, std::size_t inFolded, std::size_t inRead) {
    // From the back: each folded character goes back to the one or two bytes it was read
    // from (well-formed UTF-8 has one form per character), which end where the next began.
    std::size_t theEnd = inRead;
    for (std::size_t k = inFolded; k > 0; --k) {
        const auto theCharacter = static_cast<unsigned char>(ioText[k - 1]);
        if (theCharacter < 0x80) {
            ioText[--theEnd] = static_cast<char>(theCharacter);
        } else {
            ioText[--theEnd] = static_cast<char>(0x80 | (theCharacter & 0x3F));
            ioText[--theEnd] = static_cast<char>(0xC0 | (theCharacter >> 6));
        }
    }
}

oxLatin1::Fold oxLatin1::foldUndeclared(std::string& ioText) {
    const Fold theFold = fold(ioText);
    if (theFold != Fold::notUTF8) return theFold;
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
