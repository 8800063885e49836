// The Swagger 2.0 description of the REST API ("/api/swagger.json"), built for every
// request from the route tree and the WSDL model of the central server that answers it.
//
// The description is written as a TinyXML tree in which every container element carries
// its JSON kind in a "type" attribute ("object", "array", "boolean", "uint"); elements
// without one and without children print as strings (oxXMLUtil::xmlToJSON).
//
// Standard Swagger 2.0 readers are strict where the WSDL is loose, so the description
// holds to three rules beyond the plain mapping of types: every path parameter is
// required and has a type of its own (a structure there is described as a string), an
// operation has at most one body parameter, and no schema refers to a definition that
// the description leaves out (an unknown type is described as a string).

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "datastruct/oxObjReference.h"
#include "debug/oxAssert.h"
#include "protocols/oxHTTP.h"
#include "rest/restCommands.h"
#include "rest/restOperationIds.h"
#include "util/oxWSDL.h"
#include "util/oxXMLTinyWriter.h"
#include "util/oxXMLUtil.h"

namespace {

constexpr const char* kDocumentationURL = "https://docs.kestrane.com/tavelin/rest-api";
constexpr const char* kLicenseURL = "https://www.kestrane.com/tavelin/license-terms";
constexpr const char* kDescriptionLines[] = {
    "Tavelin is an API-first DDI solution. The Tavelin REST API provides a RESTful way for accessing and managing "
    "resources within the system.",
    "Each API endpoint is a URL that uniquely identifies a resource, such as a DNS record, user, or DHCP server in "
    "Tavelin.",
    "Below you can find interactive documentation that lists all available resources. By expanding a resource, you "
    "can see a complete list of the operations that can be performed on that resource.",
    "Expanding an operation will give detailed descriptions of the required arguments and the expected response "
    "messages from Tavelin.",
    "If you are looking for more information on how to get started with the Tavelin REST API or want to see "
    "examples of how it can be used, see the ",
};
// Every reference to a definition starts with this prefix; replaceMissingReferences strips it to
// get the name it checks against the names defined.
constexpr const char* kDefinitionsRef = "#/definitions/";
// The commands whose input elements supply the shared query parameters, scanned in this order; a
// name that both define takes the element of the first, because its entry is filled once and then
// skipped.
constexpr const char* kSharedParameterCommands[] = {"GetDNSZones", "GetHistory"};
// Only these names can become shared parameters, and only those that one of the commands above
// takes as input get a member; the rest keep an empty entry and are written with each operation.
constexpr const char* kSharedParameterNames[] = {"filter",    "offset",  "limit",     "sortBy", "sortOrder",
                                                 "startDate", "endDate", "eventType", "objType"};
// The 200 and 201 answers use kSuccessText, and a download's 200 uses kFileText; a 201 also
// appends " Object created.".
constexpr const char* kSuccessText = "Successful operation.";
constexpr const char* kFileText = "Successful operation. The file's content.";
// Every answer of a command is one object whose member "result" holds the command's answer;
// every error one whose member "error" holds its code and message.
constexpr const char* kResultMember = "result";
constexpr const char* kErrorMember = "error";

// Tag descriptions that differ from the plural display name of the collection's type.
struct TagText {
    // Compared with the type that oxObjReference::RESTNameToType gives for a top-level collection
    // name.
    std::uint32_t type;
    // An empty text gives the tag an empty description.
    const char* text;
};
// The first entry whose type matches gives the description; a type listed nowhere falls back to
// its plural display name in tagDescription.
constexpr TagText kTagTexts[] = {
    {1, ""},
    {6, "IP Address Ranges"},
    {8, "IPAM Records"},
    {14, "User Administration"},
    {16, "User Groups"},
    {20, "Connectable Devices"},
    {21, "Device Interfaces"},
    {22, "Folders for objects and custom filters"},
    {29, "Cloud Integration"},
    {31, "User and Group Roles"},
};

// --- Tree helpers --------------------------------------------------------------------------

void writeTextElement(oxXMLTinyWriter& ioWriter, const char* inName, const std::string& inText) {
    // An element with text and no "type" attribute, which xmlToJSON prints as a JSON string.
    ioWriter.startElement(inName);
    ioWriter.writeText(inText.c_str(), false);
    ioWriter.endElement();
}

// The "type" attribute tells xmlToJSON how to print the text; writeRequired uses it to write "1"
// with the kind "boolean".
void writeTypedElement(oxXMLTinyWriter& ioWriter, const char* inName, const char* inKind, const char* inText) {
    ioWriter.startElement(inName);
    ioWriter.writeAttribute("type", inKind);
    ioWriter.writeText(inText, false);
    ioWriter.endElement();
}

// "required": true.
void writeRequired(oxXMLTinyWriter& ioWriter) { writeTypedElement(ioWriter, "required", "boolean", "1"); }

// Leaves the element open: the caller writes its members and closes it with endElement. The name
// is a std::string because path keys and type names come from data.
void startObject(oxXMLTinyWriter& ioWriter, const std::string& inName) {
    ioWriter.startElement(inName.c_str());
    ioWriter.writeAttribute("type", "object");
}

// Leaves the element open like startObject; item elements in this file are named "a", except the
// top-level tags, which are named "tag".
void startArray(oxXMLTinyWriter& ioWriter, const char* inName) {
    ioWriter.startElement(inName);
    ioWriter.writeAttribute("type", "array");
}

void writeReference(oxXMLTinyWriter& ioWriter, const std::string& inTarget) {
    writeTextElement(ioWriter, "$ref", inTarget);
}

// A closed array of string items, such as "schemes" with "http" and "https".
void writeStringArray(oxXMLTinyWriter& ioWriter, const char* inName, std::initializer_list<const char*> inItems) {
    startArray(ioWriter, inName);
    for (const char* theItem : inItems) writeTextElement(ioWriter, "a", theItem);
    ioWriter.endElement();
}

// The schema of an object with one required member: "type": "object", then "properties"
// with the member, whose schema the caller writes between the two calls, and "required".
void startRequiredMember(oxXMLTinyWriter& ioWriter, const char* inMember) {
    writeTextElement(ioWriter, "type", "object");
    startObject(ioWriter, "properties");
    // Two elements stay open here ("properties" and the member); endRequiredMember closes exactly
    // those two, so every start needs its matching end call, with the enclosing schema still open.
    startObject(ioWriter, inMember);
}

// Closes the member and "properties", then adds "required" as an array holding only the member's
// name; the enclosing schema element stays open for the caller to close.
void endRequiredMember(oxXMLTinyWriter& ioWriter, const char* inMember) {
    ioWriter.endElement();
    ioWriter.endElement();
    writeStringArray(ioWriter, "required", {inMember});
}

// --- Model helpers ----------------------------------------------------------------------

const char* attribute(const TiXmlElement* inElement, const char* inName) {
    // A missing attribute comes back as "", so callers can build strings and compare without
    // checking for null.
    return oxXMLUtil::getAttribute(inElement, inName, "");
}

bool isTag(const TiXmlElement* inElement, const char* inTag) {
    // A null element matches no tag, so callers can pass the result of oxWSDL::findType straight
    // in.
    return inElement && oxStringUtils::equalString(inElement->ValueStr(), inTag, false);
}

// The "s:element" children of the element's "s:complexType"/"s:sequence".
std::vector<const TiXmlElement*> sequenceOf(const TiXmlElement* inElement, bool inViaComplexType) {
    std::vector<const TiXmlElement*> theElements;
    // With inViaComplexType the element wraps its type (a command's input or output), so the
    // sequence is found one level down; otherwise the element is the complexType itself.
    const TiXmlElement* theType =
        inViaComplexType && inElement ? inElement->FirstChildElement("s:complexType") : inElement;
    const TiXmlElement* theSequence = theType ? theType->FirstChildElement("s:sequence") : nullptr;
    // Any missing link (element, type or sequence) leaves the list empty instead of failing.
    for (const TiXmlElement* theChild = theSequence ? theSequence->FirstChildElement("s:element") : nullptr; theChild;
         theChild = theChild->NextSiblingElement("s:element")) {
        theElements.push_back(theChild);
    }
    return theElements;
}

std::string withoutPrefix(const std::string& inTypeName) {
    // "tns:Host" becomes "Host"; a name without the prefix is returned unchanged.
    return oxStringUtils::startsWith(inTypeName, "tns:") ? inTypeName.substr(4) : inTypeName;
}

// The place a parameter of the type ends in: a structure (or an array of them) asked for
// in the query travels in the body; anywhere else the place stays.
std::string parameterPlace(const oxWSDL& inModel, const std::string& inPlace, const char* inType) {
    std::string theType, theFormat;
    unsigned theFlag = 0;
    // A built-in type, an array of built-ins, or a type the model lacks is text and stays where it
    // was asked for.
    if (restCommands::resolveSwaggerType(inType, inModel, theType, theFormat, theFlag)) return inPlace;
    // resolveSwaggerType reports an s:simpleType of the model as a structure (it has no sequence),
    // so its definition tag is checked here; an enumeration stays in the query.
    if (isTag(inModel.findType(oxWSDL::tnsName(theType)), "s:simpleType")) return inPlace;
    // A structure asked for in the query moves to the body; a path place stays "path" even for a
    // structure, and writeParameterType then describes it as a string.
    return inPlace == "query" ? "body" : inPlace;
}

// Steps 3 and 4 of a parameter: its type members; returns its place.
std::string writeParameterType(oxXMLTinyWriter& ioWriter, const oxWSDL& inModel, const std::string& inPlace,
                               const char* inType, restCommands::TypeNames& ioReferenced) {
    std::string theType, theFormat;
    unsigned theFlag = 0;
    // Classifies the type the same way parameterPlace does, so the place returned here matches the
    // place writeOperation used to allow only one body parameter.
    if (restCommands::resolveSwaggerType(inType, inModel, theType, theFormat, theFlag)) {
        restCommands::writeSchemaType(ioWriter, theFlag, true, theType, theFormat, {});
        return inPlace;
    }
    const TiXmlElement* theDefinition = inModel.findType(oxWSDL::tnsName(theType));
    if (isTag(theDefinition, "s:simpleType")) {
        restCommands::TypeNames theReferences;
        // An enumeration or other restricted type is written inline, with no description, because
        // the parameter carries its own.
        restCommands::writeTypeSchema(ioWriter, inModel, theDefinition, {}, theReferences, false);
        // A simple type is restricted from a built-in base, so writing it should refer to no
        // definition.
        OX_ASSERT_TEXT(theReferences.empty(), "theReferences.empty()");
        return inPlace;
    }
    if (inPlace != "query" && inPlace != "body") {
        // A path value is text: a structure cannot stand in a path segment.
        writeTextElement(ioWriter, "type", "string");
        return inPlace;
    }
    // A Swagger body parameter gives its type under "schema", as a reference to the structure's
    // definition.
    startObject(ioWriter, "schema");
    writeReference(ioWriter, kDefinitionsRef + theType);
    ioWriter.endElement();
    // Recording the name makes writeDefinitions write the definition that this reference needs.
    ioReferenced.insert(theType);
    // A query structure has become the body, as parameterPlace also decides.
    return "body";
}

// The collection's tag description.
std::string tagDescription(const std::string& inCollection) {
    std::uint32_t theType = 0;
    // An unknown collection name, or one that maps to type 0, gets an empty description.
    if (!oxObjReference::RESTNameToType(inCollection, theType) || theType == 0) return std::string();
    for (const TagText& theText : kTagTexts) {
        if (theText.type == theType) return theText.text;
    }
    return oxObjReference::getTypeDisplayName(theType, true);
}

// "path" names of a path key, from left to right.
std::vector<std::string> pathNames(const std::string& inKey) {
    std::vector<std::string> theNames;
    // Scans "{…}" pairs from left to right; "a/{x}/b/{y}" gives "x" then "y".
    for (std::size_t theOpen = inKey.find('{'); theOpen != std::string::npos; theOpen = inKey.find('{', theOpen)) {
        const std::size_t theClose = inKey.find('}', theOpen);
        // A "{" with no closing "}" ends the scan, keeping the names found so far.
        if (theClose == std::string::npos) {
            OX_ASSERT(false);
            break;
        }
        theNames.push_back(inKey.substr(theOpen + 1, theClose - theOpen - 1));
        // The next search starts at the "}", which cannot be a "{", so the scan moves past this
        // pair.
        theOpen = theClose;
    }
    return theNames;
}

// The shared query parameters, from the inputs of the commands that define them.
void writeSharedParameters(oxXMLTinyWriter& ioWriter, const oxWSDL& inModel, restCommands::GlobalParameters& ioGlobals,
                           restCommands::TypeNames& ioReferenced) {
    for (const char* theCommand : kSharedParameterCommands) {
        for (const TiXmlElement* theElement : sequenceOf(inModel.getCommandInput(theCommand), true)) {
            const std::string theName = attribute(theElement, "name");
            const auto theEntry = ioGlobals.find(theName);
            // Names outside kSharedParameterNames, and names that an earlier command already
            // defined, are skipped.
            if (theEntry == ioGlobals.end() || !theEntry->second.empty()) continue;
            // "limit" becomes the member "limitParam". A non-empty entry marks the name as
            // defined, and operations point to it as "#/parameters/limitParam".
            theEntry->second = theName + "Param";
            startObject(ioWriter, theEntry->second);
            writeTextElement(ioWriter, "name", theName);
            const std::string theDescription = attribute(theElement, "description");
            if (!theDescription.empty()) writeTextElement(ioWriter, "description", theDescription);
            // Written with the place "query" and no "required" element; getSwagger asserts
            // afterwards that these parameters referred to no definition.
            const std::string thePlace =
                writeParameterType(ioWriter, inModel, "query", theElement->Attribute("type"), ioReferenced);
            writeTextElement(ioWriter, "in", thePlace);
            ioWriter.endElement();
        }
    }
}

// The definitions of the referenced types and of those they refer to, pass by pass;
// returns the names defined.
restCommands::TypeNames writeDefinitions(oxXMLTinyWriter& ioWriter, const oxWSDL& inModel,
                                         const restCommands::TypeNames& inReferenced,
                                         const restCommands::BodyExclusions& inExclusions) {
    restCommands::TypeNames theDefined;
    restCommands::TypeNames theWaiting = inReferenced;
    // Each pass defines the waiting names and collects, for the next pass, the names they refer to
    // that are neither defined nor waiting. The loop ends when a pass adds nothing new, which it
    // must, since each name is defined at most once.
    while (!theWaiting.empty()) {
        restCommands::TypeNames theNext;
        for (const std::string& theName : theWaiting) {
            const TiXmlElement* theType = inModel.findType(oxWSDL::tnsName(theName));
            // A model entry that is an s:element, such as a command's input used as a body or an
            // output with more than two answers, is defined by its inner complexType.
            if (isTag(theType, "s:element")) {
                theType = theType->FirstChildElement("s:complexType");
                OX_ASSERT_TEXT(theType, "objElem");
            }
            // A name the model does not hold, or one of another tag, is not defined;
            // replaceMissingReferences later turns references to it into string schemas.
            if (!isTag(theType, "s:simpleType") && !isTag(theType, "s:complexType")) continue;
            OX_ASSERT_TEXT(theDefined.count(theName) == 0, "ssObjDefined.find(*uoIter) == ssObjDefined.end()");
            if (!theDefined.insert(theName).second) continue;
            // The body exclusions are keyed by command name: they remove "session", path values
            // and other skipped names from a body definition.
            const auto theExcluded = inExclusions.find(theName);
            restCommands::TypeNames theReferences;
            startObject(ioWriter, theName);
            restCommands::writeTypeSchema(
                ioWriter, inModel, theType,
                theExcluded == inExclusions.end() ? restCommands::NameSet() : theExcluded->second, theReferences, true);
            ioWriter.endElement();
            for (const std::string& theReference : theReferences) {
                if (theDefined.count(theReference) == 0 && theWaiting.count(theReference) == 0)
                    theNext.insert(theReference);
            }
        }
        // Names found in this pass become the next pass's list.
        theWaiting = std::move(theNext);
    }
    return theDefined;
}

void writeFixedDefinitions(oxXMLTinyWriter& ioWriter) {
    // A free-form object: members with "Property" arrays refer to it in place of an array of
    // structures.
    startObject(ioWriter, "CustomPropertyMap");
    writeTextElement(ioWriter, "description", "Custom properties as key, value pair");
    writeTextElement(ioWriter, "type", "object");
    startObject(ioWriter, "additionalProperties");
    // The empty "additionalProperties" carries the kind "object", so it prints as {} rather than
    // as an empty string.
    ioWriter.endElement();
    startObject(ioWriter, "example");
    writeTextElement(ioWriter, "key", "value");
    ioWriter.endElement();
    ioWriter.endElement();

    // Describes the error answer: an object whose required "error" member has both a required
    // int64 "code" and a required string "message".
    startObject(ioWriter, "Error");
    startRequiredMember(ioWriter, kErrorMember);
    writeTextElement(ioWriter, "type", "object");
    startObject(ioWriter, "properties");
    startObject(ioWriter, "code");
    writeTextElement(ioWriter, "type", "integer");
    writeTextElement(ioWriter, "format", "int64");
    ioWriter.endElement();
    startObject(ioWriter, "message");
    writeTextElement(ioWriter, "type", "string");
    ioWriter.endElement();
    ioWriter.endElement();
    writeStringArray(ioWriter, "required", {"code", "message"});
    endRequiredMember(ioWriter, kErrorMember);
    ioWriter.endElement();
}

// A reference to a definition that the description does not hold becomes a string schema.
void replaceMissingReferences(TiXmlElement* ioElement, const restCommands::TypeNames& inDefined) {
    // Depth first with an explicit stack. The rewrite keeps the element's place: its name becomes
    // "type" and its text becomes "string".
    std::vector<TiXmlElement*> thePending{ioElement};
    while (!thePending.empty()) {
        TiXmlElement* theElement = thePending.back();
        thePending.pop_back();
        for (TiXmlElement* theChild = theElement->FirstChildElement(); theChild;
             theChild = theChild->NextSiblingElement()) {
            // "$ref" elements hold text only, so they are rewritten but not searched further.
            if (theChild->ValueStr() != "$ref") {
                thePending.push_back(theChild);
                continue;
            }
            const std::string theTarget = oxXMLUtil::getText(theChild, "");
            // Only references under the definitions prefix are checked, so "#/parameters/…"
            // references are left alone. The prefix is 14 characters long, so "#/definitions/Host"
            // is checked as "Host".
            if (!oxStringUtils::startsWith(theTarget, kDefinitionsRef) ||
                inDefined.count(theTarget.substr(std::char_traits<char>::length(kDefinitionsRef))) != 0)
                continue;
            theChild->SetValue("type");
            oxXMLUtil::setText(theChild, "string");
        }
    }
}

}  // namespace

// --- Classifying and writing types ----------------------------------------------------------

bool restCommands::simpleSwaggerType(unsigned inFlag, std::string& outType, std::string& outFormat) {
    // The format is cleared first, so types without a format leave it empty.
    outFormat.clear();
    switch (inFlag) {
        case oxWSDL::type_string:
        case oxWSDL::type_hexStr:
        case oxWSDL::type_ipOrHostname:
        case oxWSDL::type_ipAddress:
            outType = "string";
            return true;
        case oxWSDL::type_int:
        case oxWSDL::type_unsignedInt:
        case oxWSDL::type_uintString:
            outType = "integer";
            outFormat = "int64";
            return true;
        case oxWSDL::type_boolean:
            outType = "boolean";
            return true;
        case oxWSDL::type_dateTime:
            outType = "string";
            outFormat = "date-time";
            return true;
        // Arrays, structures and unknown flags are no simple Swagger type; the caller describes
        // them another way.
        default:
            outType.clear();
            return false;
    }
}

// Signed and unsigned integers share the Swagger type "integer" but get different JSON kinds;
// unsigned-string values count as unsigned.
int restCommands::jsonKindOfType(unsigned inFlag) {
    switch (inFlag) {
        case oxWSDL::type_int:
            return oxXMLUtil::vt_int;
        case oxWSDL::type_unsignedInt:
        case oxWSDL::type_uintString:
            return oxXMLUtil::vt_uint;
        case oxWSDL::type_boolean:
            return oxXMLUtil::vt_boolean;
        case oxWSDL::type_string:
        case oxWSDL::type_hexStr:
        case oxWSDL::type_ipOrHostname:
        case oxWSDL::type_ipAddress:
        case oxWSDL::type_dateTime:
            return oxXMLUtil::vt_string;
        case oxWSDL::type_array:
            return oxXMLUtil::vt_array;
        case oxWSDL::type_struct:
            return oxXMLUtil::vt_object;
        default:
            return oxXMLUtil::vt_unknown;
    }
}

bool restCommands::resolveSwaggerType(const char* inTypeStr, const oxWSDL& inModel, std::string& outType,
                                      std::string& outFormat, unsigned& outWSDLType) {
    outType.clear();
    outFormat.clear();
    outWSDLType = oxWSDL::type_unknown;
    OX_ASSERT(inTypeStr);
    // A built-in name maps straight to a simple Swagger type, with no lookup in the model.
    const unsigned theBuiltIn = oxWSDL::nameToType(inTypeStr);
    if (simpleSwaggerType(theBuiltIn, outType, outFormat)) {
        outWSDLType = theBuiltIn;
        return true;
    }
    // Guards the lookup when no type text was given.
    const TiXmlElement* theType = inTypeStr ? inModel.findType(inTypeStr) : nullptr;
    if (!theType) {
        // Neither built in nor in the model: described as text, nothing referred to.
        OX_ASSERT_TEXT(outWSDLType != oxWSDL::type_unknown, "outWSDLType != oxWSDL::type_unknown");
        outType = "string";
        return true;
    }

    // The type itself is searched for a direct sequence; an s:simpleType or an s:element has none
    // and falls through to the structure case.
    const std::vector<const TiXmlElement*> theMembers = sequenceOf(theType, false);
    // An array is a type with exactly one member, minOccurs "0" and maxOccurs "unbounded". For
    // example, a type whose only member is a repeated "tns:Host" is an array whose item type is
    // "Host".
    if (theMembers.size() == 1 && oxStringUtils::equalString(attribute(theMembers.front(), "minOccurs"), "0", false) &&
        oxStringUtils::equalString(attribute(theMembers.front(), "maxOccurs"), "unbounded", false)) {
        outWSDLType = oxWSDL::type_array;
        const char* theItem = attribute(theMembers.front(), "type");
        // An array of a built-in type is simple: the item's Swagger type and format, with the flag
        // type_array.
        if (simpleSwaggerType(oxWSDL::nameToType(theItem), outType, outFormat)) return true;
        if (!inModel.findType(theItem)) {
            // Items of a type the model does not hold are text as well.
            outType = "string";
            return true;
        }
        // An array of model structures returns false with the item name without "tns:", which the
        // caller refers to as a definition.
        outType = withoutPrefix(theItem);
        return false;
    }

    outWSDLType = oxWSDL::type_struct;
    const std::string theText = inTypeStr;
    OX_ASSERT_TEXT(!oxStringUtils::startsWith(theText, "tns:ArrayOf"),
                   "!oxStringUtils::startsWith(inTypeStr, \"tns:ArrayOf\")");
    OX_ASSERT_TEXT(oxStringUtils::startsWith(theText, "tns:"), "oxStringUtils::startsWith(inTypeStr, \"tns:\")");
    // "tns:Host" gives "Host"; a text of four characters or fewer gives an empty name.
    outType = theText.size() > 4 ? theText.substr(4) : std::string();
    return false;
}

void restCommands::writeSchemaType(oxXMLTinyWriter& ioWriter, unsigned inFlag, bool inSimple, const std::string& inType,
                                   const std::string& inFormat, const std::vector<std::string>& inEnumeration) {
    if (inFlag == oxWSDL::type_array) {
        // Array items get only a type or a reference; a format of the items is not written.
        writeTextElement(ioWriter, "type", "array");
        startObject(ioWriter, "items");
        if (inSimple)
            writeTextElement(ioWriter, "type", inType);
        else
            writeReference(ioWriter, kDefinitionsRef + inType);
        ioWriter.endElement();
    } else if (inFlag == oxWSDL::type_struct) {
        // A structure is only a reference; the caller records the name in its referenced set.
        writeReference(ioWriter, kDefinitionsRef + inType);
    } else {
        writeTextElement(ioWriter, "type", inType);
        if (!inFormat.empty()) writeTextElement(ioWriter, "format", inFormat);
        // An unsigned int gets a minimum of 0, written with the kind "uint" so it prints as a
        // number.
        if (inFlag == oxWSDL::type_unsignedInt) writeTypedElement(ioWriter, "minimum", "uint", "0");
    }
    // An enumeration follows the type members, and only restricted simple types pass one.
    if (inEnumeration.empty()) return;
    // Each value once: an enumeration lists distinct values.
    startArray(ioWriter, "enum");
    std::set<std::string> theSeen;
    for (const std::string& theValue : inEnumeration) {
        if (theSeen.insert(theValue).second) writeTextElement(ioWriter, "a", theValue);
    }
    ioWriter.endElement();
}

void restCommands::writeTypeSchema(oxXMLTinyWriter& ioWriter, const oxWSDL& inModel, const TiXmlElement* inType,
                                   const NameSet& inLeftOut, TypeNames& ioReferenced, bool inWithDescription) {
    // A null type writes nothing.
    if (!inType) return;
    // Definitions ask for the type's description; a parameter's inline simple type does not,
    // because the parameter has its own.
    const char* theDescription = inWithDescription ? inType->Attribute("description") : nullptr;

    if (isTag(inType, "s:complexType")) {
        if (theDescription) writeTextElement(ioWriter, "description", theDescription);
        writeTextElement(ioWriter, "type", "object");
        std::set<std::string> theRequired;
        const std::vector<const TiXmlElement*> theMembers = sequenceOf(inType, false);
        // "properties" is opened only when there are members, so a structure with no members is
        // just "type": "object".
        if (!theMembers.empty()) startObject(ioWriter, "properties");
        for (const TiXmlElement* theMember : theMembers) {
            const std::string theName = attribute(theMember, "name");
            if (inLeftOut.count(theName) != 0) continue;
            std::string theType, theFormat;
            unsigned theFlag = 0;
            const bool theSimple =
                resolveSwaggerType(theMember->Attribute("type"), inModel, theType, theFormat, theFlag);
            // The referenced (item) type waits for writeDefinitions's next pass.
            if (!theSimple) ioReferenced.insert(theType);
            // A missing minOccurs counts as 0, so the member is optional; "required" lists names
            // in sorted order, each once.
            if (oxXMLUtil::getAttributeUInt(theMember, "minOccurs", 0) != 0) theRequired.insert(theName);
            startObject(ioWriter, theName);
            // A structure member gets no description, because its schema is only a reference.
            if (theFlag != oxWSDL::type_struct)
                writeTextElement(ioWriter, "description", attribute(theMember, "description"));
            // An array of "Property" structures is described by the fixed key/value map instead of
            // an array.
            if (theFlag == oxWSDL::type_array && !theSimple && theType == "Property")
                writeReference(ioWriter, std::string(kDefinitionsRef) + "CustomPropertyMap");
            else
                writeSchemaType(ioWriter, theFlag, theSimple, theType, theFormat, {});
            ioWriter.endElement();
        }
        if (!theMembers.empty()) ioWriter.endElement();
        if (!theRequired.empty()) {
            startArray(ioWriter, "required");
            for (const std::string& theName : theRequired) writeTextElement(ioWriter, "a", theName);
            ioWriter.endElement();
        }
        return;
    }

    // A simple type's base and enumeration values come from its "s:restriction"; values keep
    // document order, and writeSchemaType drops repeated values.
    const TiXmlElement* theRestriction = inType->FirstChildElement("s:restriction");
    OX_ASSERT_TEXT(theRestriction, "pElem");
    std::string theType, theFormat;
    unsigned theFlag = 0;
    const bool theSimple = resolveSwaggerType(theRestriction ? theRestriction->Attribute("base") : nullptr, inModel,
                                              theType, theFormat, theFlag);
    OX_ASSERT_TEXT(theSimple, "bSimpleType");
    if (!theSimple) ioReferenced.insert(theType);
    std::vector<std::string> theValues;
    for (const TiXmlElement* theValue = theRestriction ? theRestriction->FirstChildElement("s:enumeration") : nullptr;
         theValue; theValue = theValue->NextSiblingElement("s:enumeration")) {
        theValues.emplace_back(attribute(theValue, "value"));
    }
    if (theDescription) writeTextElement(ioWriter, "description", theDescription);
    writeSchemaType(ioWriter, theFlag, theSimple, theType, theFormat, theValues);
}

void restCommands::writeParameter(oxXMLTinyWriter& ioWriter, const oxWSDL& inModel, const std::string& inName,
                                  const std::string& inDescription, const std::string& inPlace, bool inRequired,
                                  const char* inType, TypeNames& ioReferenced) {
    // The member name is the parameter name plus "Param", so "limit" becomes "limitParam".
    startObject(ioWriter, inName + "Param");
    writeTextElement(ioWriter, "name", inName);
    if (!inDescription.empty()) writeTextElement(ioWriter, "description", inDescription);
    // writeOperation passes true for every path parameter, because Swagger requires each "{name}"
    // to be a required parameter.
    if (inRequired) writeRequired(ioWriter);
    // "in" is written after the type members, because writeParameterType decides the final place
    // while it writes them: a query structure becomes "body".
    writeTextElement(ioWriter, "in", writeParameterType(ioWriter, inModel, inPlace, inType, ioReferenced));
    ioWriter.endElement();
}

// --- The description ----------------------------------------------------------------------

void restCommands::writePaths(const restNode& inNode, const oxWSDL& inModel, const GlobalParameters& inGlobals,
                              oxXMLTinyWriter& ioWriter, TypeNames& ioReferenced, BodyExclusions& ioBodyExclusions) {
    // Operation ids are computed once, from the route tree that never changes, on the first call;
    // a function-local static is initialized only once even across threads.
    static const restOperationIds kOperationIds(restRouteTree());
    // Only nodes that offer a command and carry a route become path items; every other node only
    // passes the walk on to its children.
    if (inNode.offersCommand() && inNode.itsRoute) {
        const std::string theTag = inNode.collection();
        const std::string theKey = inNode.pathKey();
        const std::vector<std::string> thePathNames = pathNames(theKey);
        // One path item per node, keyed by its path with "{name}" placeholders; its methods become
        // members in the order of itsCommands.
        startObject(ioWriter, theKey);
        for (const auto& [theMethod, theCommand] : inNode.itsCommands) {
            // A refused method has no operation: the path answers it with 405.
            if (theCommand.isRefused()) continue;
            writeOperation(theMethod, theCommand, kOperationIds.of(inNode, theMethod), theTag, thePathNames, inModel,
                           inGlobals, ioWriter, ioReferenced, ioBodyExclusions);
        }
        ioWriter.endElement();
    }
    // Depth first, in the order of itsChildren, so a path item follows its parent's.
    for (const auto& [theKey, theChild] : inNode.itsChildren)
        writePaths(*theChild, inModel, inGlobals, ioWriter, ioReferenced, ioBodyExclusions);
}

void restCommands::writeOperation(httpMethod inMethod, const restCommand& inCommand, const std::string& inOperationId,
                                  const std::string& inTag, const std::vector<std::string>& inPathNames,
                                  const oxWSDL& inModel, const GlobalParameters& inGlobals, oxXMLTinyWriter& ioWriter,
                                  TypeNames& ioReferenced, BodyExclusions& ioBodyExclusions) {
    const std::string& theCommand = inCommand.command;
    const TiXmlElement* inputElem = inModel.getCommandInput(theCommand);
    const TiXmlElement* outputElem = inModel.getCommandOutput(theCommand);
    // A command the model lacks writes no operation, so its path item may stay empty.
    if (!inputElem) return;
    OX_ASSERT_TEXT(inputElem && outputElem, "inputElem && outputElem");

    // Property-definition commands take the object type from the path's first segment, so
    // "objType" is no parameter of theirs.
    const bool thePropertyDefinition = oxStringUtils::contains(theCommand, "PropertyDefinition", false);
    NameSet theSkipped{"session"};
    if (thePropertyDefinition) theSkipped.insert("objType");
    NameSet theFromPath;
    std::map<std::string, std::string, oxStringUtils::NoCaseLess> thePathNameOf;
    // Pairs the route's argument names with the path's "{name}" placeholders by position; a
    // leading "~" marks a name value and is dropped.
    for (std::size_t theIndex = 0; theIndex < inCommand.argumentNames.size(); ++theIndex) {
        std::string theArgument = inCommand.argumentNames[theIndex];
        if (!theArgument.empty() && theArgument.front() == '~') theArgument.erase(0, 1);
        if (theIndex >= inPathNames.size()) {
            OX_ASSERT(false);
        } else if (inPathNames[theIndex] != theArgument) {
            // A plain argument whose placeholder has another name is published under the
            // placeholder's name. Of the nested arguments, only "objRefs:ref" has an effect: the
            // whole "objRefs" element is then left out.
            if (theArgument.find(':') == std::string::npos)
                thePathNameOf[theArgument] = inPathNames[theIndex];
            else if (oxStringUtils::equalString(theArgument, "objRefs:ref", false))
                theSkipped.insert("objRefs");
        }
        // Every argument, under the command's own name for it, counts as a value the path carries.
        theFromPath.insert(theArgument);
    }

    std::string theMethodName = oxHTTP::getMethodName(inMethod);
    // The HTTP method name in lower case is the operation key, such as "get" for GET.
    startObject(ioWriter, oxStringUtils::toLower(theMethodName));
    std::string theSummary = attribute(inputElem, "description");
    // One trailing period is dropped from the summary.
    if (oxStringUtils::endsWith(theSummary, ".")) theSummary.pop_back();
    writeTextElement(ioWriter, "summary", theSummary);
    writeTextElement(ioWriter, "operationId", inOperationId);
    const bool theDownload = isDownload(theCommand);
    // A download answers with the file itself, of whatever type the central server names.
    if (theDownload) writeStringArray(ioWriter, "produces", {"*/*"});

    startArray(ioWriter, "parameters");
    NameSet theWritten;      // every name written as a parameter
    NameSet theWrittenPath;  // those written as path parameters
    bool theBody = false;    // a body parameter is written
    std::size_t theBodyElements = 0;
    for (const TiXmlElement* theElement : sequenceOf(inputElem, true)) {
        std::string theName = attribute(theElement, "name");
        if (theSkipped.count(theName) != 0) continue;
        bool theRequired = oxXMLUtil::getAttributeUInt(theElement, "minOccurs", 0) != 0;
        std::string thePlace = "query";
        // A value the path carries is always a required path parameter, even where the model marks
        // it optional.
        if (theFromPath.count(theName) != 0) {
            thePlace = "path";
            theRequired = true;
        } else if (inMethod == httpPost || inMethod == httpPut) {
            ++theBodyElements;
            continue;
        }
        const auto theMapped = thePathNameOf.find(theName);
        // Renamed to the path's placeholder, so the parameter matches the "{name}" in the key.
        if (theMapped != thePathNameOf.end()) theName = theMapped->second;
        // One parameter per name, and one body parameter per operation.
        if (!theWritten.insert(theName).second) continue;
        const char* theType = theElement->Attribute("type");
        const std::string theFinalPlace = parameterPlace(inModel, thePlace, theType);
        // std::exchange returns the old flag, so the first body parameter is written and any later
        // one is dropped. For example, a GET whose two query structures both move to the body
        // keeps only the first.
        if (theFinalPlace == "body" && std::exchange(theBody, true)) continue;
        // Path names written here are not written again by the loop over inPathNames.
        if (thePlace == "path") theWrittenPath.insert(theName);

        const auto theShared = inGlobals.find(theName);
        // A query name that has a shared definition is written as a reference to "#/parameters/"
        // plus its member name.
        if (thePlace == "query" && theShared != inGlobals.end() && !theShared->second.empty()) {
            startObject(ioWriter, theName + "Param");
            writeReference(ioWriter, "#/parameters/" + theShared->second);
            ioWriter.endElement();
            continue;
        }
        writeParameter(ioWriter, inModel, theName, attribute(theElement, "description"), thePlace, theRequired, theType,
                       ioReferenced);
    }
    // Every placeholder that no input element took (a property definition's object type, for one)
    // still gets a required string parameter, because Swagger requires each "{name}" to be
    // declared.
    for (const std::string& theName : inPathNames) {
        if (theWrittenPath.count(theName) != 0) continue;
        std::string theDescription;
        if (thePropertyDefinition)
            theDescription = "An optional reference to an object.";
        else if (oxStringUtils::contains(theName, "ref", false))
            theDescription = "A reference to an object.";
        // Required, as every path parameter, also where the path may leave it unused.
        writeParameter(ioWriter, inModel, theName, theDescription, "path", true, "s:string", ioReferenced);
    }
    // The body is one required parameter whose schema is the command's input element, defined
    // under the command's name; writeDefinitions finds it as an s:element.
    if (theBodyElements > 0) {
        startObject(ioWriter, "bodyParam");
        writeTextElement(ioWriter, "in", "body");
        writeTextElement(ioWriter, "name", "body");
        writeRequired(ioWriter);
        startObject(ioWriter, "schema");
        writeReference(ioWriter, kDefinitionsRef + theCommand);
        ioWriter.endElement();
        ioWriter.endElement();
        ioReferenced.insert(theCommand);
        // The placeholder names are left out of the body definition as well.
        theSkipped.insert(inPathNames.begin(), inPathNames.end());
        // What the path carries is no member of the body, under whatever name the command
        // takes it ("ref" of SetProperties on "dnsZones/{dnsZoneRef}"): a client that sent it
        // twice would be refused where the two differ.
        for (const std::string& theName : theFromPath) {
            if (theName.find(':') == std::string::npos) theSkipped.insert(theName);
        }
        // writeDefinitions applies this list when it writes the command's definition.
        ioBodyExclusions[theCommand] = theSkipped;
    }
    ioWriter.endElement();

    startObject(ioWriter, "responses");
    const std::vector<const TiXmlElement*> theAnswers = sequenceOf(outputElem, true);
    if (theDownload) {
        startObject(ioWriter, "200");
        writeTextElement(ioWriter, "description", kFileText);
        startObject(ioWriter, "schema");
        writeTextElement(ioWriter, "type", "file");
        ioWriter.endElement();
        ioWriter.endElement();
    } else if (!theAnswers.empty()) {
        // POST answers with 201 "Object created."; every other method answers with 200.
        const bool theCreated = inMethod == httpPost;
        startObject(ioWriter, theCreated ? "201" : "200");
        writeTextElement(ioWriter, "description",
                         theCreated ? std::string(kSuccessText) + " Object created." : std::string(kSuccessText));
        startObject(ioWriter, "schema");
        startRequiredMember(ioWriter, kResultMember);
        // With more than two output elements, the result refers to the output element's definition
        // by name; with one or two, the output's complexType is written inline.
        if (theAnswers.size() > 2) {
            const std::string theOutput = attribute(outputElem, "name");
            writeReference(ioWriter, kDefinitionsRef + theOutput);
            ioReferenced.insert(theOutput);
        } else {
            writeTypeSchema(ioWriter, inModel, outputElem->FirstChildElement("s:complexType"), {}, ioReferenced, true);
        }
        endRequiredMember(ioWriter, kResultMember);
        ioWriter.endElement();
        ioWriter.endElement();
    } else {
        startObject(ioWriter, "204");
        writeTextElement(ioWriter, "description", kSuccessText);
        ioWriter.endElement();
    }
    // Every operation's other answers share the fixed Error definition.
    startObject(ioWriter, "default");
    writeTextElement(ioWriter, "description", "Unexpected error.");
    startObject(ioWriter, "schema");
    writeReference(ioWriter, std::string(kDefinitionsRef) + "Error");
    ioWriter.endElement();
    ioWriter.endElement();
    ioWriter.endElement();

    // Each operation gets one tag, the node's collection, which groups it with the other
    // operations of that collection.
    startArray(ioWriter, "tags");
    writeTextElement(ioWriter, "a", inTag);
    ioWriter.endElement();
    ioWriter.endElement();
}

void restCommands::getSwagger(const oxWSDL& inModel, const char* inBaseURL, TiXmlDocument& ioDocument) {
    const restNode& theRoot = restRouteTree();
    oxXMLTinyWriter theWriter(&ioDocument);
    theWriter.writeDeclaration(nullptr, nullptr, nullptr);
    theWriter.startElement("root");
    // The root element is kept so that, once the whole tree is written, the references in it can
    // be checked.
    TiXmlElement* theTop = theWriter.current()->ToElement();

    writeTextElement(theWriter, "swagger", "2.0");
    startObject(theWriter, "info");
    writeTextElement(theWriter, "title", "Tavelin REST API");
    std::string theDescription;
    for (std::size_t theLine = 0; theLine < std::size(kDescriptionLines); ++theLine) {
        theDescription += kDescriptionLines[theLine];
        if (theLine + 1 == std::size(kDescriptionLines))
            theDescription += std::string("[official documentation page](") + kDocumentationURL + ").";
        theDescription += " \n";
        if (theLine % 2 == 1 || theLine + 1 == std::size(kDescriptionLines)) theDescription += "\n";
    }
    writeTextElement(theWriter, "description", theDescription);
    startObject(theWriter, "license");
    writeTextElement(theWriter, "name", "License Terms and Conditions");
    writeTextElement(theWriter, "url", kLicenseURL);
    theWriter.endElement();
    writeTextElement(theWriter, "version", "2.0");
    theWriter.endElement();

    std::string theHost, thePort, thePath;
    // A null base URL is split as an empty one.
    oxHTTP::splitURL(inBaseURL ? inBaseURL : "", theHost, thePort, thePath);
    writeTextElement(theWriter, "host", oxHTTP::makeURL(theHost, thePort, ""));
    // "/swagger.json" has 13 characters, so "/api/swagger.json" becomes "/api"; the next step
    // makes it "/api/v2", and a path already ending in "/v2" stays as it is.
    if (oxStringUtils::endsWith(thePath, "/swagger.json", false)) thePath.resize(thePath.size() - 13);
    if (!oxStringUtils::endsWith(thePath, "/v2", false)) thePath += "/v2";
    writeTextElement(theWriter, "basePath", thePath);
    writeStringArray(theWriter, "schemes", {"http", "https"});
    writeStringArray(theWriter, "consumes", {"application/json", "application/xml"});
    writeStringArray(theWriter, "produces", {"application/json", "application/xml"});
    startObject(theWriter, "externalDocs");
    writeTextElement(theWriter, "description", "REST API Documentation");
    writeTextElement(theWriter, "url", kDocumentationURL);
    theWriter.endElement();

    GlobalParameters globalParameters;
    // Every shared name starts undefined (empty); writeSharedParameters fills in those that a
    // command defines.
    for (const char* theName : kSharedParameterNames) globalParameters.emplace(theName, std::string());
    TypeNames ssObjUndefined;
    startObject(theWriter, "parameters");
    writeSharedParameters(theWriter, inModel, globalParameters, ssObjUndefined);
    theWriter.endElement();
    // The shared parameters are simple types, so they should refer to no definition.
    OX_ASSERT_TEXT(ssObjUndefined.empty(), "ssObjUndefined.empty()");

    std::map<std::string, std::string> theTags;
    BodyExclusions theBodyExclusions;
    startObject(theWriter, "paths");
    // Each top-level child of the route tree is a collection and gets a tag; the std::map sorts
    // the tags by name.
    for (const auto& [theKey, theChild] : theRoot.itsChildren) {
        theTags[theKey] = tagDescription(theKey);
        writePaths(*theChild, inModel, globalParameters, theWriter, ssObjUndefined, theBodyExclusions);
    }
    theWriter.endElement();

    startObject(theWriter, "definitions");
    // Definitions follow the paths, because writing the paths collects both the referenced names
    // and the body exclusions.
    TypeNames ssObjDefined = writeDefinitions(theWriter, inModel, ssObjUndefined, theBodyExclusions);
    writeFixedDefinitions(theWriter);
    // The fixed definitions count as defined, so references to them survive
    // replaceMissingReferences.
    ssObjDefined.insert({"CustomPropertyMap", "Error"});
    theWriter.endElement();

    startObject(theWriter, "securityDefinitions");
    startObject(theWriter, "basicAuth");
    writeTextElement(theWriter, "type", "basic");
    writeTextElement(theWriter, "description", "HTTP Basic Authentication. Works over `HTTP` and `HTTPS`");
    theWriter.endElement();
    theWriter.endElement();
    // One security requirement: basicAuth with an empty scope list, which applies to every
    // operation.
    startArray(theWriter, "security");
    startObject(theWriter, "a");
    startArray(theWriter, "basicAuth");
    theWriter.endElement();
    theWriter.endElement();
    theWriter.endElement();

    startArray(theWriter, "tags");
    for (const auto& [theName, theText] : theTags) {
        startObject(theWriter, "tag");
        writeTextElement(theWriter, "name", theName);
        writeTextElement(theWriter, "description", theText);
        theWriter.endElement();
    }
    theWriter.endElement();
    theWriter.endElement();

    // Runs last, over paths and definitions alike, so no schema refers to a definition the
    // description leaves out.
    if (theTop) replaceMissingReferences(theTop, ssObjDefined);
}
