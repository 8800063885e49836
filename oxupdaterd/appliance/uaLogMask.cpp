/*
 * Replaces secrets in log text with kMask. maskSettingLines works line by line on "key=value"
 * lines. maskXMLText scans for start tags, copies each one with secret attribute values masked,
 * and for an element with a secret name replaces everything up to its end tag. Both rely on
 * isSecretName, a case-insensitive substring test against the word list. The scanner works on raw
 * character positions, without building a document.
 */
#include "appliance/uaLogMask.h"

#include "util/oxStringUtils.h"

#include <array>
#include <cctype>

namespace {

// Matching is by substring, so "snmpCommunity" counts as secret, and so do names like "KEYBOARD"
// or "PASSIVE".
constexpr std::array<const char*, 4> kSecretWords = {"PASS", "SECRET", "KEY", "COMMUNITY"};

// '.', ':' and '-' count as name characters, so a prefixed name like "ns:password" is read as one
// name.
bool isNameChar(char inChar) {
    const auto theChar = static_cast<unsigned char>(inChar);
    return std::isalnum(theChar) != 0 || inChar == '_' || inChar == '-' || inChar == '.' || inChar == ':';
}

bool isBlank(char inChar) { return std::isspace(static_cast<unsigned char>(inChar)) != 0; }

// The name that starts at ioPos; ioPos moves past it.
std::string takeName(const std::string& inText, std::size_t& ioPos) {
    // Yields an empty name when ioPos is not on a name character.
    const std::size_t theStart = ioPos;
    while (ioPos < inText.size() && isNameChar(inText[ioPos])) ++ioPos;
    return inText.substr(theStart, ioPos - theStart);
}

// Copies a start tag from its '<' (at ioPos) to its '>' with secret attribute values
// masked; returns whether the element itself has a secret name and is not empty.
bool copyStartTag(const std::string& inText, std::size_t& ioPos, std::string& outText, std::string& outElement) {
    // The caller has already checked that a name character follows the '<', so the element name is
    // never empty.
    outText.push_back(inText[ioPos++]);
    outElement = takeName(inText, ioPos);
    const std::string& theElement = outElement;
    outText += theElement;
    bool theSelfClosing = false;
    while (ioPos < inText.size() && inText[ioPos] != '>') {
        const char theChar = inText[ioPos];
        if (isNameChar(theChar)) {
            const std::string theAttribute = takeName(inText, ioPos);
            outText += theAttribute;
            // '=' and whitespace are skipped to look for an opening quote. An attribute with no
            // quoted value is copied as its name only, and the loop continues.
            std::size_t theQuote = ioPos;
            while (theQuote < inText.size() && (inText[theQuote] == '=' || isBlank(inText[theQuote]))) ++theQuote;
            if (theQuote < inText.size() && (inText[theQuote] == '"' || inText[theQuote] == '\'')) {
                const std::size_t theEnd = inText.find(inText[theQuote], theQuote + 1);
                // With no closing quote, copying the tag stops here, and the outer loop copies the
                // rest as plain text.
                if (theEnd == std::string::npos) break;
                // Copies the '=', any blanks and the opening quote exactly as they were.
                outText.append(inText, ioPos, theQuote + 1 - ioPos);
                outText += uaLogMask::isSecretName(theAttribute) ? std::string(uaLogMask::kMask)
                                                                 : inText.substr(theQuote + 1, theEnd - theQuote - 1);
                outText.push_back(inText[theQuote]);
                ioPos = theEnd + 1;
            }
            continue;
        }
        // Each non-name character resets this flag, so only the last one before '>' decides.
        // "<password/>", for example, returns false and nothing after it is masked.
        theSelfClosing = theChar == '/';
        outText.push_back(theChar);
        ++ioPos;
    }
    // The '>' is copied when present; at the end of the text the tag simply ends.
    if (ioPos < inText.size()) outText.push_back(inText[ioPos++]);
    return !theSelfClosing && uaLogMask::isSecretName(theElement);
}

// Where the element's end tag starts at or after inPos; the text's end when it has none.
std::size_t findEndTag(const std::string& inText, std::size_t inPos, const std::string& inElement) {
    // A match counts only when no name character follows it. For element "pass" in
    // "x</password></pass>", the first match is skipped because 'w' follows it.
    const std::string theTag = "</" + inElement;
    for (std::size_t theAt = inText.find(theTag, inPos); theAt != std::string::npos;
         theAt = inText.find(theTag, theAt + 1)) {
        const std::size_t theAfter = theAt + theTag.size();
        if (theAfter == inText.size() || !isNameChar(inText[theAfter])) return theAt;
    }
    // When no end tag is found, everything up to the end of the text is masked.
    return inText.size();
}

}  // namespace

bool uaLogMask::isSecretName(const std::string& inName) {
    // Upper-casing the name makes the comparison case-insensitive against the upper-case word
    // list.
    const std::string theName = oxStringUtils::toUpper(inName);
    for (const char* theWord : kSecretWords) {
        if (theName.find(theWord) != std::string::npos) return true;
    }
    return false;
}

std::string uaLogMask::maskSettingLines(const std::string& inText) {
    std::string theResult;
    std::size_t thePos = 0;
    while (thePos < inText.size()) {
        std::size_t theEnd = inText.find('\n', thePos);
        if (theEnd == std::string::npos) theEnd = inText.size();
        const std::string theLine = inText.substr(thePos, theEnd - thePos);
        const std::size_t theEquals = theLine.find('=');
        // The key is everything before the first '=', untrimmed. For example,
        // "SNMP_COMMUNITY=public" becomes "SNMP_COMMUNITY=*****", and a line with no '=' is copied
        // unchanged.
        if (theEquals != std::string::npos && isSecretName(theLine.substr(0, theEquals))) {
            theResult += theLine.substr(0, theEquals + 1);
            theResult += kMask;
        } else {
            theResult += theLine;
        }
        // A newline is written only where the input had one, so the output ends the same way the
        // input does. A final "\n" ends the loop without adding an empty line.
        if (theEnd < inText.size()) theResult.push_back('\n');
        thePos = theEnd + 1;
    }
    return theResult;
}

std::string uaLogMask::maskXMLText(const std::string& inText) {
    std::string theResult;
    theResult.reserve(inText.size());
    std::size_t thePos = 0;
    while (thePos < inText.size()) {
        const char theChar = inText[thePos];
        // A '<' followed by '/', '!' or '?' is copied as plain text, so end tags, comments and
        // declarations pass through unchanged.
        const bool theStartTag = theChar == '<' && thePos + 1 < inText.size() && isNameChar(inText[thePos + 1]);
        if (!theStartTag) {
            theResult.push_back(theChar);
            ++thePos;
            continue;
        }
        std::string theElement;
        if (copyStartTag(inText, thePos, theResult, theElement)) {
            // All the element holds, up to its end tag: text, CDATA sections and children.
            const std::size_t theEnd = findEndTag(inText, thePos, theElement);
            // Empty content, as in "<password></password>", gets no mask. thePos then jumps to the
            // end tag, which is copied as ordinary text.
            if (theEnd > thePos) theResult += kMask;
            thePos = theEnd;
        }
    }
    return theResult;
}
