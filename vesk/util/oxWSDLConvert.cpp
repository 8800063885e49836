// The reshaping of JSON-RPC and REST traffic by the model's types.

#include "util/oxWSDL.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "datastruct/oxObjReference.h"
#include "debug/oxAssert.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "messages/oxExceptions.h"
#include "util/oxParameterName.h"
#include "util/oxStopCheck.h"
#include "util/oxXMLUtil.h"

namespace {

// Longest part of an unreadable value that an error text shows.
constexpr unsigned kShownValueLength = 100;

bool isREST(int inForm) { return inForm == oxWSDL::kFormRESTJSON || inForm == oxWSDL::kFormRESTXML; }

bool isJSON(int inForm) { return inForm == oxWSDL::kFormJSONRPC || inForm == oxWSDL::kFormRESTJSON; }

bool nameIs(const TiXmlNode* inNode, const char* inName) { return oxStringUtils::equalString(inNode->Value(), inName); }

// The type of a complex declaration: an "s:element" with its "s:complexType", an
// "s:complexType" or an "s:sequence". One repeated child makes it an array.
unsigned complexType(const TiXmlElement* inDecl, oxWSDL::ChildDecls& ioChildDecls) {
    if (nameIs(inDecl, "s:element")) {
        inDecl = inDecl->FirstChildElement("s:complexType");
        OX_ASSERT(inDecl);
        if (!inDecl) return oxWSDL::type_unknown;
    }
    if (!nameIs(inDecl, "s:sequence")) {
        OX_ASSERT(oxStringUtils::equalString(inDecl->Value(), "s:complexType"));
        inDecl = inDecl->FirstChildElement("s:sequence");
        if (!inDecl) return oxWSDL::type_struct;
    }
    std::string theName;
    oxWSDL::collectChildDecls(theName, ioChildDecls, inDecl);
    unsigned theType = oxWSDL::type_struct;
    if (ioChildDecls.size() == 1) {
        const char* theMaxOccurs = ioChildDecls.begin()->second->Attribute("maxOccurs");
        if (theMaxOccurs && oxStringUtils::equalString(theMaxOccurs, "unbounded")) theType = oxWSDL::type_array;
    }
    // The members of a choice are children too; they do not decide whether it is an array.
    for (const TiXmlElement* theChoice = inDecl->FirstChildElement("s:choice"); theChoice;
         theChoice = theChoice->NextSiblingElement("s:choice"))
        oxWSDL::collectChildDecls(theName, ioChildDecls, theChoice);
    return theType;
}

oxWSDL::typeInfo::special specialOf(const TiXmlElement* inDecl) {
    const char* theType = inDecl->Attribute("type");
    if (!theType) return oxWSDL::typeInfo::plain;
    if (oxStringUtils::equalString(theType, "tns:ObjRef")) return oxWSDL::typeInfo::objRef;
    if (oxStringUtils::equalString(theType, "tns:ObjectType")) return oxWSDL::typeInfo::objectType;
    if (oxStringUtils::equalString(theType, "tns:ArrayOfProperty")) return oxWSDL::typeInfo::arrayOfProperty;
    return oxWSDL::typeInfo::plain;
}

// The sequence of the derived type that an answer element names with "xsi:type", or null.
const TiXmlElement* derivedSequence(const oxWSDL& inModel, const TiXmlElement* inElement) {
    const char* theDerived = inElement->Attribute("xsi:type");
    if (!theDerived) return nullptr;
    return oxXMLUtil::findElement(inModel.findComplexType(theDerived, true), "s:complexContent/s:extension/s:sequence");
}

// ---- Texts of the special types ----

// A reference text toward the client or a REST object path toward the central server;
// the lexer refuses texts with an unmatched quote or a final backslash, and then the
// request fails with an error that names the value.
std::string convertReference(const std::string& inText, bool inToRESTPath) {
    try {
        return inToRESTPath ? oxObjReference::refToRESTPath(inText) : oxObjReference::RESTPathToRef(inText.c_str());
    } catch (const oxException&) {
        const std::string theShown =
            oxStringUtils::truncateWithSuffix(oxStringUtils::makePrintable(inText.c_str()), kShownValueLength, "...");
        if (inToRESTPath) throw ox::ex::UnexpectedDataError("Invalid object reference \"" + theShown + "\".");
        throw ox::ex::InvalidArgument("Invalid object path \"" + theShown + "\".");
    }
}

void convertSpecialText(TiXmlElement* ioElement, oxWSDL::typeInfo::special inKind, bool inToREST) {
    std::string theText;
    if (!oxXMLUtil::readText(ioElement, theText)) return;
    if (inKind == oxWSDL::typeInfo::objRef) {
        oxXMLUtil::setText(ioElement, convertReference(theText, inToREST));
    } else if (inKind == oxWSDL::typeInfo::objectType) {
        std::string theName;
        const bool theKnown = inToREST ? oxObjReference::typeNameToRESTName(theText, theName)
                                       : oxObjReference::RESTNameToTypeName(theText, theName);
        if (theKnown) oxXMLUtil::setText(ioElement, theName);
    }
}

// ---- JSON type marks of answers ----

void setTypeMark(TiXmlElement* ioElement, oxXMLUtil::valueType inType) {
    ioElement->SetAttribute("type", oxXMLUtil::getTypeName(inType));
}

bool readsAs(const std::string& inText, oxXMLUtil::valueType inType) {
    if (inType == oxXMLUtil::vt_int) {
        std::int64_t theValue = 0;
        return oxStringUtils::toInt64(inText.c_str(), theValue);
    }
    if (inType == oxXMLUtil::vt_uint) {
        std::uint64_t theValue = 0;
        return oxStringUtils::toUInt64(inText.c_str(), theValue);
    }
    bool theValue = false;
    return oxStringUtils::toBool(inText.c_str(), theValue);
}

// A number or boolean is marked only when its text reads as one: a text the schema did
// not foresee stays a string, and an empty value is null.
void markScalar(TiXmlElement* ioElement, oxXMLUtil::valueType inType) {
    if (ioElement->FirstChildElement()) return;
    const std::string theText = oxXMLUtil::getText(ioElement, "");
    if (theText.empty())
        setTypeMark(ioElement, oxXMLUtil::vt_null);
    else if (readsAs(theText, inType))
        setTypeMark(ioElement, inType);
}

void markAnswer(TiXmlElement* ioElement, unsigned inFlags) {
    switch (inFlags) {
        case oxWSDL::type_int:
            markScalar(ioElement, oxXMLUtil::vt_int);
            break;
        case oxWSDL::type_unsignedInt:
        case oxWSDL::type_uintString:
            markScalar(ioElement, oxXMLUtil::vt_uint);
            break;
        case oxWSDL::type_boolean:
            markScalar(ioElement, oxXMLUtil::vt_boolean);
            break;
        case oxWSDL::type_array:
            setTypeMark(ioElement, oxXMLUtil::vt_array);
            break;
        case oxWSDL::type_struct:
            setTypeMark(ioElement, oxXMLUtil::vt_object);
            break;
        default:
            break;
    }
}

// ---- Property lists ----

// {name, value} pairs of an answer become one object whose members are the names. A name
// that comes again is one member: it keeps its first place and takes the later value, as a
// lenient JSON reader of repeated members would have had it.
void propertiesToObject(TiXmlElement* ioList) {
    std::map<std::string, TiXmlElement*> theMembers;
    for (TiXmlElement* theProperty = ioList->FirstChildElement(); theProperty;) {
        TiXmlElement* const theNext = theProperty->NextSiblingElement();
        std::string theName;
        const TiXmlElement* theValueElement = theProperty->FirstChildElement("value");
        if (theValueElement && oxXMLUtil::readText(theProperty->FirstChildElement("name"), theName)) {
            const std::string theValue = oxXMLUtil::getText(theValueElement, "");
            theProperty->Clear();
            theProperty->SetValue(theName);
            if (!theValue.empty()) theProperty->LinkEndChild(new TiXmlText(theValue));
        }
        const auto [theMember, theNew] = theMembers.emplace(theProperty->ValueStr(), theProperty);
        if (!theNew) {
            TiXmlElement* theFirst = theMember->second;
            theFirst->Clear();
            for (const TiXmlNode* theChild = theProperty->FirstChild(); theChild; theChild = theChild->NextSibling())
                theFirst->LinkEndChild(theChild->Clone());
            ioList->RemoveChild(theProperty);
        }
        theProperty = theNext;
    }
    setTypeMark(ioList, oxXMLUtil::vt_object);
}

// How a client writes a property list in JSON, read entry by entry:
// - a pair as the schema has it: an element "property" or "item" (ASCII case ignored)
//   holding a "name" and a "value", each a text (the value may be missing or null);
// - the schema's own list: a member "property" or "item" holding an array of such pairs,
//   which take its place;
// - a member of an object: its name is the property's name, its text the value.
// Every entry becomes a pair. A value that is no text (an object or an array) cannot be
// carried as one: the request is refused naming the property, never sent with an empty
// value. So is a list given as a text (no property would arrive), and a property named
// twice (ASCII case ignored, as names of properties are compared): the central server would
// choose between the two values. The names of the entries and of a pair's members are
// matched as the central server reads elements (oxParameterName).

bool isNamed(const TiXmlElement* inElement, const char* inName) {
    return oxParameterName::same(inElement->ValueStr(), inName);
}

bool isEntryName(const TiXmlElement* inElement) { return isNamed(inElement, "property") || isNamed(inElement, "item"); }

// The member of a pair that gives its name, or null.
const TiXmlElement* nameOfPair(const TiXmlElement* inEntry) {
    for (const TiXmlElement* thePart = inEntry->FirstChildElement(); thePart; thePart = thePart->NextSiblingElement()) {
        if (isNamed(thePart, "name")) return thePart;
    }
    return nullptr;
}

// An element that holds a text (or nothing, or null) and no structure.
bool holdsText(const TiXmlElement* inElement) {
    const oxXMLUtil::valueType theKind = oxXMLUtil::getValueType(inElement);
    return !inElement->FirstChildElement() && theKind != oxXMLUtil::vt_object && theKind != oxXMLUtil::vt_array;
}

bool isPair(const TiXmlElement* inEntry) {
    for (const TiXmlNode* thePart = inEntry->FirstChild(); thePart; thePart = thePart->NextSibling()) {
        const TiXmlElement* theElement = thePart->ToElement();
        if (!theElement) {
            if (thePart->ToText()) return false;  // a text beside the name and the value
            continue;
        }
        if ((!isNamed(theElement, "name") && !isNamed(theElement, "value")) || !holdsText(theElement)) return false;
    }
    return true;
}

// The schema's list of pairs: an entry that is an array (so marked by the JSON mapping, or
// unmarked with nothing but array items in it).
bool isPairList(const TiXmlElement* inEntry) {
    const oxXMLUtil::valueType theKind = oxXMLUtil::getValueType(inEntry);
    if (theKind == oxXMLUtil::vt_array) return true;
    if (theKind != oxXMLUtil::vt_unknown || !inEntry->FirstChildElement()) return false;
    // Unmarked (XML): items that hold pairs, not a member named "item" with its text.
    for (const TiXmlElement* theItem = inEntry->FirstChildElement(); theItem; theItem = theItem->NextSiblingElement()) {
        if (!oxStringUtils::equalString(theItem->Value(), "item", true) || !theItem->FirstChildElement()) return false;
    }
    return true;
}

std::string shownName(const std::string& inName) {
    return oxStringUtils::truncateWithSuffix(oxStringUtils::makePrintable(inName.c_str()), kShownValueLength, "...");
}

[[noreturn]] void refuseProperty(const TiXmlElement* inEntry) {
    // A pair by the name it gives, when that is a text; any other entry by its own name.
    std::string theName = inEntry->ValueStr();
    if (const TiXmlElement* theGiven = nameOfPair(inEntry); theGiven && holdsText(theGiven)) {
        theName = oxXMLUtil::getText(theGiven, "");
    }
    throw oxException(oxErr_invalidArgument, oxWSDL::kPropertyValueText, 'n', shownName(theName));
}

// A text of the list's own (not white space alone): where its properties go, a client gave
// a value that no property would carry.
void checkNoListText(const TiXmlElement* inList) {
    for (const TiXmlNode* theChild = inList->FirstChild(); theChild; theChild = theChild->NextSibling()) {
        const TiXmlText* theText = theChild->ToText();
        if (theText && !oxStringUtils::trim(theText->ValueStr()).empty()) {
            throw oxException(oxErr_invalidArgument, oxWSDL::kPropertyListText, 'n', shownName(inList->ValueStr()));
        }
    }
}

// Whether an attribute of a member is one that the member may carry into its pair: the
// JSON kind mark, or a prefix's declaration (a default namespace would move the pair).
bool isMemberMark(const TiXmlAttribute& inAttribute) {
    const std::string& theName = inAttribute.NameTStr();
    return theName == "type" || (oxXMLUtil::isNamespaceDeclaration(theName) && theName != "xmlns");
}

// A member of an object becomes a {name, value} property, in its place. Its name is the
// property's as written, so a prefix would leave the reader to choose between the name
// and its local part; an attribute of its own (an XML member's) would land on the pair.
void memberToProperty(TiXmlElement* ioMember) {
    if (!holdsText(ioMember)) refuseProperty(ioMember);
    if (ioMember->ValueStr().find(':') != std::string::npos) {
        throw oxException(oxErr_invalidArgument, oxWSDL::kPropertyPrefixText, 'n', shownName(ioMember->ValueStr()));
    }
    for (const TiXmlAttribute* theAttribute = ioMember->FirstAttribute(); theAttribute;
         theAttribute = theAttribute->Next()) {
        if (!isMemberMark(*theAttribute)) refuseProperty(ioMember);
    }
    const std::string theName = ioMember->ValueStr();
    const TiXmlNode* theFirst = ioMember->FirstChild();
    const std::string theValue = theFirst && theFirst->ToText() ? theFirst->ValueStr() : std::string();
    const bool theNull = oxXMLUtil::getValueType(ioMember) == oxXMLUtil::vt_null;
    ioMember->SetValue("property");
    ioMember->Clear();
    // A JSON member's kind mark becomes the pair's.
    if (ioMember->Attribute("type")) ioMember->SetAttribute("type", oxXMLUtil::getTypeName(oxXMLUtil::vt_object));
    oxXMLUtil::addTextElement(ioMember, "name", theName.c_str());
    if (!theNull) {
        oxXMLUtil::addTextElement(ioMember, "value", theValue.c_str());
        return;
    }
    // A null stays null, as the pair form carries it: an empty text is another value.
    auto* theValueElement = ioMember->LinkEndChild(new TiXmlElement("value"))->ToElement();
    setTypeMark(theValueElement, oxXMLUtil::vt_null);
    if (!theValue.empty()) theValueElement->LinkEndChild(new TiXmlText(theValue));
}

// Every entry of a JSON property list as a pair, in the order they came. The entries of an
// array are pairs (or lists of them); those of an object may be members as well.
void readPropertyList(TiXmlElement* ioList) {
    const bool theArray = isPairList(ioList);
    for (TiXmlElement* theEntry = ioList->FirstChildElement(); theEntry;) {
        oxStopCheck::step();
        TiXmlElement* const theNext = theEntry->NextSiblingElement();
        if (isEntryName(theEntry) && isPairList(theEntry)) {
            // The list's pairs take its place.
            for (TiXmlElement* thePair = theEntry->FirstChildElement(); thePair;
                 thePair = thePair->NextSiblingElement()) {
                oxStopCheck::step();
                if (!thePair->FirstChildElement() || !isPair(thePair)) refuseProperty(thePair);
            }
            while (TiXmlElement* thePair = theEntry->FirstChildElement()) {
                ioList->InsertBeforeChild(theEntry, *thePair);
                theEntry->RemoveChild(thePair);
            }
            ioList->RemoveChild(theEntry);
        } else if (theArray || (isEntryName(theEntry) && theEntry->FirstChildElement())) {
            if (!theEntry->FirstChildElement() || !isPair(theEntry)) refuseProperty(theEntry);
        } else {
            memberToProperty(theEntry);
        }
        theEntry = theNext;
    }
    oxWSDL::checkPropertyPairs(*ioList);
}

// ---- The walks ----

const TiXmlElement* childDeclOf(const oxWSDL::typeInfo& inInfo, const TiXmlElement* inChild) {
    return inInfo.childDecl(inChild->ValueStr());
}

void convertAnswerElement(TiXmlElement* ioElement, const oxWSDL& inModel, const TiXmlElement* inDecl, int inForm,
                          int inDepth) {
    // Deeper answers are left as they are; the JSON writer refuses them anyway.
    if (inDepth >= oxXMLUtil::kMaxNesting) return;
    const oxWSDL::typeInfo& theInfo = inModel.getTypeInfo(inDecl, derivedSequence(inModel, ioElement));
    markAnswer(ioElement, theInfo.flags);
    if (theInfo.flags == oxWSDL::type_string && isREST(inForm)) convertSpecialText(ioElement, theInfo.kind, true);
    if (theInfo.flags == oxWSDL::type_array && theInfo.kind == oxWSDL::typeInfo::arrayOfProperty &&
        inForm == oxWSDL::kFormRESTJSON) {
        propertiesToObject(ioElement);
        return;
    }
    if (theInfo.childDecls.empty()) return;
    for (TiXmlElement* theChild = ioElement->FirstChildElement(); theChild; theChild = theChild->NextSiblingElement()) {
        if (const TiXmlElement* theDecl = childDeclOf(theInfo, theChild))
            convertAnswerElement(theChild, inModel, theDecl, inForm, inDepth + 1);
    }
}

void convertRequestElement(TiXmlElement* ioElement, const oxWSDL& inModel, const TiXmlElement* inDecl, int inForm,
                           int inDepth) {
    if (inDepth >= oxXMLUtil::kMaxNesting) return;
    oxStopCheck::step();
    const oxWSDL::typeInfo& theInfo = inModel.getTypeInfo(inDecl, nullptr);
    if (theInfo.flags == oxWSDL::type_string && isREST(inForm)) convertSpecialText(ioElement, theInfo.kind, false);
    if (theInfo.flags == oxWSDL::type_array) {
        if (theInfo.kind == oxWSDL::typeInfo::arrayOfProperty && (isJSON(inForm) || inForm == oxWSDL::kFormRESTXML))
            readPropertyList(ioElement);
        if (theInfo.childDecls.empty()) return;
        if (inForm != oxWSDL::kFormRESTXML) {
            // The generic "item" elements of a JSON array take the schema's item name.
            const oxWSDL::ChildDecls& theChildDecls = theInfo.childDecls;
            OX_ASSERT(theChildDecls.size() == 1);
            const char* theItemName = theChildDecls.begin()->second->Attribute("name");
            if (theItemName) {
                for (TiXmlElement* theChild = ioElement->FirstChildElement(); theChild;
                     theChild = theChild->NextSiblingElement())
                    theChild->SetValue(theItemName);
            }
        }
    }
    if (theInfo.childDecls.empty()) return;
    for (TiXmlElement* theChild = ioElement->FirstChildElement(); theChild; theChild = theChild->NextSiblingElement()) {
        if (const TiXmlElement* theDecl = childDeclOf(theInfo, theChild))
            convertRequestElement(theChild, inModel, theDecl, inForm, inDepth + 1);
    }
}

}  // namespace

void oxWSDL::checkPropertyPairs(const TiXmlElement& inList, const std::string& inItemName) {
    checkNoListText(&inList);
    std::set<std::string, oxStringUtils::NoCaseLess> theNames;
    for (const TiXmlElement* thePair = inList.FirstChildElement(); thePair; thePair = thePair->NextSiblingElement()) {
        oxStopCheck::step();
        const bool theNamed = isEntryName(thePair) || (!inItemName.empty() && isNamed(thePair, inItemName.c_str()));
        const TiXmlElement* theGiven = nameOfPair(thePair);
        if (!theNamed || !theGiven || !isPair(thePair)) refuseProperty(thePair);
        std::string theName = oxXMLUtil::getText(theGiven, "");
        if (theNames.count(theName) != 0) oxParameterName::refuseRepeated(shownName(theName));
        theNames.insert(std::move(theName));
    }
}

void oxWSDL::collectChildDecls(std::string& outName, ChildDecls& ioChildDecls, const TiXmlElement* inParent) {
    if (!inParent) return;
    for (const TiXmlElement* theElement = inParent->FirstChildElement("s:element"); theElement;
         theElement = theElement->NextSiblingElement("s:element")) {
        const char* theName = theElement->Attribute("name");
        if (!theName) continue;
        outName = theName;
        ioChildDecls[outName] = theElement;
    }
}

unsigned oxWSDL::getType(const oxWSDL* inModel, const TiXmlElement* inDecl, ChildDecls& ioChildDecls) {
    if (!inModel || !inDecl) return type_unknown;
    const TiXmlElement* theNode = inDecl;
    if (const char* theTypeName = inDecl->Attribute("type")) {
        const unsigned theBuiltIn = nameToType(theTypeName);
        if (theBuiltIn != type_unknown) return theBuiltIn;
        theNode = inModel->findComplexType(theTypeName, false);
        if (!theNode) {
            OX_ASSERT(false);
            return type_unknown;
        }
    }
    if (nameIs(theNode, "s:simpleType")) {
        const TiXmlElement* theRestriction = theNode->FirstChildElement("s:restriction");
        const unsigned theElemType = theRestriction ? nameToType(theRestriction->Attribute("base")) : type_unknown;
        OX_ASSERT(theElemType != oxWSDL::type_unknown);
        return theElemType;
    }
    return complexType(theNode, ioChildDecls);
}

const oxWSDL::typeInfo& oxWSDL::getTypeInfo(const TiXmlElement* inDecl, const TiXmlElement* inDerived) const {
    const TypeInfoKey theKey(inDecl, inDerived);
    {
        std::shared_lock theLock(itsTypeInfoMutex);
        const auto theFound = itsTypeInfos.find(theKey);
        if (theFound != itsTypeInfos.end()) return *theFound->second;
    }
    // Worked out without the lock: the model is only read. A thread that lost the race to
    // store it uses the entry stored first.
    auto theInfo = std::make_unique<typeInfo>();
    theInfo->flags = getType(this, inDecl, theInfo->childDecls);
    theInfo->kind = specialOf(inDecl);
    if (inDerived) {
        // The derived type's own elements join those of the base type.
        getType(this, inDerived, theInfo->childDecls);
    }
    for (const auto& [theName, theDecl] : theInfo->childDecls) {
        theInfo->childDeclsByKey.emplace(oxParameterName::key(theName), theDecl);
    }
    std::unique_lock theLock(itsTypeInfoMutex);
    return *itsTypeInfos.emplace(theKey, std::move(theInfo)).first->second;
}

const TiXmlElement* oxWSDL::typeInfo::childDecl(const std::string& inName) const {
    if (const auto theExact = childDecls.find(inName); theExact != childDecls.end()) return theExact->second;
    if (childDeclsByKey.empty()) return nullptr;
    const auto theSame = childDeclsByKey.find(oxParameterName::key(inName));
    return theSame == childDeclsByKey.end() ? nullptr : theSame->second;
}

void oxWSDL::convertRequest(TiXmlElement* ioElement, const oxWSDL* inModel, const TiXmlElement* inDecl, int inForm) {
    if (!ioElement || !inModel || !inDecl) return;
    convertRequestElement(ioElement, *inModel, inDecl, inForm, 0);
}

void oxWSDL::convertResponse(TiXmlElement* ioElement, const oxWSDL* inModel, const TiXmlElement* inDecl, int inForm) {
    if (!ioElement || !inModel || !inDecl) return;
    convertAnswerElement(ioElement, *inModel, inDecl, inForm, 0);
}
