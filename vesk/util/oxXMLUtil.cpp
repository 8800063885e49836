// XML text encoding, entity decoding, the printers and small tree builders.

#include "util/oxXMLUtil.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "debug/oxAssert.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "util/oxStringUtils.h"
#include "util/oxXMLShape.h"

namespace oxXMLUtil {

// The message carries kMaxNesting in place of $i, with the error code oxErr_invalidEntry.
void throwNestingTooDeep() {
    throw oxException(oxErr_invalidEntry, "XML nested deeper than $i levels", 'i', std::to_string(kMaxNesting));
}

// Runs the shape pass with a depth limit and no probe or observer; every verdict except tooDeep,
// including the one for a null text, counts as nesting within the limit.
bool xmlNestsWithin(const char* inText, int inLimit) {
    oxXMLShape::Limits theLimits;
    theLimits.depth = inLimit;
    return oxXMLShape::ofXML(inText, theLimits).verdict() != oxXMLShape::Verdict::tooDeep;
}

namespace {

// Always two uppercase hex digits: a backslash (0x5C) becomes "&#x5C;". The eight-byte buffer
// holds the six characters and the terminating NUL.
void appendHexReference(unsigned char inByte, std::string& outText) {
    char theBuffer[8];
    std::snprintf(theBuffer, sizeof theBuffer, "&#x%02X;", inByte);
    outText += theBuffer;
}

// The entity of a character that markup gives a meaning ('&', '<', '>', '"', '\''), with
// inApostrophe for '\''; null for any other.
const char* markupEntity(unsigned char inChar, const char* inApostrophe) {
    switch (inChar) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        case '\'':
            return inApostrophe;
        default:
            return nullptr;
    }
}

// Length of a well-formed hexadecimal reference "&#x" + 1 to 6 hex digits + ";" starting
// at inPos, or 0 when there is none.
std::size_t hexReferenceLength(const std::string& inText, std::size_t inPos) {
    // Only the hexadecimal form qualifies; a decimal reference such as "&#38;" gives 0, so
    // encodeXML escapes its '&'. For "&#x1F600;" the length is 3 + 5 digits + 1 = 9.
    if (inText.compare(inPos, 3, "&#x") != 0) return 0;
    std::size_t theEnd = inPos + 3;
    while (theEnd < inText.size() && theEnd - inPos - 3 < 7 && oxStringUtils::isHexDigit(inText[theEnd])) ++theEnd;
    const std::size_t theDigits = theEnd - inPos - 3;
    // Up to six digits, then a ';' that must lie inside the text.
    if (theDigits < 1 || theDigits > 6 || theEnd >= inText.size() || inText[theEnd] != ';') return 0;
    return theEnd + 1 - inPos;
}

// Reads a numeric reference "&#123;" or "&#x7B;" at inPos; its length, or 0 when it is
// not well formed. The value is kept modulo 256.
std::size_t numericReference(const std::string& inText, std::size_t inPos, unsigned char& outByte) {
    // The caller has already matched "&#" at inPos. Only a lowercase 'x' starts the hexadecimal
    // form.
    std::size_t thePos = inPos + 2;  // after "&#"
    const bool theHex = thePos < inText.size() && inText[thePos] == 'x';
    if (theHex) ++thePos;
    const std::size_t theFirstDigit = thePos;
    unsigned theValue = 0;
    while (thePos < inText.size() && inText[thePos] != ';') {
        const char theChar = inText[thePos];
        std::uint8_t theDigit = 0;
        if (!oxStringUtils::hexDigitValue(theChar, theDigit) || (!theHex && theDigit > 9)) return 0;
        // Masking at each step keeps the value in range whatever the length: "&#321;" goes 3, 32,
        // then 321 & 0xFF = 65, the byte 'A'.
        theValue = (theValue * (theHex ? 16 : 10) + theDigit) & 0xFFu;
        ++thePos;
    }
    // Refused when there are no digits ("&#;", "&#x;") or when the text ends before a ';'.
    if (thePos == theFirstDigit || thePos >= inText.size()) return 0;
    outByte = static_cast<unsigned char>(theValue);
    return thePos + 1 - inPos;
}

struct namedEntity {
    const char* itsText;
    char itsChar;
};
constexpr namedEntity kNamedEntities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};

// Names and values both go through encodeXML, and each value is wrapped in double quotes, whose
// own '"' characters become "&quot;".
void appendAttributes(const TiXmlAttribute* inFirst, std::string& outText, bool inReplaceControlChars) {
    for (const TiXmlAttribute* theAttr = inFirst; theAttr; theAttr = theAttr->Next()) {
        outText += ' ';
        encodeXML(theAttr->NameTStr(), outText, inReplaceControlChars, false);
        outText += "=\"";
        encodeXML(theAttr->ValueStr(), outText, inReplaceControlChars, false);
        outText += '"';
    }
}

// The declaration as TinyXML writes it: each non-empty part followed by one blank.
void appendDeclaration(const TiXmlDeclaration& inDeclaration, std::string& outText) {
    // With version "1.0", encoding "utf-8" and an empty standalone this gives <?xml version="1.0"
    // encoding="utf-8" ?>.
    outText += "<?xml ";
    const struct {
        const char* itsName;
        const char* itsValue;
    } theParts[] = {{"version", inDeclaration.Version()},
                    {"encoding", inDeclaration.Encoding()},
                    {"standalone", inDeclaration.Standalone()}};
    for (const auto& thePart : theParts) {
        if (!thePart.itsValue || !*thePart.itsValue) continue;
        outText += thePart.itsName;
        outText += "=\"";
        encodeXML(thePart.itsValue, outText, false, false);
        outText += "\" ";
    }
    outText += "?>";
}

// Printer with TinyXML's own document layout: four blanks per level, one node per line,
// an element holding only plain text kept on one line.
class tinyLayoutPrinter : public TiXmlVisitor {
public:
    explicit tinyLayoutPrinter(std::string* outOutput) : itsOutput(outOutput) {}

    bool VisitEnter(const TiXmlElement& inElement, const TiXmlAttribute* inFirst) override {
        // Once kMaxNesting elements are open, the printer marks itself too deep and returns false.
        // Every later visit then returns false too, so Accept stops, and runPrinter discards what
        // was printed.
        if (itsTooDeep || itsDepth >= kMaxNesting) return itsTooDeep = true, false;
        indent();
        *itsOutput += '<';
        *itsOutput += inElement.ValueStr();
        appendAttributes(inFirst, *itsOutput, false);
        const TiXmlNode* theFirst = inElement.FirstChild();
        if (!theFirst) {
            *itsOutput += " />\n";
        } else {
            *itsOutput += '>';
            // One flag serves every level: it is set only when the element's only child is a
            // non-CDATA text, so no nested element can change it before this element's VisitExit
            // clears it.
            itsSimpleText = theFirst->ToText() && theFirst == inElement.LastChild() && !theFirst->ToText()->CDATA();
            if (!itsSimpleText) *itsOutput += '\n';
        }
        ++itsDepth;
        return true;
    }
    bool VisitExit(const TiXmlElement& inElement) override {
        if (itsTooDeep) return false;
        --itsDepth;
        // A childless element already closed itself with " />" on entry.
        if (!inElement.FirstChild()) return true;
        // A simple-text element closes on the text's line, as in <a>text</a>; any other element's
        // end tag goes on a new, indented line.
        if (itsSimpleText)
            itsSimpleText = false;
        else
            indent();
        *itsOutput += "</";
        *itsOutput += inElement.ValueStr();
        *itsOutput += ">\n";
        return true;
    }
    bool Visit(const TiXmlDeclaration& inDeclaration) override {
        if (itsTooDeep) return false;
        indent();
        appendDeclaration(inDeclaration, *itsOutput);
        *itsOutput += '\n';
        return true;
    }
    bool Visit(const TiXmlText& inText) override {
        if (itsTooDeep) return false;
        // A CDATA section, and any text that is not an element's only child, stands on a line of
        // its own.
        if (inText.CDATA()) {
            indent();
            appendCDATA(inText.ValueStr(), *itsOutput);
            *itsOutput += '\n';
        } else if (itsSimpleText) {
            // The text of a simple-text element is written inline, with no indentation or line
            // break.
            encodeXML(inText.ValueStr(), *itsOutput, false, false);
        } else {
            indent();
            encodeXML(inText.ValueStr(), *itsOutput, false, false);
            *itsOutput += '\n';
        }
        return true;
    }
    bool Visit(const TiXmlComment& inComment) override {
        if (itsTooDeep) return false;
        indent();
        appendComment(inComment.ValueStr(), *itsOutput);
        *itsOutput += '\n';
        return true;
    }
    // The node's value is written between "<" and ">" exactly as stored, with no encoding.
    bool Visit(const TiXmlUnknown& inUnknown) override {
        if (itsTooDeep) return false;
        indent();
        *itsOutput += '<';
        *itsOutput += inUnknown.ValueStr();
        *itsOutput += ">\n";
        return true;
    }

    bool isComplete() const { return !itsTooDeep; }

private:
    // Four blanks for each open element.
    void indent() { itsOutput->append(static_cast<std::size_t>(itsDepth) * 4, ' '); }

    std::string* itsOutput;
    int itsDepth = 0;
    bool itsSimpleText = false;
    bool itsTooDeep = false;
};

// Printer of HTML: every element with an end tag except the empty void elements
// ("<br />"), texts and attribute values through encodeHTML, comments kept, declarations
// and unknown nodes left out. Element and attribute names are the program's own.
class htmlPrinter : public TiXmlVisitor {
public:
    explicit htmlPrinter(std::string* outOutput) : itsOutput(outOutput) {}

    bool VisitEnter(const TiXmlElement& inElement, const TiXmlAttribute* inFirst) override {
        // The depth limit works as in tinyLayoutPrinter. Attribute names are written without
        // encoding; only the values go through encodeHTML.
        if (itsTooDeep || itsDepth >= kMaxNesting) return itsTooDeep = true, false;
        *itsOutput += '<';
        *itsOutput += inElement.ValueStr();
        for (const TiXmlAttribute* theAttr = inFirst; theAttr; theAttr = theAttr->Next()) {
            *itsOutput += ' ';
            *itsOutput += theAttr->NameTStr();
            *itsOutput += "=\"";
            encodeHTML(theAttr->ValueStr(), *itsOutput);
            *itsOutput += '"';
        }
        *itsOutput += inElement.NoChildren() && isVoidElement(inElement.ValueStr()) ? " />" : ">";
        ++itsDepth;
        return true;
    }
    bool VisitExit(const TiXmlElement& inElement) override {
        if (itsTooDeep) return false;
        --itsDepth;
        // Only a void element with no children closes itself; any other element, even an empty
        // one, is written as start and end tag, such as <div></div>.
        if (inElement.NoChildren() && isVoidElement(inElement.ValueStr())) return true;
        *itsOutput += "</";
        *itsOutput += inElement.ValueStr();
        *itsOutput += '>';
        return true;
    }
    // Declarations and unknown nodes write nothing but let the walk go on unless the printer has
    // stopped.
    bool Visit(const TiXmlDeclaration&) override { return !itsTooDeep; }
    bool Visit(const TiXmlText& inText) override {
        if (itsTooDeep) return false;
        encodeHTML(inText.ValueStr(), *itsOutput);
        return true;
    }
    bool Visit(const TiXmlComment& inComment) override {
        if (itsTooDeep) return false;
        appendComment(inComment.ValueStr(), *itsOutput);
        return true;
    }
    bool Visit(const TiXmlUnknown&) override { return !itsTooDeep; }

    bool isComplete() const { return !itsTooDeep; }

private:
    static bool isVoidElement(const std::string& inName) {
        static constexpr const char* kVoidElements[] = {"area",  "base", "br",   "col",    "embed", "hr", "img",
                                                        "input", "link", "meta", "source", "track", "wbr"};
        for (const char* theName : kVoidElements)
            if (oxStringUtils::equalString(inName.c_str(), theName)) return true;
        return false;
    }

    std::string* itsOutput;
    int itsDepth = 0;
    bool itsTooDeep = false;
};

// Length of the valid UTF-8 sequence at inPos (2 to 4 bytes: well-formed, and not U+FFFE
// or U+FFFF, which XML refuses), or 0.
std::size_t utf8SequenceLength(const std::string& inText, std::size_t inPos) {
    const std::string_view theRest = std::string_view(inText).substr(inPos);
    const std::size_t theLength = oxStringUtils::utf8SequenceLength(theRest);
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(theRest[i]); };
    // U+FFFE and U+FFFF are encoded as EF BF BE and EF BF BF, the only three-byte forms with EF BF
    // as lead bytes and a third byte from BE up.
    if (theLength == 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBF && byteAt(2) >= 0xBE) return 0;
    return theLength;
}

// Runs a printer over the node; on a too deep tree the output is put back as it was.
template <typename Printer>
bool runPrinter(const TiXmlNode* inNode, std::string& outText, Printer& ioPrinter) {
    // A null node prints nothing and counts as complete.
    if (!inNode) return true;
    // Only the part this printer appended is cut off; whatever outText held before the call stays.
    const std::size_t theOldSize = outText.size();
    inNode->Accept(&ioPrinter);
    if (ioPrinter.isComplete()) return true;
    outText.resize(theOldSize);
    return false;
}

}  // namespace

// ---- Printer ----

bool simpleXmlPrinter::VisitEnter(const TiXmlElement& inElement, const TiXmlAttribute* inFirst) {
    if (itsTooDeep || itsDepth >= kMaxNesting) return itsTooDeep = true, false;
    // When indenting, each start tag starts a new line with two blanks per level.
    if (itsIndent && itsDepth >= 0) {
        *itsOutput += '\n';
        itsOutput->append(static_cast<std::size_t>(itsDepth) * 2, ' ');
    }
    *itsOutput += '<';
    *itsOutput += inElement.ValueStr();
    // With inSkipAttributes the element is written with its name alone.
    if (!itsSkipAttributes) appendAttributes(inFirst, *itsOutput, itsReplaceControlChars);
    *itsOutput += inElement.FirstChild() ? ">" : " />";
    ++itsDepth;
    return true;
}

bool simpleXmlPrinter::VisitExit(const TiXmlElement& inElement) {
    if (itsTooDeep) return false;
    --itsDepth;
    if (!inElement.FirstChild()) return true;
    // An end tag goes on its own line only when the element has a child element; an element
    // holding only text closes on the same line.
    if (itsIndent && inElement.FirstChildElement()) {
        *itsOutput += '\n';
        itsOutput->append(static_cast<std::size_t>(itsDepth) * 2, ' ');
    }
    *itsOutput += "</";
    *itsOutput += inElement.ValueStr();
    *itsOutput += '>';
    return true;
}

bool simpleXmlPrinter::Visit(const TiXmlDeclaration& inDeclaration) {
    if (itsTooDeep) return false;
    appendDeclaration(inDeclaration, *itsOutput);
    return true;
}

bool simpleXmlPrinter::Visit(const TiXmlText& inText) {
    if (itsTooDeep) return false;
    if (inText.CDATA())
        appendCDATA(inText.ValueStr(), *itsOutput);
    else
        encodeXML(inText.ValueStr(), *itsOutput, itsReplaceControlChars, false);
    return true;
}

bool simpleXmlPrinter::Visit(const TiXmlComment& inComment) {
    if (itsTooDeep) return false;
    appendComment(inComment.ValueStr(), *itsOutput);
    return true;
}

bool simpleXmlPrinter::Visit(const TiXmlUnknown& inUnknown) {
    if (itsTooDeep) return false;
    *itsOutput += '<';
    *itsOutput += inUnknown.ValueStr();
    *itsOutput += '>';
    return true;
}

// Appends to outText and returns false, leaving outText as it was, when the tree nests deeper than
// kMaxNesting.
bool print(const TiXmlNode* inNode, std::string& outText, bool inReplaceControlChars, bool inSkipAttributes,
           bool inIndent) {
    simpleXmlPrinter thePrinter(&outText, inReplaceControlChars, inSkipAttributes, inIndent);
    return runPrinter(inNode, outText, thePrinter);
}

std::string print(const TiXmlNode* inNode, bool inReplaceControlChars, bool inSkipAttributes, bool inIndent) {
    std::string theText;
    // The result is not checked: a tree that is too deep gives an empty string.
    print(inNode, theText, inReplaceControlChars, inSkipAttributes, inIndent);
    return theText;
}

bool printDocument(const TiXmlNode* inNode, std::string& outText) {
    tinyLayoutPrinter thePrinter(&outText);
    return runPrinter(inNode, outText, thePrinter);
}

bool printHTML(const TiXmlNode* inNode, std::string& outText) {
    htmlPrinter thePrinter(&outText);
    return runPrinter(inNode, outText, thePrinter);
}

// ---- Encoding and decoding ----

void encodeHTML(const std::string& inText, std::string& outText) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
    outText.reserve(outText.size() + inText.size());
    for (std::size_t i = 0; i < inText.size(); ++i) {
        const unsigned char theChar = static_cast<unsigned char>(inText[i]);
        // The five markup characters become entities, with the apostrophe as "&#39;".
        if (const char* theEntity = markupEntity(theChar, "&#39;")) {
            outText += theEntity;
            continue;
        }
        // Tab, line feed and carriage return pass unchanged; other control characters and DEL
        // become U+FFFD below.
        switch (theChar) {
            case '\t':
            case '\n':
            case '\r':
                outText += static_cast<char>(theChar);
                continue;
            default:
                break;
        }
        // A valid multibyte UTF-8 sequence is copied whole; each byte that starts none becomes one
        // U+FFFD, and reading goes on at the next byte. "\xC3\xA9" stays as it is, while a lone
        // "\xC3" followed by 'a' gives U+FFFD and 'a'.
        if (theChar < 0x20 || theChar == 0x7F) {
            outText += kReplacement;
        } else if (theChar < 0x80) {
            outText += static_cast<char>(theChar);
        } else if (const std::size_t theLength = utf8SequenceLength(inText, i)) {
            outText.append(inText, i, theLength);
            i += theLength - 1;
        } else {
            outText += kReplacement;
        }
    }
}

void encodeXML(const std::string& inText, std::string& outText, bool inReplaceControlChars, bool inKeepTabs) {
    outText.reserve(outText.size() + inText.size());
    for (std::size_t i = 0; i < inText.size(); ++i) {
        const unsigned char theChar = static_cast<unsigned char>(inText[i]);
        switch (theChar) {
            // A well-formed hexadecimal reference is kept, and any other '&' is escaped: "&#x41;"
            // stays, "&#38;" becomes "&amp;#38;".
            case '&': {
                // An existing character reference passes only when it is well formed.
                const std::size_t theLength = hexReferenceLength(inText, i);
                if (theLength) {
                    outText.append(inText, i, theLength);
                    i += theLength - 1;
                } else {
                    outText += "&amp;";
                }
                continue;
            }
            case '<':
                outText += "&lt;";
                continue;
            case '>':
                outText += "&gt;";
                continue;
            case '"':
                outText += "&quot;";
                continue;
            case '\'':
                outText += "&apos;";
                continue;
            // A backslash is written as "&#x5C;".
            case '\\':
                appendHexReference(theChar, outText);
                continue;
            default:
                break;
        }
        // Every byte from 0x7F up becomes its own reference, so a UTF-8 character is written byte
        // by byte: "é" (C3 A9) gives "&#xC3;&#xA9;". Tabs pass only with inKeepTabs. With
        // inReplaceControlChars, tab, LF and CR still become references and every other control
        // character becomes '?'; without it, all of them become references.
        if (theChar >= 0x20 && theChar < 0x7F) {
            outText += static_cast<char>(theChar);
        } else if (theChar >= 0x7F) {
            appendHexReference(theChar, outText);
        } else if (theChar == '\t' && inKeepTabs) {
            outText += '\t';
        } else if (!inReplaceControlChars || theChar == '\t' || theChar == '\n' || theChar == '\r') {
            appendHexReference(theChar, outText);
        } else {
            outText += '?';
        }
    }
}

void encodeXML(const std::string& inText, std::string& outText, bool inReplaceControlChars) {
    encodeXML(inText, outText, inReplaceControlChars, false);
}

std::string encodeXML(const std::string& inText, bool inReplaceControlChars) {
    std::string theText;
    encodeXML(inText, theText, inReplaceControlChars, false);
    return theText;
}

void appendCDATA(const std::string& inText, std::string& outText) {
    // "]]>" cannot stand inside a section: end the section after "]]" and open a new
    // one for the ">".
    outText += "<![CDATA[";
    std::size_t theStart = 0;
    // For "a]]>b" the first pass copies "a]]" and writes "]]><![CDATA[", and the rest adds ">b",
    // giving <![CDATA[a]]]]><![CDATA[>b]]>. An empty text gives <![CDATA[]]>.
    for (std::size_t thePos = inText.find("]]>"); thePos != std::string::npos; thePos = inText.find("]]>", theStart)) {
        outText.append(inText, theStart, thePos + 2 - theStart);
        outText += "]]><![CDATA[";
        theStart = thePos + 2;
    }
    outText.append(inText, theStart, std::string::npos);
    outText += "]]>";
}

void encodeXMLExact(const std::string& inText, std::string& outText) {
    // TinyXML's own test for white space: a text of nothing else is dropped as blank.
    const auto isWhiteSpace = [](char inChar) { return std::isspace(static_cast<unsigned char>(inChar)) != 0; };
    // A text that is all white space goes out as a CDATA section; an empty text goes on to the
    // loop, which writes nothing.
    if (!inText.empty() && std::all_of(inText.begin(), inText.end(), isWhiteSpace)) {
        appendCDATA(inText, outText);
        return;
    }
    outText.reserve(outText.size() + inText.size());
    for (std::size_t i = 0; i < inText.size(); ++i) {
        const unsigned char theChar = static_cast<unsigned char>(inText[i]);
        if (const char* theEntity = markupEntity(theChar, "&apos;")) {
            outText += theEntity;
            continue;
        }
        // Unlike encodeXML, '&' is always escaped and the apostrophe becomes "&apos;". For " a b
        // c" the first blank and both blanks of the pair become "&#x20;" and only the blank
        // between 'a' and 'b' is kept: "&#x20;a b&#x20;&#x20;c".
        if (theChar == ' ') {
            // Every other white space byte is a reference: a blank is at risk only at the
            // ends and beside another blank.
            const bool theAlone = i > 0 && i + 1 < inText.size() && inText[i - 1] != ' ' && inText[i + 1] != ' ';
            if (theAlone) {
                outText += ' ';
            } else {
                appendHexReference(theChar, outText);
            }
        } else if (theChar > 0x20 && theChar < 0x7F) {
            outText += static_cast<char>(theChar);
        } else {
            appendHexReference(theChar, outText);
        }
    }
}

bool startsTag(const std::string& inText, std::size_t inPos) {
    // TinyXML's test for an element: a letter (an ASCII one, or any byte from 127 up) or
    // '_' after the '<'.
    if (inPos + 1 >= inText.size()) return false;
    // There must be a byte after the '<'; a '<' at the text's end is no start tag.
    const unsigned char theChar = static_cast<unsigned char>(inText[inPos + 1]);
    // Setting bit 0x20 turns an ASCII capital into its lowercase letter; no non-letter byte lands
    // in 'a' to 'z' this way.
    const unsigned char theLower = theChar | 0x20;
    return theChar >= 127 || theChar == '_' || (theLower >= 'a' && theLower <= 'z');
}

std::size_t markupEnd(const std::string& inText, std::size_t inPos) {
    const auto past = [&](const char* inClose, std::size_t inFrom) {
        const std::size_t theAt = inText.find(inClose, inFrom);
        return theAt == std::string::npos ? inText.size() : theAt + std::strlen(inClose);
    };
    // Returns the position just past the markup that starts at inPos, or the text's size when it
    // is not closed. Comments and CDATA sections run to their own closing marks.
    if (inText.compare(inPos, 4, "<!--") == 0) return past("-->", inPos + 4);
    if (inText.compare(inPos, 9, "<![CDATA[") == 0) return past("]]>", inPos + 9);
    // Declarations, "<!" forms, end tags and what TinyXML takes for markup it does not know
    // ("<1", "< a", "<-"): no quote holds their first '>' back.
    if (!startsTag(inText, inPos)) return past(">", inPos + 1);
    // Inside a start tag, a '>' within a quoted value does not end it: <a t=">"> ends after the
    // last '>'.
    char theQuote = 0;
    for (std::size_t i = inPos + 1; i < inText.size(); ++i) {
        const char theChar = inText[i];
        if (theQuote != 0) {
            if (theChar == theQuote) theQuote = 0;
        } else if (theChar == '"' || theChar == '\'') {
            theQuote = theChar;
        } else if (theChar == '>') {
            return i + 1;
        }
    }
    return inText.size();
}

std::string referenceTextWhiteSpace(const std::string& inDocument, const MarkupSeen& inEachMarkup) {
    const auto isWhiteSpace = [](char inChar) { return std::isspace(static_cast<unsigned char>(inChar)) != 0; };
    std::string theResult;
    theResult.reserve(inDocument.size());
    std::size_t thePos = 0;
    while (thePos < inDocument.size()) {
        // Markup is copied unchanged and passed to the callback, if any, before reading goes on
        // after it.
        if (inDocument[thePos] == '<') {
            const std::size_t theEnd = markupEnd(inDocument, thePos);
            theResult.append(inDocument, thePos, theEnd - thePos);
            if (inEachMarkup) inEachMarkup(std::string_view(inDocument).substr(thePos, theEnd - thePos));
            thePos = theEnd;
            continue;
        }
        // When no '<' follows, find gives npos and the text run extends to the end of the
        // document.
        const std::size_t theEnd = std::min(inDocument.find('<', thePos), inDocument.size());
        const auto theText = inDocument.begin() + static_cast<std::ptrdiff_t>(thePos);
        const auto theTextEnd = inDocument.begin() + static_cast<std::ptrdiff_t>(theEnd);
        // A run made only of white space is copied as it is. In any other run, every white space
        // byte becomes a reference: "a b\n" gives "a&#x20;b&#x0A;".
        if (std::all_of(theText, theTextEnd, isWhiteSpace)) {
            theResult.append(theText, theTextEnd);
        } else {
            for (auto theIt = theText; theIt != theTextEnd; ++theIt) {
                if (isWhiteSpace(*theIt)) {
                    appendHexReference(static_cast<unsigned char>(*theIt), theResult);
                } else {
                    theResult += *theIt;
                }
            }
        }
        thePos = theEnd;
    }
    return theResult;
}

namespace {

// Reaches TinyXML's protected value member.
struct NodeValue : TiXmlNode {
    // Because the member pointer is formed inside a class derived from TiXmlNode, access to the
    // protected member is allowed, and the pointer can then be applied to any TiXmlNode. The
    // reference returned writes straight into the node's value.
    static std::string& of(TiXmlNode& ioNode) { return ioNode.*(&NodeValue::value); }
};

}  // namespace

std::string& valueOf(TiXmlNode& ioNode) { return NodeValue::of(ioNode); }

bool isBlankText(const TiXmlNode& inNode) {
    const TiXmlText* const theText = inNode.ToText();
    // Only space, tab, CR and LF count as blank, so an empty text is blank and a CDATA section
    // never is.
    return theText && !theText->CDATA() && theText->ValueStr().find_first_not_of(" \t\r\n") == std::string::npos;
}

void keepWhiteSpace() {
    static std::once_flag theOnce;
    // TinyXML's setting is global, and any parse afterwards keeps white space. call_once sets it
    // once per process, even when several threads call at the same time, and nothing here turns it
    // back.
    std::call_once(theOnce, [] { TiXmlBase::SetCondenseWhiteSpace(false); });
}

void appendComment(const std::string& inText, std::string& outText) {
    outText += "<!--";
    // For "a--b-" each '-' that comes before another '-' or ends the text gets a blank after it:
    // <!--a- -b- -->.
    for (std::size_t i = 0; i < inText.size(); ++i) {
        outText += inText[i];
        // "--" may not stand in a comment, nor a '-' right before its closing "-->".
        if (inText[i] == '-' && (i + 1 == inText.size() || inText[i + 1] == '-')) outText += ' ';
    }
    outText += "-->";
}

std::string decodeEntities(const std::string& inText) {
    std::string theResult;
    theResult.reserve(inText.size());
    for (std::size_t i = 0; i < inText.size(); ++i) {
        if (inText[i] != '&') {
            theResult += inText[i];
            continue;
        }
        // A numeric reference gives one byte, its value modulo 256. A value of 0, as from
        // "&#x100;", is dropped, along with its reference.
        if (inText.compare(i, 2, "&#") == 0) {
            unsigned char theByte = 0;
            const std::size_t theLength = numericReference(inText, i, theByte);
            if (theLength) {
                if (theByte != 0) theResult += static_cast<char>(theByte);
                i += theLength - 1;
                continue;
            }
        } else {
            bool theFound = false;
            // The five predefined names, matched case-sensitively: "&#x41;&amp;&foo;" gives
            // "A&&foo;".
            for (const namedEntity& theEntity : kNamedEntities) {
                const std::size_t theLength = std::char_traits<char>::length(theEntity.itsText);
                if (inText.compare(i, theLength, theEntity.itsText) == 0) {
                    theResult += theEntity.itsChar;
                    i += theLength - 1;
                    theFound = true;
                    break;
                }
            }
            if (theFound) continue;
        }
        // A malformed numeric reference also comes here, and its "#..." is copied as plain text
        // afterwards.
        theResult += '&';  // starts no entity: kept, decoding goes on after it
    }
    return theResult;
}

// ---- Building trees ----

TiXmlElement* addTextElement(TiXmlNode* ioParent, const char* inName, const char* inText) {
    // With no parent, nothing is created. Otherwise the element gets a text child even when the
    // text is empty, and the parent takes ownership through LinkEndChild.
    if (!ioParent) return nullptr;
    auto* theElement = new TiXmlElement(inName);
    theElement->LinkEndChild(new TiXmlText(inText));
    ioParent->LinkEndChild(theElement);
    return theElement;
}

void setText(TiXmlNode* inNode, const std::string& inText) {
    OX_ASSERT(inNode);
    if (!inNode) return;
    TiXmlNode* theFirst = inNode->FirstChild();
    // Only a text that is the first child is replaced, and it keeps its CDATA flag. Otherwise a
    // new text is appended after the existing children, so an element whose first child is an
    // element gets the text at its end.
    if (theFirst && theFirst->ToText())
        theFirst->SetValue(inText);
    else
        inNode->LinkEndChild(new TiXmlText(inText));
}

}  // namespace oxXMLUtil
