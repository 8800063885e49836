#include "util/oxXMLShape.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include <tinyxml.h>

namespace {

// The character after the end mark that follows inText, or null when there is none.
const char* skipPast(const char* inText, const char* inEnd) {
    const char* theEnd = std::strstr(inText, inEnd);
    return theEnd ? theEnd + std::strlen(inEnd) : nullptr;
}

const char* skipPastChar(const char* inText, char inEnd) {
    const char* theEnd = std::strchr(inText, inEnd);
    return theEnd ? theEnd + 1 : nullptr;
}

// What TinyXML takes for white space (isspace in the C locale).
constexpr std::string_view kXMLSpace = " \t\n\r\v\f";

// The character after "<" that makes a start tag to TinyXML: a letter (every byte above
// 0x7E is one to it) or "_".
bool isTagStart(char inChar) {
    const auto theByte = static_cast<unsigned char>(inChar);
    return theByte > 0x7E || (theByte >= 'a' && theByte <= 'z') || (theByte >= 'A' && theByte <= 'Z') || theByte == '_';
}

bool isJSONSpace(char inChar) { return inChar == ' ' || inChar == '\t' || inChar == '\n' || inChar == '\r'; }

// A character that ends a word of JSON text outside quotes (a blank and the structural ones).
bool endsJSONWord(char inChar) {
    switch (inChar) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '{':
        case '}':
        case '[':
        case ']':
        case ',':
        case ':':
            return true;
        default:
            return false;
    }
}

// A word of JSON text as the mapping's lexer reads it, from its first character: up to a
// blank, a line end or one of "{}[],:" outside quotes, where '"' opens and closes quotes
// anywhere in the word (a line end inside them belongs to it) and '\\' takes the next
// character as it is. A string is such a word, and so is anything else that is no
// structural character.
std::string_view jsonToken(const char* inStart) {
    bool theInQuotes = false;
    const char* theChar = inStart;
    for (; *theChar; ++theChar) {
        if (!theInQuotes && endsJSONWord(*theChar)) break;
        if (*theChar == '"') {
            theInQuotes = !theInQuotes;
        } else if (*theChar == '\\' && theChar[1]) {
            ++theChar;
        }
    }
    return std::string_view(inStart, static_cast<size_t>(theChar - inStart));
}

// A word without the quotes around it, as oxStringUtils::removeQuotes takes them off.
std::string_view unquoted(std::string_view inWord) {
    const bool theQuoted =
        inWord.size() >= 2 && inWord.front() == inWord.back() && (inWord.front() == '"' || inWord.front() == '\'');
    return theQuoted ? inWord.substr(1, inWord.size() - 2) : inWord;
}

}  // namespace

class oxXMLShape::Pass {
public:
    Pass(const char* inText, const Limits& inLimits) : itsText(inText ? inText : ""), itsLimits(inLimits) {}

    oxXMLShape xml();
    oxXMLShape json();

private:
    // Before the markup or token at inAt: the size so far within the limit, and the probe
    // asked when its interval has passed. False once the pass is to end.
    bool goOn(const char* inAt) {
        const auto theOffset = static_cast<uint64_t>(inAt - itsText);
        itsShape.itsBytes = theOffset;
        if (itsShape.treeBytes() > itsLimits.treeBytes) return stop(Verdict::tooLarge);
        if (itsLimits.gone && theOffset >= itsNextProbe) {
            itsNextProbe = theOffset + kProbeInterval;
            if (itsLimits.gone()) return stop(Verdict::abandoned);
        }
        return true;
    }
    // An element with its attributes.
    bool element(uint32_t inAttributes) {
        ++itsShape.itsElements;
        itsShape.itsAttributes += inAttributes;
        itsShape.itsMostAttributes = std::max(itsShape.itsMostAttributes, inAttributes);
        return inAttributes <= itsLimits.attributesPerElement || stop(Verdict::tooManyAttributes);
    }
    // A level opens (1: the root's).
    bool level(int inDepth) { return inDepth <= itsLimits.depth || stop(Verdict::tooDeep); }
    // A text, CDATA section, comment or other node of that many bytes.
    void node(uint64_t inLength) {
        ++itsShape.itsOtherNodes;
        text(inLength);
    }
    // XML: such a node below an element at inDepth (0: beside the root).
    void xmlNode(uint64_t inLength, int inDepth) {
        node(inLength);
        itsShape.itsLevels += static_cast<uint64_t>(inDepth) + 1;
    }
    void text(uint64_t inLength) { itsShape.itsLongestText = std::max(itsShape.itsLongestText, inLength); }
    bool stop(Verdict inVerdict) {
        itsShape.itsVerdict = inVerdict;
        return false;
    }
    // The shape of the whole text.
    oxXMLShape finish() {
        itsShape.itsBytes = std::strlen(itsText);
        return itsShape;
    }

    // Of a start tag from its "<": the attributes up to its end (">", or null when the
    // text ends first), each one's "=" counted outside quoted values. False when the
    // attributes pass their limit.
    bool readStartTag(const char* inTag, const char*& outEnd, uint32_t& outAttributes);
    // The observer, while it watches.
    Observer* watching() const {
        return itsLimits.observer && !itsLimits.observer->isDone() ? itsLimits.observer : nullptr;
    }
    // A JSON value begins: an element with its type attribute (and a text for a word or a
    // string), unless the member's name made it an attribute's value or a text. An object
    // or array opens a level at inDepth whatever it becomes.
    bool value(bool inScalar, int inDepth);

    const char* itsText;
    const Limits& itsLimits;
    oxXMLShape itsShape;
    uint64_t itsNextProbe = kProbeInterval;
    // JSON: what the next value becomes, after the name of the member it belongs to.
    enum class Next { element, attributeValue, text } itsNext = Next::element;
};

bool oxXMLShape::Pass::readStartTag(const char* inTag, const char*& outEnd, uint32_t& outAttributes) {
    outAttributes = 0;
    const char* theChar = inTag + 1;
    for (; *theChar && *theChar != '>'; ++theChar) {
        if (*theChar == '=') {
            // TinyXML reads a name, "=" and a value for each attribute; an unquoted value
            // that holds "=" only counts once more.
            if (++outAttributes > itsLimits.attributesPerElement) return stop(Verdict::tooManyAttributes);
            continue;
        }
        // A quoted value may hold ">", "/>" and "=".
        if (*theChar != '"' && *theChar != '\'') continue;
        const char* theClose = std::strchr(theChar + 1, *theChar);
        if (!theClose) {
            outEnd = nullptr;
            return true;
        }
        text(static_cast<uint64_t>(theClose - theChar - 1));
        theChar = theClose;
    }
    outEnd = *theChar ? theChar : nullptr;
    return true;
}

oxXMLShape oxXMLShape::Pass::xml() {
    int theDepth = 0;
    const char* thePrevious = itsText;  // where the last markup ended
    for (const char* theMark = std::strchr(itsText, '<'); theMark;) {
        // A text before the markup. One of white space only is formatting, which TinyXML
        // drops; a reader that keeps the blanks of an element without child elements keeps
        // it before an end tag or a CDATA section.
        const std::string_view theText(thePrevious, static_cast<size_t>(theMark - thePrevious));
        const bool theKept =
            theText.find_first_not_of(kXMLSpace) != std::string_view::npos ||
            (!theText.empty() && theDepth > 0 && (theMark[1] == '/' || std::strncmp(theMark, "<![CDATA[", 9) == 0));
        if (theKept) xmlNode(theText.size(), theDepth);
        if (!goOn(theMark)) return itsShape;
        const char* theNext = nullptr;
        if (std::strncmp(theMark, "<!--", 4) == 0) {
            theNext = skipPast(theMark + 4, "-->");
        } else if (std::strncmp(theMark, "<![CDATA[", 9) == 0) {
            theNext = skipPast(theMark + 9, "]]>");
        } else if (theMark[1] == '/') {
            if (theDepth > 0) --theDepth;
            if (Observer* theObserver = watching()) theObserver->xmlEnd(theDepth);
            thePrevious = skipPastChar(theMark + 2, '>');
            theMark = thePrevious ? std::strchr(thePrevious, '<') : nullptr;
            continue;
        } else if (!isTagStart(theMark[1])) {
            // TinyXML reads other markup up to its first '>'.
            theNext = skipPastChar(theMark + 1, '>');
            if (Observer* theObserver = watching()) {
                const size_t theLength = theNext ? static_cast<size_t>(theNext - theMark) : std::strlen(theMark);
                theObserver->xmlMarkup(std::string_view(theMark, theLength), theMark == itsText);
            }
        } else {
            const char* theEnd = nullptr;
            uint32_t theAttributes = 0;
            if (!readStartTag(theMark, theEnd, theAttributes)) return itsShape;
            if (!element(theAttributes)) return itsShape;
            // TinyXML stops at a start tag without its end: nothing opens below it.
            if (!theEnd) break;
            // An empty element is a level of its own, though nothing opens below it.
            if (!level(theDepth + 1)) return itsShape;
            itsShape.itsLevels += static_cast<uint64_t>(theDepth) + 1;
            if (Observer* theObserver = watching()) theObserver->xmlStart(theMark, theEnd, theDepth + 1);
            if (theEnd[-1] != '/') ++theDepth;
            theNext = theEnd + 1;
            thePrevious = theNext;
            theMark = std::strchr(theNext, '<');
            continue;
        }
        // Comments, CDATA sections, declarations and other markup are nodes of their own.
        xmlNode(theNext ? static_cast<uint64_t>(theNext - theMark) : std::strlen(theMark), theDepth);
        thePrevious = theNext;
        theMark = theNext ? std::strchr(theNext, '<') : nullptr;
    }
    return finish();
}

bool oxXMLShape::Pass::value(bool inScalar, int inDepth) {
    const Next theKind = itsNext;
    itsNext = Next::element;
    if (!inScalar && !level(inDepth)) return false;
    if (theKind == Next::attributeValue) return true;  // counted with its name
    if (inScalar || theKind == Next::text) node(0);
    // The element of the value with its type attribute.
    return theKind == Next::text || element(1);
}

oxXMLShape oxXMLShape::Pass::json() {
    itsShape.itsBytesPerByte = kJSONBytesPerByte;
    int theDepth = 0;
    // The attributes of each open object (and a place for each open array).
    std::vector<uint32_t> theOpen;
    for (const char* theChar = itsText; *theChar;) {
        const char theFirst = *theChar;
        // Blanks and colons build nothing: the size and the probe are looked at from the
        // next token on.
        if (isJSONSpace(theFirst) || theFirst == ':') {
            ++theChar;
            continue;
        }
        if (!goOn(theChar)) return itsShape;
        if (theFirst != '{' && theFirst != '[' && theFirst != '}' && theFirst != ']' && theFirst != ',') {
            const std::string_view theToken = jsonToken(theChar);
            theChar += theToken.size();
            text(theToken.size());
            itsShape.itsStringCopies = itsShape.itsLongestText * kJSONStringCopies;
            const char* theAfter = theChar;
            while (isJSONSpace(*theAfter)) ++theAfter;
            if (*theAfter != ':') {
                if (Observer* theObserver = watching()) theObserver->jsonValue(theToken, true, theDepth);
                if (!value(true, theDepth)) return itsShape;
                continue;
            }
            // A member's name, its quotes taken off as the mapping does: "@name" is an
            // attribute of the object, "#text" and "#cdata" are texts, any other name the
            // element of the value.
            const std::string_view theName = unquoted(theToken);
            if (Observer* theObserver = watching()) theObserver->jsonName(theName, theDepth);
            if (!theName.empty() && theName.front() == '@') {
                ++itsShape.itsAttributes;
                const uint32_t theCount = theOpen.empty() ? 1 : ++theOpen.back();
                itsShape.itsMostAttributes = std::max(itsShape.itsMostAttributes, theCount);
                if (theCount > itsLimits.attributesPerElement) {
                    stop(Verdict::tooManyAttributes);
                    return itsShape;
                }
                itsNext = Next::attributeValue;
            } else {
                itsNext = theName == "#text" || theName == "#cdata" ? Next::text : Next::element;
            }
        } else if (theFirst == '{' || theFirst == '[') {
            if (Observer* theObserver = watching()) {
                theObserver->jsonValue(std::string_view(theChar, 1), false, theDepth + 1);
            }
            if (!value(false, theDepth + 1)) return itsShape;
            ++theDepth;
            theOpen.push_back(0);
            ++theChar;
        } else if (theFirst == '}' || theFirst == ']') {
            if (theDepth > 0) --theDepth;
            if (Observer* theObserver = watching()) theObserver->jsonEnd(theDepth);
            if (!theOpen.empty()) theOpen.pop_back();
            itsNext = Next::element;
            ++theChar;
        } else if (theFirst == ',') {
            itsNext = Next::element;
            ++theChar;
        }
    }
    return finish();
}

oxXMLShape oxXMLShape::ofXML(const char* inText, const Limits& inLimits) { return Pass(inText, inLimits).xml(); }

oxXMLShape oxXMLShape::ofJSON(const char* inText, const Limits& inLimits) { return Pass(inText, inLimits).json(); }

uint64_t oxXMLShape::treeBytes() const {
    return itsElements * kElementBytes + itsAttributes * kAttributeBytes + itsOtherNodes * kNodeBytes +
           itsBytes * itsBytesPerByte + itsStringCopies;
}

uint64_t oxXMLShape::copyBytes(const TiXmlNode* inNode, int& outDepth) {
    uint64_t theBytes = 0;
    outDepth = 0;
    int theDepth = 1;
    for (const TiXmlNode* theNode = inNode; theNode;) {
        outDepth = std::max(outDepth, theDepth);
        if (const TiXmlElement* theElement = theNode->ToElement()) {
            theBytes += kElementBytes + theElement->ValueStr().size();
            for (const TiXmlAttribute* theAttribute = theElement->FirstAttribute(); theAttribute;
                 theAttribute = theAttribute->Next()) {
                theBytes += kAttributeBytes + theAttribute->NameTStr().size() + theAttribute->ValueStr().size();
            }
        } else {
            theBytes += kNodeBytes + theNode->ValueStr().size();
        }
        if (const TiXmlNode* theChild = theNode->FirstChild()) {
            theNode = theChild;
            ++theDepth;
            continue;
        }
        while (theNode != inNode && !theNode->NextSibling()) {
            theNode = theNode->Parent();
            --theDepth;
        }
        theNode = theNode != inNode ? theNode->NextSibling() : nullptr;
    }
    return theBytes;
}
