// Typed getters, path search and the element validation helpers of oxXMLUtil.

#include <fmt/format.h>

#include "debug/oxAssert.h"
#include "messages/oxException.h"
#include "messages/oxExceptions.h"
#include "util/oxStringUtils.h"
#include "util/oxXMLUtil.h"

namespace oxXMLUtil {

namespace {

// The element's text: its first child's value when that child is a text node.
const TiXmlText* firstText(const TiXmlNode* inNode) {
    // A null node gives null, so callers can pass the result of a failed lookup straight in. Only
    // the first child counts: an element whose first child is a comment or an element has no text
    // here, even when a text node follows it.
    if (!inNode) return nullptr;
    const TiXmlNode* theFirst = inNode->FirstChild();
    return theFirst ? theFirst->ToText() : nullptr;
}

// A null element gives "" so that error messages can still be built for a lookup that found
// nothing.
const char* valueOf(const TiXmlElement* inElement) { return inElement ? inElement->Value() : ""; }

// getBool calls this for any content that is not one recognised word.
[[noreturn]] void throwInvalidXML(const TiXmlElement* inElement) {
    throw oxException(oxErr_invalidEntry, "Invalid XML in element <$x>", 'x', valueOf(inElement));
}

// Reads the element's text with a converter of oxStringUtils (out form), without any of
// inBlanks around it.
template <typename Value>
bool readConverted(const TiXmlElement* inElement, Value& outValue, bool (*inConvert)(const char*, Value&),
                   std::string_view inBlanks = {}) {
    // A missing text, or a first child that is not text, is read as the empty string. Whether that
    // converts is up to the converter. A limit of 0 means the length is not checked.
    const std::string theText = getText(inElement, "", 0);
    if (inBlanks.empty()) return inConvert(theText.c_str(), outValue);
    // The trimmed view is copied into a std::string because the converter takes a C string, which
    // needs a terminator that the view does not carry.
    return inConvert(std::string(oxStringUtils::trimView(theText, inBlanks)).c_str(), outValue);
}

template <typename Value>
Value getConverted(const TiXmlElement* inElement, Value inDefault, bool (*inConvert)(const char*, Value&)) {
    // If the conversion fails, inDefault is returned. Only readUInt passes blanks to trim; all the
    // get forms trim nothing.
    Value theValue{};
    return readConverted(inElement, theValue, inConvert) ? theValue : inDefault;
}

// Fixes base 10 so that toUInt64 fits the two-argument converter signature that readConverted
// expects.
bool toUInt64Decimal(const char* inText, std::uint64_t& outValue) {
    return oxStringUtils::toUInt64(inText, outValue, 10);
}

}  // namespace

// ---- Attributes ----

const char* getAttribute(const TiXmlElement* inElement, const char* inName, const char* inDefault) {
    // A null element and a missing attribute both give inDefault. inDefault may itself be null,
    // and readAttribute relies on that.
    const char* theValue = inElement ? inElement->Attribute(inName) : nullptr;
    return theValue ? theValue : inDefault;
}

std::uint32_t getAttributeUInt(const TiXmlElement* inElement, const char* inName, std::uint32_t inDefault) {
    std::uint32_t theValue = 0;
    // A present attribute that does not parse also falls back to inDefault.
    return readAttributeUInt(inElement, inName, theValue) ? theValue : inDefault;
}

bool readAttribute(const TiXmlElement* inElement, const char* inName, std::string& outValue) {
    const char* theValue = getAttribute(inElement, inName, nullptr);
    // outValue becomes "" when the attribute is missing, so no earlier content survives. The
    // return value tells an empty attribute apart from a missing one.
    outValue = theValue ? theValue : "";
    return theValue != nullptr;
}

bool readAttributeUInt(const TiXmlElement* inElement, const char* inName, std::uint32_t& outValue) {
    const char* theValue = getAttribute(inElement, inName, nullptr);
    // The check short-circuits, so outValue is left untouched when the attribute is missing.
    return theValue && oxStringUtils::toUInt32(theValue, outValue);
}

std::string getDecodedAttribute(const TiXmlElement* inElement, const char* inName) {
    const char* theValue = getAttribute(inElement, inName, nullptr);
    // A missing attribute and an empty one both give "".
    return theValue ? decodeEntities(theValue) : std::string();
}

bool isNil(const TiXmlElement* inElement) {
    if (!inElement) return true;
    // Only these two literal prefixes are checked. A nil attribute under any other prefix is not
    // recognised.
    for (const char* theName : {"xsi:nil", "i:nil"}) {
        const char* theValue = inElement->Attribute(theName);
        if (theValue && oxStringUtils::equalString(theValue, "true", false)) return true;
    }
    return false;
}

// ---- Element text ----

void checkMaxLength(const TiXmlElement* inElement, const std::string& inText, std::size_t inMaxLength) {
    // The length is measured in bytes, not characters. For example, a limit of 5 with "abcdef" (6
    // bytes) throws, and so can a shorter multi-byte UTF-8 text.
    if (inMaxLength != 0 && inText.size() > inMaxLength)
        throw ox::ex::InvalidArgument(
            fmt::format("'{}' must not exceed {} characters", valueOf(inElement), inMaxLength));
}

bool readText(const TiXmlElement* inElement, std::string& outText, std::size_t inMaxLength) {
    const TiXmlText* theText = firstText(inElement);
    if (!theText) return false;
    // The check runs before the assignment, so outText is unchanged when it throws.
    checkMaxLength(inElement, theText->ValueStr(), inMaxLength);
    outText = theText->ValueStr();
    return true;
}

std::string getText(const TiXmlElement* inElement, const char* inDefault, std::size_t inMaxLength) {
    std::string theText;
    // inDefault must not be null, because a std::string is built from it whenever there is no text
    // node.
    return readText(inElement, theText, inMaxLength) ? theText : std::string(inDefault);
}

bool readInt(const TiXmlElement* inElement, std::int32_t& outValue) {
    return readConverted<std::int32_t>(inElement, outValue, &oxStringUtils::toInt32);
}

std::int32_t getInt(const TiXmlElement* inElement, std::int32_t inDefault) {
    return getConverted<std::int32_t>(inElement, inDefault, &oxStringUtils::toInt32);
}

std::uint8_t getUInt8(const TiXmlElement* inElement, std::uint8_t inDefault) {
    return getConverted<std::uint8_t>(inElement, inDefault, &oxStringUtils::toUInt8);
}

std::uint16_t getUInt16(const TiXmlElement* inElement, std::uint16_t inDefault) {
    return getConverted<std::uint16_t>(inElement, inDefault, &oxStringUtils::toUInt16);
}

bool readUInt(const TiXmlElement* inElement, std::uint32_t& outValue, std::string_view inBlanks) {
    return readConverted<std::uint32_t>(inElement, outValue, &oxStringUtils::toUInt32, inBlanks);
}

std::uint32_t getUInt(const TiXmlElement* inElement, std::uint32_t inDefault) {
    return getConverted<std::uint32_t>(inElement, inDefault, &oxStringUtils::toUInt32);
}

bool readUInt64(const TiXmlElement* inElement, std::uint64_t& outValue) {
    return readConverted<std::uint64_t>(inElement, outValue, &toUInt64Decimal);
}

std::uint64_t getUInt64(const TiXmlElement* inElement, std::uint64_t inDefault) {
    return getConverted<std::uint64_t>(inElement, inDefault, &toUInt64Decimal);
}

bool getBool(const TiXmlElement* inElement, bool inDefault) {
    if (!inElement) return inDefault;
    const TiXmlNode* theFirst = inElement->FirstChild();
    if (!theFirst) return true;  // a bare flag element counts as set
    // The element must hold exactly one child, a text. Two children, or a lone element or comment
    // child, throw.
    if (theFirst != inElement->LastChild() || !theFirst->ToText()) throwInvalidXML(inElement);
    const std::string& theText = theFirst->ValueStr();
    // Matching ignores case. "True" and "T" give true, "FALSE" gives false, and "yes" falls
    // through to the throw below.
    for (const char* theWord : {"1", "t", "true"})
        if (oxStringUtils::equalString(theText, theWord, false)) return true;
    for (const char* theWord : {"0", "f", "false"})
        if (oxStringUtils::equalString(theText, theWord, false)) return false;
    throwInvalidXML(inElement);
}

// ---- Children and paths ----

TiXmlElement* findElement(const TiXmlNode* inNode, const std::string& inPath) {
    // A start node that is not an element, such as a document, gives null rather than searching
    // its children.
    if (!inNode || !inNode->ToElement()) return nullptr;
    OX_ASSERT(!inPath.empty() && inPath[0] != '/');
    auto* theElement = const_cast<TiXmlElement*>(inNode->ToElement());
    const std::vector<std::string> theSteps = oxStringUtils::split(inPath, '/');
    for (auto iter = theSteps.begin(); iter != theSteps.end() && theElement; ++iter) {
        OX_ASSERT(!iter->empty());
        // Each step takes only the first child of that name, with no backtracking. On
        // <r><a/><a><b/></a></r>, "a/b" gives null. An empty step, as in "a//b", also ends the
        // search with null when the assertion does not stop it.
        theElement = iter->empty() ? nullptr : theElement->FirstChildElement(*iter);
    }
    return theElement;
}

std::string getTextAtPath(const TiXmlNode* inNode, const std::string& inPath, const char* inDefault) {
    // A path that finds nothing reaches getText with null and so returns inDefault.
    return getText(findElement(inNode, inPath), inDefault);
}

void measure(const TiXmlNode* inNode, std::size_t& outNodes, int& outDepth) {
    outNodes = 0;
    outDepth = 0;
    const TiXmlNode* theNode = inNode;
    int theDepth = 1;
    // This is a preorder walk without recursion. It descends through first children and climbs
    // back up through Parent, never past inNode, so siblings of inNode are not counted. For
    // <a><b/><c><d/></c></a> it gives 4 nodes and depth 3. A null node gives 0 and 0.
    while (theNode) {
        ++outNodes;
        if (theDepth > outDepth) outDepth = theDepth;
        if (const TiXmlNode* theChild = theNode->FirstChild()) {
            theNode = theChild;
            ++theDepth;
            continue;
        }
        // This climbs until some ancestor has a next sibling. theDepth drops by one per level, so
        // it matches the level of the sibling taken next.
        while (theNode && theNode != inNode && !theNode->NextSibling()) {
            theNode = theNode->Parent();
            --theDepth;
        }
        theNode = (theNode && theNode != inNode) ? theNode->NextSibling() : nullptr;
    }
}

std::vector<TiXmlElement*> getChildElements(const TiXmlNode* inNode, const char* inName) {
    std::vector<TiXmlElement*> theElements;
    if (!inNode) return theElements;
    // Matching children are returned in document order, as mutable pointers into the const tree.
    for (const TiXmlElement* theChild = inNode->FirstChildElement(inName); theChild;
         theChild = theChild->NextSiblingElement(inName))
        theElements.push_back(const_cast<TiXmlElement*>(theChild));
    return theElements;
}

std::optional<std::string> getChildText(const TiXmlNode* inNode, const char* inName, std::size_t inMaxLength) {
    // FirstChild matches any node with that value, not only elements. A non-element match has no
    // text child and so gives nullopt.
    const TiXmlNode* theChild = inNode ? inNode->FirstChild(inName) : nullptr;
    const TiXmlText* theText = firstText(theChild);
    if (!theText) return std::nullopt;
    // A child with text is an element, so ToElement is not null here and the error message names
    // it.
    checkMaxLength(theChild->ToElement(), theText->ValueStr(), inMaxLength);
    return theText->ValueStr();
}

std::optional<bool> getChildBool(const TiXmlNode* inNode, const char* inName) {
    const TiXmlElement* theChild = inNode ? inNode->FirstChildElement(inName) : nullptr;
    if (!theChild) return std::nullopt;
    // The child exists at this point, so getBool never returns its default here. An empty child
    // gives true, and content it does not recognise throws.
    return getBool(theChild, false);
}

// ---- Validation helpers ----

const TiXmlText* requireText(const TiXmlElement* inElement, const std::string& inName) {
    // A nil element counts as having no text. The message names inName, not the element's own
    // name.
    const TiXmlText* theText = isNil(inElement) ? nullptr : firstText(inElement);
    if (!theText) throw oxException(oxErr_invalidEntry, "Element $s is invalid", 's', inName);
    return theText;
}

std::string requireChildText(const TiXmlNode* inNode, const char* inName) {
    const TiXmlText* theText = firstText(inNode ? inNode->FirstChild(inName) : nullptr);
    // A missing child is reported as not found, which is a different error code from requireText's
    // invalid entry.
    if (!theText) throw oxException(oxErr_notFound, "Element $s cannot be found", 's', inName ? inName : "");
    return theText->ValueStr();
}

std::string joinNames(const std::map<std::string, const TiXmlElement*>& inChoices) {
    std::string theNames;
    // Map order sorts the names, so {"b","a"} is listed as "a, b".
    for (const auto& [theName, theElement] : inChoices) {
        if (!theNames.empty()) theNames += ", ";
        theNames += theName;
    }
    return theNames;
}

const TiXmlElement* findOneOf(const TiXmlElement* inParentElement,
                              std::map<std::string, const TiXmlElement*>& ioChoices) {
    OX_ASSERT(inParentElement);
    const TiXmlElement* theFound = nullptr;
    // A null parent skips the search and reaches the "must be specified" throw below.
    if (inParentElement) {
        for (const TiXmlElement* theChild = inParentElement->FirstChildElement(); theChild;
             theChild = theChild->NextSiblingElement()) {
            // Nil children are ignored, as if absent.
            if (isNil(theChild)) continue;
            auto theEntry = ioChoices.find(theChild->ValueStr());
            if (theEntry == ioChoices.end()) continue;
            // A second match throws, even when both children have the same name. Entries for names
            // that were not found keep the values the caller passed in.
            if (theFound)
                throw oxException(oxErr_invalidEntry, "Only one of the following elements can be specified: $c", 'c',
                                  joinNames(ioChoices));
            theEntry->second = theChild;
            theFound = theChild;
        }
    }
    if (!theFound)
        throw oxException(oxErr_invalidEntry, "One of the following elements must be specified: $c", 'c',
                          joinNames(ioChoices));
    return theFound;
}

void readList(const TiXmlElement* inParent, const char* inListName, const char* inItemName,
              std::vector<std::string>& outItems, std::size_t inMaxLength) {
    const TiXmlElement* theList = inParent ? inParent->FirstChildElement(inListName) : nullptr;
    // Only a missing list element throws. An empty list adds no items.
    if (!theList)
        throw oxException(oxErr_invalidEntry, "Missing <$y> child of XML element <$x>.", 'x', valueOf(inParent), 'y',
                          inListName);
    for (const TiXmlElement* theItem = theList->FirstChildElement(); theItem; theItem = theItem->NextSiblingElement()) {
        // Item names are compared without case. Any other child element throws rather than being
        // skipped.
        if (!oxStringUtils::equalString(theItem->ValueStr(), inItemName, false))
            throw oxException(oxErr_invalidEntry, "Unexpected child element <$y> of XML element <$x>.", 'x', inListName,
                              'y', theItem->ValueStr());
        // Items are appended, so outItems is not cleared first. An item without text adds "".
        outItems.push_back(getText(theItem, "", inMaxLength));
    }
}

std::vector<std::string> readList(const TiXmlElement* inParent, const char* inListName, const char* inItemName,
                                  std::size_t inMaxLength) {
    std::vector<std::string> theItems;
    // A null parent gives an empty vector here, where the other overload would throw for the
    // missing list.
    if (inParent) readList(inParent, inListName, inItemName, theItems, inMaxLength);
    return theItems;
}

}  // namespace oxXMLUtil
