// The JSON-XML mapping of oxXMLUtil: JSON text into TinyXML elements and back.

#include <iterator>
#include <set>
#include <string_view>

#include "debug/oxAssert.h"
#include "parser/oxCustomParser.h"
#include "parser/oxKeyword.h"
#include "parser/oxStreamLexer.h"
#include "util/oxLatin1.h"
#include "util/oxParameterName.h"
#include "util/oxStopCheck.h"
#include "util/oxStringUtils.h"
#include "util/oxXMLUtil.h"

namespace oxXMLUtil {

namespace {

// Names that may stand in a "type" attribute, sorted for oxCustomParser::findKeyword.
constexpr oxKeyword kTypeNames[] = {
    {"array", vt_array},     {"boolean", vt_boolean},    {"int", vt_int},
    {"null", vt_null},       {"number", vt_int},         {"object", vt_object},
    {"real", vt_real},       {"s:boolean", vt_boolean},  {"s:int", vt_int},
    {"s:string", vt_string}, {"s:unsignedInt", vt_uint}, {"str", vt_string},
    {"string", vt_string},   {"struct", vt_object},      {"uint", vt_uint},
};

constexpr const char* kValueTypeNames[] = {"null",    "int",   "uint",   "real",   "string",
                                           "boolean", "array", "object", "unknown"};

bool isNameStart(unsigned char inChar) {
    return (inChar >= 'A' && inChar <= 'Z') || (inChar >= 'a' && inChar <= 'z') || inChar == '_' || inChar == ':' ||
           inChar >= 0x80;
}

bool isNameChar(unsigned char inChar) {
    return isNameStart(inChar) || (inChar >= '0' && inChar <= '9') || inChar == '-' || inChar == '.';
}

bool isDigit(char inChar) { return inChar >= '0' && inChar <= '9'; }

// The JSON number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJSONNumber(const std::string& inText) {
    std::size_t i = 0;
    const std::size_t n = inText.size();
    auto digits = [&] {
        const std::size_t theStart = i;
        while (i < n && isDigit(inText[i])) ++i;
        return i > theStart;
    };
    if (i < n && inText[i] == '-') ++i;
    if (i < n && inText[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < n && inText[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < n && (inText[i] == 'e' || inText[i] == 'E')) {
        ++i;
        if (i < n && (inText[i] == '+' || inText[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == n;
}

void setType(TiXmlElement* ioElement, bool inAddTypes, valueType inType) {
    if (inAddTypes && ioElement) ioElement->SetAttribute("type", getTypeName(inType));
}

// A quoted token's text with its escapes decoded. False for a text that holds a zero byte
// ("\u0000"): XML text cannot hold one, and the protocol's texts end at it, so the rest of
// the value would be lost on the way.
bool unquoted(const char* inToken, std::string& outText) {
    outText = oxStringUtils::removeQuotes(inToken);
    unescapeJSON(outText);
    return outText.find('\0') == std::string::npos;
}

// The element's text: the first child's value when it is a text or CDATA node.
std::string elementText(const TiXmlElement& inElement) {
    const TiXmlNode* theFirst = inElement.FirstChild();
    return theFirst && theFirst->ToText() ? theFirst->ValueStr() : std::string();
}

// Whether a character is written escaped in a JSON string: the quote, the backslash and
// every byte outside printable ASCII.
bool needsEscape(unsigned char inChar) { return inChar < 0x20 || inChar > 0x7E || inChar == '"' || inChar == '\\'; }

// Appends the text with the escapes of a JSON string, straight into the output.
void appendEscaped(std::string_view inText, std::string& outJSON) {
    std::size_t theClean = 0;
    while (theClean < inText.size() && !needsEscape(static_cast<unsigned char>(inText[theClean]))) ++theClean;
    outJSON.append(inText.data(), theClean);
    for (std::size_t i = theClean; i < inText.size(); ++i) {
        const unsigned char theChar = static_cast<unsigned char>(inText[i]);
        switch (theChar) {
            case '"':
                outJSON += "\\\"";
                break;
            case '\\':
                outJSON += "\\\\";
                break;
            case 0x08:
                outJSON += "\\b";
                break;
            case 0x09:
                outJSON += "\\t";
                break;
            case 0x0A:
                outJSON += "\\n";
                break;
            case 0x0C:
                outJSON += "\\f";
                break;
            case 0x0D:
                outJSON += "\\r";
                break;
            default:
                if (!needsEscape(theChar)) {
                    outJSON += static_cast<char>(theChar);
                } else {
                    oxStringUtils::appendHex(outJSON, &theChar, 1, "\\u00", false);
                }
        }
    }
}

void appendString(const std::string& inText, std::string& outJSON) {
    outJSON += '"';
    appendEscaped(inText, outJSON);
    outJSON += '"';
}

valueType inferKind(const TiXmlElement& inElement) {
    const valueType theTyped = getValueType(&inElement);
    if (theTyped != vt_unknown) return theTyped;
    const TiXmlElement* theFirst = inElement.FirstChildElement();
    if (!theFirst) return vt_string;
    // Only the first child's name decides: a later sibling of the same name makes an array.
    return theFirst->NextSiblingElement(theFirst->ValueStr()) ? vt_array : vt_object;
}

void appendScalar(valueType inKind, const std::string& inText, std::string& outJSON) {
    switch (inKind) {
        case vt_null:
            outJSON += "null";
            break;
        case vt_int:
        case vt_uint:
        case vt_real:
            // Numbers are written bare only when they are JSON numbers.
            if (inText.empty())
                outJSON += "null";
            else if (isJSONNumber(inText))
                outJSON += inText;
            else
                appendString(inText, outJSON);
            break;
        case vt_boolean:
            outJSON += oxStringUtils::toBool(inText.c_str(), false) ? "true" : "false";
            break;
        default:
            appendString(inText, outJSON);
            break;
    }
}

bool writeJSON(const TiXmlElement& inElement, std::string& outJSON, int inIndent, int inDepth) {
    if (inDepth >= kMaxNesting) return false;
    const valueType theKind = inferKind(inElement);
    if (theKind != vt_array && theKind != vt_object) {
        appendScalar(theKind, elementText(inElement), outJSON);
        return true;
    }
    const bool theObject = theKind == vt_object;
    const int theChildIndent = inIndent >= 0 ? inIndent + 1 : inIndent;
    outJSON += theObject ? '{' : '[';
    bool theFirst = true;
    for (const TiXmlElement* theChild = inElement.FirstChildElement(); theChild;
         theChild = theChild->NextSiblingElement()) {
        if (!theFirst) outJSON += ',';
        theFirst = false;
        if (inIndent >= 0) {
            outJSON += '\n';
            outJSON.append(2 * static_cast<std::size_t>(inIndent + 1), ' ');
        }
        if (theObject) {
            appendString(theChild->ValueStr(), outJSON);
            outJSON += inIndent >= 0 ? ": " : ":";
        }
        if (!writeJSON(*theChild, outJSON, theChildIndent, inDepth + 1)) return false;
    }
    if (inIndent >= 0 && !theFirst) {
        outJSON += '\n';
        outJSON.append(2 * static_cast<std::size_t>(inIndent), ' ');
    }
    outJSON += theObject ? '}' : ']';
    return true;
}

bool writeJSONWithAttributes(const TiXmlElement& inElement, std::string& outJSON, bool inNoAttributes, int inDepth) {
    if (inDepth >= kMaxNesting) return false;
    const TiXmlAttribute* theAttributes = inNoAttributes ? nullptr : inElement.FirstAttribute();
    const TiXmlNode* theFirst = inElement.FirstChild();
    if (!theAttributes && !inElement.FirstChildElement()) {
        if (theFirst && theFirst->ToText() && theFirst->ToText()->CDATA()) {
            outJSON += "{\"#cdata\":";
            appendString(theFirst->ValueStr(), outJSON);
            outJSON += '}';
        } else if (theFirst && theFirst->ToText()) {
            appendString(theFirst->ValueStr(), outJSON);
        } else {
            outJSON += "null";
        }
        return true;
    }
    outJSON += '{';
    bool theFirstMember = true;
    auto startMember = [&](const std::string& inKey) {
        if (!theFirstMember) outJSON += ',';
        theFirstMember = false;
        appendString(inKey, outJSON);
        outJSON += ':';
    };
    for (const TiXmlAttribute* theAttr = theAttributes; theAttr; theAttr = theAttr->Next()) {
        startMember(std::string("@") + theAttr->Name());
        appendString(theAttr->ValueStr(), outJSON);
    }
    for (const TiXmlNode* theChild = theFirst; theChild; theChild = theChild->NextSibling()) {
        if (const TiXmlText* theText = theChild->ToText()) {
            startMember(theText->CDATA() ? "#cdata" : "#text");
            appendString(theText->ValueStr(), outJSON);
            continue;
        }
        const TiXmlElement* theElement = theChild->ToElement();
        if (!theElement) continue;
        // Elements sharing a name are written once, as an array, at the first of them.
        bool theSeen = false;
        for (const TiXmlElement* theEarlier = inElement.FirstChildElement(theElement->ValueStr());
             theEarlier != theElement; theEarlier = theEarlier->NextSiblingElement(theElement->ValueStr()))
            theSeen = true;
        if (theSeen) continue;
        startMember(theElement->ValueStr());
        const bool theArray = theElement->NextSiblingElement(theElement->ValueStr()) != nullptr;
        if (theArray) outJSON += '[';
        for (const TiXmlElement* theSame = theElement; theSame;
             theSame = theArray ? theSame->NextSiblingElement(theElement->ValueStr()) : nullptr) {
            if (theSame != theElement) outJSON += ',';
            if (!writeJSONWithAttributes(*theSame, outJSON, inNoAttributes, inDepth + 1)) return false;
        }
        if (theArray) outJSON += ']';
    }
    outJSON += '}';
    return true;
}

}  // namespace

// ---- Names ----

bool isXMLName(const std::string& inName) {
    if (inName.empty() || !isNameStart(static_cast<unsigned char>(inName[0]))) return false;
    for (char theChar : inName)
        if (!isNameChar(static_cast<unsigned char>(theChar))) return false;
    return true;
}

// ---- Types ----

const char* getTypeName(int inType) {
    return inType >= 0 && inType < static_cast<int>(std::size(kValueTypeNames)) ? kValueTypeNames[inType]
                                                                                : kValueTypeNames[vt_unknown];
}

valueType getValueType(const char* inName) {
    if (!inName) return vt_unknown;
    const oxKeyword* theRow = oxCustomParser::findKeyword(inName, kTypeNames, static_cast<int>(std::size(kTypeNames)));
    return theRow ? static_cast<valueType>(theRow->value) : vt_unknown;
}

valueType getValueType(const TiXmlElement* inElement) {
    return inElement ? getValueType(inElement->Attribute("type")) : vt_unknown;
}

// ---- JSON to XML ----

bool jsonToXML(const char* inText, TiXmlNode* ioNode, bool inWrapArrays, bool inAddTypes) {
    if (!inText || !ioNode) return false;
    oxStreamLexer theLexer(inText);
    theLexer.itsEscapes = false;
    theLexer.itsStripQuotes = false;
    for (unsigned char theChar : {'[', '{', ']', '}', ':', ','}) theLexer.itsCharClass[theChar] = 4;
    try {
        if (theLexer.nextToken() == '{' && jsonObjectToXML(theLexer, ioNode, inWrapArrays, inAddTypes, 0) &&
            theLexer.nextToken() == oxStreamLexer::tokenEndOfFile)
            return true;
    } catch (...) {
        // A lexer error (unclosed quote, trailing backslash) passes to the caller, who
        // gets no half-built tree.
        ioNode->Clear();
        throw;
    }
    ioNode->Clear();
    return false;
}

bool jsonObjectToXML(oxCustomStreamLexer& ioLexer, TiXmlNode* ioNode, bool inWrapArrays, bool inAddTypes, int inDepth) {
    if (inDepth >= kMaxNesting) return false;
    setType(ioNode->ToElement(), inAddTypes, vt_object);
    int theToken = ioLexer.nextToken();
    if (theToken != oxStreamLexer::tokenText) return theToken == '}';
    // A member that names an element twice is refused (RFC 7493): whichever value a reader
    // took, another reader of the same text may have taken the other, and the central
    // server reads "Ref" and "x:ref" as "ref" (oxParameterName). Attribute and text keys
    // ("@a", "#text") are compared as written; no element name begins like them.
    std::set<std::string> theKeys;
    std::uint32_t theAttributes = 0;
    for (;;) {
        oxStopCheck::step();
        const std::string theKey = oxStringUtils::removeQuotes(ioLexer.currTokenText());
        if (theKey.empty()) return false;
        const bool theSpecial = theKey[0] == '@' || theKey[0] == '#';
        if (!theKeys.insert(theSpecial ? theKey : oxParameterName::key(theKey)).second) {
            oxParameterName::refuseRepeated(theKey);
        }
        if (ioLexer.nextToken() != ':') return false;
        const bool theAttribute = theKey[0] == '@';
        if (theKey == "#cdata" || theKey == "#text" || theAttribute) {
            if (ioLexer.nextToken() != oxStreamLexer::tokenText) return false;
            const char* theToken = ioLexer.currTokenText();
            if (!oxStringUtils::isQuoted(theToken)) return false;
            std::string theValue;
            if (!unquoted(theToken, theValue)) return false;
            if (theAttribute) {
                TiXmlElement* theElement = ioNode->ToElement();
                const std::string theName = theKey.substr(1);
                // TinyXML looks for each new attribute among the earlier ones: the count is capped
                // so that the object's cost stays linear.
                if (!theElement || !isXMLName(theName) || ++theAttributes > kMaxAttributes) return false;
                // The mapping writes each element's kind in "type" (where it writes none, what
                // reads the tree takes a "type" for one): a client's own "type", in any case
                // or prefix, would stand beside it or take its place.
                if (oxParameterName::same(theName, "type")) oxParameterName::refuseRepeated(theKey);
                theElement->SetAttribute(theName, theValue);
            } else {
                auto* theText = new TiXmlText(theValue);
                theText->SetCDATA(theKey == "#cdata");
                ioNode->LinkEndChild(theText);
            }
        } else {
            if (!isXMLName(theKey)) return false;
            ioLexer.nextToken();
            if (!jsonValueToXML(ioLexer, theKey, ioNode, inWrapArrays, inAddTypes, inDepth)) return false;
        }
        theToken = ioLexer.nextToken();
        if (theToken == '}') return true;
        if (theToken == ',') {
            if (ioLexer.nextToken() != oxStreamLexer::tokenText) return false;  // a comma before '}'
        } else if (theToken != oxStreamLexer::tokenText) {
            return false;
        }
    }
}

bool jsonValueToXML(oxCustomStreamLexer& ioLexer, const std::string& inName, TiXmlNode* ioParent, bool inWrapArrays,
                    bool inAddTypes, int inDepth) {
    if (inDepth >= kMaxNesting) return false;
    const int theToken = ioLexer.currToken();
    if (theToken == oxStreamLexer::tokenText) {
        const std::string theText = ioLexer.currTokenText();
        auto* theElement = ioParent->LinkEndChild(new TiXmlElement(inName))->ToElement();
        if (theText == "null") {
            setType(theElement, inAddTypes, vt_null);
        } else if (oxStringUtils::isQuoted(theText)) {
            setType(theElement, inAddTypes, vt_string);
            std::string theValue;
            if (!unquoted(theText.c_str(), theValue)) return false;
            theElement->LinkEndChild(new TiXmlText(theValue));
        } else {
            const bool theBoolean = oxStringUtils::equalString(theText, "true", false) ||
                                    oxStringUtils::equalString(theText, "false", false);
            setType(theElement, inAddTypes, theBoolean ? vt_boolean : vt_int);
            theElement->LinkEndChild(new TiXmlText(theText));
        }
        return true;
    }
    if (theToken == '{') {
        TiXmlNode* theElement = ioParent->LinkEndChild(new TiXmlElement(inName));
        return jsonObjectToXML(ioLexer, theElement, inWrapArrays, inAddTypes, inDepth + 1);
    }
    if (theToken == '[') {
        TiXmlNode* theParent = ioParent;
        std::string theEntryName = inName;
        if (inWrapArrays) {
            theParent = ioParent->LinkEndChild(new TiXmlElement(inName));
            OX_ASSERT(theParent);
            if (!theParent) return false;
            setType(theParent->ToElement(), inAddTypes, vt_array);
            theEntryName = "item";
        }
        for (;;) {
            oxStopCheck::step();
            int theEntry = ioLexer.nextToken();
            if (theEntry == ']') return true;
            if (theEntry == ',') ioLexer.nextToken();
            if (!jsonValueToXML(ioLexer, theEntryName, theParent, inWrapArrays, inAddTypes, inDepth + 1)) return false;
        }
    }
    OX_ASSERT(false);  // a structure character or the end of input where a value belongs
    return false;
}

// ---- XML to JSON ----

bool xmlToJSON(const TiXmlElement* inElement, std::string& outJSON, int inIndent) {
    if (!inElement) return true;
    const std::size_t theOldSize = outJSON.size();
    if (writeJSON(*inElement, outJSON, inIndent, 0)) return true;
    outJSON.resize(theOldSize);
    return false;
}

bool xmlToJSONWithAttributes(const TiXmlNode* inNode, std::string& outJSON, bool inNoAttributes) {
    const TiXmlElement* theElement = inNode ? inNode->ToElement() : nullptr;
    if (!theElement && inNode && inNode->ToDocument()) theElement = inNode->ToDocument()->RootElement();
    if (!theElement) return true;
    const std::size_t theOldSize = outJSON.size();
    if (writeJSONWithAttributes(*theElement, outJSON, inNoAttributes, 0)) return true;
    outJSON.resize(theOldSize);
    return false;
}

// ---- Escapes ----

std::string& escapeJSON(std::string& ioText) {
    std::size_t theStart = 0;
    while (theStart < ioText.size() && !needsEscape(static_cast<unsigned char>(ioText[theStart]))) ++theStart;
    if (theStart == ioText.size()) return ioText;
    std::string theTail;
    theTail.reserve((ioText.size() - theStart) * 2);
    appendEscaped(std::string_view(ioText).substr(theStart), theTail);
    ioText.replace(theStart, std::string::npos, theTail);
    return ioText;
}

std::string escapeJSON(const char* inText) {
    std::string theText(inText);
    escapeJSON(theText);
    return theText;
}

namespace {

// The code unit of a "\u" escape with four hex digits at inPos; false when there is none.
bool readEscapedUnit(const std::string& inText, std::size_t inPos, std::uint32_t& outUnit) {
    if (inText.compare(inPos, 2, "\\u") != 0 || inPos + 6 > inText.size()) return false;
    outUnit = 0;
    for (std::size_t theDigit = inPos + 2; theDigit < inPos + 6; ++theDigit) {
        std::uint8_t theValue = 0;
        if (!oxStringUtils::hexDigitValue(inText[theDigit], theValue)) return false;
        outUnit = outUnit * 16 + theValue;
    }
    return true;
}

}  // namespace

std::string& unescapeJSON(std::string& ioText) {
    const std::size_t theStart = ioText.find('\\');
    if (theStart == std::string::npos) return ioText;

    std::string theTail;
    std::size_t i = theStart;
    while (i < ioText.size()) {
        const char theChar = ioText[i];
        if (theChar != '\\' || i + 1 == ioText.size()) {  // a final backslash stays
            theTail += theChar;
            ++i;
            continue;
        }
        const char theNext = ioText[i + 1];
        switch (theNext) {
            case 'b':
                theTail += '\b';
                i += 2;
                break;
            case 'f':
                theTail += '\f';
                i += 2;
                break;
            case 'n':
                theTail += '\n';
                i += 2;
                break;
            case 'r':
                theTail += '\r';
                i += 2;
                break;
            case 't':
                theTail += '\t';
                i += 2;
                break;
            case 'u': {
                // "\u" and four hex digits: the character in UTF-8, as the text around it is
                // (a surrogate pair is one character above 0xFFFF; a lone surrogate keeps the
                // bytes that no well-formed UTF-8 holds, so that a reader of the text finds it).
                // A "\u" without four hex digits loses its backslash, the rest stays as written.
                std::uint32_t theUnit = 0;
                if (!readEscapedUnit(ioText, i, theUnit)) {
                    ++i;
                    break;
                }
                i += 6;
                std::uint32_t theLow = 0;
                if (theUnit >= 0xD800 && theUnit <= 0xDBFF && readEscapedUnit(ioText, i, theLow) && theLow >= 0xDC00 &&
                    theLow <= 0xDFFF) {
                    i += 6;
                    theUnit = 0x10000 + ((theUnit - 0xD800) << 10) + (theLow - 0xDC00);
                }
                oxLatin1::appendUTF8(theUnit, theTail);
                break;
            }
            default:
                theTail += theNext;
                i += 2;
                break;
        }
    }
    ioText.replace(theStart, std::string::npos, theTail);
    return ioText;
}

}  // namespace oxXMLUtil
