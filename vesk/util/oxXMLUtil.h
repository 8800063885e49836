#pragma once
// Typed access to TinyXML trees, path search, the XML printer with the system's own
// XML text encoding, entity decoding, element validation helpers and the JSON-XML
// mapping. All functions are reentrant; a tree must not change while one reads it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tinyxml.h>

class oxCustomStreamLexer;

namespace oxXMLUtil {

// Deepest nesting that the printers, the JSON mapping and the event-stream reader accept.
inline constexpr int kMaxNesting = 512;
// Throws oxException 2049 "XML nested deeper than 512 levels".
[[noreturn]] void throwNestingTooDeep();
// Most attributes of one element that a request may carry (its own carry a handful): the
// JSON mapping refuses an object with more "@" members, and a request's XML is measured
// before TinyXML, which compares each new attribute with every earlier one, sees it.
inline constexpr std::uint32_t kMaxAttributes = 64;

// Whether the text may stand as an element or attribute name: a name start character
// (letter, "_", ":" or any byte above 0x7F) and then name characters (also digits, "-"
// and ".").
bool isXMLName(const std::string& inName);
// Whether an attribute name declares a namespace: "xmlns" (the default one) or "xmlns:"
// and a prefix.
inline bool isNamespaceDeclaration(std::string_view inName) {
    return inName == "xmlns" || inName.substr(0, 6) == "xmlns:";
}

// A node's value (an element's name, a text) to change where it lies: TinyXML hands it out
// only to be copied, while a text may be as long as the body it came in.
std::string& valueOf(TiXmlNode& ioNode);

// Whether the node is a text (no CDATA section) of XML's blanks only (space, TAB, CR, LF):
// between elements, formatting.
bool isBlankText(const TiXmlNode& inNode);

// ---- Nesting of texts before they are parsed ----
// Whether TinyXML, parsing the text, nests elements no deeper than inLimit. Start tags are
// counted outside comments, CDATA sections, declarations and other markup, and quoted
// attribute values are passed over as TinyXML passes over them; the count never falls
// short of the depth that TinyXML's recursive parser would reach. Null passes.
bool xmlNestsWithin(const char* inText, int inLimit);

// ---- Attributes (a null element behaves like a missing attribute) ----
const char* getAttribute(const TiXmlElement* inElement, const char* inName, const char* inDefault);
std::uint32_t getAttributeUInt(const TiXmlElement* inElement, const char* inName, std::uint32_t inDefault);
bool readAttribute(const TiXmlElement* inElement, const char* inName, std::string& outValue);
bool readAttributeUInt(const TiXmlElement* inElement, const char* inName, std::uint32_t& outValue);
std::string getDecodedAttribute(const TiXmlElement* inElement, const char* inName);
// True for a null element or one whose "xsi:nil" or "i:nil" is "true" (any case).
bool isNil(const TiXmlElement* inElement);

// ---- Element text: the value of the first child when it is a text node ----
// A non-zero inMaxLength throws ox::ex::InvalidArgument for a longer text.
void checkMaxLength(const TiXmlElement* inElement, const std::string& inText, std::size_t inMaxLength);
bool readText(const TiXmlElement* inElement, std::string& outText, std::size_t inMaxLength = 0);
std::string getText(const TiXmlElement* inElement, const char* inDefault, std::size_t inMaxLength = 0);

bool readInt(const TiXmlElement* inElement, std::int32_t& outValue);
std::int32_t getInt(const TiXmlElement* inElement, std::int32_t inDefault);
std::uint8_t getUInt8(const TiXmlElement* inElement, std::uint8_t inDefault);
std::uint16_t getUInt16(const TiXmlElement* inElement, std::uint16_t inDefault);
// inBlanks: characters around the number that are no part of it (oxStringUtils::kWhiteSpace,
// say); by default none.
bool readUInt(const TiXmlElement* inElement, std::uint32_t& outValue, std::string_view inBlanks = {});
std::uint32_t getUInt(const TiXmlElement* inElement, std::uint32_t inDefault);
bool readUInt64(const TiXmlElement* inElement, std::uint64_t& outValue);
std::uint64_t getUInt64(const TiXmlElement* inElement, std::uint64_t inDefault);
// Null element: the default; no child: true; "1", "t", "true" / "0", "f", "false" (any
// case); anything else throws oxException 2049.
bool getBool(const TiXmlElement* inElement, bool inDefault);

// ---- Children and paths ----
// Follows "a/b/c" through first child elements of those names, starting at an element.
TiXmlElement* findElement(const TiXmlNode* inNode, const std::string& inPath);
std::string getTextAtPath(const TiXmlNode* inNode, const std::string& inPath, const char* inDefault);
std::vector<TiXmlElement*> getChildElements(const TiXmlNode* inNode, const char* inName);
std::optional<std::string> getChildText(const TiXmlNode* inNode, const char* inName, std::size_t inMaxLength);
std::optional<bool> getChildBool(const TiXmlNode* inNode, const char* inName);

// Number of nodes and depth (the node itself is 1) of a subtree, without recursion.
void measure(const TiXmlNode* inNode, std::size_t& outNodes, int& outDepth);

// ---- Building trees ----
TiXmlElement* addTextElement(TiXmlNode* ioParent, const char* inName, const char* inText);
// The first child's text when it is a text node, else a new text node at the end.
void setText(TiXmlNode* inNode, const std::string& inText);

// ---- Printing and encoding ----
// The printer's state for one print call (a visitor over the subtree).
class simpleXmlPrinter : public TiXmlVisitor {
public:
    simpleXmlPrinter(std::string* outOutput, bool inReplaceControlChars, bool inSkipAttributes, bool inIndent)
        : itsOutput(outOutput),
          itsReplaceControlChars(inReplaceControlChars),
          itsSkipAttributes(inSkipAttributes),
          itsIndent(inIndent) {}
    ~simpleXmlPrinter() override = default;

    bool VisitEnter(const TiXmlDocument&) override { return true; }
    bool VisitExit(const TiXmlDocument&) override { return true; }
    bool VisitEnter(const TiXmlElement& inElement, const TiXmlAttribute* inFirst) override;
    bool VisitExit(const TiXmlElement& inElement) override;
    bool Visit(const TiXmlDeclaration& inDeclaration) override;
    bool Visit(const TiXmlText& inText) override;
    bool Visit(const TiXmlComment& inComment) override;
    bool Visit(const TiXmlUnknown& inUnknown) override;

    // False once an element nested deeper than kMaxNesting was met.
    bool isComplete() const { return !itsTooDeep; }

private:
    std::string* itsOutput;
    bool itsReplaceControlChars;
    bool itsSkipAttributes;
    bool itsIndent;
    std::int32_t itsDepth = 0;
    bool itsTooDeep = false;
};

// Appends the XML form of the node and its subtree. False (out unchanged) when the
// subtree nests deeper than kMaxNesting.
bool print(const TiXmlNode* inNode, std::string& outText, bool inReplaceControlChars, bool inSkipAttributes,
           bool inIndent);
std::string print(const TiXmlNode* inNode, bool inReplaceControlChars, bool inSkipAttributes, bool inIndent);
// The whole document in the layout TinyXML uses when it prints or saves a document
// (four blanks per level, one node per line), with encodeXML for every text. Use it in
// place of TinyXML's own printing. False (out unchanged) when nested too deeply.
bool printDocument(const TiXmlNode* inNode, std::string& outText);

// Appends the HTML text of the node and its subtree: every element with its end tag
// except empty void elements ("<br />"), texts and attribute values through encodeHTML,
// declarations left out; the result also reads as XML. Element and attribute names are
// written as they stand. False (out unchanged) when nested deeper than kMaxNesting.
bool printHTML(const TiXmlNode* inNode, std::string& outText);
// Appends inText for HTML text or a quoted attribute value: "&", "<", ">", '"' and "'" as
// references, valid UTF-8 kept, control characters other than TAB, LF and CR and invalid
// bytes as U+FFFD. Every "&" is encoded: references in the text show as written.
void encodeHTML(const std::string& inText, std::string& outText);

// Appends the XML text encoding of inText.
void encodeXML(const std::string& inText, std::string& outText, bool inReplaceControlChars, bool inKeepTabs);
void encodeXML(const std::string& inText, std::string& outText, bool inReplaceControlChars);
std::string encodeXML(const std::string& inText, bool inReplaceControlChars);
// Appends inText as the content of an element that TinyXML gives back byte for byte when
// it reads references as single bytes (TIXML_ENCODING_LEGACY), whether or not it condenses
// white space: "&", "<", ">", '"' and "'" as entities (a reference in the text stays text),
// bytes outside printable ASCII as hexadecimal references, a blank that condensing would
// drop or merge (the first, the last, one beside another) as "&#x20;", and a text of white
// space alone, which TinyXML drops as blank, as a CDATA section. Nothing for an empty text.
void encodeXMLExact(const std::string& inText, std::string& outText);
// Appends a CDATA section holding inText; "]]>" inside it splits the section in two.
void appendCDATA(const std::string& inText, std::string& outText);
// Appends a comment holding inText with every "--" (and a final '-') broken by a blank.
void appendComment(const std::string& inText, std::string& outText);
// From now on TinyXML keeps white space in element texts as it stands, in the whole
// process: the setting is one for all its documents. Call it before threads that parse
// start; later calls change nothing.
void keepWhiteSpace();
// The document with the white space of each text that holds anything else written as
// hexadecimal references, and its markup (tags with their attribute values, comments,
// CDATA sections, declarations) as it stands: TinyXML reads those texts as they stand
// whatever the process's white-space setting, as it reads the document as given when it
// keeps white space. A text of white space alone stays as it is: TinyXML drops it either
// way. inEachMarkup, when given, sees each markup of the document in its order (a view
// into inDocument, from its '<' to where markupEnd says it ends), so that a caller that
// needs where the document's elements stand walks the document only this once.
using MarkupSeen = std::function<void(std::string_view inMarkup)>;
std::string referenceTextWhiteSpace(const std::string& inDocument, const MarkupSeen& inEachMarkup = nullptr);
// Whether the markup that starts at inPos (its '<') is an element's start tag as TinyXML
// reads it: a letter (ASCII, or any byte from 127 up) or '_' after the '<'.
bool startsTag(const std::string& inText, std::size_t inPos);
// Where the markup that starts at inPos (its '<') ends, as TinyXML reads it: past the
// "-->" of a comment, the "]]>" of a CDATA section, the first '>' outside a quoted
// attribute value of a start tag, and the first '>' of anything else (an end tag, a
// declaration, a "<!" form, markup TinyXML does not know such as "<1"); the text's end when
// there is none. A declaration "<?xml" whose quoted values hold a '>' TinyXML reads further:
// a walk that ends it at its first '>' sees more markup than TinyXML, never less.
std::size_t markupEnd(const std::string& inText, std::size_t inPos);
// Reverses entity references ("&amp;" and its kin, "&#123;", "&#x7B;") into single bytes.
std::string decodeEntities(const std::string& inText);

// ---- Validation helpers (throw oxException) ----
const TiXmlText* requireText(const TiXmlElement* inElement, const std::string& inName);
std::string requireChildText(const TiXmlNode* inNode, const char* inName);
const TiXmlElement* findOneOf(const TiXmlElement* inParentElement,
                              std::map<std::string, const TiXmlElement*>& ioChoices);
void readList(const TiXmlElement* inParent, const char* inListName, const char* inItemName,
              std::vector<std::string>& outItems, std::size_t inMaxLength);
std::vector<std::string> readList(const TiXmlElement* inParent, const char* inListName, const char* inItemName,
                                  std::size_t inMaxLength);
std::string joinNames(const std::map<std::string, const TiXmlElement*>& inChoices);

// ---- JSON-XML mapping ----
enum valueType : int {
    vt_null = 0,
    vt_int = 1,
    vt_uint = 2,
    vt_real = 3,
    vt_string = 4,
    vt_boolean = 5,
    vt_array = 6,
    vt_object = 7,
    vt_unknown = 8
};

const char* getTypeName(int inType);
valueType getValueType(const char* inName);
valueType getValueType(const TiXmlElement* inElement);

// Parses one JSON object into ioNode. False on a syntax error, a key that is no XML name,
// an object with more than kMaxAttributes "@" members or nesting deeper than kMaxNesting;
// an object with two members that name the same element (oxParameterName::same) throws
// oxException 293, as the lexer's errors throw; so does an "@" member that names the
// attribute "type", where the mapping writes kinds. ioNode's children are then removed.
// Texts keep the bytes of the JSON text; an escape ("\u20ac") gives its character in
// UTF-8, so a UTF-8 text maps to a tree of UTF-8 texts.
bool jsonToXML(const char* inText, TiXmlNode* ioNode, bool inWrapArrays, bool inAddTypes);
bool jsonObjectToXML(oxCustomStreamLexer& ioLexer, TiXmlNode* ioNode, bool inWrapArrays, bool inAddTypes,
                     int inDepth = 0);
bool jsonValueToXML(oxCustomStreamLexer& ioLexer, const std::string& inName, TiXmlNode* ioParent, bool inWrapArrays,
                    bool inAddTypes, int inDepth = 0);

// Appends the JSON form of inElement: indented from level inIndent when it is 0 or more,
// compact when negative. False (out unchanged) when nested deeper than kMaxNesting.
bool xmlToJSON(const TiXmlElement* inElement, std::string& outJSON, int inIndent);
// Compact JSON that keeps attributes ("@name") and text nodes ("#text", "#cdata").
bool xmlToJSONWithAttributes(const TiXmlNode* inNode, std::string& outJSON, bool inNoAttributes);

std::string& escapeJSON(std::string& ioText);
std::string escapeJSON(const char* inText);
// Resolves the escapes of a JSON string's text; "\u" escapes give UTF-8.
std::string& unescapeJSON(std::string& ioText);

}  // namespace oxXMLUtil
