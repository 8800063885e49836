#include "requests/xmlParameterCheck.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "datastruct/oxObjReference.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "requests/xmlSOAPReferences.h"
#include "util/oxStopCheck.h"
#include "util/oxStringUtils.h"
#include "util/oxWSDL.h"
#include "util/oxXMLUtil.h"
#include "xmlMemberIndex.h"

namespace {

// The reference that a text names: a reference text, or a REST object path ("dnsZones/7").
// False for a text that names none.
bool readReference(const std::string& inText, oxObjReference& outRef, std::string& outName) {
    outRef = oxObjReference();
    outName.clear();
    try {
        return oxObjReference::fromBracedString(oxObjReference::RESTPathToRef(inText.c_str()), outRef, outName);
    } catch (const oxException&) {
        return false;  // a text the reference lexer refuses (an open quote) names nothing
    }
}

// The object type that a text names by its type name or its REST collection name.
bool readObjectType(const std::string& inText, std::uint32_t& outType) {
    return oxObjReference::typeNameToType(inText, outType) || oxObjReference::RESTNameToType(inText, outType);
}

// The text of a member that holds nothing but text; false for a structure.
bool memberText(const TiXmlElement& inMember, std::string& outText) {
    if (inMember.FirstChildElement()) return false;
    outText = oxXMLUtil::getText(&inMember, "");
    return true;
}

// Whether the element holds a text of its own beside its elements (white space aside).
bool holdsText(const TiXmlElement& inElement) {
    for (const TiXmlNode* theChild = inElement.FirstChild(); theChild; theChild = theChild->NextSibling()) {
        const TiXmlText* theText = theChild->ToText();
        if (theText && !oxStringUtils::trim(theText->ValueStr()).empty()) return true;
    }
    return false;
}

[[noreturn]] void refuseConflict(const std::string& inName) {
    throw oxException(oxErr_invalidArgument, xmlParameterCheck::kConflictText, 'n', inName);
}

// --- What the model says about an element of the command -------------------------------

const oxWSDL::typeInfo* typeOf(const oxWSDL* inModel, const TiXmlElement* inDecl) {
    return inModel && inDecl ? &inModel->getTypeInfo(inDecl, nullptr) : nullptr;
}

bool isArray(const oxWSDL::typeInfo* inType) { return inType && inType->flags == oxWSDL::type_array; }

// The declaration of a child: the array's item declaration, or the member declared under
// the child's same() name.
const TiXmlElement* childDecl(const oxWSDL::typeInfo* inType, const std::string& inChildName) {
    if (!inType || inType->childDecls.empty()) return nullptr;
    if (isArray(inType)) return inType->childDecls.begin()->second;
    return inType->childDecl(inChildName);
}

// A member that the model lets come more than once in its structure.
bool mayRepeat(const TiXmlElement* inDecl) {
    const char* theMaxOccurs = inDecl ? inDecl->Attribute("maxOccurs") : nullptr;
    return theMaxOccurs && !oxStringUtils::equalString(theMaxOccurs, "1") &&
           !oxStringUtils::equalString(theMaxOccurs, "0");
}

// The name by which a refusal names a member: the names on the way to it from the
// command, nested at ":". Built for the refusal only: a walk costs nothing per member for
// a name that only an error text needs.
std::string wayTo(const TiXmlElement& inMember, const TiXmlElement& inCommand) {
    std::vector<const std::string*> theNames;
    for (const TiXmlNode* theNode = &inMember; theNode && theNode != &inCommand; theNode = theNode->Parent()) {
        theNames.push_back(&theNode->ValueStr());
    }
    std::string theWay;
    for (auto theName = theNames.rbegin(); theName != theNames.rend(); ++theName) {
        if (theName != theNames.rbegin()) theWay += ':';
        theWay += **theName;
    }
    return theWay;
}

void checkOnce(const TiXmlElement& inElement, const TiXmlElement& inCommand, const oxWSDL* inModel,
               const TiXmlElement* inDecl, int inDepth) {
    if (inDepth >= oxXMLUtil::kMaxNesting) return;
    const oxWSDL::typeInfo* theType = typeOf(inModel, inDecl);
    if (theType && theType->kind == oxWSDL::typeInfo::arrayOfProperty) {
        const TiXmlElement* theItemDecl = theType->childDecls.empty() ? nullptr : theType->childDecls.begin()->second;
        const char* theItemName = theItemDecl ? theItemDecl->Attribute("name") : nullptr;
        oxWSDL::checkPropertyPairs(inElement, theItemName ? theItemName : "");
    }
    std::unordered_set<std::string> theSeen;
    for (const TiXmlElement* theChild = inElement.FirstChildElement(); theChild;
         theChild = theChild->NextSiblingElement()) {
        oxStopCheck::step();
        const TiXmlElement* theDecl = childDecl(theType, theChild->ValueStr());
        // The items of an array come many times; so may a member the model lets repeat.
        if (!isArray(theType) && !mayRepeat(theDecl) &&
            !theSeen.insert(oxParameterName::key(theChild->ValueStr())).second) {
            oxParameterName::refuseRepeated(wayTo(*theChild, inCommand));
        }
        if (theDecl) checkOnce(*theChild, inCommand, inModel, theDecl, inDepth + 1);
    }
}

// --- Attributes beside the members ------------------------------------------------------

// The attribute in which the JSON mapping wrote the JSON kind of its element: a mark that
// every JSON request carries, which names no parameter.
bool isTypeMark(const TiXmlAttribute& inAttribute) {
    return inAttribute.NameTStr() == "type" && oxXMLUtil::getValueType(inAttribute.Value()) != oxXMLUtil::vt_unknown;
}

// The attributes that SOAP stacks write on a command and its parameters, by namespace and
// local name: the schema instance's, the SOAP encodings' (not their references and roots,
// which xmlSOAPReferences reads) and the envelopes'.
struct SOAPMark {
    std::string_view space;
    std::string_view name;
};
constexpr std::string_view kSchemaInstance = xmlSOAPReferences::kSchemaInstance;
constexpr std::string_view kSOAP11Encoding = xmlSOAPReferences::kSOAP11Encoding;
constexpr std::string_view kSOAP12Encoding = xmlSOAPReferences::kSOAP12Encoding;
constexpr std::string_view kSOAP11Envelope = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view kSOAP12Envelope = "http://www.w3.org/2003/05/soap-envelope";
constexpr std::array<SOAPMark, 16> kSOAPMarks = {{
    {kSchemaInstance, "type"},
    {kSchemaInstance, "nil"},
    {kSchemaInstance, "schemaLocation"},
    {kSchemaInstance, "noNamespaceSchemaLocation"},
    {kSOAP11Encoding, "arrayType"},
    {kSOAP11Encoding, "offset"},
    {kSOAP11Encoding, "position"},
    {kSOAP12Encoding, "itemType"},
    {kSOAP12Encoding, "arraySize"},
    {kSOAP12Encoding, "nodeType"},
    {kSOAP11Envelope, "encodingStyle"},
    {kSOAP11Envelope, "mustUnderstand"},
    {kSOAP11Envelope, "actor"},
    {kSOAP12Envelope, "encodingStyle"},
    {kSOAP12Envelope, "mustUnderstand"},
    {kSOAP12Envelope, "role"},
}};

bool isDeclaration(const std::string& inName) { return oxXMLUtil::isNamespaceDeclaration(inName); }

// The names of an element's members (oxParameterName::key): those its children give and
// those the model declares for it; for a property list, the properties its pairs name too.
std::unordered_set<std::string> memberKeys(const TiXmlElement& inElement, const oxWSDL::typeInfo* inType) {
    std::unordered_set<std::string> theKeys;
    const bool theProperties = inType && inType->kind == oxWSDL::typeInfo::arrayOfProperty;
    for (const TiXmlElement* theChild = inElement.FirstChildElement(); theChild;
         theChild = theChild->NextSiblingElement()) {
        oxStopCheck::step();
        theKeys.insert(oxParameterName::key(theChild->ValueStr()));
        if (!theProperties) continue;
        for (const TiXmlElement* thePart = theChild->FirstChildElement(); thePart;
             thePart = thePart->NextSiblingElement()) {
            if (oxParameterName::same(thePart->ValueStr(), "name")) {
                theKeys.insert(oxParameterName::key(oxXMLUtil::getText(thePart, "")));
            }
        }
    }
    if (inType) {
        for (const auto& theDecl : inType->childDecls) theKeys.insert(oxParameterName::key(theDecl.first));
    }
    return theKeys;
}

// A walk down the command that refuses an attribute named like a member of the element
// that carries it, or of the element around it (its siblings): a second value of that
// member beside the element that the checks read. The attributes that the request's form
// writes itself are passed over; for SOAP that takes the namespace declarations in force,
// kept in a scope while the walk goes down, so that each declaration costs one push and
// each attribute one look-up.
class AttributeWalk {
public:
    AttributeWalk(const TiXmlElement& inCommand, const oxWSDL* inModel, xmlParameterCheck::FormMarks inMarks)
        : itsModel(inModel), itsMarks(inMarks) {
        if (itsMarks == xmlParameterCheck::FormMarks::soap) itsCommandDepth = itsScope.enterAncestorsOf(inCommand);
    }

    void walk(const TiXmlElement& inElement, const TiXmlElement* inDecl,
              const std::unordered_set<std::string>* inAroundKeys, int inDepth) {
        if (inDepth >= oxXMLUtil::kMaxNesting) return;
        oxStopCheck::step();
        if (itsMarks != xmlParameterCheck::FormMarks::none) itsScope.enter(inElement, itsCommandDepth + inDepth);
        const oxWSDL::typeInfo* theType = typeOf(itsModel, inDecl);
        // The members' names are gathered only where an attribute may be named like one.
        bool theAttributes = hasAttributes(inElement);
        for (const TiXmlElement* theChild = inElement.FirstChildElement(); theChild && !theAttributes;
             theChild = theChild->NextSiblingElement()) {
            oxStopCheck::step();
            theAttributes = hasAttributes(*theChild);
        }
        std::unordered_set<std::string> theKeys;
        if (theAttributes) theKeys = memberKeys(inElement, theType);
        checkAttributesOf(inElement, theKeys, inAroundKeys);
        for (const TiXmlElement* theChild = inElement.FirstChildElement(); theChild;
             theChild = theChild->NextSiblingElement()) {
            walk(*theChild, childDecl(theType, theChild->ValueStr()), theAttributes ? &theKeys : nullptr, inDepth + 1);
        }
    }

private:
    // Whether the element carries an attribute that may name a member: any but the JSON
    // mapping's marks (SOAP's marks need the declarations in force, so they count here; a
    // declaration's prefix may be named like a member too).
    bool hasAttributes(const TiXmlElement& inElement) const {
        for (const TiXmlAttribute* theAttribute = inElement.FirstAttribute(); theAttribute;
             theAttribute = theAttribute->Next()) {
            if (itsMarks == xmlParameterCheck::FormMarks::jsonKinds && isTypeMark(*theAttribute)) continue;
            return true;
        }
        return false;
    }

    void checkAttributesOf(const TiXmlElement& inElement, const std::unordered_set<std::string>& inKeys,
                           const std::unordered_set<std::string>* inAroundKeys) const {
        // Two attributes of one element that the central server could read as one name (most
        // elements carry one at most: the JSON kind mark). A namespace declaration is read
        // by its prefix ("xmlns:ref" as "ref") as any other attribute by its local name.
        const TiXmlAttribute* const theFirst = inElement.FirstAttribute();
        if (theFirst && theFirst->Next()) {
            std::unordered_set<std::string> theOwnKeys;
            for (const TiXmlAttribute* theAttribute = theFirst; theAttribute; theAttribute = theAttribute->Next()) {
                const std::string& theName = theAttribute->NameTStr();
                if (!theOwnKeys.insert(oxParameterName::key(theName)).second) oxParameterName::refuseRepeated(theName);
            }
        }
        for (const TiXmlAttribute* theAttribute = theFirst; theAttribute; theAttribute = theAttribute->Next()) {
            const std::string& theName = theAttribute->NameTStr();
            if (isEncodedReference(*theAttribute)) {
                xmlSOAPReferences::refuseEncodedReference(inElement, theAttribute->ValueStr());
            }
            if (isMark(*theAttribute)) continue;
            const std::string theKey = oxParameterName::key(theName);
            if (inKeys.count(theKey) != 0 || (inAroundKeys && inAroundKeys->count(theKey) != 0)) {
                oxParameterName::refuseRepeated(theName);
            }
            if (itsMarks == xmlParameterCheck::FormMarks::jsonKinds) checkJSONAttribute(*theAttribute);
        }
    }

    // The JSON mapping writes the XML: an attribute there is one of the client's "@"
    // members (never a "type": the reader refuses those beside its kind marks). A prefix
    // that no declaration of the command binds makes the relayed text no namespace reader's
    // XML.
    void checkJSONAttribute(const TiXmlAttribute& inAttribute) const {
        const std::string& theName = inAttribute.NameTStr();
        const std::size_t theColon = theName.find(':');
        if (theColon == std::string::npos || isDeclaration(theName)) return;
        const std::string thePrefix = theName.substr(0, theColon);
        if (thePrefix == "xml") return;
        // An empty (or blank) declaration binds nothing: XML namespaces allow none for a
        // prefix.
        const std::string_view* const theFound = thePrefix.empty() ? nullptr : itsScope.find(thePrefix);
        if (!theFound || oxStringUtils::trim(std::string(*theFound)).empty()) {
            throw oxException(oxErr_invalidArgument, xmlParameterCheck::kUnboundPrefixText, 'n', theName);
        }
    }

    bool isMark(const TiXmlAttribute& inAttribute) const {
        switch (itsMarks) {
            case xmlParameterCheck::FormMarks::jsonKinds:
                return isTypeMark(inAttribute);
            case xmlParameterCheck::FormMarks::soap:
                return isSOAPMark(inAttribute);
            case xmlParameterCheck::FormMarks::none:
                break;
        }
        return false;
    }

    // One of the attributes that SOAP stacks write, in the namespace that its prefix stands
    // for where it is, or a mark of SOAP's references and roots (an "id" or an "href" whatever
    // its prefix, which resolved multi-references leave on their elements, an encoding's
    // "root"). A namespace declaration is none: its prefix is the client's choice, and one
    // named like a member would be a second value of it.
    bool isSOAPMark(const TiXmlAttribute& inAttribute) const {
        const std::string& theName = inAttribute.NameTStr();
        switch (xmlSOAPReferences::roleOf(theName, inAttribute.ValueStr(), itsScope)) {
            case xmlSOAPReferences::Role::other:
                break;
            case xmlSOAPReferences::Role::encodedReference:
                return false;
            default:
                return true;
        }
        const auto theQualified = itsScope.qualified(theName);
        const SOAPMark theMark{theQualified.first, theQualified.second};
        return !theMark.space.empty() && std::any_of(kSOAPMarks.begin(), kSOAPMarks.end(), [&](const SOAPMark& inMark) {
            return inMark.space == theMark.space && inMark.name == theMark.name;
        });
    }

    // A reference of the SOAP 1.2 encoding, by the declaration in force for its prefix.
    bool isEncodedReference(const TiXmlAttribute& inAttribute) const {
        return itsMarks == xmlParameterCheck::FormMarks::soap &&
               xmlSOAPReferences::roleOf(inAttribute.NameTStr(), inAttribute.ValueStr(), itsScope) ==
                   xmlSOAPReferences::Role::encodedReference;
    }

    const oxWSDL* const itsModel;
    const xmlParameterCheck::FormMarks itsMarks;
    // The namespace declarations in force (SOAP and JSON), and the depth of the command in
    // it (below its ancestors' in SOAP).
    xmlSOAPReferences::Scope itsScope;
    int itsCommandDepth = 0;
};

}  // namespace

std::string xmlParameterCheck::repeatedName(const QueryMap& inQuery) {
    for (auto theEntry = inQuery.begin(); theEntry != inQuery.end();) {
        const auto theNext = inQuery.upper_bound(theEntry->first);
        if (std::next(theEntry) != theNext) return theEntry->first;
        theEntry = theNext;
    }
    return std::string();
}

void xmlParameterCheck::checkQueryOnce(const QueryMap& inQuery) {
    const std::string theRepeated = repeatedName(inQuery);
    if (!theRepeated.empty()) throw oxException(oxErr_invalidArgument, kRepeatedText, 'n', theRepeated);
}

bool xmlParameterCheck::namesPathValue(const std::string& inText, const std::string& inPathValue) {
    if (inText == inPathValue) return true;
    std::uint32_t thePathType = obj_unknown;
    if (oxObjReference::typeNameToType(inPathValue, thePathType)) {
        std::uint32_t theType = obj_unknown;
        return readObjectType(inText, theType) && theType == thePathType;
    }
    oxObjReference thePathRef, theRef;
    std::string thePathName, theName;
    if (inPathValue.empty() || inPathValue.front() != '{' || !readReference(inPathValue, thePathRef, thePathName) ||
        !readReference(inText, theRef, theName)) {
        return false;
    }
    const bool theTypesAgree =
        thePathRef.itsType == theRef.itsType || thePathRef.itsType == obj_unknown || theRef.itsType == obj_unknown;
    return theTypesAgree && thePathRef.itsId == theRef.itsId && thePathName == theName;
}

bool xmlParameterCheck::sameValue(const std::string& inA, const std::string& inB) {
    return namesPathValue(inA, inB) || namesPathValue(inB, inA);
}

void xmlParameterCheck::checkBodyAgreesWithQuery(const std::vector<TiXmlElement*>& inMembers, const std::string& inName,
                                                 const std::string& inQueryValue) {
    std::string theText;
    for (const TiXmlElement* theMember : inMembers) {
        if (!memberText(*theMember, theText) || !sameValue(theText, inQueryValue)) {
            throw oxException(oxErr_invalidArgument, kQueryBodyConflictText, 'n', inName);
        }
    }
}

void xmlParameterCheck::checkQueryNamesPath(const std::string& inName, const std::string& inQueryValue,
                                            const std::string& inPathValue) {
    if (!namesPathValue(inQueryValue, inPathValue)) {
        throw oxException(oxErr_invalidArgument, kQueryConflictText, 'n', inName);
    }
}

void xmlParameterCheck::checkGivenOnce(const TiXmlElement& inCommand, const oxWSDL* inModel,
                                       const TiXmlElement* inDecl) {
    checkOnce(inCommand, inCommand, inModel, inDecl, 0);
}

void xmlParameterCheck::checkNoParameterAttributes(const TiXmlElement& inCommand, const oxWSDL* inModel,
                                                   const TiXmlElement* inDecl, FormMarks inMarks) {
    AttributeWalk(inCommand, inModel, inMarks).walk(inCommand, inDecl, nullptr, 0);
}

xmlParameterCheck::PathPlace xmlParameterCheck::findPathPlace(TiXmlElement& inCommand, const std::string& inName,
                                                              const oxWSDL* inModel, const TiXmlElement* inDecl) {
    const std::vector<std::string> theParts = oxParameterName::parts(inName);
    PathPlace thePlace;
    if (theParts.empty()) return thePlace;
    // Fresh for each place: settling one place may move the elements of another.
    xmlMemberIndex theMembers;
    TiXmlElement* theElement = &inCommand;
    const oxWSDL::typeInfo* theType = typeOf(inModel, inDecl);
    std::string theWay;
    for (std::size_t i = 0; i + 1 < theParts.size(); ++i) {
        theWay += (i == 0 ? "" : ":") + theParts[i];
        TiXmlElement* theNext = theMembers.only(*theElement, theParts[i], theWay);
        if (!theNext) return thePlace;
        if (holdsText(*theNext)) refuseConflict(inName);
        theType = typeOf(inModel, childDecl(theType, theParts[i]));
        theElement = theNext;
    }
    thePlace.parent = theElement;
    // The command itself is never an array of the value; an element on the way is one when
    // the model declares it so or, without a declaration, the JSON mapping marked it so.
    const char* theMark = theElement->Attribute("type");
    thePlace.array =
        theElement != &inCommand && (isArray(theType) || (!theType && theMark && std::string(theMark) == "array"));
    if (thePlace.array) {
        for (TiXmlElement* theItem = theElement->FirstChildElement(); theItem;
             theItem = theItem->NextSiblingElement()) {
            thePlace.members.push_back(theItem);
        }
    } else {
        thePlace.members = theMembers.named(*theElement, theParts.back());
        if (thePlace.members.size() > 1) oxParameterName::refuseRepeated(inName);
    }
    return thePlace;
}

void xmlParameterCheck::checkPathPlace(const PathPlace& inPlace, const std::string& inName,
                                       const std::string& inPathValue) {
    if (inPlace.array && holdsText(*inPlace.parent)) refuseConflict(inName);
    std::string theText;
    for (const TiXmlElement* theMember : inPlace.members) {
        if (!memberText(*theMember, theText) || !namesPathValue(theText, inPathValue)) refuseConflict(inName);
    }
}
