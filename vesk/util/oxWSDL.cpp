/*
 * Builds, serializes and queries the in-memory WSDL model. The constructor lays down the
 * declaration, the definitions element, the schema and four string-based simple types. read
 * replaces the whole document from a net stream, rebuilds the tns: type lookup with a visitor, and
 * then re-adds each command, whose request and response elements are resolved through that lookup,
 * so the lookup must be filled before commands are added. write emits the document, or a copy
 * carrying descriptions as attributes, followed by the commands in name order. Descriptions live
 * in each node's TinyXML user data rather than in attributes.
 */
#include "util/oxWSDL.h"

#include <mutex>
#include <vector>

#include "debug/oxAssert.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxExceptions.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxNetWriter.h"
#include "parser/oxCustomParser.h"
#include "parser/oxKeyword.h"
#include "util/oxXMLNetWriter.h"
#include "util/oxXMLTinyWriter.h"
#include "util/wsdlTypeLookupMapVistor.h"

namespace {

// Sorted for oxCustomParser::findKeyword (ASCII case ignored). 256 has no row.
constexpr oxKeyword kBuiltInTypes[] = {
    {"s:boolean", oxWSDL::type_boolean},       {"s:int", oxWSDL::type_int},
    {"s:string", oxWSDL::type_string},         {"s:unsignedInt", oxWSDL::type_unsignedInt},
    {"tns:DateTime", oxWSDL::type_dateTime},   {"tns:HexStr", oxWSDL::type_hexStr},
    {"tns:IPAddress", oxWSDL::type_ipAddress}, {"tns:IPOrHostname", oxWSDL::type_ipOrHostname},
};

constexpr const char* kDateTimeDescription =
    "Legal time format is ( HH : MM[:SS[:TTT]][AM | PM] ). Legal date format depends on the separator, for '-' the "
    "format is considered to be ( [yy]yy - mm - dd ), for '.' the format is considered to be ( dd.mm.yy[yy] ) and "
    "for '/' the format is considered to be ( mm / dd / yy[yy] ).";

// Links a new element as the parent's last child; the parent owns it from then on, and the
// returned pointer stays valid while the element is in the tree.
TiXmlElement* appendElement(TiXmlNode* ioParent, const char* inName) {
    return ioParent->LinkEndChild(new TiXmlElement(inName))->ToElement();
}

// Every element below the node, in document order, without recursion.
std::vector<TiXmlElement*> allElements(TiXmlNode* inNode) {
    std::vector<TiXmlElement*> theElements;
    // A stack popped from the back; children are pushed last to first so the first child is popped
    // next, giving document order. Example: a root with children A (holding B) and C pushes C, A;
    // pops A and pushes B; pops B, then C, yielding A, B, C.
    std::vector<TiXmlNode*> thePending{inNode};
    while (!thePending.empty()) {
        TiXmlNode* theNode = thePending.back();
        thePending.pop_back();
        // Non-element nodes such as text are left out of the result, but their children are still
        // visited.
        if (theNode != inNode)
            if (TiXmlElement* theElement = theNode->ToElement()) theElements.push_back(theElement);
        for (TiXmlNode* theChild = theNode->LastChild(); theChild; theChild = theChild->PreviousSibling())
            thePending.push_back(theChild);
    }
    return theElements;
}

}  // namespace

oxWSDL::oxWSDL() {
    itsWSDLDocument.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
    itsWSDLDefinitions = appendElement(&itsWSDLDocument, "wsdl:definitions");
    itsWSDLDefinitions->SetAttribute("xmlns:soap", kSoapNamespace);
    itsWSDLDefinitions->SetAttribute("xmlns:s", kSchemaNamespace);
    itsWSDLDefinitions->SetAttribute("xmlns:soap12", kSoap12Namespace);
    itsWSDLDefinitions->SetAttribute("xmlns:http", kHttpNamespace);
    itsWSDLDefinitions->SetAttribute("xmlns:wsdl", kWSDLNamespace);
    itsWSDLDefinitions->SetAttribute("xmlns:tns", kServiceNamespace);
    itsWSDLDefinitions->SetAttribute("targetNamespace", kServiceNamespace);
    // itsWSDLTypes must be set before the addSimpleType calls below, which append to the schema
    // when given no parent.
    itsWSDLTypes = appendElement(appendElement(itsWSDLDefinitions, "wsdl:types"), "s:schema");
    itsWSDLTypes->SetAttribute("elementFormDefault", "qualified");
    itsWSDLTypes->SetAttribute("targetNamespace", kServiceNamespace);
    // Registered as tns:HexStr and so on with no namespace, these match the tns: rows of the
    // built-in table that nameToType searches.
    addSimpleType("HexStr", type_string, "Hexadecimal encoded string.", "", nullptr);
    addSimpleType("IPOrHostname", type_string, "IPv4/IPv6 address or legal host name.", "", nullptr);
    addSimpleType("IPAddress", type_string, "IPv4/IPv6 address.", "", nullptr);
    addSimpleType("DateTime", type_string, kDateTimeDescription, "", nullptr);
}

oxNetReader& oxWSDL::read(oxNetReader& ioReader, oxWSDL& outWSDL) {
    {
        // Worked-out types point into the document that is replaced now.
        std::unique_lock theLock(outWSDL.itsTypeInfoMutex);
        outWSDL.itsTypeInfos.clear();
    }
    // The pointers are nulled right after Clear, so if reading fails below they are null rather
    // than pointing at cleared nodes.
    outWSDL.itsWSDLDocument.Clear();
    outWSDL.itsWSDLDefinitions = nullptr;
    outWSDL.itsWSDLTypes = nullptr;
    oxXMLTinyWriter::readNetXML(ioReader, &outWSDL.itsWSDLDocument);
    outWSDL.itsWSDLDefinitions = outWSDL.itsWSDLDocument.FirstChildElement("wsdl:definitions");
    if (outWSDL.itsWSDLDefinitions)
        if (TiXmlElement* theTypes = outWSDL.itsWSDLDefinitions->FirstChildElement("wsdl:types"))
            outWSDL.itsWSDLTypes = theTypes->FirstChildElement("s:schema");
    OX_ASSERT_TEXT(outWSDL.itsWSDLDefinitions && outWSDL.itsWSDLTypes,
                   "outWSDL.itsWSDLDefinitions && outWSDL.itsWSDLTypes");
    // The lookup is rebuilt from the new schema before commands are re-added, because addCommand
    // resolves each command's elements through it.
    outWSDL.itsWSDLTypeLookup.clear();
    if (outWSDL.itsWSDLTypes) {
        wsdlTypeLookupMapVistor theVisitor(outWSDL.itsWSDLTypeLookup);
        outWSDL.itsWSDLTypes->Accept(&theVisitor);
    }
    const uint32_t theCount = ioReader.getUInt32();
    // Every command takes two NUL bytes at least.
    if (uint64_t{theCount} * 2 > ioReader.remaining()) throw ox::ex::UnexpectedDataError(kOxUnexpectedDataText);
    outWSDL.itsWSDLCommands.clear();
    for (uint32_t i = 0; i < theCount; ++i) {
        const std::string theName = ioReader.getConstString();
        const std::string theNameSpace = ioReader.getConstString();
        // Each command gets the default keys tns:Name and tns:NameResponse; the namespace read
        // from the stream is stored unchanged.
        outWSDL.addCommand(theName, theNameSpace);
    }
    // The trailing u32 is read and discarded.
    ioReader.getUInt32();
    return ioReader;
}

void oxWSDL::write(oxNetWriter& ioWriter, const oxWSDL& inWSDL, bool inWithDescriptions) {
    if (inWithDescriptions) {
        // The copy is decorated so the model itself stays unchanged; descriptions are read from
        // the copy's own elements.
        TiXmlDocument theCopy(inWSDL.itsWSDLDocument);
        for (TiXmlElement* theElement : allElements(&theCopy))
            if (const char* theDescription = getDescription(theElement))
                theElement->SetAttribute("description", theDescription);
        oxXMLNetWriter::writeNetXML(ioWriter, &theCopy);
    } else {
        oxXMLNetWriter::writeNetXML(ioWriter, &inWSDL.itsWSDLDocument);
    }
    // Commands follow in std::map order, so the stream lists them sorted by name.
    ioWriter.putUInt32(static_cast<uint32_t>(inWSDL.itsWSDLCommands.size()));
    for (const auto& [theName, theInfo] : inWSDL.itsWSDLCommands) {
        ioWriter.putString(theInfo.name);
        ioWriter.putString(theInfo.nameSpace);
    }
    ioWriter.putUInt32(0);
}

void oxWSDL::addCommand(const std::string& inName, const std::string& inNameSpace) {
    addCommand(inName, tnsName(inName), tnsName(inName + "Response"), inNameSpace);
}

void oxWSDL::addCommand(const std::string& inName, const std::string& inInputKey, const std::string& inOutputKey,
                        const std::string& inNameSpace) {
    TiXmlElement* theInput = findType(inInputKey);
    TiXmlElement* theOutput = findType(inOutputKey);
    OX_ASSERT_TEXT(theInput && theOutput,
                   "(theInput != itsWSDLTypeLookup.end()) && (theOutput != itsWSDLTypeLookup.end())");
    OX_ASSERT_TEXT(itsWSDLCommands.find(inName) == itsWSDLCommands.end(),
                   "itsWSDLCommands.find(inName) == itsWSDLCommands.end()");
    itsWSDLCommands.emplace(inName, commandInfo{inName, inNameSpace, theInput, theOutput});
    // The names set ignores ASCII case, so Foo and FOO can both enter itsWSDLCommands, but only
    // the first spelling reaches findCommandName.
    OX_ASSERT_TEXT(itsWSDLCommandNames.find(inName) == itsWSDLCommandNames.end(),
                   "itsWSDLCommandNames.find(inName) == itsWSDLCommandNames.end()");
    itsWSDLCommandNames.insert(inName);
}

TiXmlElement* oxWSDL::getCommandInput(const std::string& inName) const {
    const auto theCommand = itsWSDLCommands.find(inName);
    return theCommand == itsWSDLCommands.end() ? nullptr : theCommand->second.inputElem;
}

TiXmlElement* oxWSDL::getCommandOutput(const std::string& inName) const {
    const auto theCommand = itsWSDLCommands.find(inName);
    return theCommand == itsWSDLCommands.end() ? nullptr : theCommand->second.outputElem;
}

bool oxWSDL::findCommandName(const std::string& inName, std::string& outName) const {
    const auto theName = itsWSDLCommandNames.find(inName);
    if (theName == itsWSDLCommandNames.end()) return false;
    outName = *theName;
    return true;
}

TiXmlElement* oxWSDL::findComplexType(const std::string& inName, bool inAddPrefix) const {
    OX_ASSERT_TEXT(inAddPrefix || oxStringUtils::startsWith(inName, "tns:"),
                   "inAddPrefix || oxStringUtils::startsWith(inName, \"tns:\")");
    // Example: ("Item", true) looks up "tns:Item"; ("tns:Item", false) looks up the key unchanged.
    return findType(inAddPrefix ? tnsName(inName) : inName);
}

TiXmlElement* oxWSDL::findType(const std::string& inKey) const {
    const auto theType = itsWSDLTypeLookup.find(inKey);
    return theType == itsWSDLTypeLookup.end() ? nullptr : theType->second;
}

const char* oxWSDL::typeToName(unsigned inFlag) {
    // Checked before the table, which has no row for it; a flag with no row, such as type_array,
    // asserts and yields an empty string.
    if (inFlag == type_uintString) return "s:string";
    for (const oxKeyword& theRow : kBuiltInTypes)
        if (static_cast<unsigned>(theRow.value) == inFlag) return theRow.name;
    OX_ASSERT(false);
    return "";
}

unsigned oxWSDL::nameToType(const char* inName) {
    if (!inName) return type_unknown;
    // findKeyword gets the table's row count, and the table must stay sorted for it.
    const oxKeyword* theRow =
        oxCustomParser::findKeyword(inName, kBuiltInTypes, static_cast<int>(std::size(kBuiltInTypes)));
    return theRow ? static_cast<unsigned>(theRow->value) : type_unknown;
}

void oxWSDL::registerNamedType(TiXmlElement* ioElement, const std::string& inName, const char* inDescription,
                               const std::string& inNameSpace) {
    setDescription(ioElement, inDescription);
    // emplace keeps an element already under the key, while the description and the namespace
    // filing still apply to the new element.
    itsWSDLTypeLookup.emplace(tnsName(inName), ioElement);
    // An empty namespace files nothing.
    if (!inNameSpace.empty()) itsWSDLNamespaceTypes[inNameSpace].insert(ioElement);
}

void oxWSDL::setDescription(TiXmlNode* ioNode, const char* inDescription) {
    // Only the pointer is stored in the node's user data, so the text must outlive the element;
    // the cast is needed because user data is non-const.
    if (ioNode) ioNode->SetUserData(const_cast<char*>(inDescription));
}

const char* oxWSDL::getDescription(const TiXmlNode* inNode) {
    return inNode ? static_cast<const char*>(inNode->GetUserData()) : nullptr;
}

oxNetWriter& operator<<(oxNetWriter& ioWriter, const oxWSDL& inWSDL) {
    oxWSDL::write(ioWriter, inWSDL, false);
    return ioWriter;
}

oxNetReader& operator>>(oxNetReader& ioReader, oxWSDL& outWSDL) { return oxWSDL::read(ioReader, outWSDL); }
