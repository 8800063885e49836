// The schema builders of oxWSDL and the WSDL 1.1 document made from a model, checked
// against texts written from the document's definition and read back by python3-zeep.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "oxAssertCapture.h"
#include "oxCentralStandinModel.h"
#include "oxTestSupport.h"
#include "util/oxWSDL.h"
#include "util/oxXMLUtil.h"

namespace {

// All three flags are false, which yields the single-line texts the expectations below are written
// in.
std::string printed(const TiXmlNode* inNode) { return oxXMLUtil::print(inNode, false, false, false); }

// A command whose request holds the session and whose answer holds one flag.
void addPingCommand(oxWSDL& ioWSDL, const std::string& inName, const std::string& inNameSpace) {
    // The request element carries the command's own name, and its "session" member must occur
    // exactly once (min 1, max 1).
    TiXmlElement* theRequest = ioWSDL.addComplexType(ioWSDL.addTopElement(inName, "Checks the service."));
    ioWSDL.addElement("session", oxWSDL::type_string, nullptr, theRequest, false, 1, 1);
    // The answer element is named inName + "Response", the name the expected document's output
    // message points at. Its "ok" flag may be absent (min 0).
    TiXmlElement* theAnswer = ioWSDL.addComplexType(ioWSDL.addTopElement(inName + "Response", nullptr));
    ioWSDL.addElement("ok", oxWSDL::type_boolean, nullptr, theAnswer, false, 0, 1);
    // The second argument is the namespace writeWSDL selects commands by; "" puts the command in
    // every written document.
    ioWSDL.addCommand(inName, inNameSpace);
}

// The "name" attributes of the child elements of a node (of one element name unless
// null), in document order.
std::vector<std::string> childNames(const TiXmlNode* inNode, const char* inElement) {
    // Children without a "name" attribute still add an entry, as "".
    std::vector<std::string> theNames;
    // Only direct child elements are visited; other node kinds are skipped by the element-only
    // walk.
    for (const TiXmlElement* theChild = inNode->FirstChildElement(); theChild;
         theChild = theChild->NextSiblingElement())
        if (!inElement || theChild->ValueStr() == inElement)
            theNames.push_back(oxXMLUtil::getAttribute(theChild, "name", ""));
    return theNames;
}

// Assertion reports raised while building are collected in itsReports, so each test can demand
// none or look for the expected ones.
class oxWSDLBuild : public oxtest::AssertCaptureTest {};

// addElement takes name, type, description, parent, nillable, minOccurs and maxOccurs. The
// expected text shows a maxOccurs of -1 written as "unbounded" and a true nillable flag as
// nillable="true".
TEST_F(oxWSDLBuild, buildersWriteTheDeclarationsAndRegisterTheirNames) {
    oxWSDL theWSDL;
    // "dns" is the namespace this type is filed under, which is checked against getNamespaceTypes
    // at the end.
    TiXmlElement* theZone = theWSDL.addComplexType("Zone", "A zone.", "dns", nullptr);
    TiXmlElement* theName = theWSDL.addElement("name", oxWSDL::type_string, "The name.", theZone, false, 1, 1);
    theWSDL.addElement("records", "tns:ArrayOfRecord", nullptr, theZone, true, 0, -1);
    // The wildcard member goes into the same sequence, after the elements, with
    // processContents="skip".
    theWSDL.addAny(*theZone, 0, -1);
    TiXmlElement* theAged = theWSDL.addDerivedComplexType("AgedZone", "tns:Zone", "A zone that ages.", "dns");
    theWSDL.addElement("age", oxWSDL::type_unsignedInt, nullptr, theAged, false, 0, 1);
    // A simple type is written as a restriction of its base; enumerations added to it become
    // children of that restriction.
    TiXmlElement* theKind = theWSDL.addSimpleType("Kind", oxWSDL::type_string, "A kind.", "", nullptr);
    TiXmlElement* theMaster = theWSDL.addEnumeration("Master", "The primary.", theKind);
    TiXmlElement* theRequest = theWSDL.addTopElement("GetZone", "Gets a zone.");
    // The choice goes into a sequence inside the top element's anonymous complex type, and members
    // added to the choice land within it.
    TiXmlElement* theChoice = theWSDL.addChoice(*theWSDL.addComplexType(theRequest), 1, 1);
    theWSDL.addElement("ref", "tns:ObjRef", nullptr, theChoice, false, 1, 1);
    theWSDL.addElement("zoneName", oxWSDL::type_string, nullptr, theChoice, false, 1, 1);

    // Types are looked up by their prefixed name.
    EXPECT_EQ(printed(theWSDL.findType("tns:Zone")),
              "<s:complexType name=\"Zone\"><s:sequence>"
              "<s:element name=\"name\" minOccurs=\"1\" maxOccurs=\"1\" type=\"s:string\" />"
              "<s:element name=\"records\" minOccurs=\"0\" maxOccurs=\"unbounded\" nillable=\"true\" "
              "type=\"tns:ArrayOfRecord\" />"
              "<s:any minOccurs=\"0\" maxOccurs=\"unbounded\" processContents=\"skip\" />"
              "</s:sequence></s:complexType>");
    // The derived type's own elements land inside the extension.
    EXPECT_EQ(printed(theWSDL.findType("tns:AgedZone")),
              "<s:complexType name=\"AgedZone\"><s:complexContent><s:extension base=\"tns:Zone\"><s:sequence>"
              "<s:element name=\"age\" minOccurs=\"0\" maxOccurs=\"1\" type=\"s:unsignedInt\" />"
              "</s:sequence></s:extension></s:complexContent></s:complexType>");
    EXPECT_EQ(printed(theWSDL.findType("tns:Kind")),
              "<s:simpleType name=\"Kind\"><s:restriction base=\"s:string\"><s:enumeration value=\"Master\" />"
              "</s:restriction></s:simpleType>");
    EXPECT_EQ(printed(theRequest),
              "<s:element name=\"GetZone\"><s:complexType><s:sequence><s:choice minOccurs=\"1\" maxOccurs=\"1\">"
              "<s:element name=\"ref\" minOccurs=\"1\" maxOccurs=\"1\" type=\"tns:ObjRef\" />"
              "<s:element name=\"zoneName\" minOccurs=\"1\" maxOccurs=\"1\" type=\"s:string\" />"
              "</s:choice></s:sequence></s:complexType></s:element>");
    // Appended to the schema after the four built-in simple types, in the order made.
    EXPECT_EQ(childNames(theWSDL.getTypes(), nullptr),
              (std::vector<std::string>{"HexStr", "IPOrHostname", "IPAddress", "DateTime", "Zone", "AgedZone", "Kind",
                                        "GetZone"}));

    // Nested elements are registered too; enumerations are not; descriptions stay off the tree.
    EXPECT_EQ(theWSDL.findType("tns:name"), theName);
    // An element nested in a choice inside an unnamed type is found by its bare name too.
    EXPECT_NE(theWSDL.findType("tns:zoneName"), nullptr);
    EXPECT_EQ(theWSDL.findType("tns:Master"), nullptr);
    // Descriptions are kept beside the tree and read through getDescription, for elements,
    // enumerations and types alike.
    EXPECT_STREQ(oxWSDL::getDescription(theName), "The name.");
    EXPECT_STREQ(oxWSDL::getDescription(theMaster), "The primary.");
    EXPECT_STREQ(oxWSDL::getDescription(theWSDL.findType("tns:AgedZone")), "A zone that ages.");
    EXPECT_EQ(theName->Attribute("description"), nullptr);
    // Only the two types declared with "dns" are filed, under that one key.
    const auto& theNameSpaces = theWSDL.getNamespaceTypes();
    ASSERT_EQ(theNameSpaces.size(), 1u);
    EXPECT_EQ(theNameSpaces.at("dns"), (std::set<TiXmlElement*>{theZone, theWSDL.findType("tns:AgedZone")}));
    // None of the builder calls above may raise a report.
    EXPECT_TRUE(itsReports.empty()) << itsReports.front();
}

// Two complex types each declare an element "value". The lookup by the shared name returns the
// first one's element and raises no report.
TEST_F(oxWSDLBuild, firstDeclarationOfANameKeepsTheKeyAndMisusesFallBack) {
    oxWSDL theWSDL;
    TiXmlElement* theFirst = theWSDL.addComplexType("First", nullptr, "", nullptr);
    TiXmlElement* theFirstValue = theWSDL.addElement("value", oxWSDL::type_int, nullptr, theFirst, false, 1, 1);
    TiXmlElement* theSecond = theWSDL.addComplexType("Second", nullptr, "", nullptr);
    theWSDL.addElement("value", oxWSDL::type_string, nullptr, theSecond, false, 1, 1);
    EXPECT_EQ(theWSDL.findType("tns:value"), theFirstValue);
    EXPECT_TRUE(itsReports.empty());

    // A second type of a taken name is written but not registered.
    TiXmlElement* theAgain = theWSDL.addComplexType("First", nullptr, "", nullptr);
    // The duplicate type is still appended under the schema, but the lookup keeps returning the
    // first. One report marks the name with "--- First".
    EXPECT_EQ(theWSDL.findType("tns:First"), theFirst);
    EXPECT_EQ(theAgain->Parent(), theWSDL.getTypes());
    ASSERT_EQ(itsReports.size(), 1u);
    EXPECT_NE(itsReports[0].find("--- First"), std::string::npos) << itsReports[0];

    // A type name without prefix is reported with the name; an enumeration without parent
    // goes under the schema.
    itsReports.clear();
    // A type written without its "s:" or "tns:" prefix raises a report that carries the type text.
    theWSDL.addElement("bad", "string", nullptr, theSecond, false, 1, 1);
    // With no parent, the enumeration is placed directly under the schema, and the report names
    // the parameter inParentElem.
    TiXmlElement* theLost = theWSDL.addEnumeration("x", nullptr, nullptr);
    EXPECT_EQ(theLost->Parent(), theWSDL.getTypes());
    ASSERT_EQ(itsReports.size(), 2u);
    EXPECT_NE(itsReports[0].find("--- string"), std::string::npos) << itsReports[0];
    EXPECT_NE(itsReports[1].find("\"inParentElem\""), std::string::npos) << itsReports[1];

    // A flag that names no simple type is reported and writes no type name.
    itsReports.clear();
    // type_array has no simple type of its own, so the element gets an empty type attribute and at
    // least one report.
    TiXmlElement* theArray = theWSDL.addElement("list", oxWSDL::type_array, nullptr, theSecond, false, 1, 1);
    EXPECT_STREQ(theArray->Attribute("type"), "");
    EXPECT_FALSE(itsReports.empty());
}

constexpr const char* kPingWSDL = R"(<?xml version="1.0" encoding="utf-8" ?>
<wsdl:definitions xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:s="http://www.w3.org/2001/XMLSchema" xmlns:soap12="http://schemas.xmlsoap.org/wsdl/soap12/" xmlns:http="http://schemas.xmlsoap.org/wsdl/http/" xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/" xmlns:tns="http://www.kestrane.com/webservices/" targetNamespace="http://www.kestrane.com/webservices/">
    <wsdl:types>
        <s:schema elementFormDefault="qualified" targetNamespace="http://www.kestrane.com/webservices/">
            <s:simpleType name="HexStr">
                <s:restriction base="s:string" />
            </s:simpleType>
            <s:simpleType name="IPOrHostname">
                <s:restriction base="s:string" />
            </s:simpleType>
            <s:simpleType name="IPAddress">
                <s:restriction base="s:string" />
            </s:simpleType>
            <s:simpleType name="DateTime">
                <s:restriction base="s:string" />
            </s:simpleType>
            <s:element name="Ping">
                <s:complexType>
                    <s:sequence>
                        <s:element name="session" minOccurs="1" maxOccurs="1" type="s:string" />
                    </s:sequence>
                </s:complexType>
            </s:element>
            <s:element name="PingResponse">
                <s:complexType>
                    <s:sequence>
                        <s:element name="ok" minOccurs="0" maxOccurs="1" type="s:boolean" />
                    </s:sequence>
                </s:complexType>
            </s:element>
        </s:schema>
    </wsdl:types>
    <wsdl:message name="PingSoapIn">
        <wsdl:part name="parameters" element="tns:Ping" />
    </wsdl:message>
    <wsdl:message name="PingSoapOut">
        <wsdl:part name="parameters" element="tns:PingResponse" />
    </wsdl:message>
    <wsdl:portType name="ServiceSoap">
        <wsdl:operation name="Ping">
            <wsdl:input message="tns:PingSoapIn" />
            <wsdl:output message="tns:PingSoapOut" />
        </wsdl:operation>
    </wsdl:portType>
    <wsdl:binding name="ServiceSoap" type="tns:ServiceSoap">
        <soap:binding transport="http://schemas.xmlsoap.org/soap/http" />
        <wsdl:operation name="Ping">
            <soap:operation soapAction="http://www.kestrane.com/webservices/Ping" style="document" />
            <wsdl:input>
                <soap:body use="literal" />
            </wsdl:input>
            <wsdl:output>
                <soap:body use="literal" />
            </wsdl:output>
        </wsdl:operation>
    </wsdl:binding>
    <wsdl:binding name="ServiceSoap12" type="tns:ServiceSoap">
        <soap12:binding transport="http://schemas.xmlsoap.org/soap/http" />
        <wsdl:operation name="Ping">
            <soap12:operation soapAction="http://www.kestrane.com/webservices/Ping" style="document" />
            <wsdl:input>
                <soap12:body use="literal" />
            </wsdl:input>
            <wsdl:output>
                <soap12:body use="literal" />
            </wsdl:output>
        </wsdl:operation>
    </wsdl:binding>
    <wsdl:service name="Service">
        <wsdl:port name="ServiceSoap" binding="tns:ServiceSoap">
            <soap:address location="http://www.kestrane.com/webservices" />
        </wsdl:port>
        <wsdl:port name="ServiceSoap12" binding="tns:ServiceSoap12">
            <soap12:address location="http://www.kestrane.com/webservices" />
        </wsdl:port>
    </wsdl:service>
</wsdl:definitions>
)";

TEST_F(oxWSDLBuild, textFormIsTheWholeDocument) {
    oxWSDL theWSDL;
    addPingCommand(theWSDL, "Ping", "");
    // Both writing paths must give exactly kPingWSDL.
    EXPECT_EQ(oxWSDL::toString(theWSDL), kPingWSDL);
    std::ostringstream theStream;
    theStream << theWSDL;
    EXPECT_EQ(theStream.str(), kPingWSDL);
    // The model's own document is not changed by writing.
    EXPECT_EQ(theWSDL.getDefinitions()->FirstChildElement("wsdl:message"), nullptr);
    // Writing the document raises no report.
    EXPECT_TRUE(itsReports.empty());
}

TEST_F(oxWSDLBuild, namespacesChooseTheCommandsOfTheDocument) {
    oxWSDL theWSDL;
    // A type that only the namespaced command uses stays in every document.
    theWSDL.addComplexType("Status", nullptr, "ext", nullptr);
    // Ping has namespace "", so it belongs in every document; extStatus is written only when "ext"
    // is requested.
    addPingCommand(theWSDL, "Ping", "");
    addPingCommand(theWSDL, "extStatus", "ext");
    const std::vector<std::string> kBuiltIns = {"HexStr", "IPOrHostname", "IPAddress", "DateTime", "Status"};

    struct caseRow {
        std::set<std::string> itsNameSpaces;
        bool itsWithExt;
    };
    // Three cases: no namespaces, an unknown one, and "ext" beside the unknown one. Only the last
    // adds extStatus.
    for (const caseRow& theCase : {caseRow{{}, false}, caseRow{{"other"}, false}, caseRow{{"ext", "other"}, true}}) {
        TiXmlDocument theDocument;
        theWSDL.writeWSDL(theCase.itsNameSpaces, theDocument);
        const TiXmlElement* theRoot = theDocument.FirstChildElement("wsdl:definitions");
        ASSERT_NE(theRoot, nullptr);
        // Expected schema order: the built-ins and Status first, then the command elements in the
        // order their commands were added.
        std::vector<std::string> theSchema = kBuiltIns;
        std::vector<std::string> theMessages = {"PingSoapIn", "PingSoapOut"};
        std::vector<std::string> theOperations = {"Ping"};
        if (theCase.itsWithExt) {
            theSchema.insert(theSchema.end(), {"Ping", "PingResponse", "extStatus", "extStatusResponse"});
            theMessages.insert(theMessages.end(), {"extStatusSoapIn", "extStatusSoapOut"});
            theOperations.push_back("extStatus");
        } else {
            theSchema.insert(theSchema.end(), {"Ping", "PingResponse"});
        }
        const TiXmlElement* theSchemaElement = oxXMLUtil::findElement(theRoot, "wsdl:types/s:schema");
        EXPECT_EQ(childNames(theSchemaElement, nullptr), theSchema);
        EXPECT_EQ(childNames(theRoot, "wsdl:message"), theMessages);
        // The port type and every binding must carry exactly the selected operations.
        EXPECT_EQ(childNames(theRoot->FirstChildElement("wsdl:portType"), "wsdl:operation"), theOperations);
        for (const TiXmlElement* theBinding : oxXMLUtil::getChildElements(theRoot, "wsdl:binding"))
            EXPECT_EQ(childNames(theBinding, "wsdl:operation"), theOperations);
        if (theCase.itsWithExt) {
            // In the "ext" case, the second operation of the first binding is extStatus. Its first
            // child carries a soapAction made from the target namespace and the command name.
            const TiXmlElement* theOperation = oxXMLUtil::findElement(theRoot, "wsdl:binding/wsdl:operation");
            ASSERT_NE(theOperation, nullptr);
            theOperation = theOperation->NextSiblingElement("wsdl:operation");
            ASSERT_NE(theOperation, nullptr);
            EXPECT_STREQ(oxXMLUtil::getAttribute(theOperation->FirstChildElement(), "soapAction", ""),
                         "http://www.kestrane.com/webservices/extStatus");
        }
    }
    // The model keeps every command's elements.
    EXPECT_NE(theWSDL.findType("tns:extStatus"), nullptr);
    // Writing with or without "ext" removes nothing from the model, so all four command elements
    // remain in its schema.
    EXPECT_EQ(childNames(theWSDL.getTypes(), "s:element").size(), 4u);
    EXPECT_TRUE(itsReports.empty());
}

TEST_F(oxWSDLBuild, namesInTheTextFormAreEncoded) {
    // A broken reference must not let the rest of the name out of its attribute.
    const std::string theName = "t&#x\"/><s:element name=\"injected\"/><x y=\"&lt;";
    // The name holds a quote, an ampersand that opens an unfinished character reference, and
    // markup. toString must escape all of it so the text parses back.
    oxWSDL theWSDL;
    theWSDL.addComplexType(theName, nullptr, "", nullptr);
    TiXmlDocument theReread;
    theReread.Parse(oxWSDL::toString(theWSDL).c_str());
    // A parse error here would mean the written name broke out of its attribute.
    ASSERT_FALSE(theReread.Error()) << theReread.ErrorDesc();
    const TiXmlElement* theSchema =
        oxXMLUtil::findElement(theReread.FirstChildElement("wsdl:definitions"), "wsdl:types/s:schema");
    ASSERT_NE(theSchema, nullptr);
    // The type is the last schema child, after the built-ins, and its name reads back exactly as
    // given.
    EXPECT_EQ(childNames(theSchema, nullptr).back(), theName);
    // No s:element exists in the reread schema, so the markup inside the name was not read as an
    // element.
    EXPECT_EQ(theSchema->FirstChildElement("s:element"), nullptr);
}

// The stand-in central server's model, declared with the builders: its WSDL must read in
// python3-zeep with every operation on both bindings, and equal the stand-in's own.
TEST(oxWSDLBuildCentralStandin, zeepReadsEveryOperationOverBothBindings) {
    // The model's document is written twice into a temporary directory: once as toString gives it,
    // once selecting the "ox" namespace.
    oxtest::CentralStandinModel theModel;
    oxtest::TempDir theDirectory;
    const std::string thePlain = theDirectory.file("plain.wsdl");
    oxtest::writeFile(thePlain, oxWSDL::toString(theModel.wsdl()));
    TiXmlDocument theWithOx;
    // writeWSDL fills a separate document, and printDocument turns it into text or fails the test.
    theModel.wsdl().writeWSDL({"ox"}, theWithOx);
    std::string theText;
    ASSERT_TRUE(oxXMLUtil::printDocument(&theWithOx, theText));
    const std::string theFull = theDirectory.file("ox.wsdl");
    oxtest::writeFile(theFull, theText);

    // A status of 0 means the check passed for that file, with and without the namespace argument.
    const oxtest::WSDLCheck thePlainCheck = oxtest::runWSDLCheck({"wsdl", thePlain});
    EXPECT_EQ(thePlainCheck.status, 0) << thePlainCheck.text();
    const oxtest::WSDLCheck theFullCheck = oxtest::runWSDLCheck({"wsdl", theFull, "ox"});
    EXPECT_EQ(theFullCheck.status, 0) << theFullCheck.text();
    // The check tells the documents apart: the plain one is not the one with "ox".
    const oxtest::WSDLCheck theMismatch = oxtest::runWSDLCheck({"wsdl", thePlain, "ox"});
    // Exactly 1 is required here, not just any non-zero status.
    EXPECT_EQ(theMismatch.status, 1) << theMismatch.text();
}

}  // namespace
