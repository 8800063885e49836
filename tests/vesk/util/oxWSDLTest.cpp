// The WSDL model: its default document, type names, the net form read from hand-written
// bytes and written back, the lookups and the command registry.

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <stdexcept>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "netobjects/oxDynamicNetWriter.h"
#include "netobjects/oxNetReader.h"
#include "oxAssertCapture.h"
#include "util/oxWSDL.h"

namespace {

// Net-form strings are NUL-terminated, so each text gets one zero byte appended.
std::string text(const std::string& inText) { return inText + std::string(1, '\0'); }
// Big-endian: u32(1) gives the bytes 0, 0, 0, 1, and u32(0x7FFFFFFF) puts 0x7F first.
std::string u32(uint32_t inValue) {
    return {static_cast<char>(inValue >> 24), static_cast<char>(inValue >> 16), static_cast<char>(inValue >> 8),
            static_cast<char>(inValue)};
}
// An element start is its tag byte followed by the NUL-terminated element name.
std::string start(const std::string& inName) { return "\x04" + text(inName); }
std::string attribute(const std::string& inName, const std::string& inValue) {
    // An attribute is its tag byte followed by the name and the value, each NUL-terminated.
    return "\x06" + text(inName) + text(inValue);
}
const std::string kEnd = "\x05";
// A declaration is its tag byte followed by version, encoding and an empty third string.
const std::string kDeclaration = "\x02" + text("1.0") + text("utf-8") + text("");

// A definitions element holding a schema with the given events, then the end tag.
std::string document(const std::string& inSchema) {
    // The three kEnd bytes close s:schema, wsdl:types and wsdl:definitions in that order. The
    // final NUL ends the node stream, and the command list follows it.
    return kDeclaration + start("wsdl:definitions") + start("wsdl:types") + start("s:schema") + inSchema + kEnd + kEnd +
           kEnd + std::string(1, '\0');
}

// A count, then a name and namespace pair per command, then a zero u32. commands({}) is therefore
// eight zero bytes. The "no trailer" case of DamagedNetForms leaves out the final four.
std::string commands(std::initializer_list<std::pair<std::string, std::string>> inCommands) {
    std::string theData = u32(static_cast<uint32_t>(inCommands.size()));
    for (const auto& [theName, theNameSpace] : inCommands) theData += text(theName) + text(theNameSpace);
    return theData + u32(0);
}

// A named s:element with no children, closed right away.
std::string element(const std::string& inName) { return start("s:element") + attribute("name", inName) + kEnd; }

// Stream printing writes no indentation or line breaks, so the result can be compared with a
// single-line literal.
std::string print(const TiXmlNode& inNode) {
    TiXmlPrinter thePrinter;
    thePrinter.SetStreamPrinting();
    inNode.Accept(&thePrinter);
    return thePrinter.CStr();
}

// Copies exactly count() bytes from the writer, so an embedded NUL ends nothing and the result can
// be compared byte for byte with hand-built data.
std::string netForm(const oxWSDL& inModel, bool inWithDescriptions) {
    oxDynamicNetWriter theWriter(256);
    oxWSDL::write(theWriter, inModel, inWithDescriptions);
    return std::string(reinterpret_cast<const char*>(theWriter.getBuffer()), theWriter.count());
}

// atEnd is expected so that every byte of the input, the command trailer included, is consumed.
void readInto(oxWSDL& ioModel, const std::string& inData) {
    oxNetReader theReader(inData.data(), static_cast<uint32_t>(inData.size()));
    theReader >> ioModel;
    EXPECT_TRUE(theReader.atEnd());
}

}  // namespace

TEST(oxWSDL, DefaultDocument) {
    const oxWSDL theModel;
    // Each default type is a simple type restricting s:string. "{}" is replaced by the name, and
    // the names are joined in the order they are expected in the document.
    const std::string theSimple = "<s:simpleType name=\"{}\"><s:restriction base=\"s:string\" /></s:simpleType>";
    std::string theTypes;
    for (const char* theName : {"HexStr", "IPOrHostname", "IPAddress", "DateTime"}) {
        std::string theType = theSimple;
        theTypes += theType.replace(theType.find("{}"), 2, theName);
    }
    EXPECT_EQ(print(theModel.getDocument()),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?><wsdl:definitions "
              "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" xmlns:s=\"http://www.w3.org/2001/XMLSchema\" "
              "xmlns:soap12=\"http://schemas.xmlsoap.org/wsdl/soap12/\" "
              "xmlns:http=\"http://schemas.xmlsoap.org/wsdl/http/\" xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" "
              "xmlns:tns=\"http://www.kestrane.com/webservices/\" "
              "targetNamespace=\"http://www.kestrane.com/webservices/\"><wsdl:types><s:schema "
              "elementFormDefault=\"qualified\" targetNamespace=\"http://www.kestrane.com/webservices/\">" +
                  theTypes + "</s:schema></wsdl:types></wsdl:definitions>");
    ASSERT_NE(theModel.findType("tns:IPAddress"), nullptr);
    // getDescription finds the text even though the document itself holds no description
    // attribute, as checked below.
    EXPECT_STREQ(oxWSDL::getDescription(theModel.findType("tns:IPAddress")), "IPv4/IPv6 address.");
    // With true, this lookup returns the same element for the simple type DateTime as findType
    // does.
    EXPECT_EQ(theModel.findComplexType("DateTime", true), theModel.findType("tns:DateTime"));
    EXPECT_TRUE(theModel.getCommands().empty());

    // Descriptions travel as attributes only in the net form made with them.
    oxWSDL theRead;
    readInto(theRead, netForm(theModel, true));
    EXPECT_STREQ(theRead.findType("tns:HexStr")->Attribute("description"), "Hexadecimal encoded string.");
    EXPECT_EQ(theModel.findType("tns:HexStr")->Attribute("description"), nullptr);
    // The read model holds the descriptions as plain attributes in its document, so they are
    // written even without descriptions.
    EXPECT_NE(netForm(theRead, false).find("description"), std::string::npos);
    EXPECT_EQ(netForm(theModel, false).find("description"), std::string::npos);
}

TEST(oxWSDL, DescriptionsAtAnyDepth) {
    oxWSDL theModel;
    // Outer is registered in namespace "dns". Inner is nested inside Outer with the empty
    // namespace.
    TiXmlElement* theOuter = theModel.addSimpleType("Outer", oxWSDL::type_string, "outer", "dns", nullptr);
    theModel.addSimpleType("Inner", oxWSDL::type_int, "inner", "", theOuter);
    // Only Outer counts for "dns": one entry.
    EXPECT_EQ(theModel.getNamespaceTypes().at("dns").size(), 1u);
    oxWSDL theRead;
    readInto(theRead, netForm(theModel, true));
    // Inner can be found by its own name after the read, even though it is nested, and its
    // description and base type survive.
    ASSERT_NE(theRead.findType("tns:Inner"), nullptr);
    EXPECT_STREQ(theRead.findType("tns:Inner")->Attribute("description"), "inner");
    EXPECT_STREQ(theRead.findType("tns:Inner")->FirstChildElement("s:restriction")->Attribute("base"), "s:int");
    // Descriptions never appear as attributes in the model's own document, at any depth.
    EXPECT_EQ(print(theModel.getDocument()).find("description"), std::string::npos);
}

TEST(oxWSDL, TypeNames) {
    const struct {
        const char* name;
        unsigned flag;
    } theRows[] = {{"s:boolean", 64},
                   {"S:INT", 16},
                   {"s:string", 1},
                   {"s:unsignedInt", 32},
                   {"tns:DateTime", 128},
                   {"tns:hexstr", 2},
                   {"tns:IPAddress", 8},
                   {"tns:IPOrHostname", 4},
                   {"tns:ObjRef", 0},
                   {"s:int2", 0},
                   {"", 0}};
    // Matching ignores case, so "S:INT" and "tns:hexstr" resolve. A name with extra characters,
    // "tns:ObjRef" and the empty string give 0.
    for (const auto& theRow : theRows) EXPECT_EQ(oxWSDL::nameToType(theRow.name), theRow.flag) << theRow.name;
    EXPECT_EQ(oxWSDL::nameToType(nullptr), 0u);
    // type_uintString has no name of its own and maps to "s:string".
    EXPECT_STREQ(oxWSDL::typeToName(oxWSDL::type_uintString), "s:string");
    EXPECT_STREQ(oxWSDL::typeToName(oxWSDL::type_ipOrHostname), "tns:IPOrHostname");
    oxtest::AssertCapture theAsserts;
    // 3 is the string and hex flags of the table above combined. Like type_array it has no name,
    // and each of these two calls adds one captured assert line.
    EXPECT_STREQ(oxWSDL::typeToName(3), "");
    EXPECT_STREQ(oxWSDL::typeToName(oxWSDL::type_array), "");
    EXPECT_EQ(theAsserts.lines().size(), 2u);
    EXPECT_EQ(oxWSDL::tnsName("X"), "tns:X");
}

TEST(oxWSDL, NetFormReadAndWrittenBack) {
    // A nested element named like a later top-level type takes its key first; "NAME" counts.
    const std::string theSchema = start("s:element") + attribute("name", "GetZones") + start("s:complexType") +
                                  start("s:sequence") + element("Zone") + kEnd + kEnd + kEnd +
                                  element("GetZonesResponse") + start("s:complexType") + attribute("NAME", "Zone") +
                                  kEnd + start("s:complexType") + attribute("Name", "Loud") + kEnd;
    // ox_Info has no types in the schema.
    const std::string theData = document(theSchema) + commands({{"GetZones", ""}, {"ox_Info", "ox"}});
    oxtest::AssertCapture theAsserts;
    oxWSDL theModel;
    readInto(theModel, theData);
    // Nothing in the read data carries a description, so both forms write back exactly the bytes
    // that were read.
    EXPECT_EQ(netForm(theModel, false), theData);
    EXPECT_EQ(netForm(theModel, true), theData);

    ASSERT_NE(theModel.findType("tns:Zone"), nullptr);
    EXPECT_STREQ(theModel.findType("tns:Zone")->Value(), "s:element");
    EXPECT_NE(theModel.findType("tns:Loud"), nullptr);
    EXPECT_EQ(theModel.findType("tns:HexStr"), nullptr);  // the sender's schema replaces the default one

    std::string theName;
    // Lookup by name ignores case, and on success theName receives the registered spelling.
    EXPECT_TRUE(theModel.findCommandName("getzones", theName));
    EXPECT_EQ(theName, "GetZones");
    // On failure theName is left as it was.
    EXPECT_FALSE(theModel.findCommandName("GetZone", theName));
    EXPECT_EQ(theName, "GetZones");
    EXPECT_NE(theModel.getCommandInput("GetZones"), nullptr);
    // Input and output lookups use the exact spelling, unlike findCommandName.
    EXPECT_EQ(theModel.getCommandInput("getzones"), nullptr);
    EXPECT_EQ(theModel.getCommandOutput("GetZones"), theModel.findType("tns:GetZonesResponse"));
    // A command whose types are missing is registered with null elements and reported.
    EXPECT_EQ(theModel.getCommandInput("ox_Info"), nullptr);
    EXPECT_EQ(theModel.getCommandOutput("ox_Info"), nullptr);
    EXPECT_EQ(theModel.getCommands().at("ox_Info").nameSpace, "ox");
    // One captured line for the whole read.
    EXPECT_EQ(theAsserts.lines().size(), 1u);
    EXPECT_EQ(theModel.getCommandInput("Unknown"), nullptr);
    // A name that is neither a type nor a command gives null.
    EXPECT_EQ(theModel.findComplexType("Nothing", true), nullptr);
}

TEST(oxWSDL, RegistryKeepsTheFirstEntry) {
    oxtest::AssertCapture theAsserts;
    oxWSDL theModel;
    // The first registration of a name keeps its input.
    theModel.addCommand("Run", "tns:HexStr", "tns:DateTime", "");
    theModel.addCommand("run", "tns:IPAddress", "tns:IPAddress", "x");
    // Adding "Run" again does not replace its HexStr input.
    theModel.addCommand("Run", "tns:IPAddress", "tns:IPAddress", "x");
    EXPECT_EQ(theModel.getCommandInput("Run"), theModel.findType("tns:HexStr"));
    // "run" differs from "Run" only by case, yet it has an entry of its own for the exact-case
    // lookup.
    EXPECT_EQ(theModel.getCommandInput("run"), theModel.findType("tns:IPAddress"));
    std::string theName;
    // The case-insensitive lookup returns the "Run" spelling.
    EXPECT_TRUE(theModel.findCommandName("RUN", theName));
    EXPECT_EQ(theName, "Run");
    EXPECT_EQ(theAsserts.lines().size(), 3u);  // "run" once, "Run" twice
}

TEST(oxWSDL, DamagedNetForms) {
    oxtest::AssertCapture theAsserts;
    {
        oxWSDL theModel;
        // A declaration followed directly by the end of the node stream leaves no definitions
        // element. Every lookup stays empty, and one report is captured.
        readInto(theModel, kDeclaration + std::string(1, '\0') + commands({}));
        EXPECT_EQ(theModel.getDefinitions(), nullptr);
        EXPECT_EQ(theModel.getTypes(), nullptr);
        EXPECT_TRUE(theModel.getTypeLookup().empty());
        EXPECT_TRUE(theModel.getCommands().empty());
        EXPECT_EQ(theAsserts.lines().size(), 1u);
    }
    std::string theDeep;
    // 600 element starts with no ends.
    for (int i = 0; i < 600; ++i) theDeep += start("e");
    const struct {
        const char* title;
        std::string data;
        // 0 means the read is expected to throw std::out_of_range instead of an oxException.
        uint16_t code;  // 0: std::out_of_range
    } theCases[] = {
        {"nested past the limit", theDeep, oxErr_invalidEntry},
        {"a command count the bytes cannot hold", document("") + u32(0x7FFFFFFF) + text("a"), oxErr_unexpectedData},
        {"no trailer", document("") + u32(0), 0},
        {"a name without its NUL", document("") + u32(1) + "abc", 0},
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.title);
        oxWSDL theModel;
        oxNetReader theReader(theCase.data.data(), static_cast<uint32_t>(theCase.data.size()));
        try {
            // Every case must throw. Returning normally reaches the ADD_FAILURE below.
            oxWSDL::read(theReader, theModel);
            ADD_FAILURE() << "read";
        } catch (const oxException& theError) {
            EXPECT_EQ(theError.errorMessage.getErrorValue(), theCase.code);
        } catch (const std::out_of_range&) {
            EXPECT_EQ(theCase.code, 0);
        }
    }
}
