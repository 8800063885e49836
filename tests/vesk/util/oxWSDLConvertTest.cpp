// Reshaping of JSON-RPC and REST requests and answers by the types of the stand-in central
// server's model (tests/peer/central_model.py) and its canned answers; every JSON text
// made from an answer is also checked by Python's json module.

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <latch>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "oxAssertCapture.h"
#include "oxJSONCheck.h"
#include "oxTestSupport.h"
#include "oxTestThread.h"
#include "oxWSDLNetForm.h"
#include "util/oxParameterName.h"
#include "util/oxWSDL.h"
#include "util/oxXMLUtil.h"

namespace {

// Short aliases for the three forms that convertRequest and convertResponse take.
constexpr int kJSONRPC = oxWSDL::kFormJSONRPC;
constexpr int kRESTJSON = oxWSDL::kFormRESTJSON;
constexpr int kRESTXML = oxWSDL::kFormRESTXML;

using oxtest::netFormOfSchema;
using oxtest::readModel;

// EXPECT rather than ASSERT, so a parse failure marks the test failed but the document is still
// returned.
std::unique_ptr<TiXmlDocument> parse(const std::string& inXML) {
    auto theDocument = std::make_unique<TiXmlDocument>();
    theDocument->Parse(inXML.c_str());
    EXPECT_FALSE(theDocument->Error()) << theDocument->ErrorDesc() << ": " << inXML;
    return theDocument;
}

// Gives the JSON a client would receive for the reshaped tree. A false from xmlToJSON fails the
// test, and whatever text was written is still returned.
std::string json(const TiXmlElement* inElement) {
    std::string theJSON;
    EXPECT_TRUE(oxXMLUtil::xmlToJSON(inElement, theJSON, -1));
    return theJSON;
}

// Prints request trees and the REST XML answer on one line, in the spelling the expected texts
// use.
std::string xml(const TiXmlElement* inElement) { return oxXMLUtil::print(inElement, false, true, false); }

// The model and the canned answers are read once for the whole suite and held in static pointers.
// Each test parses a fresh copy of any answer it needs, because convertResponse reshapes the tree
// it is given in place. JSON made through answerJSON is gathered in itsJSON and validated after
// each test.
class oxWSDLConvert : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // release hands ownership from the returned unique_ptr to the static pointer, which
        // TearDownTestSuite deletes.
        theModel = readModel(oxtest::standinModelNetForm()).release();

        // The canned answers that the stand-in sends, from its own fixture.
        const std::string theFixture = oxtest::readFile(oxtest::peerDir() + "/central_fixture.json");
        // The fixture's JSON is turned into XML under a "fixture" element. Each child of its
        // "answers" element then maps its element name, the command, to the answer's XML text.
        TiXmlElement theRoot("fixture");
        ASSERT_TRUE(oxXMLUtil::jsonToXML(theFixture.c_str(), &theRoot, true, false));
        theAnswers = new std::map<std::string, std::string>;
        for (const TiXmlElement* theEntry = oxXMLUtil::findElement(&theRoot, "answers")->FirstChildElement(); theEntry;
             theEntry = theEntry->NextSiblingElement())
            (*theAnswers)[theEntry->ValueStr()] = oxXMLUtil::getText(theEntry, "");
    }
    static void TearDownTestSuite() {
        delete theModel;
        delete theAnswers;
    }

    // The canned answer of a command, parsed afresh.
    static std::unique_ptr<TiXmlDocument> answer(const std::string& inCommand) {
        // at throws for a command the fixture lacks, instead of handing back an empty answer.
        return parse(theAnswers->at(inCommand));
    }

    // The answer element reshaped for the form, as the JSON that the client gets; every
    // text made here is checked by Python at the end of the test.
    std::string answerJSON(TiXmlElement* ioAnswer, const std::string& inCommand, int inForm) {
        // The declaration is the command's output element in the model, and inForm chooses the
        // reshaping.
        oxWSDL::convertResponse(ioAnswer, theModel, theModel->getCommandOutput(inCommand), inForm);
        // The text is stored as well as returned, so TearDown can have it checked.
        itsJSON.push_back(json(ioAnswer));
        return itsJSON.back();
    }
    std::string answerJSON(const std::string& inCommand, int inForm) {
        // The parsed answer lives until the end of this statement, long enough to be reshaped and
        // printed.
        return answerJSON(answer(inCommand)->RootElement(), inCommand, inForm);
    }

    // Only tests that made JSON through answerJSON start the check, and all of a test's texts are
    // handed over together.
    void TearDown() override {
        if (!itsJSON.empty()) oxtest::expectValidJSON(itsJSON);
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite; shared by every test of the
    // suite.
    static oxWSDL* theModel;
    // Command name to the canned answer's XML text.
    static std::map<std::string, std::string>* theAnswers;
    // The current test's JSON texts, checked in TearDown.
    std::vector<std::string> itsJSON;
};

oxWSDL* oxWSDLConvert::theModel = nullptr;
std::map<std::string, std::string>* oxWSDLConvert::theAnswers = nullptr;

// The declaration of a member in a type's sequence.
const TiXmlElement* memberOf(const TiXmlElement* inType, const std::string& inName) {
    // Looks only at the s:element children of the type's first s:sequence. It returns the first
    // whose name matches, or null when none does.
    for (const TiXmlElement* theMember = oxXMLUtil::findElement(inType, "s:sequence")->FirstChildElement("s:element");
         theMember; theMember = theMember->NextSiblingElement("s:element"))
        if (inName == theMember->Attribute("name")) return theMember;
    return nullptr;
}

// The expected key lists below are in ascending order, the order ChildDecls yields here.
std::vector<std::string> keysOf(const oxWSDL::ChildDecls& inDecls) {
    std::vector<std::string> theKeys;
    for (const auto& theEntry : inDecls) theKeys.push_back(theEntry.first);
    return theKeys;
}

}  // namespace

// getType returns the type flags of a declaration and fills theChildren with its members'
// declarations, keyed by member name.
TEST_F(oxWSDLConvert, TypesOfTheModelsDeclarations) {
    const TiXmlElement* theZone = theModel->findComplexType("DNSZone", true);
    const TiXmlElement* theRecord = theModel->findComplexType("DNSRecord", true);
    const TiXmlElement* theZonesAnswer = theModel->getCommandOutput("GetDNSZones");
    struct TypeCase {
        const char* label;
        const TiXmlElement* declaration;
        unsigned flags;
        std::vector<std::string> children;
    };
    // Worked rows: the answer element is a struct with two members, and dnsZones is a list whose
    // one child is dnsZone. "ref" names a simple type and so reads as a string, as does an
    // enumeration. A sequence with no members is still a struct. The named DNSZone type lists its
    // members, and no declaration gives type_unknown.
    const TypeCase kCases[] = {
        {"answer element", theZonesAnswer, oxWSDL::type_struct, {"dnsZones", "totalResults"}},
        {"list of zones",
         memberOf(theZonesAnswer->FirstChildElement("s:complexType"), "dnsZones"),
         oxWSDL::type_array,
         {"dnsZone"}},
        {"unsigned",
         memberOf(theZonesAnswer->FirstChildElement("s:complexType"), "totalResults"),
         oxWSDL::type_unsignedInt,
         {}},
        {"reference (a simple type)", memberOf(theZone, "ref"), oxWSDL::type_string, {}},
        {"enumeration", memberOf(theZone, "type"), oxWSDL::type_string, {}},
        {"boolean", memberOf(theZone, "dynamic"), oxWSDL::type_boolean, {}},
        {"property list", memberOf(theZone, "customProperties"), oxWSDL::type_array, {"property"}},
        {"string", memberOf(theRecord, "ttl"), oxWSDL::type_string, {}},
        {"int",
         memberOf(theModel->getCommandInput("GetDNSZones")->FirstChildElement("s:complexType"), "limit"),
         oxWSDL::type_int,
         {}},
        {"empty sequence", theModel->getCommandOutput("Logout"), oxWSDL::type_struct, {}},
        {"named complex type",
         theZone,
         oxWSDL::type_struct,
         {"authority", "customProperties", "dnsViewRef", "dynamic", "name", "ref", "type"}},
        {"no declaration", nullptr, oxWSDL::type_unknown, {}},
    };
    // Each row starts from an empty child map, so keys from an earlier row cannot show up.
    for (const TypeCase& theCase : kCases) {
        oxWSDL::ChildDecls theChildren;
        EXPECT_EQ(oxWSDL::getType(theModel, theCase.declaration, theChildren), theCase.flags) << theCase.label;
        EXPECT_EQ(keysOf(theChildren), theCase.children) << theCase.label;
    }
    oxWSDL::ChildDecls theChildren;
    // Without a model, the same declaration cannot be resolved and is type_unknown.
    EXPECT_EQ(oxWSDL::getType(nullptr, theZone, theChildren), oxWSDL::type_unknown);
}

TEST(oxWSDLTypes, DeclarationsThatCannotBeResolvedAreReported) {
    // A schema of awkward declarations: a repeated member whose maxOccurs is in capitals, a choice
    // inside a sequence, a simple type without a restriction and one restricting s:long.
    const auto theModel = readModel(netFormOfSchema(
        "<s:complexType name=\"Choice\"><s:sequence>"
        "<s:element name=\"item\" type=\"s:string\" maxOccurs=\"UNBOUNDED\"/>"
        "<s:choice><s:element name=\"first\" type=\"s:int\"/><s:element name=\"second\" type=\"s:int\"/></s:choice>"
        "</s:sequence></s:complexType>"
        "<s:simpleType name=\"Bare\"/>"
        "<s:simpleType name=\"OddBase\"><s:restriction base=\"s:long\"/></s:simpleType>",
        {}));
    struct TypeCase {
        const char* declaration;
        unsigned flags;
        std::vector<std::string> children;
        const char* report;
    };
    // The report column holds text that the single report of a failing row must contain. The
    // failures are an unknown type name, a simple type without a usable base, and an element with
    // no type. "S:INT" shows that prefix and type name match without regard to case, and an empty
    // s:all is a struct with no children.
    const TypeCase kCases[] = {
        // The choice's members join the children after the single repeated one decided.
        {"<s:element name=\"c\" type=\"tns:Choice\"/>", oxWSDL::type_array, {"first", "item", "second"}, nullptr},
        {"<s:element name=\"m\" type=\"tns:Missing\"/>", oxWSDL::type_unknown, {}, "\"false\""},
        {"<s:element name=\"b\" type=\"tns:Bare\"/>", oxWSDL::type_unknown, {}, "theElemType != oxWSDL::type_unknown"},
        {"<s:element name=\"o\" type=\"tns:OddBase\"/>",
         oxWSDL::type_unknown,
         {},
         "theElemType != oxWSDL::type_unknown"},
        {"<s:element name=\"n\"/>", oxWSDL::type_unknown, {}, "\"inDecl\""},
        {"<s:element name=\"a\"><s:complexType><s:all/></s:complexType></s:element>", oxWSDL::type_struct, {}, nullptr},
        {"<s:element name=\"i\" type=\"S:INT\"/>", oxWSDL::type_int, {}, nullptr},
    };
    for (const TypeCase& theCase : kCases) {
        // A fresh capture per row, so each row's reports are counted alone.
        oxtest::AssertCapture theReports;
        const auto theDeclaration = parse(theCase.declaration);
        oxWSDL::ChildDecls theChildren;
        EXPECT_EQ(oxWSDL::getType(theModel.get(), theDeclaration->RootElement(), theChildren), theCase.flags)
            << theCase.declaration;
        EXPECT_EQ(keysOf(theChildren), theCase.children) << theCase.declaration;
        // A row without report text must raise none; any other row must raise exactly one.
        if (theCase.report == nullptr) {
            EXPECT_TRUE(theReports.lines().empty()) << theCase.declaration << ": " << theReports.lines().front();
        } else {
            ASSERT_EQ(theReports.lines().size(), 1u) << theCase.declaration;
            EXPECT_NE(theReports.lines()[0].find(theCase.report), std::string::npos) << theReports.lines()[0];
        }
    }
}

TEST_F(oxWSDLConvert, AnswersForRESTInJSONForm) {
    // References become object paths, property lists objects, numbers and booleans JSON
    // values; a list of one stays a list.
    EXPECT_EQ(answerJSON("GetDNSZones", kRESTJSON),
              "{\"dnsZones\":[{\"ref\":\"dnsZones/1\",\"name\":\"example.com.\",\"type\":\"Master\","
              "\"dynamic\":false,\"dnsViewRef\":\"dnsViews/1\",\"authority\":\"ns1.example.com.\","
              "\"customProperties\":{\"owner\":\"ops\",\"site\":\"oslo\"}},"
              "{\"ref\":\"dnsZones/2\",\"name\":\"2.0.192.in-addr.arpa.\",\"type\":\"Slave\",\"dynamic\":true,"
              "\"dnsViewRef\":\"dnsViews/1\",\"authority\":\"ns1.example.com.\"}],\"totalResults\":2}");
    // The second record names its derived type: its own members are converted too.
    EXPECT_EQ(answerJSON("GetDNSRecords", kRESTJSON),
              "{\"dnsRecords\":[{\"ref\":\"dnsRecords/10\",\"dnsZoneRef\":\"dnsZones/1\",\"name\":\"www\","
              "\"type\":\"A\",\"ttl\":\"3600\",\"data\":\"192.0.2.10\",\"enabled\":true},"
              "{\"ref\":\"dnsRecords/11\",\"dnsZoneRef\":\"dnsZones/1\",\"name\":\"host7\",\"type\":\"A\","
              "\"ttl\":\"\",\"data\":\"192.0.2.7\",\"enabled\":true,\"aging\":168,"
              "\"lastRefresh\":\"2026-01-15 08:30:00\"}],\"totalResults\":2}");
    // Object type names become collection names.
    EXPECT_EQ(answerJSON("GetPropertyDefinitions", kRESTJSON),
              "{\"propertyDefinitions\":[{\"name\":\"owner\",\"type\":\"String\",\"objType\":\"dnsZones\","
              "\"system\":false,\"mandatory\":true,\"defaultValue\":\"ops\"},{\"name\":\"site\",\"type\":\"String\","
              "\"objType\":\"dnsZones\",\"system\":false,\"mandatory\":false,"
              "\"listItems\":[\"oslo\",\"bergen\"]}]}");
    // The one-member answer of an add call becomes an object holding the new object's path.
    EXPECT_EQ(answerJSON("AddDNSZone", kRESTJSON), "{\"ref\":\"dnsZones/3\"}");
    // version is declared as text, so "10.5.7" stays quoted, while build is written bare.
    EXPECT_EQ(answerJSON("ox_GetSystemInfo", kRESTJSON), "{\"version\":\"10.5.7\",\"build\":4711}");
    EXPECT_EQ(answerJSON("web_getPreLoginInfo", kRESTJSON),
              "{\"signInOptions\":{\"form\":\"\",\"saml\":\"Corporate sign-in\"},\"preferExternalAuth\":false}");
    // An answer with no members becomes an empty object.
    EXPECT_EQ(answerJSON("RemoveObject", kRESTJSON), "{}");
}

TEST_F(oxWSDLConvert, AnswersForJSONRPCKeepReferencesAndPropertyLists) {
    // JSON-RPC keeps reference texts such as "{#4-#1}", where the REST form gave "dnsZones/1". The
    // property list stays an array of name/value objects.
    EXPECT_EQ(answerJSON("GetDNSZone", kJSONRPC),
              "{\"dnsZone\":{\"ref\":\"{#4-#1}\",\"name\":\"example.com.\",\"type\":\"Master\",\"dynamic\":false,"
              "\"dnsViewRef\":\"{#5-#1}\",\"authority\":\"ns1.example.com.\",\"customProperties\":"
              "[{\"name\":\"owner\",\"value\":\"ops\"},{\"name\":\"site\",\"value\":\"oslo\"}]}}");
    // Object type names also stay the model's type names ("DNSZone") rather than collection names.
    const std::string theDefinitions = answerJSON("GetPropertyDefinitions", kJSONRPC);
    EXPECT_NE(theDefinitions.find("\"objType\":\"DNSZone\""), std::string::npos) << theDefinitions;
}

TEST_F(oxWSDLConvert, AnswersForRESTInXMLFormKeepPropertyLists) {
    const auto theAnswer = answer("GetDNSZone");
    TiXmlElement* theRoot = theAnswer->RootElement();
    // REST XML turns references into paths but writes the boolean as 0 and keeps the property
    // pairs as elements.
    oxWSDL::convertResponse(theRoot, theModel, theModel->getCommandOutput("GetDNSZone"), kRESTXML);
    EXPECT_EQ(xml(theRoot),
              "<GetDNSZoneResponse><dnsZone><ref>dnsZones/1</ref><name>example.com.</name><type>Master</type>"
              "<dynamic>0</dynamic><dnsViewRef>dnsViews/1</dnsViewRef><authority>ns1.example.com.</authority>"
              "<customProperties><property><name>owner</name><value>ops</value></property><property><name>site"
              "</name><value>oslo</value></property></customProperties></dnsZone></GetDNSZoneResponse>");
    // The reshaping marks elements with type attributes: "array" on the list and "object" on each
    // entry.
    const TiXmlElement* theProperties = oxXMLUtil::findElement(theRoot, "dnsZone/customProperties");
    EXPECT_STREQ(theProperties->Attribute("type"), "array");
    EXPECT_STREQ(theProperties->FirstChildElement()->Attribute("type"), "object");
}

TEST_F(oxWSDLConvert, ValuesThatDoNotReadAsTheirTypeStayTextAndEmptyOnesAreNull) {
    struct ValueCase {
        const char* answer;
        const char* json;
    };
    // Worked rows: "many", "-1" and "1.5e3" stay texts for build, while 18446744073709551615 (2^64
    // − 1) is written as a number. An empty build becomes null, but an empty version, a text
    // member, stays "". A boolean reads "TRUE" and "1" as true, keeps "maybe" as text and turns an
    // empty value into null. "name" stays the text "7", and an empty list is [].
    const ValueCase kCases[] = {
        {"<ox_GetSystemInfoResponse><version>1</version><build>many</build></ox_GetSystemInfoResponse>",
         "{\"version\":\"1\",\"build\":\"many\"}"},
        {"<ox_GetSystemInfoResponse><version/><build/></ox_GetSystemInfoResponse>",
         "{\"version\":\"\",\"build\":null}"},
        {"<ox_GetSystemInfoResponse><build>-1</build></ox_GetSystemInfoResponse>", "{\"build\":\"-1\"}"},
        {"<ox_GetSystemInfoResponse><build>1.5e3</build></ox_GetSystemInfoResponse>", "{\"build\":\"1.5e3\"}"},
        {"<ox_GetSystemInfoResponse><build>18446744073709551615</build></ox_GetSystemInfoResponse>",
         "{\"build\":18446744073709551615}"},
        {"<GetDNSZoneResponse><dnsZone><dynamic>maybe</dynamic></dnsZone></GetDNSZoneResponse>",
         "{\"dnsZone\":{\"dynamic\":\"maybe\"}}"},
        {"<GetDNSZoneResponse><dnsZone><dynamic></dynamic></dnsZone></GetDNSZoneResponse>",
         "{\"dnsZone\":{\"dynamic\":null}}"},
        {"<GetDNSZoneResponse><dnsZone><dynamic>TRUE</dynamic><name>7</name></dnsZone></GetDNSZoneResponse>",
         "{\"dnsZone\":{\"dynamic\":true,\"name\":\"7\"}}"},
        {"<GetDNSZonesResponse><dnsZones/><totalResults>0</totalResults></GetDNSZonesResponse>",
         "{\"dnsZones\":[],\"totalResults\":0}"},
        // Members the model does not know are written as they come.
        {"<GetDNSZoneResponse><dnsZone><extra>5</extra><dynamic>1</dynamic></dnsZone></GetDNSZoneResponse>",
         "{\"dnsZone\":{\"extra\":\"5\",\"dynamic\":true}}"},
        // A reference text that is no numeric reference passes unchanged.
        {"<GetDNSZoneResponse><dnsZone><ref>{DNSZone-example.com.}</ref></dnsZone></GetDNSZoneResponse>",
         "{\"dnsZone\":{\"ref\":\"{DNSZone-example.com.}\"}}"},
        // A property without a value stays a pair; one with an empty value is an empty text.
        {"<GetDNSZoneResponse><dnsZone><customProperties><property><name>a</name></property><property><name>b"
         "</name><value/></property></customProperties></dnsZone></GetDNSZoneResponse>",
         "{\"dnsZone\":{\"customProperties\":{\"property\":{\"name\":\"a\"},\"b\":\"\"}}}"},
    };
    for (const ValueCase& theCase : kCases) {
        const auto theAnswer = parse(theCase.answer);
        TiXmlElement* theRoot = theAnswer->RootElement();
        // The command is the root name without its 8-character "Response" suffix, so
        // "GetDNSZoneResponse" gives "GetDNSZone".
        const std::string theCommand = theRoot->ValueStr().substr(0, theRoot->ValueStr().size() - 8);
        EXPECT_EQ(answerJSON(theRoot, theCommand, kRESTJSON), theCase.json) << theCase.answer;
    }
}

TEST_F(oxWSDLConvert, RepeatedPropertyNamesAreOneMemberWithTheLaterValue) {
    // A strict JSON reader refuses a member name twice; a lenient one keeps the first place
    // and the later value, which is what the object holds.
    struct RepeatCase {
        const char* properties;
        const char* json;
    };
    // Worked: owner=a, site=oslo, owner=b gives owner first with "b". Names are compared with
    // case, so "owner" and "Owner" are separate members. An empty later value replaces "a" with
    // "".
    const RepeatCase kCases[] = {
        {"<property><name>owner</name><value>a</value></property><property><name>site</name><value>oslo</value>"
         "</property><property><name>owner</name><value>b</value></property>",
         "{\"owner\":\"b\",\"site\":\"oslo\"}"},
        {"<property><name>owner</name><value>a</value></property><property><name>owner</name><value/></property>"
         "<property><name>Owner</name><value>c</value></property>",
         "{\"owner\":\"\",\"Owner\":\"c\"}"},
        // Entries that are no pairs keep their element name, and so are one member too.
        {"<property><name>x</name></property><property><name>y</name></property>", "{\"property\":{\"name\":\"y\"}}"},
    };
    for (const RepeatCase& theCase : kCases) {
        // Each row's entries are wrapped in a GetDNSZone answer, so customProperties is reshaped
        // by its declaration.
        const auto theAnswer = parse(std::string("<GetDNSZoneResponse><dnsZone><customProperties>") +
                                     theCase.properties + "</customProperties></dnsZone></GetDNSZoneResponse>");
        EXPECT_EQ(answerJSON(theAnswer->RootElement(), "GetDNSZone", kRESTJSON),
                  std::string("{\"dnsZone\":{\"customProperties\":") + theCase.json + "}}")
            << theCase.properties;
    }
}

TEST_F(oxWSDLConvert, UnreadableReferenceFailsTheAnswerForRESTOnly) {
    // (A reference text ends in "}", so only an unmatched quote can stop the lexer here.)
    for (const char* theReference : {"{#4-\"open}", "{#4-#zone\"}"}) {
        // The raw reference text is set after parsing, which keeps the quote characters out of the
        // XML literal.
        const auto theAnswer = parse("<AddDNSZoneResponse><ref></ref></AddDNSZoneResponse>");
        TiXmlElement* theRoot = theAnswer->RootElement();
        oxXMLUtil::setText(theRoot->FirstChildElement("ref"), theReference);
        const TiXmlElement* theDecl = theModel->getCommandOutput("AddDNSZone");
        try {
            // The REST form must read the reference to turn it into a path. An unmatched quote
            // makes that fail with oxErr_unexpectedData, and the message quotes the text.
            oxWSDL::convertResponse(theRoot, theModel, theDecl, kRESTJSON);
            ADD_FAILURE() << "no error for " << theReference;
        } catch (const oxException& theError) {
            EXPECT_EQ(theError.errorMessage.getErrorValue(), oxErr_unexpectedData);
            EXPECT_NE(std::string(theError.what()).find(theReference), std::string::npos) << theError.what();
        }
        // The same tree is reused: the failed call left the text as it was, and JSON-RPC keeps
        // reference texts unchanged.
        oxWSDL::convertResponse(theRoot, theModel, theDecl, kJSONRPC);
        EXPECT_EQ(oxXMLUtil::getTextAtPath(theRoot, "ref", ""), theReference);
    }
}

TEST_F(oxWSDLConvert, JSONRPCPropertyListsFromObjectsOrPairs) {
    struct RequestCase {
        const char* label;
        const char* json;
        int form;
        const char* xml;                                // null: refused
        const char* refused = "";                       // the property (or list) the refusal names
        const char* text = oxWSDL::kPropertyValueText;  // the refusal, "$n" standing for refused
    };
    const char* kOwnerAndSite =
        "<SetProperties><properties><property><name>owner</name><value>X</value></property><property><name>site"
        "</name><value>oslo</value></property></properties></SetProperties>";
    // Worked rows: an object's members become pairs in member order, with a number kept as its
    // text and null giving an empty value. Name/value pairs keep their values and take the entry
    // name "property". A member "property" or "item" (case ignored) holding pairs is read as the
    // list, even mixed with lone pairs and plain members. Refusals name the property whose value
    // is no single text. They name "item" for an entry that is no pair, and the later spelling of
    // a name repeated without regard to case. They name "properties" when the list is a scalar or
    // carries a text.
    const RequestCase kCases[] = {
        {"an object's members become properties in their order",
         "{\"session\":\"s\",\"ref\":\"{#4-#1}\",\"properties\":{\"site\":\"oslo\",\"owner\":\"ops\",\"n\":5,"
         "\"none\":null}}",
         kJSONRPC,
         "<SetProperties><session>s</session><ref>{#4-#1}</ref><properties><property><name>site</name>"
         "<value>oslo</value></property><property><name>owner</name><value>ops</value></property><property>"
         "<name>n</name><value>5</value></property><property><name>none</name><value /></property>"
         "</properties></SetProperties>"},
        {"pairs keep their values and take the schema's item name",
         "{\"ref\":\"{#4-#1}\",\"properties\":[{\"name\":\"owner\",\"value\":\"ops\"},{\"name\":\"site\"}]}", kJSONRPC,
         "<SetProperties><ref>{#4-#1}</ref><properties><property><name>owner</name><value>ops</value>"
         "</property><property><name>site</name></property></properties></SetProperties>"},
        // The schema's own list: a member "property" (or "item") holding the pairs.
        {"the schema's list form is read as the list",
         "{\"properties\":{\"property\":[{\"name\":\"owner\",\"value\":\"X\"},{\"name\":\"site\",\"value\":\"oslo\"}]}"
         "}",
         kJSONRPC, kOwnerAndSite},
        {"the schema's list form under \"item\", in REST",
         "{\"properties\":{\"Item\":[{\"name\":\"owner\",\"value\":\"X\"},{\"name\":\"site\",\"value\":\"oslo\"}]}}",
         kRESTJSON, kOwnerAndSite},
        {"a list, a pair and a member of one object, in their order",
         "{\"properties\":{\"property\":[{\"name\":\"owner\",\"value\":\"X\"}],\"item\":{\"name\":\"site\","
         "\"value\":\"oslo\"},\"colour\":\"red\"}}",
         kJSONRPC,
         "<SetProperties><properties><property><name>owner</name><value>X</value></property><property><name>site"
         "</name><value>oslo</value></property><property><name>colour</name><value>red</value></property>"
         "</properties></SetProperties>"},
        {"a member named like an entry with a text is a property of that name", "{\"properties\":{\"property\":\"X\"}}",
         kJSONRPC,
         "<SetProperties><properties><property><name>property</name><value>X</value></property></properties>"
         "</SetProperties>"},
        {"an empty list", "{\"properties\":{\"property\":[]}}", kJSONRPC,
         "<SetProperties><properties /></SetProperties>"},
        {"REST in JSON form: the path becomes a reference",
         "{\"ref\":\"dnsZones/17\",\"properties\":{\"owner\":\"ops\"}}", kRESTJSON,
         "<SetProperties><ref>{#4-#17}</ref><properties><property><name>owner</name><value>ops</value>"
         "</property></properties></SetProperties>"},
        {"JSON-RPC passes a path unchanged", "{\"ref\":\"dnsZones/17\"}", kJSONRPC,
         "<SetProperties><ref>dnsZones/17</ref></SetProperties>"},
        // Values the central server could only take emptied.
        {"an object's member with an array value", "{\"properties\":{\"site\":\"oslo\",\"owner\":[\"X\"]}}", kJSONRPC,
         nullptr, "owner"},
        {"an object's member with an object value", "{\"properties\":{\"owner\":{\"a\":\"X\"}}}", kRESTJSON, nullptr,
         "owner"},
        {"an object's member with an empty object", "{\"properties\":{\"owner\":{}}}", kJSONRPC, nullptr, "owner"},
        {"an object's member with an empty array", "{\"properties\":{\"owner\":[]}}", kJSONRPC, nullptr, "owner"},
        {"a pair whose value is an object", "{\"properties\":[{\"name\":\"owner\",\"value\":{\"a\":\"X\"}}]}", kJSONRPC,
         nullptr, "owner"},
        {"a pair whose value is an array", "{\"properties\":{\"property\":[{\"name\":\"owner\",\"value\":[\"X\"]}]}}",
         kJSONRPC, nullptr, "owner"},
        {"a pair with a third member", "{\"properties\":[{\"name\":\"owner\",\"value\":\"ops\",\"x\":\"1\"}]}",
         kJSONRPC, nullptr, "owner"},
        {"a pair whose name is an object", "{\"properties\":[{\"name\":{\"a\":\"owner\"},\"value\":\"ops\"}]}",
         kJSONRPC, nullptr, "item"},
        {"a text among the pairs of an array", "{\"properties\":[\"owner\"]}", kJSONRPC, nullptr, "item"},
        {"a text in the schema's list", "{\"properties\":{\"property\":[\"owner\"]}}", kJSONRPC, nullptr, "item"},
        {"an empty object in the schema's list", "{\"properties\":{\"item\":[{}]}}", kJSONRPC, nullptr, "item"},
        {"an entry with a text beside its pair", "{\"properties\":{\"property\":{\"#text\":\"X\",\"name\":\"owner\"}}}",
         kJSONRPC, nullptr, "owner"},
        // A property named twice, in any of the forms: the central server would choose.
        {"a list entry and a member",
         "{\"properties\":{\"property\":[{\"name\":\"owner\",\"value\":\"X\"}],\"owner\":\"Y\"}}", kJSONRPC, nullptr,
         "owner", oxParameterName::kRepeatedText},
        {"two lists",
         "{\"properties\":{\"property\":[{\"name\":\"owner\",\"value\":\"X\"}],\"item\":[{\"name\":"
         "\"owner\",\"value\":\"Y\"}]}}",
         kJSONRPC, nullptr, "owner", oxParameterName::kRepeatedText},
        {"two pairs in ASCII cases",
         "{\"properties\":[{\"name\":\"owner\",\"value\":\"X\"},{\"name\":\"OWNER\",\"value\":\"Y\"}]}", kJSONRPC,
         nullptr, "OWNER", oxParameterName::kRepeatedText},
        {"a pair and a member in another case",
         "{\"properties\":{\"item\":{\"name\":\"Owner\",\"value\":\"X\"},\"owner\":\"Y\"}}", kRESTJSON, nullptr,
         "owner", oxParameterName::kRepeatedText},
        // A list given as a text carries no property.
        {"a list given as a text", "{\"properties\":\"X\"}", kJSONRPC, nullptr, "properties",
         oxWSDL::kPropertyListText},
        {"a list given as a number", "{\"properties\":5}", kRESTJSON, nullptr, "properties", oxWSDL::kPropertyListText},
        {"a list given as a boolean", "{\"properties\":true}", kJSONRPC, nullptr, "properties",
         oxWSDL::kPropertyListText},
        {"a text beside the list's members", "{\"properties\":{\"#text\":\"X\",\"owner\":\"Y\"}}", kJSONRPC, nullptr,
         "properties", oxWSDL::kPropertyListText},
    };
    for (const RequestCase& theCase : kCases) {
        // Labels every failure with the row.
        SCOPED_TRACE(theCase.label);
        TiXmlElement theCommand("SetProperties");
        // Each row gets a fresh command element, and the JSON's members become its children.
        ASSERT_TRUE(oxXMLUtil::jsonToXML(theCase.json, &theCommand, true, true));
        const TiXmlElement* theDecl = theModel->getCommandInput("SetProperties");
        if (theCase.xml) {
            // Accepted rows are converted in place and compared, then the loop moves on.
            oxWSDL::convertRequest(&theCommand, theModel, theDecl, theCase.form);
            EXPECT_EQ(xml(&theCommand), theCase.xml);
            continue;
        }
        // A refused row must throw oxErr_invalidArgument, and the whole message must equal the
        // row's template filled with the refused name. Reaching ADD_FAILURE means the request
        // would have been relayed.
        try {
            oxWSDL::convertRequest(&theCommand, theModel, theDecl, theCase.form);
            ADD_FAILURE() << "relayed as " << xml(&theCommand);
        } catch (const oxException& theError) {
            EXPECT_EQ(theError.errorMessage.getErrorValue(), oxErr_invalidArgument);
            EXPECT_EQ(std::string(theError.what()),
                      oxStringUtils::replaceParameter(theCase.text, 'n', theCase.refused));
        }
    }
}

TEST_F(oxWSDLConvert, RESTRequestsTakePathsAndCollectionNames) {
    TiXmlElement theRemove("RemoveObject");
    oxXMLUtil::addTextElement(&theRemove, "ref", "dnsZones/~17");
    oxXMLUtil::addTextElement(&theRemove, "objType", "DNSZONES");
    oxWSDL::convertRequest(&theRemove, theModel, theModel->getCommandInput("RemoveObject"), kRESTXML);
    // "dnsZones/~17" becomes "{#4-17}", with no "#" before the number. The collection name is
    // matched without regard to case, so "DNSZONES" gives the type "DNSZone".
    EXPECT_EQ(xml(&theRemove), "<RemoveObject><ref>{#4-17}</ref><objType>DNSZone</objType></RemoveObject>");

    // A name that is no collection stays; a reference text stays.
    TiXmlElement theOther("RemoveObject");
    oxXMLUtil::addTextElement(&theOther, "ref", "{#4-#17}");
    oxXMLUtil::addTextElement(&theOther, "objType", "zones");
    // Converted in REST JSON form this time.
    oxWSDL::convertRequest(&theOther, theModel, theModel->getCommandInput("RemoveObject"), kRESTJSON);
    EXPECT_EQ(xml(&theOther), "<RemoveObject><ref>{#4-#17}</ref><objType>zones</objType></RemoveObject>");

    // An XML body keeps its array entries' names; the JSON forms rename generic items.
    const char* kZone =
        "<AddDNSZone><dnsZone><name>a.</name><dnsViewRef>dnsViews/2</dnsViewRef><customProperties>"
        "<item><name>owner</name><value>ops</value></item></customProperties></dnsZone></AddDNSZone>";
    // Both bodies come from one text, and the path dnsViews/2 becomes {#5-#2} in either form.
    const auto theXMLBody = parse(kZone);
    oxWSDL::convertRequest(theXMLBody->RootElement(), theModel, theModel->getCommandInput("AddDNSZone"), kRESTXML);
    EXPECT_EQ(xml(theXMLBody->RootElement()),
              "<AddDNSZone><dnsZone><name>a.</name><dnsViewRef>{#5-#2}</dnsViewRef><customProperties><item>"
              "<name>owner</name><value>ops</value></item></customProperties></dnsZone></AddDNSZone>");
    const auto theJSONBody = parse(kZone);
    oxWSDL::convertRequest(theJSONBody->RootElement(), theModel, theModel->getCommandInput("AddDNSZone"), kRESTJSON);
    // Only the start of the list is compared: the <item> entry must now be named <property>.
    EXPECT_NE(xml(theJSONBody->RootElement()).find("<customProperties><property><name>owner</name>"),
              std::string::npos);
}

// A parameter is reshaped under every spelling that the central server reads as its name
// (local name, ASCII case ignored), and keeps the client's spelling.
TEST_F(oxWSDLConvert, ParametersAreReshapedUnderEverySpellingOfTheirNames) {
    struct SpellingCase {
        const char* command;
        const char* json;
        int form;
        const char* xml;
    };
    // Worked rows: "Properties", "PROPERTIES" and "x:properties" are all read as the property list
    // and written back under the client's spelling. "Name" and "Value" keep their spellings while
    // the entry is renamed "property". The path under "DnsZone" and each entry of the "ObjRefs"
    // array become references, the array entries as <ref> elements.
    const SpellingCase kCases[] = {
        {"SetProperties", "{\"Properties\":{\"property\":[{\"name\":\"owner\",\"value\":\"X\"}]}}", kJSONRPC,
         "<SetProperties><Properties><property><name>owner</name><value>X</value></property></Properties>"
         "</SetProperties>"},
        {"SetProperties", "{\"PROPERTIES\":{\"owner\":\"X\"}}", kJSONRPC,
         "<SetProperties><PROPERTIES><property><name>owner</name><value>X</value></property></PROPERTIES>"
         "</SetProperties>"},
        {"SetProperties", "{\"x:properties\":{\"owner\":\"X\"}}", kJSONRPC,
         "<SetProperties><x:properties><property><name>owner</name><value>X</value></property></x:properties>"
         "</SetProperties>"},
        // A PascalCase client: the pairs' members are read by the same names.
        {"SetProperties", "{\"Ref\":\"dnsZones/17\",\"Properties\":[{\"Name\":\"owner\",\"Value\":\"X\"}]}", kRESTJSON,
         "<SetProperties><Ref>{#4-#17}</Ref><Properties><property><Name>owner</Name><Value>X</Value></property>"
         "</Properties></SetProperties>"},
        {"AddDNSZone", "{\"DnsZone\":{\"DnsViewRef\":\"dnsViews/3\",\"CustomProperties\":{\"owner\":\"X\"}}}",
         kRESTJSON,
         "<AddDNSZone><DnsZone><DnsViewRef>{#5-#3}</DnsViewRef><CustomProperties><property><name>owner</name>"
         "<value>X</value></property></CustomProperties></DnsZone></AddDNSZone>"},
        {"SetObjectAccess", "{\"ObjRefs\":[\"dnsZones/1\",\"dnsZones/2\"]}", kRESTJSON,
         "<SetObjectAccess><ObjRefs><ref>{#4-#1}</ref><ref>{#4-#2}</ref></ObjRefs></SetObjectAccess>"},
    };
    for (const SpellingCase& theCase : kCases) {
        SCOPED_TRACE(theCase.json);
        TiXmlElement theCommand(theCase.command);
        ASSERT_TRUE(oxXMLUtil::jsonToXML(theCase.json, &theCommand, true, true));
        oxWSDL::convertRequest(&theCommand, theModel, theModel->getCommandInput(theCase.command), theCase.form);
        EXPECT_EQ(xml(&theCommand), theCase.xml);
    }
    // A value that is no text is refused under any spelling of the list.
    TiXmlElement theCommand("SetProperties");
    // The name has both a prefix and a capital, and an array value for "owner" must still be
    // refused.
    ASSERT_TRUE(oxXMLUtil::jsonToXML("{\"x:Properties\":{\"owner\":[\"X\"]}}", &theCommand, true, true));
    EXPECT_THROW(oxWSDL::convertRequest(&theCommand, theModel, theModel->getCommandInput("SetProperties"), kJSONRPC),
                 oxException);
}

TEST_F(oxWSDLConvert, UnreadablePathIsTheRequestsError) {
    // An unmatched quote or a trailing backslash makes the path unreadable. A request refuses it
    // with oxErr_invalidArgument naming the path, where the unreadable answer above gave
    // oxErr_unexpectedData.
    for (const char* thePath : {"dnsZones/\"17", "dnsZones/17\\"}) {
        TiXmlElement theCommand("GetDNSZone");
        oxXMLUtil::addTextElement(&theCommand, "dnsZoneRef", thePath);
        try {
            oxWSDL::convertRequest(&theCommand, theModel, theModel->getCommandInput("GetDNSZone"), kRESTJSON);
            ADD_FAILURE() << "no error for " << thePath;
        } catch (const oxException& theError) {
            EXPECT_EQ(theError.errorMessage.getErrorValue(), oxErr_invalidArgument);
            EXPECT_NE(std::string(theError.what()).find(thePath), std::string::npos) << theError.what();
        }
    }
}

TEST_F(oxWSDLConvert, NothingHappensWithoutElementModelOrDeclaration) {
    const auto theAnswer = answer("GetDNSZone");
    TiXmlElement* theRoot = theAnswer->RootElement();
    const std::string theBefore = xml(theRoot);
    // Each call below lacks the element, the model or the declaration, and none may change the
    // tree.
    oxWSDL::convertResponse(theRoot, nullptr, theModel->getCommandOutput("GetDNSZone"), kRESTJSON);
    oxWSDL::convertResponse(theRoot, theModel, nullptr, kRESTJSON);
    oxWSDL::convertRequest(theRoot, nullptr, theModel->getCommandOutput("GetDNSZone"), kRESTJSON);
    oxWSDL::convertRequest(theRoot, theModel, nullptr, kRESTJSON);
    oxWSDL::convertResponse(nullptr, theModel, theModel->getCommandOutput("GetDNSZone"), kRESTJSON);
    EXPECT_EQ(xml(theRoot), theBefore);
    // No type attribute was added either.
    EXPECT_EQ(theRoot->FirstChildElement()->Attribute("type"), nullptr);
}

TEST(oxWSDLTypes, DeepAnswersOfARecursiveTypeStopAtTheNestingLimit) {
    // A type whose optional member is the type itself, and an answer holding one.
    const auto theModel = readModel(netFormOfSchema(
        "<s:complexType name=\"Node\"><s:sequence><s:element name=\"node\" type=\"tns:Node\" minOccurs=\"0\"/>"
        "<s:element name=\"n\" type=\"s:int\"/></s:sequence></s:complexType>"
        "<s:element name=\"Walk\"><s:complexType><s:sequence/></s:complexType></s:element>"
        "<s:element name=\"WalkResponse\"><s:complexType><s:sequence>"
        "<s:element name=\"node\" type=\"tns:Node\"/></s:sequence></s:complexType></s:element>",
        {"Walk"}));
    TiXmlElement theRoot("WalkResponse");
    TiXmlElement* theNode = &theRoot;
    // Builds a chain of 2000 nested "node" elements, each with an "n" of "1".
    for (int i = 0; i < 2000; ++i) {
        // LinkEndChild takes ownership of the new element, so theRoot frees the whole chain when
        // it leaves scope.
        theNode = theNode->LinkEndChild(new TiXmlElement("node"))->ToElement();
        oxXMLUtil::addTextElement(theNode, "n", "1");
    }
    // Conversion stops at a nesting limit: the first level's "n" is typed "int", and the deepest
    // one gets no type.
    oxWSDL::convertResponse(&theRoot, theModel.get(), theModel->getCommandOutput("Walk"), kRESTJSON);
    EXPECT_STREQ(oxXMLUtil::findElement(&theRoot, "node/n")->Attribute("type"), "int");
    EXPECT_EQ(theNode->FirstChildElement("n")->Attribute("type"), nullptr);
}

// Run as its own process (as CTest runs every test), the threads here are the first to
// work out the model's types, all at once, on one model.
TEST_F(oxWSDLConvert, OneModelServesManyThreadsAtOnce) {
    constexpr int kThreads = 8;
    // A model of its own rather than the suite's, so no earlier test has worked out its types.
    const auto theFresh = readModel(oxtest::standinModelNetForm());
    // The expected records text comes from the suite's model, before any thread starts.
    const std::string theExpected = answerJSON("GetDNSRecords", kRESTJSON);
    // The latch holds each thread until all eight have arrived, so the conversions begin together.
    std::latch theStart(kThreads);
    std::vector<std::string> theResults(kThreads);
    std::vector<std::unique_ptr<oxTestThread>> theThreads;
    for (int i = 0; i < kThreads; ++i) {
        // Even threads convert GetDNSRecords and odd ones GetDNSZones, each on its own parsed
        // answer.
        auto theAnswer = answer(i % 2 == 0 ? "GetDNSRecords" : "GetDNSZones");
        theThreads.push_back(
            std::make_unique<oxTestThread>([&, i, theDocument = std::shared_ptr(std::move(theAnswer))] {
                theStart.arrive_and_wait();
                TiXmlElement* theRoot = theDocument->RootElement();
                const std::string theCommand = i % 2 == 0 ? "GetDNSRecords" : "GetDNSZones";
                oxWSDL::convertResponse(theRoot, theFresh.get(), theFresh->getCommandOutput(theCommand), kRESTJSON);
                // Each thread writes only its own slot of theResults.
                oxXMLUtil::xmlToJSON(theRoot, theResults[static_cast<std::size_t>(i)], -1);
            }));
    }
    for (auto& theThread : theThreads) theThread->start();
    theThreads.clear();  // joins every thread
    // The zones text is made with the suite's model after the threads have joined.
    const std::string theZones = answerJSON("GetDNSZones", kRESTJSON);
    // Every thread must produce the same JSON as a single-threaded conversion of the same answer.
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(theResults[static_cast<std::size_t>(i)], i % 2 == 0 ? theExpected : theZones) << i;
}
