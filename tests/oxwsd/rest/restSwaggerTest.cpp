// The Swagger 2.0 description of the REST API: built from the stand-in central server's
// model (tests/peer/central_model.py) and from a schema of the tests' own, checked by
// the Swagger 2.0 validator package with tests/peer/swagger_check.py (every "$ref" resolved,
// every path parameter required), and member by member as the JSON text clients read.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "oxPeerProcess.h"
#include "oxTestSupport.h"
#include "oxWSDLNetForm.h"
#include "rest/restCommands.h"
#include "rest/restOperationIds.h"
#include "util/oxWSDL.h"
#include "util/oxXMLTinyWriter.h"
#include "util/oxXMLUtil.h"

namespace {

// Types of every shape, and commands of the route table with inputs and outputs that reach
// each rule of the description.
constexpr const char* kSchema = R"(
<s:simpleType name="ObjRef" description="Object reference."><s:restriction base="s:string"/></s:simpleType>
<s:simpleType name="ZoneType" description="Zone kind."><s:restriction base="s:string">
  <s:enumeration value="Master"/><s:enumeration value="Slave"/><s:enumeration value="Stub"/>
  <s:enumeration value="Master"/></s:restriction></s:simpleType>
<s:simpleType name="Bare" description="No restriction."/>
<s:complexType name="Property" description="A pair."><s:sequence>
  <s:element name="name" type="s:string" minOccurs="1"/><s:element name="value" type="s:string" minOccurs="0"/>
</s:sequence></s:complexType>
<s:complexType name="ArrayOfProperty"><s:sequence>
  <s:element name="property" type="tns:Property" minOccurs="0" maxOccurs="unbounded"/></s:sequence></s:complexType>
<s:complexType name="ArrayOfString"><s:sequence>
  <s:element name="string" type="s:string" minOccurs="0" maxOccurs="UNBOUNDED"/></s:sequence></s:complexType>
<s:complexType name="ArrayOfZone"><s:sequence>
  <s:element name="zone" type="tns:Zone" minOccurs="0" maxOccurs="unbounded"/></s:sequence></s:complexType>
<s:complexType name="ArrayOfNowhere"><s:sequence>
  <s:element name="n" type="tns:Nowhere" minOccurs="0" maxOccurs="unbounded"/></s:sequence></s:complexType>
<s:complexType name="OneRequired"><s:sequence>
  <s:element name="x" type="s:string" minOccurs="1" maxOccurs="unbounded"/></s:sequence></s:complexType>
<s:complexType name="TwoUnbounded"><s:sequence>
  <s:element name="x" type="s:string" minOccurs="0" maxOccurs="unbounded"/>
  <s:element name="y" type="s:string" minOccurs="0" maxOccurs="unbounded"/></s:sequence></s:complexType>
<s:complexType name="Empty" description="Nothing."/>
<s:complexType name="Zone" description="A zone."><s:sequence>
  <s:element name="name" type="s:string" minOccurs="1" description="Zone name."/>
  <s:element name="kind" type="tns:ZoneType" minOccurs="1"/>
  <s:element name="serial" type="s:unsignedInt"/>
  <s:element name="customProperties" type="tns:ArrayOfProperty" minOccurs="0"/>
</s:sequence></s:complexType>
<s:element name="Loose"/>

<s:element name="GetDNSZones" description="Lists DNS zones."><s:complexType><s:sequence>
  <s:element name="session" type="s:string" minOccurs="1"/>
  <s:element name="filter" type="s:string" minOccurs="0" description="A filter."/>
  <s:element name="limit" type="s:int" minOccurs="1"/>
  <s:element name="sortBy" type="s:string" minOccurs="0"/>
  <s:element name="zoneKind" type="tns:ZoneType" minOccurs="0" description="Only zones of this kind."/>
  <s:element name="mystery" type="tns:Nowhere" minOccurs="0"/>
  <s:element name="since" type="tns:DateTime" minOccurs="1"/>
</s:sequence></s:complexType></s:element>
<s:element name="GetDNSZonesResponse"><s:complexType><s:sequence>
  <s:element name="dnsZones" type="tns:ArrayOfZone" minOccurs="1"/>
  <s:element name="totalResults" type="s:unsignedInt" minOccurs="1"/>
</s:sequence></s:complexType></s:element>

<s:element name="GetHistory" description="Lists the history of an object."><s:complexType><s:sequence>
  <s:element name="session" type="s:string" minOccurs="1"/>
  <s:element name="objRef" type="tns:ObjRef" minOccurs="1"/>
  <s:element name="filter" type="s:string" minOccurs="0" description="Not the first."/>
  <s:element name="objType" type="s:string" minOccurs="0"/>
  <s:element name="eventType" type="s:string" minOccurs="0"/>
</s:sequence></s:complexType></s:element>
<s:element name="GetHistoryResponse"><s:complexType><s:sequence>
  <s:element name="a" type="s:string" minOccurs="1"/><s:element name="b" type="s:string" minOccurs="1"/>
  <s:element name="c" type="s:string" minOccurs="1"/>
</s:sequence></s:complexType></s:element>

<s:element name="AddDNSZone" description="Adds a DNS zone."><s:complexType><s:sequence>
  <s:element name="session" type="s:string" minOccurs="1"/>
  <s:element name="dnsZone" type="tns:Zone" minOccurs="1"/>
  <s:element name="saveComment" type="s:string" minOccurs="0"/>
</s:sequence></s:complexType></s:element>
<s:element name="AddDNSZoneResponse"><s:complexType><s:sequence>
  <s:element name="ref" type="tns:ObjRef" minOccurs="1"/>
</s:sequence></s:complexType></s:element>

<s:element name="GetDNSZone" description="Gets one DNS zone.."><s:complexType><s:sequence>
  <s:element name="session" type="s:string" minOccurs="1"/>
  <s:element name="dnsZoneRef" type="tns:ObjRef" minOccurs="1"/>
</s:sequence></s:complexType></s:element>
<s:element name="GetDNSZoneResponse"><s:complexType><s:sequence>
  <s:element name="dnsZone" type="tns:Zone" minOccurs="1"/>
  <s:element name="b" type="s:int" minOccurs="1"/>
  <s:element name="a" type="s:string" minOccurs="2"/>
  <s:element name="loose" type="tns:Loose" minOccurs="0"/>
</s:sequence></s:complexType></s:element>

<s:element name="SetProperties" description="Sets properties."><s:complexType><s:sequence>
  <s:element name="session" type="s:string" minOccurs="1"/>
  <s:element name="ref" type="tns:ObjRef" minOccurs="1"/>
  <s:element name="properties" type="tns:ArrayOfProperty" minOccurs="1"/>
  <s:element name="dnsZoneRef" type="s:string" minOccurs="0"/>
  <s:element name="userRef" type="s:string" minOccurs="0"/>
</s:sequence></s:complexType></s:element>
<s:element name="SetPropertiesResponse"><s:complexType/></s:element>

<s:element name="SetObjectAccess" description="Sets access."><s:complexType><s:sequence>
  <s:element name="session" type="s:string" minOccurs="1"/>
  <s:element name="objRefs" type="tns:ArrayOfString" minOccurs="1"/>
  <s:element name="ref" type="tns:ObjRef" minOccurs="0"/>
  <s:element name="accessEntries" type="s:string" minOccurs="1"/>
</s:sequence></s:complexType></s:element>
<s:element name="SetObjectAccessResponse"><s:complexType><s:sequence/></s:complexType></s:element>

<s:element name="GetPropertyDefinition" description="Gets a property definition."><s:complexType><s:sequence>
  <s:element name="session" type="s:string" minOccurs="1"/>
  <s:element name="objType" type="s:string" minOccurs="1"/>
  <s:element name="property" type="s:string" minOccurs="1"/>
</s:sequence></s:complexType></s:element>
<s:element name="GetPropertyDefinitionResponse"><s:complexType><s:sequence>
  <s:element name="propertyDefinition" type="s:string" minOccurs="1"/>
</s:sequence></s:complexType></s:element>

<s:element name="RemoveObject" description="Removes an object."><s:complexType><s:sequence>
  <s:element name="session" type="s:string" minOccurs="1"/>
  <s:element name="ref" type="tns:ObjRef" minOccurs="1"/>
  <s:element name="objType" type="s:string" minOccurs="0"/>
  <s:element name="zones" type="tns:ArrayOfZone" minOccurs="0"/>
  <s:element name="zone" type="tns:Zone" minOccurs="0"/>
</s:sequence></s:complexType></s:element>
<s:element name="RemoveObjectResponse"><s:complexType/></s:element>

<s:element name="GetReportFile" description="Downloads the file of a report."><s:complexType><s:sequence>
  <s:element name="session" type="s:string" minOccurs="1"/>
  <s:element name="ref" type="tns:ObjRef" minOccurs="1"/>
</s:sequence></s:complexType></s:element>
<s:element name="GetReportFileResponse"><s:complexType/></s:element>
)";

// The commands handed with kSchema to oxtest::netFormOfSchema, so these nine are the operations
// the model holds; a route-table collection whose commands are not among them, such as
// /addressSpaces, comes out as an empty path object.
const std::vector<std::string> kCommands = {
    "GetDNSZones",           "GetHistory",   "AddDNSZone",   "GetDNSZone", "SetProperties", "SetObjectAccess",
    "GetPropertyDefinition", "RemoveObject", "GetReportFile"};

// Turns an element into one-line JSON: the -1 passed to xmlToJSON gives text with no blanks or
// line breaks, the form every expected string in this file is written in. A failed conversion is
// recorded by EXPECT_TRUE, but the partial text is still returned, so the caller's comparison
// fails as well.
std::string compact(const TiXmlElement* inElement) {
    std::string theJSON;
    EXPECT_TRUE(oxXMLUtil::xmlToJSON(inElement, theJSON, -1));
    return theJSON;
}

// The description as "/api/swagger.json" serves it.
std::string swaggerJSON(const TiXmlDocument& inDocument) {
    // Passing 0 instead of compact's -1 gives the indented form, two blanks per level, which
    // standinModelPassesTheValidator checks at the start of the text.
    std::string theJSON;
    EXPECT_TRUE(oxXMLUtil::xmlToJSON(inDocument.RootElement(), theJSON, 0));
    return theJSON;
}

// What tests/peer/swagger_check.py says of the description: "OK" or its faults.
std::string swaggerCheck(const std::string& inJSON) {
    // The temporary directory keeps swagger.json for as long as the check runs; the file is
    // written before the process starts because the script gets its path as its only argument.
    oxtest::TempDir theDirectory;
    oxtest::writeFile(theDirectory.file("swagger.json"), inJSON);
    oxtest::PeerProcess theCheck("swagger_check.py", {theDirectory.file("swagger.json")});
    std::string theLines;
    try {
        // The loop ends only when readLine throws, once the check's output is used up; each line
        // gets its newline back, so a clean pass reads exactly "OK\n". 120000 is the wait limit
        // handed to readLine and to wait.
        for (;;) theLines += theCheck.readLine(120000) + "\n";
    } catch (const std::runtime_error&) {
        // The check ended: every line has been read.
    }
    // The exit status must agree with the output: 0 when the whole output is "OK\n", 1 when
    // anything else was printed. A checker that prints faults but exits 0, or the reverse, fails
    // here even if the caller's comparison passes.
    EXPECT_EQ(theCheck.wait(120000), theLines == "OK\n" ? 0 : 1);
    return theLines;
}

// Builds the model and its description once for the whole suite; every TEST_F of restSwagger reads
// them through the two statics and the helpers member and names.
class restSwagger : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // readModel hands back an owning pointer; release() moves ownership to the static, which
        // TearDownTestSuite deletes. The model has to exist before getSwagger, which takes it by
        // reference.
        theModel = oxtest::readModel(oxtest::netFormOfSchema(kSchema, kCommands)).release();
        theDocument = new TiXmlDocument;
        // The base URL fixes the document's host and basePath: this one gives the host with its
        // port and "/api/v2", as documentMembers expects.
        restCommands::getSwagger(*theModel, "http://ws.example:8111/api/swagger.json", *theDocument);
    }
    static void TearDownTestSuite() {
        // Both objects were made with new in SetUpTestSuite and are freed only here, after every
        // test of the suite has run.
        delete theDocument;
        delete theModel;
    }

    // A member of the description by its names from the top, as compact JSON.
    static std::string member(std::initializer_list<const char*> inNames) {
        // Starts at the root, so inNames spells a path of nested member names, e.g. {"paths",
        // "/dnsZones"} picks the value of that key inside "paths".
        const TiXmlElement* theElement = theDocument->RootElement();
        for (const char* theName : inNames) {
            theElement = theElement ? theElement->FirstChildElement(theName) : nullptr;
            // Returning "no <name>" instead of asserting turns a missing member into a readable
            // mismatch in the calling EXPECT_EQ, naming the first name that was not found.
            if (!theElement) return std::string("no ") + theName;
        }
        return compact(theElement);
    }
    // The names of an object member's members, in order.
    static std::vector<std::string> names(const char* inMember) {
        // Collects the element names of a top-level member's children in the order they were
        // written, which is the order of the JSON members; inMember must name a member that
        // exists, as its element is used without a null check.
        std::vector<std::string> theNames;
        for (const TiXmlElement* theChild =
                 theDocument->RootElement()->FirstChildElement(inMember)->FirstChildElement();
             theChild; theChild = theChild->NextSiblingElement()) {
            theNames.push_back(theChild->ValueStr());
        }
        return theNames;
    }

    // Set in SetUpTestSuite and owned by the fixture until TearDownTestSuite; shared by every test
    // of the suite.
    static oxWSDL* theModel;
    static TiXmlDocument* theDocument;
};

// Static members need one definition outside the class; both stay null until SetUpTestSuite runs.
oxWSDL* restSwagger::theModel = nullptr;
TiXmlDocument* restSwagger::theDocument = nullptr;

// --- Types ---------------------------------------------------------------------------------

TEST_F(restSwagger, typesAreClassified) {
    // Each row gives a type name, whether resolveSwaggerType reports it as simple, and the Swagger
    // type, format and model flag it must yield. "S:STRING" shows that prefix and name match
    // regardless of case; arrays of simple items are simple and take the item's type; arrays of
    // structures take the item type's name; and ObjRef, though declared as a simpleType, is
    // classed as a structure under its own name.
    const struct {
        const char* type;
        bool simple;
        const char* swaggerType;
        const char* format;
        unsigned flag;
    } kRows[] = {
        {"s:unsignedInt", true, "integer", "int64", oxWSDL::type_unsignedInt},
        {"s:int", true, "integer", "int64", oxWSDL::type_int},
        {"S:STRING", true, "string", "", oxWSDL::type_string},
        {"s:boolean", true, "boolean", "", oxWSDL::type_boolean},
        {"tns:DateTime", true, "string", "date-time", oxWSDL::type_dateTime},
        {"tns:IPAddress", true, "string", "", oxWSDL::type_ipAddress},
        {"tns:HexStr", true, "string", "", oxWSDL::type_hexStr},
        {"tns:IPOrHostname", true, "string", "", oxWSDL::type_ipOrHostname},
        {"tns:ArrayOfString", true, "string", "", oxWSDL::type_array},
        {"tns:ArrayOfZone", false, "Zone", "", oxWSDL::type_array},
        {"tns:ArrayOfProperty", false, "Property", "", oxWSDL::type_array},
        {"tns:OneRequired", false, "OneRequired", "", oxWSDL::type_struct},
        {"tns:TwoUnbounded", false, "TwoUnbounded", "", oxWSDL::type_struct},
        {"tns:Zone", false, "Zone", "", oxWSDL::type_struct},
        {"tns:ObjRef", false, "ObjRef", "", oxWSDL::type_struct},
        // Types the model does not hold, and arrays of them, are text.
        {"tns:Nowhere", true, "string", "", oxWSDL::type_unknown},
        {"tns:ArrayOfNowhere", true, "string", "", oxWSDL::type_array},
        {nullptr, true, "string", "", oxWSDL::type_unknown},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.type ? theRow.type : "null");
        // The outputs start as "x" and 99 so each row proves the call writes all three, including
        // an empty format and the flag of an unknown type.
        std::string theType = "x", theFormat = "x";
        unsigned theFlag = 99;
        // True here for the rows that end up as plain Swagger types, false for those named by a
        // definition; a null type name is handled like an unknown type and gives text.
        EXPECT_EQ(restCommands::resolveSwaggerType(theRow.type, *theModel, theType, theFormat, theFlag), theRow.simple);
        EXPECT_EQ(theType, theRow.swaggerType);
        EXPECT_EQ(theFormat, theRow.format);
        EXPECT_EQ(theFlag, theRow.flag);
    }

    // Pairs of a raw flag value and the JSON value kind jsonKindOfType must return for it. Several
    // values share a kind: 32 and 256 both give vt_uint, five values give vt_string, and the
    // values 0 and 3 give vt_unknown.
    const std::pair<unsigned, int> kKinds[] = {
        {16, oxXMLUtil::vt_int},     {32, oxXMLUtil::vt_uint},     {256, oxXMLUtil::vt_uint},
        {64, oxXMLUtil::vt_boolean}, {1, oxXMLUtil::vt_string},    {2, oxXMLUtil::vt_string},
        {4, oxXMLUtil::vt_string},   {8, oxXMLUtil::vt_string},    {128, oxXMLUtil::vt_string},
        {512, oxXMLUtil::vt_array},  {1024, oxXMLUtil::vt_object}, {0, oxXMLUtil::vt_unknown},
        {3, oxXMLUtil::vt_unknown},
    };
    for (const auto& [theFlag, theKind] : kKinds) EXPECT_EQ(restCommands::jsonKindOfType(theFlag), theKind) << theFlag;
}

// Each row renders one model type with writeTypeSchema, given a set of element names to leave out
// and whether to write the type's own description, then checks the JSON and the set of definition
// names the schema refers to.
TEST_F(restSwagger, typeSchemas) {
    // In the rows, "required" lists the required elements in byte order, not schema order ("kind"
    // before "name"); leftOut matches regardless of case, as "NAME" drops "name" from both
    // properties and required; an unsignedInt gets "minimum":0; an ArrayOfProperty element becomes
    // a CustomPropertyMap reference while Property is still recorded as referenced; the duplicate
    // "Master" of ZoneType appears once; an element without minOccurs, like "serial", is optional.
    const struct {
        const char* type;
        restCommands::NameSet leftOut;
        bool withDescription;
        const char* json;
        restCommands::TypeNames referenced;
    } kRows[] = {
        {"tns:Zone",
         {},
         true,
         R"({"description":"A zone.","type":"object","properties":{"name":{"description":"Zone name.","type":"string"},)"
         R"("kind":{"$ref":"#/definitions/ZoneType"},"serial":{"description":"","type":"integer","format":"int64",)"
         R"("minimum":0},"customProperties":{"description":"","$ref":"#/definitions/CustomPropertyMap"}},)"
         R"("required":["kind","name"]})",
         {"Property", "ZoneType"}},
        {"tns:Zone",
         {"NAME", "serial"},
         false,
         R"({"type":"object","properties":{"kind":{"$ref":"#/definitions/ZoneType"},"customProperties":)"
         R"({"description":"","$ref":"#/definitions/CustomPropertyMap"}},"required":["kind"]})",
         {"Property", "ZoneType"}},
        {"tns:Empty", {}, true, R"({"description":"Nothing.","type":"object"})", {}},
        {"tns:Empty", {}, false, R"({"type":"object"})", {}},
        {"tns:ZoneType",
         {},
         true,
         R"({"description":"Zone kind.","type":"string","enum":["Master","Slave","Stub"]})",
         {}},
        {"tns:Bare", {}, true, R"({"description":"No restriction.","type":"string"})", {}},
        {"tns:ArrayOfZone",
         {},
         true,
         R"({"type":"object","properties":{"zone":{"$ref":"#/definitions/Zone"}}})",
         {"Zone"}},
        {"tns:ArrayOfString", {"string"}, true, R"({"type":"object","properties":{}})", {}},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.json);
        // The type attribute sets the JSON shape of the root, as "array" does for the parameter
        // list below; the "type":"object" member in the expected text is written by
        // writeTypeSchema itself, after the description when one is asked for.
        TiXmlElement theSchema("schema");
        theSchema.SetAttribute("type", "object");
        oxXMLTinyWriter theWriter(&theSchema);
        restCommands::TypeNames theReferenced;
        // findType looks the row's name up in the model; theReferenced gathers the names of the
        // definitions the written schema points to, such as Property and ZoneType for Zone, which
        // the definitions test then finds listed.
        restCommands::writeTypeSchema(theWriter, *theModel, theModel->findType(theRow.type), theRow.leftOut,
                                      theReferenced, theRow.withDescription);
        EXPECT_EQ(compact(&theSchema), theRow.json);
        EXPECT_EQ(theReferenced, theRow.referenced);
    }
}

// Each row writes one parameter and compares the one-element list. Structures and arrays of them
// go "in":"body" with a schema reference whatever place was asked for, an array of Zone referring
// to Zone itself; arrays of simple items become "type":"array" with items; "path" forces text and
// required; an empty description and a false required leave those members out; in every row "in"
// comes last.
TEST_F(restSwagger, parameters) {
    const struct {
        const char* name;
        const char* description;
        const char* place;
        bool required;
        const char* type;
        const char* json;
    } kRows[] = {
        {"count", "", "query", true, "s:unsignedInt",
         R"({"name":"count","required":true,"type":"integer","format":"int64","minimum":0,"in":"query"})"},
        {"kind", "Of the zone.", "query", false, "tns:ZoneType",
         R"({"name":"kind","description":"Of the zone.","type":"string","enum":["Master","Slave","Stub"],"in":"query"})"},
        {"names", "", "query", false, "tns:ArrayOfString",
         R"({"name":"names","type":"array","items":{"type":"string"},"in":"query"})"},
        {"when", "", "query", false, "tns:DateTime",
         R"({"name":"when","type":"string","format":"date-time","in":"query"})"},
        {"zone", "d", "query", false, "tns:Zone",
         R"({"name":"zone","description":"d","schema":{"$ref":"#/definitions/Zone"},"in":"body"})"},
        {"zones", "", "query", false, "tns:ArrayOfZone",
         R"({"name":"zones","schema":{"$ref":"#/definitions/Zone"},"in":"body"})"},
        {"odd", "", "query", false, "tns:Nowhere", R"({"name":"odd","type":"string","in":"query"})"},
        // A path segment holds text, whatever the element's type.
        {"ref", "", "path", true, "tns:Zone", R"({"name":"ref","required":true,"type":"string","in":"path"})"},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.name);
        TiXmlElement theList("parameters");
        theList.SetAttribute("type", "array");
        oxXMLTinyWriter theWriter(&theList);
        restCommands::TypeNames theReferenced;
        restCommands::writeParameter(theWriter, *theModel, theRow.name, theRow.description, theRow.place,
                                     theRow.required, theRow.type, theReferenced);
        EXPECT_EQ(compact(&theList), std::string("[") + theRow.json + "]");
        // Exactly one definition name is recorded when the parameter refers to a definition, none
        // otherwise; so the ZoneType of "kind" is written inline as an enum and not recorded.
        EXPECT_EQ(theReferenced.size(), std::string(theRow.json).find("$ref") != std::string::npos ? 1u : 0u);
    }
}

// --- The description -----------------------------------------------------------------------

TEST_F(restSwagger, passesTheValidator) { EXPECT_EQ(swaggerCheck(swaggerJSON(*theDocument)), "OK\n"); }

// A second model, read from oxtest::standinModelNetForm() and given another base URL, has to pass
// the same check; its description goes into a local document, so the suite's shared one is left as
// it was.
TEST_F(restSwagger, standinModelPassesTheValidator) {
    const auto theStandin = oxtest::readModel(oxtest::standinModelNetForm());
    TiXmlDocument theDescription;
    restCommands::getSwagger(*theStandin, "http://127.0.0.1:8111/api/swagger.json", theDescription);
    const std::string theJSON = swaggerJSON(theDescription);
    EXPECT_EQ(swaggerCheck(theJSON), "OK\n");
    // Indented by two blanks per level, members in the order they were written.
    EXPECT_EQ(theJSON.rfind("{\n  \"swagger\": \"2.0\",\n  \"info\": {\n    \"title\": ", 0), 0u);
}

TEST_F(restSwagger, documentMembers) {
    // Fourteen top-level members in exactly this order, since the JSON keeps the order in which
    // the elements were written.
    const std::vector<std::string> kTop = {"swagger",    "info",     "host",        "basePath",
                                           "schemes",    "consumes", "produces",    "externalDocs",
                                           "parameters", "paths",    "definitions", "securityDefinitions",
                                           "security",   "tags"};
    std::vector<std::string> theTop;
    for (const TiXmlElement* theChild = theDocument->RootElement()->FirstChildElement(); theChild;
         theChild = theChild->NextSiblingElement())
        theTop.push_back(theChild->ValueStr());
    EXPECT_EQ(theTop, kTop);

    EXPECT_EQ(member({"swagger"}), R"("2.0")");
    // The info text, license and version are compared in full; none of it comes from kSchema.
    EXPECT_EQ(
        member({"info"}),
        R"({"title":"Tavelin REST API","description":"Tavelin is an API-first DDI solution. The Tavelin REST API )"
        R"(provides a RESTful way for accessing and managing resources within the system. \nEach API endpoint is )"
        R"(a URL that uniquely identifies a resource, such as a DNS record, user, or DHCP server in Tavelin. \n\n)"
        R"(Below you can find interactive documentation that lists all available resources. By expanding a )"
        R"(resource, you can see a complete list of the operations that can be performed on that resource. \n)"
        R"(Expanding an operation will give detailed descriptions of the required arguments and the expected )"
        R"(response messages from Tavelin. \n\nIf you are looking for more information on how to get started )"
        R"(with the Tavelin REST API or want to see examples of how it can be used, see the [official )"
        R"(documentation page](https://docs.kestrane.com/tavelin/rest-api). \n\n","license":{"name":)"
        R"("License Terms and Conditions","url":"https://www.kestrane.com/tavelin/license-terms"},"version":"2.0"})");
    // host and basePath come from the base URL given in SetUpTestSuite; baseURLs covers other
    // forms of it.
    EXPECT_EQ(member({"host"}), R"("ws.example:8111")");
    EXPECT_EQ(member({"basePath"}), R"("/api/v2")");
    EXPECT_EQ(member({"schemes"}), R"(["http","https"])");
    EXPECT_EQ(member({"consumes"}), R"(["application/json","application/xml"])");
    EXPECT_EQ(member({"produces"}), R"(["application/json","application/xml"])");
    EXPECT_EQ(member({"externalDocs"}),
              R"({"description":"REST API Documentation","url":"https://docs.kestrane.com/tavelin/rest-api"})");
    EXPECT_EQ(
        member({"securityDefinitions"}),
        R"({"basicAuth":{"type":"basic","description":"HTTP Basic Authentication. Works over `HTTP` and `HTTPS`"}})");
    // One requirement object naming basicAuth, defined just above, with an empty scope list; at
    // the top level it applies to every operation.
    EXPECT_EQ(member({"security"}), R"([{"basicAuth":[]}])");

    // The shared query parameters come from GetDNSZones, then GetHistory; a name is taken
    // from its first occurrence.
    EXPECT_EQ(member({"parameters"}),
              R"({"filterParam":{"name":"filter","description":"A filter.","type":"string","in":"query"},)"
              R"("limitParam":{"name":"limit","type":"integer","format":"int64","in":"query"},)"
              R"("sortByParam":{"name":"sortBy","type":"string","in":"query"},)"
              R"("objTypeParam":{"name":"objType","type":"string","in":"query"},)"
              R"("eventTypeParam":{"name":"eventType","type":"string","in":"query"}})");
}

// Each row gives a base URL and the host and basePath it must produce. The scheme is dropped
// whatever its case, and a port stays with the host. A final "swagger.json" in any case gives a
// path ending in "v2" while the rest keeps its case ("/Api/Swagger.JSON" gives "/Api/v2");
// "/api/v2/swagger.json" gives "/api/v2", not "/api/v2/v2"; a URL with neither scheme nor that
// file keeps its path unchanged.
TEST_F(restSwagger, baseURLs) {
    const struct {
        const char* baseURL;
        const char* host;
        const char* basePath;
    } kRows[] = {
        {"http://ws.example:8111/api/swagger.json", "ws.example:8111", "/api/v2"},
        {"HTTPS://ws.example/api/v2/swagger.json", "ws.example", "/api/v2"},
        {"http://ws.example/Api/Swagger.JSON", "ws.example", "/Api/v2"},
        {"ws.example/API/V2", "ws.example", "/API/V2"},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.baseURL);
        TiXmlDocument theDescription;
        // Each row builds a fresh description, so the shared document stays as SetUpTestSuite made
        // it.
        restCommands::getSwagger(*theModel, theRow.baseURL, theDescription);
        EXPECT_EQ(oxXMLUtil::getTextAtPath(theDescription.RootElement(), "host", ""), theRow.host);
        EXPECT_EQ(oxXMLUtil::getTextAtPath(theDescription.RootElement(), "basePath", ""), theRow.basePath);
    }
}

// Every operation's fallback answer, referring to the fixed Error definition that comes last under
// definitions.
constexpr const char* kDefault =
    R"("default":{"description":"Unexpected error.","schema":{"$ref":"#/definitions/Error"}})";
// The answer written for SetProperties, SetObjectAccess and RemoveObject, whose response elements
// have no members: a 204 with no schema.
constexpr const char* kNoContent = R"("204":{"description":"Successful operation."})";

// A success schema: the answer's "result" holding the command's answer.
std::string result(const std::string& inSchema) {
    // For example, result(R"({"$ref":"#/definitions/X"})") gives an object whose single required
    // member "result" holds that reference; in the expected texts here every 200 and 201 schema
    // except the file download is wrapped this way.
    return R"({"type":"object","properties":{"result":)" + inSchema + R"(},"required":["result"]})";
}

// The path object holds one entry per method. The summary is the command's description without its
// final full stop; the session element never becomes a parameter; filter, limit and sortBy refer
// to shared parameters while zoneKind, mystery and since are written inline, mystery's unknown
// type as text. The two-element answer is inline, its ArrayOfZone member as an array of Zone
// references; AddDNSZone's request is one body parameter referring to its definition, with a 201
// answer.
TEST_F(restSwagger, collectionPath) {
    EXPECT_EQ(
        member({"paths", "/dnsZones"}),
        // GetDNSZones serves three paths, AddDNSZone one.
        std::string(R"({"get":{"summary":"Lists DNS zones","operationId":"GetDNSZones_dnsZones",)"
                    R"("parameters":[{"$ref":"#/parameters/filterParam"},)"
                    R"({"$ref":"#/parameters/limitParam"},{"$ref":"#/parameters/sortByParam"},)"
                    R"({"name":"zoneKind","description":"Only zones of this kind.","type":"string",)"
                    R"("enum":["Master","Slave","Stub"],"in":"query"},{"name":"mystery","type":"string","in":"query"},)"
                    R"({"name":"since","required":true,"type":"string","format":"date-time","in":"query"}],)"
                    R"("responses":{"200":{"description":"Successful operation.","schema":)") +
            result(
                R"({"type":"object",)"
                R"("properties":{"dnsZones":{"description":"","type":"array","items":{"$ref":"#/definitions/Zone"}},)"
                R"("totalResults":{"description":"","type":"integer","format":"int64","minimum":0}},)"
                R"("required":["dnsZones","totalResults"]})") +
            "}," + kDefault +
            R"(},"tags":["dnsZones"]},"post":{"summary":"Adds a DNS zone","operationId":"AddDNSZone",)"
            R"("parameters":[{"in":"body","name":"body",)"
            R"("required":true,"schema":{"$ref":"#/definitions/AddDNSZone"}}],"responses":{"201":{"description":)"
            R"("Successful operation. Object created.","schema":)" +
            result(R"({"type":"object","properties":{"ref":{"$ref":"#/definitions/ObjRef"}},"required":["ref"]})") +
            "}," + kDefault + R"(},"tags":["dnsZones"]}})");
    // The route table's collection with none of its commands in the model.
    EXPECT_EQ(member({"paths", "/addressSpaces"}), "{}");
}

TEST_F(restSwagger, itemPath) {
    // The item path's parameter, from the dnsZoneRef element of GetDNSZone: required text in the
    // path, listed first by each of the three methods below.
    const std::string thePath = R"({"name":"dnsZoneRef","required":true,"type":"string","in":"path"})";
    // GET, PUT and DELETE share this path: the empty answers of SetProperties and RemoveObject
    // become kNoContent, while GetDNSZone's answer goes by reference to its definition.
    EXPECT_EQ(
        member({"paths", "/dnsZones/{dnsZoneRef}"}),
        // "Gets one DNS zone.." loses one full stop; three answer elements are a definition.
        R"({"get":{"summary":"Gets one DNS zone.","operationId":"GetDNSZone","parameters":[)" + thePath +
            R"(],"responses":{"200":{"description":"Successful operation.","schema":)" +
            result(R"({"$ref":"#/definitions/GetDNSZoneResponse"})") + "}," + kDefault +
            // SetProperties(ref): the element "ref" is the path's dnsZoneRef.
            R"(},"tags":["dnsZones"]},"put":{"summary":"Sets properties","operationId":"SetProperties_dnsZones",)"
            R"("parameters":[)" +
            thePath +
            R"(,{"in":"body","name":"body","required":true,"schema":{"$ref":"#/definitions/SetProperties"}}],)"
            R"("responses":{)" +
            kNoContent + "," + kDefault +
            // RemoveObject(ref): a shared parameter by reference, one body parameter only.
            R"(},"tags":["dnsZones"]},"delete":{"summary":"Removes an object","operationId":"RemoveObject_dnsZones",)"
            R"("parameters":[)" +
            thePath +
            R"(,{"$ref":"#/parameters/objTypeParam"},{"name":"zones","schema":{"$ref":"#/definitions/Zone"},)"
            R"("in":"body"}],"responses":{)" +
            kNoContent + "," + kDefault + R"(},"tags":["dnsZones"]}})");
}

// Each expected text below also shows the session element dropped and the operation tagged with
// its collection. The descriptions of "ref" on the access and property-definition paths do not
// come from kSchema, where no ref element has one.
TEST_F(restSwagger, accessHistoryAndPropertyDefinitionPaths) {
    // SetObjectAccess(objRefs:ref): "ref" is a path parameter of its own, "objRefs" is none.
    EXPECT_EQ(member({"paths", "/dnsZones/{ref}/access"}),
              R"({"put":{"summary":"Sets access","operationId":"SetObjectAccess_dnsZones","parameters":[)"
              R"({"name":"ref","description":"A reference to an object.",)"
              R"("required":true,"type":"string","in":"path"},{"in":"body","name":"body","required":true,"schema":)"
              R"({"$ref":"#/definitions/SetObjectAccess"}}],"responses":{)" +
                  std::string(kNoContent) + "," + kDefault + R"(},"tags":["dnsZones"]}})");
    // History lists its path parameter objRef first, then the three shared query parameters in
    // schema order; GetHistoryResponse, with three elements, goes by reference.
    EXPECT_EQ(
        member({"paths", "/dnsZones/{objRef}/history"}),
        R"({"get":{"summary":"Lists the history of an object","operationId":"GetHistory_dnsZones",)"
        R"("parameters":[{"name":"objRef","required":true,)"
        R"("type":"string","in":"path"},{"$ref":"#/parameters/filterParam"},{"$ref":"#/parameters/objTypeParam"},)"
        R"({"$ref":"#/parameters/eventTypeParam"}],"responses":{"200":{"description":"Successful operation.",)"
        R"("schema":)" +
            result(R"({"$ref":"#/definitions/GetHistoryResponse"})") + "}," + std::string(kDefault) +
            R"(},"tags":["dnsZones"]}})");
    // "{}" is "{ref}" and "{~property}" loses its "~"; objType comes from the collection.
    EXPECT_EQ(member({"paths", "/dnsZones/{ref}/propertyDefinitions/{property}"}),
              R"({"get":{"summary":"Gets a property definition","operationId":"GetPropertyDefinition_dnsZones",)"
              R"("parameters":[{"name":"property","required":true,)"
              R"("type":"string","in":"path"},{"name":"ref","description":"An optional reference to an object.",)"
              R"("required":true,"type":"string","in":"path"}],"responses":{"200":{"description":)"
              R"("Successful operation.","schema":)" +
                  result(R"({"type":"object","properties":{"propertyDefinition":)"
                         R"({"description":"","type":"string"}},"required":["propertyDefinition"]})") +
                  "}," + std::string(kDefault) + R"(},"tags":["dnsZones"]}})");
    // A download answers with the file, of the type the central server names.
    EXPECT_EQ(
        member({"paths", "/reports/{ref}/file"}),
        R"({"get":{"summary":"Downloads the file of a report","operationId":"GetReportFile","produces":["*/*"],)"
        R"("parameters":[{"name":"ref","required":true,"type":"string","in":"path"}],"responses":{"200":{"description":"Successful operation. The file's )"
        R"(content.","schema":{"type":"file"}},)" +
            std::string(kDefault) + R"(},"tags":["reports"]}})");
}

// Here the answers with three and four elements, GetHistoryResponse and GetDNSZoneResponse, are
// definitions, while GetDNSZonesResponse with two and AddDNSZoneResponse with one are written
// inline; request bodies appear under their command's name.
TEST_F(restSwagger, definitions) {
    // Referenced types in byte order, then those they refer to, then the two fixed ones.
    EXPECT_EQ(names("definitions"), (std::vector<std::string>{"AddDNSZone", "GetDNSZoneResponse", "GetHistoryResponse",
                                                              "ObjRef", "SetObjectAccess", "SetProperties", "Zone",
                                                              "Property", "ZoneType", "CustomPropertyMap", "Error"}));
    // A body leaves out the session and what the path carries.
    EXPECT_EQ(member({"definitions", "AddDNSZone"}),
              R"({"type":"object","properties":{"dnsZone":{"$ref":"#/definitions/Zone"},"saveComment":)"
              R"({"description":"","type":"string"}},"required":["dnsZone"]})");
    // SetObjectAccess's body keeps only accessEntries: session, the path's "ref" and "objRefs" are
    // all absent.
    EXPECT_EQ(member({"definitions", "SetObjectAccess"}),
              R"({"type":"object","properties":{"accessEntries":{"description":"","type":"string"}},)"
              R"("required":["accessEntries"]})");
    // Every item path shares SetProperties: the last of them ("users/{userRef}") decides,
    // and "ref", which every one of them carries, is left out too.
    EXPECT_EQ(member({"definitions", "SetProperties"}),
              R"({"type":"object","properties":{"properties":{"description":"",)"
              R"("$ref":"#/definitions/CustomPropertyMap"},"dnsZoneRef":{"description":"","type":"string"}},)"
              R"("required":["properties"]})");
    // "loose" names an element without a type: it is described as text.
    EXPECT_EQ(member({"definitions", "GetDNSZoneResponse"}),
              R"({"type":"object","properties":{"dnsZone":{"$ref":"#/definitions/Zone"},"b":{"description":"",)"
              R"("type":"integer","format":"int64"},"a":{"description":"","type":"string"},"loose":{"type":"string"}},)"
              R"("required":["a","b","dnsZone"]})");
    // ObjRef's definition is plain text with its description, although resolveSwaggerType classes
    // it as a structure; references to it therefore resolve to a string.
    EXPECT_EQ(member({"definitions", "ObjRef"}), R"({"description":"Object reference.","type":"string"})");
    // Only "name" has minOccurs="1", so it alone is required; members without a description in the
    // schema still get an empty one.
    EXPECT_EQ(member({"definitions", "Property"}),
              R"({"description":"A pair.","type":"object","properties":{"name":{"description":"","type":"string"},)"
              R"("value":{"description":"","type":"string"}},"required":["name"]})");
    // The fixed definition written in place of ArrayOfProperty elements: an object whose members
    // may have any name and value, with an example.
    EXPECT_EQ(member({"definitions", "CustomPropertyMap"}),
              R"({"description":"Custom properties as key, value pair","type":"object","additionalProperties":{},)"
              R"("example":{"key":"value"}})");
    // An error answer is one object whose "error" holds the code and the message.
    EXPECT_EQ(
        member({"definitions", "Error"}),
        R"({"type":"object","properties":{"error":{"type":"object","properties":{"code":{"type":"integer",)"
        R"("format":"int64"},"message":{"type":"string"}},"required":["code","message"]}},"required":["error"]})");
}

// Every operation of the route table by its id: the command's name, unless the command
// serves several paths.
TEST(restOperationIds, nameEveryOperationOnce) {
    // Walks every node of the route tree depth-first with an explicit stack; the visiting order
    // does not matter, as uniqueness is checked through theSeen.
    const restNode& theRoot = restCommands::restRouteTree();
    const restOperationIds theIds(theRoot);
    std::map<std::string, std::string> theSeen;  // id -> node path and method
    std::vector<const restNode*> thePending{&theRoot};
    while (!thePending.empty()) {
        const restNode* theNode = thePending.back();
        thePending.pop_back();
        for (const auto& [theKey, theChild] : theNode->itsChildren) thePending.push_back(theChild.get());
        for (const auto& [theMethod, theCommand] : theNode->itsCommands) {
            // The id for one method of one node; a node and method naming no command must give "".
            const std::string& theId = theIds.of(*theNode, theMethod);
            const std::string theWhere = theNode->itsPath + " " + std::to_string(theMethod);
            if (theCommand.command.empty()) {
                EXPECT_EQ(theId, "") << theWhere;  // a refused method is no operation
                continue;
            }
            // The id is the command's name itself or that name followed by a suffix, such as
            // "_dnsZones".
            EXPECT_EQ(theId.rfind(theCommand.command, 0), 0u) << theWhere << ": " << theId;
            // Ids must also be XML names, so no "/", "{" or leading digit from a path can leak
            // into them.
            EXPECT_TRUE(oxXMLUtil::isXMLName(theId)) << theId;
            // emplace does not insert a repeated id, and the message then names both places that
            // produced it.
            const auto [theEntry, theNew] = theSeen.emplace(theId, theWhere);
            EXPECT_TRUE(theNew) << theId << " at " << theWhere << " and " << theEntry->second;
        }
    }
    EXPECT_EQ(theSeen.size(), 479u);  // every cell of the table that names a command

    // A route pattern with "{}" for each parameter segment, a method, and the id expected for it,
    // "" meaning a refused method.
    struct Case {
        const char* pattern;
        httpMethod method;
        const char* id;
    };
    // The suffix is the pattern's first segment, as "_dnsViews" for "dnsViews/{}/dnsZones" and
    // "_dnsServers" for "dnsServers/{}/Scopes" show, while commands with one path keep their bare
    // name.
    const Case kCases[] = {
        {"dnsZones/{}", httpGet, "GetDNSZone"},
        {"dnsZones", httpPost, "AddDNSZone"},
        {"dnsZones", httpGet, "GetDNSZones_dnsZones"},
        {"dnsViews/{}/dnsZones", httpGet, "GetDNSZones_dnsViews"},
        {"dnsZones/{}", httpPut, "SetProperties_dnsZones"},
        {"ipamRecords/{}", httpDelete, "RemoveObject_ipamRecords"},
        {"dnsServers/{}/Scopes", httpGet, "GetDNSScopes_dnsServers"},
        {"reports/{}/file", httpGet, "GetReportFile"},
        // One command on two paths of one collection: the whole path tells them apart.
        {"ranges/{}/folders", httpDelete, "RemoveFromFolder_ranges_ref_folders"},
        {"ranges/{}/folders/{}", httpDelete, "RemoveFromFolder_ranges_ref_folders_folderRef"},
        {"dnsRecords/{}/relatedDnsRecords", httpDelete, ""},
    };
    for (const Case& theCase : kCases) {
        const restNode* theNode = &theRoot;
        // Follows each segment with findChild, "{}" standing for a parameter segment; a failing
        // ASSERT_NE returns from the whole test, so later cases are not checked.
        for (const std::string& theSegment : oxStringUtils::split(theCase.pattern, '/')) {
            theNode = theNode->findChild(theSegment);
            ASSERT_NE(theNode, nullptr) << theCase.pattern;
        }
        EXPECT_EQ(theIds.of(*theNode, theCase.method), theCase.id) << theCase.pattern;
    }
}

// The tags must be one per collection: each with exactly a name and a description, sorted, with
// known descriptions for some collections.
TEST_F(restSwagger, oneTagPerCollection) {
    std::map<std::string, std::string> theTags;
    std::vector<std::string> theOrder;
    for (const TiXmlElement* theTag = theDocument->RootElement()->FirstChildElement("tags")->FirstChildElement();
         theTag; theTag = theTag->NextSiblingElement()) {
        theOrder.push_back(oxXMLUtil::getTextAtPath(theTag, "name", ""));
        theTags[theOrder.back()] = oxXMLUtil::getTextAtPath(theTag, "description", "");
        // Rebuilding the expected text from the two values read makes this fail when a tag has any
        // other member or the two come in another order.
        EXPECT_EQ(compact(theTag),
                  R"({"name":")" + theOrder.back() + R"(","description":")" + theTags[theOrder.back()] + R"("})");
    }
    // Thirty tags in byte order, so "adForests" comes first.
    EXPECT_EQ(theOrder.size(), 30u);
    EXPECT_TRUE(std::is_sorted(theOrder.begin(), theOrder.end()));
    EXPECT_EQ(theOrder.front(), "adForests");
    // Collections without a description get an empty one rather than none, as the comparison above
    // already requires the member to be present.
    EXPECT_EQ(theTags["tavelin"], "");
    EXPECT_EQ(theTags["reportSources"], "");
    EXPECT_EQ(theTags["ranges"], "IP Address Ranges");
    EXPECT_EQ(theTags["users"], "User Administration");
    EXPECT_EQ(theTags["dnsZones"], "DNS Zones");
    EXPECT_EQ(theTags["dhcpScopes"], "DHCP Scopes");
}

}  // namespace
