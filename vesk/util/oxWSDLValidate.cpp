// Validation of request elements against the schema of an oxWSDL model.

#include "util/oxWSDL.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "debug/oxAssert.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "util/oxDateTime.h"
#include "util/oxIPv6.h"
#include "util/oxValueText.h"
#include "util/oxXMLUtil.h"

namespace {

// Raises an invalid-entry error from a message template; the quoted name replaces the $n
// placeholder, as in "Too many occurrences of element $n".
[[noreturn]] void throwInvalid(const char* inTemplate, const std::string& inName) {
    throw oxException(oxErr_invalidEntry, inTemplate, 'n', oxStringUtils::quote(inName));
}

// Raises an internal error with the standard internal text; inWhat followed by the quoted name is
// passed as the detail under key 'e'.
[[noreturn]] void throwInternal(const char* inWhat, const std::string& inName) {
    throw oxException(oxErr_internal, kOxInternalErrorText, 'e', inWhat + oxStringUtils::quote(inName));
}

bool isNamed(const TiXmlElement* inElement, const char* inName) { return inElement->ValueStr() == inName; }

// Null, such as an absent attribute, counts as false.
bool isTrue(const char* inText) { return inText && oxStringUtils::equalString(inText, "true"); }

// Accepts the four texts 0, 1, false and true.
bool isBooleanText(const std::string& inText) {
    for (const char* theValue : {"0", "1", "false", "true"})
        if (oxStringUtils::equalString(inText, theValue)) return true;
    return false;
}

// Whether the text is a value of the built-in type; false for a type outside the table.
bool hasValueSyntax(unsigned inType, const std::string& inText, bool inNillable, bool& outKnownType) {
    // outKnownType tells the caller whether a false result means bad text or a type with no check
    // here. For type_string only emptiness matters: "" passes only when nillable.
    // type_ipOrHostname needs an address that parses and isLegal, or a domain name, whereas
    // type_ipAddress asks only that the address parses.
    outKnownType = true;
    switch (inType) {
        case oxWSDL::type_string:
            return inNillable || !inText.empty();
        case oxWSDL::type_hexStr:
            return oxValueText::isHexString(inText.c_str(), inText.size());
        case oxWSDL::type_ipOrHostname: {
            oxIPv6 theAddress;
            return (theAddress.fromString(inText) && theAddress.isLegal()) ||
                   oxValueText::isDomainName(inText.c_str(), inText.size());
        }
        case oxWSDL::type_ipAddress:
            return oxIPv6().fromString(inText);
        case oxWSDL::type_int: {
            std::int32_t theValue = 0;
            return oxStringUtils::toInt32(inText.c_str(), theValue);
        }
        case oxWSDL::type_unsignedInt: {
            std::uint32_t theValue = 0;
            return oxStringUtils::toUInt32(inText.c_str(), theValue);
        }
        case oxWSDL::type_boolean:
            return isBooleanText(inText);
        case oxWSDL::type_dateTime:
            return oxDateTime().fromString(inText);
        default:
            outKnownType = false;
            return false;
    }
}

// Paired case by case with hasValueSyntax and called only for a type it knows, so the default case
// is reached for type_dateTime.
const char* syntaxMessage(unsigned inType) {
    switch (inType) {
        case oxWSDL::type_string:
            return "Element $n is not nillable";
        case oxWSDL::type_hexStr:
            return "Value for element $n is not a valid hex string";
        case oxWSDL::type_ipOrHostname:
            return "Value for element $n is neither a valid IP address nor a valid domain name";
        case oxWSDL::type_ipAddress:
            return "Value for element $n is not a valid IP address";
        case oxWSDL::type_int:
            return "Value for element $n is not a valid signed integer";
        case oxWSDL::type_unsignedInt:
            return "Value for element $n is not a valid unsigned integer";
        case oxWSDL::type_boolean:
            return "Value for element $n is not a valid boolean";
        default:
            return "Value for element $n is not a valid date-time";
    }
}

// The lists of declarations a complex element may hold, searched in turn: its type's own
// list, then the extension's list of a derived type.
using declarationLists = std::vector<const TiXmlElement*>;

// The first declaration of a definition's list: the children of the sequence of an
// element's inline complex type or of a named complex type; null when there is none.
const TiXmlElement* declarationList(const TiXmlElement* inDefinition) {
    // Two shapes lead to the same result. For an element with an inline type (element >
    // complexType > sequence), the content is the complexType, and the step into its sequence
    // yields the first declaration. For a named type (complexType > sequence), the content is
    // already the sequence, and its first child is returned.
    const TiXmlElement* theContent = inDefinition ? inDefinition->FirstChildElement() : nullptr;
    if (!theContent || theContent->NoChildren()) return nullptr;
    const TiXmlElement* theFirst = theContent->FirstChildElement();
    if (theFirst && isNamed(theFirst, "s:sequence")) theFirst = theFirst->FirstChildElement();
    return theFirst;
}

// The declaration of a child's name and its position in the walk (choices are entered,
// every declaration passed counts one); "s:any" ends the walk with itsAny set.
struct declarationMatch {
    const TiXmlElement* itsDeclaration = nullptr;
    std::uint32_t itsPosition = 0;
    bool itsAny = false;
};

// Positions run on across the lists without restarting, so base declarations rank before the
// extension's. Example for the list a, b, choice(c, d): a is 0, b is 1, and the choice raises the
// count to 3 for c and 4 for d. An unknown name raises an internal error rather than an
// invalid-entry one.
declarationMatch findDeclaration(const declarationLists& inLists, const std::string& inName) {
    declarationMatch theMatch;
    for (const TiXmlElement* theList : inLists) {
        const TiXmlElement* theElementDefinition = theList;
        while (theElementDefinition) {
            // An s:any met before the name accepts the child without a declaration.
            if (isNamed(theElementDefinition, "s:any")) {
                theMatch.itsAny = true;
                return theMatch;
            }
            if (isNamed(theElementDefinition, "s:choice")) {
                theElementDefinition = theElementDefinition->FirstChildElement();
                ++theMatch.itsPosition;
                continue;
            }
            const char* theName = theElementDefinition->Attribute("name");
            OX_ASSERT(theElementDefinition->Attribute("name"));
            if (theName && inName == theName) {
                theMatch.itsDeclaration = theElementDefinition;
                return theMatch;
            }
            theElementDefinition = theElementDefinition->NextSiblingElement();
            ++theMatch.itsPosition;
        }
    }
    throwInternal("Unknown WSDL element: ", inName);
}

// Whether the text holds an occurrence bound; absent bounds take the schema's default 1.
bool readOccurs(const char* inText, std::uint32_t& outValue, bool inMayBeUnbounded) {
    // An absent bound is 1, and "unbounded" becomes UINT32_MAX only for the maximum. Any other
    // text must convert to an unsigned 32-bit value; otherwise the result is false.
    if (!inText) return outValue = 1, true;
    if (inMayBeUnbounded && oxStringUtils::equalString(inText, "unbounded")) return outValue = UINT32_MAX, true;
    return oxStringUtils::toUInt32(inText, outValue);
}

// Compares each named declaration of one list, from inFirst through its siblings, with how often
// children matched it; a declaration that was never matched counts 0. Unnamed entries such as a
// choice are skipped together with their members. Only the element named "session" is exempt from
// the minimum.
void checkOccurrences(const TiXmlElement* inFirst, const std::map<const TiXmlElement*, std::uint32_t>& inCounts) {
    for (const TiXmlElement* theDeclaration = inFirst; theDeclaration;
         theDeclaration = theDeclaration->NextSiblingElement()) {
        const char* theName = theDeclaration->Attribute("name");
        if (!theName) continue;
        const char* strMinOccurs = theDeclaration->Attribute("minOccurs");
        const char* strMaxOccurs = theDeclaration->Attribute("maxOccurs");
        OX_ASSERT(strMinOccurs && strMaxOccurs);
        std::uint32_t theMin = 0;
        std::uint32_t theMax = 0;
        const bool isMinOccursValid = readOccurs(strMinOccurs, theMin, false);
        const bool isMaxOccursValid = readOccurs(strMaxOccurs, theMax, true);
        OX_ASSERT(isMinOccursValid && isMaxOccursValid);
        const auto theCount = inCounts.find(theDeclaration);
        const std::uint32_t theOccurrences = theCount == inCounts.end() ? 0 : theCount->second;
        // A bound that cannot be read skips its check, after the assertion above has reported it.
        if (isMinOccursValid && theOccurrences < theMin && !oxStringUtils::equalString(theName, "session"))
            throwInvalid("Too few occurrences of element $n", theName);
        if (isMaxOccursValid && theOccurrences > theMax) throwInvalid("Too many occurrences of element $n", theName);
    }
}

}  // namespace

void oxWSDL::validate(const TiXmlElement* inElement, bool inCheckOrder) const {
    if (!inElement) throw oxException(oxErr_invalidEntry, "Unexpected null WSDL element");
    // The definition is looked up by the tnsName form of the element's tag; an unknown tag is an
    // invalid entry, not an internal error.
    const TiXmlElement* theDefinition = findType(tnsName(inElement->ValueStr()));
    if (!theDefinition) throwInvalid("Unknown WSDL element: $n", inElement->ValueStr());
    validateComplexElement(inElement, theDefinition, inCheckOrder);
}

void oxWSDL::validateValue(const TiXmlElement* inElement) const {
    if (!inElement) throw oxException(oxErr_invalidEntry, "Unexpected null WSDL element");
    // Same lookup as validate, but the element is checked as a simple value.
    const TiXmlElement* theDefinition = findType(tnsName(inElement->ValueStr()));
    if (!theDefinition) throwInvalid("Unknown WSDL element: $n", inElement->ValueStr());
    validateSimpleElement(inElement, theDefinition);
}

void oxWSDL::validateSimpleElement(const TiXmlElement* inElement, const TiXmlElement* inDefinition) const {
    OX_ASSERT(inDefinition->NoChildren() ||
              (oxStringUtils::equalString(inDefinition->Value(), "s:simpleType") &&
               (inDefinition->FirstChild() == inDefinition->LastChild()) && inDefinition->FirstChildElement() &&
               oxStringUtils::equalString(inDefinition->FirstChildElement()->Value(), "s:restriction")));
    // The type name comes from the definition's type attribute when it has no children, and
    // otherwise from the base of its restriction.
    const TiXmlElement* theRestriction = inDefinition->FirstChildElement();
    const char* strType = inDefinition->NoChildren() ? inDefinition->Attribute("type")
                          : theRestriction           ? theRestriction->Attribute("base")
                                                     : nullptr;
    OX_ASSERT(strType);
    const bool isNillable = isTrue(inDefinition->Attribute("nillable"));
    const std::string& theName = inElement->ValueStr();

    // An empty element is accepted only for a nillable definition, before any type check.
    if (inElement->NoChildren()) {
        if (isNillable) return;
        throwInvalid("Element $n is not nillable", theName);
    }
    // The content must be exactly one text node; a nested element, or text mixed with other nodes,
    // fails.
    const TiXmlText* theTextNode = inElement->FirstChild()->ToText();
    if (!theTextNode || inElement->FirstChild() != inElement->LastChild())
        throwInvalid("Invalid value found in element $n", theName);
    const std::string& theText = theTextNode->ValueStr();

    // When the restriction lists enumerations, the text must equal one of the values; the base
    // type's syntax is still checked afterwards.
    if (theRestriction && !theRestriction->NoChildren()) {
        bool isEnumerationValue = false;
        for (const TiXmlElement* theEnum = theRestriction->FirstChildElement(); theEnum;
             theEnum = theEnum->NextSiblingElement()) {
            OX_ASSERT(theEnum->NoChildren());
            OX_ASSERT(oxStringUtils::equalString(theEnum->Value(), "s:enumeration"));
            OX_ASSERT(theEnum->Attribute("value"));
            const char* theValue = theEnum->Attribute("value");
            if (theValue && theText == theValue) {
                isEnumerationValue = true;
                break;
            }
        }
        if (!isEnumerationValue) throwInvalid("Value for element $n is not a valid enumeration value", theName);
    }

    // A type that nameToType does not map reaches the assertion and then an internal error instead
    // of an invalid-entry one.
    const unsigned theType = nameToType(strType);
    bool isKnownType = true;
    if (hasValueSyntax(theType, theText, isNillable, isKnownType)) return;
    if (isKnownType) throwInvalid(syntaxMessage(theType), theName);
    OX_ASSERT(false);
    throwInternal("Unknown WSDL type: ", strType ? strType : "");
}

void oxWSDL::validateComplexElement(const TiXmlElement* inElement, const TiXmlElement* inDefinition,
                                    bool inCheckOrder) const {
    if (!inElement || !inDefinition) throw oxException(oxErr_invalidEntry, "Unexpected null WSDL element");
    // Starts the recursive walk at depth 0.
    validateComplexElementAt(inElement, inDefinition, inCheckOrder, 0);
}

void oxWSDL::validateComplexElementAt(const TiXmlElement* inElement, const TiXmlElement* inDefinition,
                                      bool inCheckOrder, int inDepth) const {
    // A definition with a type attribute, or a simple type, holds a value rather than children.
    if (inDefinition->Attribute("type") || oxStringUtils::equalString(inDefinition->Value(), "s:simpleType")) {
        validateSimpleElement(inElement, inDefinition);
        return;
    }
    // Each nested complex child adds one to inDepth, so the recursion is cut off at
    // oxXMLUtil::kMaxNesting levels.
    if (inDepth >= oxXMLUtil::kMaxNesting) oxXMLUtil::throwNestingTooDeep();

    const TiXmlElement* theContent = inDefinition->FirstChildElement();
    OX_ASSERT(!inDefinition->NoChildren() && (inDefinition->FirstChild() == inDefinition->LastChild()) &&
              inDefinition->FirstChildElement());
    declarationLists theLists;
    // Lists are searched in order, so the base's declarations keep lower positions than the
    // extension's.
    if (theContent && isNamed(theContent, "s:complexContent")) {
        // A declaration of a derived type: the base's declarations, then the extension's.
        const TiXmlElement* theExtension = theContent->FirstChildElement("s:extension");
        const char* theBase = theExtension ? theExtension->Attribute("base") : nullptr;
        if (const TiXmlElement* theBaseList = declarationList(theBase ? findType(theBase) : nullptr))
            theLists.push_back(theBaseList);
        if (const TiXmlElement* theDerivedList = oxXMLUtil::findElement(theExtension, "s:sequence"))
            if (theDerivedList->FirstChildElement()) theLists.push_back(theDerivedList->FirstChildElement());
    } else {
        OX_ASSERT(!theContent || oxStringUtils::equalString(theContent->Value(), "s:complexType") ||
                  oxStringUtils::equalString(theContent->Value(), "s:sequence"));
        OX_ASSERT(!theContent || !oxStringUtils::equalString(theContent->Value(), "s:complexType") ||
                  theContent->NoChildren() ||
                  (theContent->FirstChild() == theContent->LastChild() && theContent->FirstChildElement() &&
                   oxStringUtils::equalString(theContent->FirstChildElement()->Value(), "s:sequence")));
        if (const TiXmlElement* theList = declarationList(inDefinition)) theLists.push_back(theList);
    }
    // An xsi:type on the instance adds the derived type's extension sequence as a further list.
    const char* theDerivedName = inElement->Attribute("xsi:type");
    // With no declarations and no xsi:type, the element is accepted without looking at its
    // children.
    if (!theDerivedName && theLists.empty()) {
        OX_ASSERT(!theContent ||
                  oxStringUtils::equalString(inDefinition->FirstChildElement()->Value(), "s:complexType"));
        return;
    }
    if (theDerivedName) {
        const TiXmlElement* theExtension =
            oxXMLUtil::findElement(findComplexType(theDerivedName, true), "s:complexContent/s:extension/s:sequence");
        if (theExtension && theExtension->FirstChildElement()) theLists.push_back(theExtension->FirstChildElement());
    }

    std::map<const TiXmlElement*, std::uint32_t> theCounts;
    std::uint32_t thePreviousPosition = 0;
    // Every child node must be an element; text or any other node kind is rejected as unexpected
    // data.
    for (const TiXmlNode* theNode = inElement->FirstChild(); theNode; theNode = theNode->NextSibling()) {
        const TiXmlElement* theChild = theNode->ToElement();
        if (!theChild)
            throw oxException(oxErr_invalidEntry, "Unexpected data $d", 'd', oxStringUtils::quote(theNode->ValueStr()));
        const declarationMatch theMatch = findDeclaration(theLists, theChild->ValueStr());
        // A child matched by s:any ends validation of this element at once, skipping the remaining
        // children and the occurrence check.
        if (theMatch.itsAny) return;
        const TiXmlElement* theElementDefinition = theMatch.itsDeclaration;
        ++theCounts[theElementDefinition];

        // When order is checked, positions must not decrease; equal positions pass, so repeats of
        // one declaration are allowed. Example: the positions 0, 2, 1 fail at the third child.
        const auto checkOrder = [&]() {
            if (inCheckOrder && theMatch.itsPosition < thePreviousPosition)
                throw oxException(oxErr_invalidEntry, "Incorrect order of element \"$n\" in complex type \"$t\"", 'n',
                                  theChild->ValueStr(), 't', inElement->ValueStr());
            thePreviousPosition = theMatch.itsPosition;
        };

        const char* theTypeName = theElementDefinition->Attribute("type");
        OX_ASSERT(theElementDefinition->Attribute("type"));
        // Only a type name that nameToType does not know is looked up as a schema type; built-in
        // names leave theType null.
        const TiXmlElement* theType =
            theTypeName && nameToType(theTypeName) == type_unknown ? findType(theTypeName) : nullptr;
        if (!theType) {
            // A built-in type, or a type the schema does not declare (an internal error).
            checkOrder();
            validateSimpleElement(theChild, theElementDefinition);
            continue;
        }
        // An empty child of a complex type is allowed only when its declaration is nillable, and
        // it is then not descended into.
        if (theChild->NoChildren()) {
            if (!isTrue(theElementDefinition->Attribute("nillable")))
                throwInvalid("Element $n is not nillable", theChild->ValueStr());
            checkOrder();
            continue;
        }
        checkOrder();
        validateComplexElementAt(theChild, theType, inCheckOrder, inDepth + 1);
    }
    // Occurrences are checked against the first list only, after all children have been counted.
    checkOccurrences(theLists.empty() ? nullptr : theLists.front(), theCounts);
}
