// Validation of request elements against an oxWSDL schema: every message as a table of
// valid and invalid requests.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>

#include "messages/oxException.h"
#include "util/oxWSDL.h"

namespace {

// Sentence that the test appends to every expected message whose code is 261.
constexpr const char* kInternal = "  Please notify Kestrane Technical Support at support@kestrane.com.";

// A schema with every value syntax, enumerations, nested and derived types, a choice, an
// "s:any" and a recursive type.
class validationModel {
public:
    validationModel() {
        // The enumeration is checked case-sensitively: "master" fails while "Slave" passes.
        TiXmlElement* theKind = itsWSDL.addSimpleType("ZoneKind", oxWSDL::type_string, nullptr, "", nullptr);
        for (const char* theValue : {"Master", "Slave"}) itsWSDL.addEnumeration(theValue, nullptr, theKind);

        TiXmlElement* theProperty = itsWSDL.addComplexType("Property", nullptr, "", nullptr);
        itsWSDL.addElement("name", oxWSDL::type_string, nullptr, theProperty, false, 1, 1);
        // "value" is nillable and optional, so "<value />" is accepted while "name" must be
        // present.
        itsWSDL.addElement("value", oxWSDL::type_string, nullptr, theProperty, true, 0, 1);
        TiXmlElement* theProperties = itsWSDL.addComplexType("ArrayOfProperty", nullptr, "", nullptr);
        itsWSDL.addElement("property", "tns:Property", nullptr, theProperties, false, 0, -1);

        TiXmlElement* theRecord = itsWSDL.addComplexType("Record", nullptr, "", nullptr);
        itsWSDL.addElement("owner", oxWSDL::type_string, nullptr, theRecord, false, 1, 1);
        itsWSDL.addElement("ttl", oxWSDL::type_unsignedInt, nullptr, theRecord, false, 0, 1);
        // AgedRecord extends Record with "age", which is checked after the base's "owner" and
        // "ttl".
        TiXmlElement* theAged = itsWSDL.addDerivedComplexType("AgedRecord", "tns:Record", nullptr, "");
        itsWSDL.addElement("age", oxWSDL::type_int, nullptr, theAged, false, 1, 1);

        TiXmlElement* theNode = itsWSDL.addComplexType("Node", nullptr, "", nullptr);
        // The type refers to itself through a nillable optional element. This allows chains of any
        // depth, used by the nesting limit test.
        itsWSDL.addElement("node", "tns:Node", nullptr, theNode, true, 0, 1);

        TiXmlElement* theCheck = itsWSDL.addComplexType(itsWSDL.addTopElement("Check", nullptr));
        itsWSDL.addElement("session", oxWSDL::type_string, nullptr, theCheck, false, 1, 1);
        itsWSDL.addElement("zone", oxWSDL::type_string, nullptr, theCheck, false, 1, 1);
        itsWSDL.addElement("count", oxWSDL::type_int, nullptr, theCheck, false, 0, 1);
        itsWSDL.addElement("size", oxWSDL::type_unsignedInt, nullptr, theCheck, false, 0, 1);
        itsWSDL.addElement("flag", oxWSDL::type_boolean, nullptr, theCheck, false, 0, 1);
        itsWSDL.addElement("hex", oxWSDL::type_hexStr, nullptr, theCheck, false, 0, 1);
        itsWSDL.addElement("host", oxWSDL::type_ipOrHostname, nullptr, theCheck, false, 0, 1);
        itsWSDL.addElement("address", oxWSDL::type_ipAddress, nullptr, theCheck, false, 0, 1);
        itsWSDL.addElement("when", oxWSDL::type_dateTime, nullptr, theCheck, false, 0, 1);
        itsWSDL.addElement("kind", "tns:ZoneKind", nullptr, theCheck, false, 0, 1);
        itsWSDL.addElement("comment", oxWSDL::type_string, nullptr, theCheck, true, 0, 1);
        itsWSDL.addElement("title", oxWSDL::type_string, nullptr, theCheck, false, 0, 1);
        // Up to two occurrences: a third "tags" is reported as too many.
        itsWSDL.addElement("tags", oxWSDL::type_string, nullptr, theCheck, false, 0, 2);
        itsWSDL.addElement("properties", "tns:ArrayOfProperty", nullptr, theCheck, false, 0, 1);
        itsWSDL.addElement("record", "tns:Record", nullptr, theCheck, true, 0, 1);
        itsWSDL.addElement("aged", "tns:AgedRecord", nullptr, theCheck, false, 0, 1);
        itsWSDL.addElement("tree", "tns:Node", nullptr, theCheck, false, 0, 1);
        // tns:Missing is never defined, so a value for "odd" raises the code-261 internal error.
        itsWSDL.addElement("odd", "tns:Missing", nullptr, theCheck, false, 0, 1);

        TiXmlElement* theFind = itsWSDL.addComplexType(itsWSDL.addTopElement("Find", nullptr));
        itsWSDL.addElement("session", oxWSDL::type_string, nullptr, theFind, false, 1, 1);
        // The choice holds "ref" and "objName"; a request giving just "objName" passes.
        TiXmlElement* theChoice = itsWSDL.addChoice(*theFind, 1, 1);
        itsWSDL.addElement("ref", oxWSDL::type_string, nullptr, theChoice, false, 1, 1);
        itsWSDL.addElement("objName", oxWSDL::type_string, nullptr, theChoice, false, 1, 1);

        TiXmlElement* theOpen = itsWSDL.addComplexType(itsWSDL.addTopElement("Open", nullptr));
        itsWSDL.addElement("session", oxWSDL::type_string, nullptr, theOpen, false, 1, 1);
        itsWSDL.addElement("mode", oxWSDL::type_int, nullptr, theOpen, false, 1, 1);
        // After "mode", any further elements are accepted without their content being checked.
        itsWSDL.addAny(*theOpen, 0, -1);

        // A command element with an empty complex type. A request with a child under it still
        // passes.
        itsWSDL.addComplexType(itsWSDL.addTopElement("Nothing", nullptr));
    }

    // The code and text of the error that validating the request raises; 0 and "" when it
    // passes.
    std::pair<int, std::string> check(const std::string& inRequest, bool inCheckOrder, bool inValue = false) const {
        // A parse error is reported but validation still runs. Only oxException is turned into a
        // result, so any other exception fails the test.
        TiXmlDocument theDocument;
        theDocument.Parse(inRequest.c_str());
        EXPECT_FALSE(theDocument.Error()) << inRequest;
        try {
            if (inValue)
                itsWSDL.validateValue(theDocument.RootElement());
            else
                itsWSDL.validate(theDocument.RootElement(), inCheckOrder);
        } catch (const oxException& theError) {
            return {theError.errorMessage.getErrorValue(), theError.errorMessage.getText()};
        }
        return {0, ""};
    }

    oxWSDL itsWSDL;
};

// itsCode 0 means the request must pass with an empty message.
struct validationCase {
    const char* itsRequest;  // a whole request, or fields after the mandatory ones of "Check"
    int itsCode;
    const char* itsMessage;
};

std::string checkRequest(const char* inFields) {
    // Wraps fields after the mandatory session and zone of Check, in declaration order.
    return std::string("<Check><session>s</session><zone>z</zone>") + inFields + "</Check>";
}

TEST(oxWSDLValidate, valuesAndOccurrencesOfARequest) {
    const validationModel theModel;
    const validationCase kCases[] = {
        {"", 0, ""},
        {"<count>-12</count><size>4294967295</size><flag>TRUE</flag><hex>0a:1:ff</hex>", 0, ""},
        {"<flag>0</flag><host>10.0.0.1</host><address>::1</address><when>2018-12-01T17:18:19</when>", 0, ""},
        {"<host>dns1.example.com</host><address>10.1.2.3</address><kind>Slave</kind>", 0, ""},
        {"<comment /><tags>a</tags><tags>b</tags><record />", 0, ""},
        {"<count>1x</count>", 2049, "Value for element \"count\" is not a valid signed integer."},
        {"<count>2147483648</count>", 2049, "Value for element \"count\" is not a valid signed integer."},
        {"<size>-1</size>", 2049, "Value for element \"size\" is not a valid unsigned integer."},
        {"<flag>yes</flag>", 2049, "Value for element \"flag\" is not a valid boolean."},
        {"<hex>0g</hex>", 2049, "Value for element \"hex\" is not a valid hex string."},
        {"<host>bad host!</host>", 2049,
         "Value for element \"host\" is neither a valid IP address nor a valid domain name."},
        {"<address>host.example</address>", 2049, "Value for element \"address\" is not a valid IP address."},
        {"<when>someday</when>", 2049, "Value for element \"when\" is not a valid date-time."},
        {"<kind>master</kind>", 2049, "Value for element \"kind\" is not a valid enumeration value."},
        {"<title />", 2049, "Element \"title\" is not nillable."},
        {"<title>a<!--c-->b</title>", 2049, "Invalid value found in element \"title\"."},
        {"<title><b>x</b></title>", 2049, "Invalid value found in element \"title\"."},
        {"<tags>a</tags><tags>b</tags><tags>c</tags>", 2049, "Too many occurrences of element \"tags\"."},
        {"stray<count>1</count>", 2049, "Unexpected data \"stray\"."},
        {"<bogus />", 261, "An internal error \"Unknown WSDL element: \"bogus\"\" occurred."},
        {"<odd>x</odd>", 261, "An internal error \"Unknown WSDL type: \"tns:Missing\"\" occurred."},
        // Nested types: their own occurrences and values, and their emptiness by the declaration.
        {"<properties><property><name>n</name></property><property><name>m</name><value /></property>"
         "</properties>",
         0, ""},
        {"<properties><property><value>v</value></property></properties>", 2049,
         "Too few occurrences of element \"name\"."},
        {"<properties />", 2049, "Element \"properties\" is not nillable."},
        {"<record><owner>o</owner><ttl>x</ttl></record>", 2049,
         "Value for element \"ttl\" is not a valid unsigned integer."},
        // A derived type named by xsi:type adds its elements after the base's.
        {"<record xsi:type=\"AgedRecord\"><owner>o</owner><age>-3</age></record>", 0, ""},
        {"<record xsi:type=\"AgedRecord\"><owner>o</owner><age>old</age></record>", 2049,
         "Value for element \"age\" is not a valid signed integer."},
        {"<record xsi:type=\"AgedRecord\"><age>1</age></record>", 2049, "Too few occurrences of element \"owner\"."},
        // A field declared with the derived type itself reads the base's and its own elements.
        {"<aged><owner>o</owner><age>2</age></aged>", 0, ""},
        {"<aged><owner>o</owner><age>two</age></aged>", 2049,
         "Value for element \"age\" is not a valid signed integer."},
        // Whole requests.
        {"<Check><zone>z</zone></Check>", 0, ""},
        {"<Check><session>s</session></Check>", 2049, "Too few occurrences of element \"zone\"."},
        {"<Nope />", 2049, "Unknown WSDL element: \"Nope\"."},
        {"<Find><session>s</session><objName>n</objName></Find>", 0, ""},
        {"<Open><session>s</session><extra><deep /></extra><more>1</more></Open>", 0, ""},
        {"<Open><session>s</session><mode>x</mode><extra /></Open>", 2049,
         "Value for element \"mode\" is not a valid signed integer."},
        {"<Nothing><anything /></Nothing>", 0, ""},
    };
    for (const validationCase& theCase : kCases) {
        // A request counts as whole when it starts with '<' and an uppercase letter. "<Check>..."
        // is used as given, while "<count>...", "stray<count>..." and "" are wrapped. For "", the
        // first test fails on '\0', so the second character is never read.
        const bool isWhole =
            theCase.itsRequest[0] == '<' && std::isupper(static_cast<unsigned char>(theCase.itsRequest[1]));
        const std::string theRequest = isWhole ? std::string(theCase.itsRequest) : checkRequest(theCase.itsRequest);
        std::string theExpected = theCase.itsMessage;
        // Internal errors carry the support sentence after the given text.
        if (theCase.itsCode == 261) theExpected += kInternal;
        // Order checking is on. Every wrapped case lists its fields in declaration order, so only
        // the intended error can be raised.
        EXPECT_EQ(theModel.check(theRequest, true), std::make_pair(theCase.itsCode, theExpected)) << theRequest;
    }
}

TEST(oxWSDLValidate, orderIsCheckedOnlyWhenAsked) {
    const validationModel theModel;
    const struct {
        const char* itsRequest;
        bool itsCheckOrder;
        const char* itsMessage;
    } kCases[] = {
        {"<Check><zone>z</zone><session>s</session></Check>", false, ""},
        {"<Check><zone>z</zone><session>s</session></Check>", true,
         "Incorrect order of element \"session\" in complex type \"Check\"."},
        {"<Check><zone>z</zone><tags>a</tags><tags>b</tags><title>t</title></Check>", true,
         "Incorrect order of element \"title\" in complex type \"Check\"."},
        {"<Check><zone>z</zone><tags>a</tags><tags>b</tags><properties /></Check>", true,
         "Element \"properties\" is not nillable."},
        {"<Check><zone>z</zone><record><ttl>1</ttl><owner>o</owner></record></Check>", true,
         "Incorrect order of element \"owner\" in complex type \"record\"."},
        {"<Check><zone>z</zone><record><ttl>1</ttl><owner>o</owner></record></Check>", false, ""},
        // The derived type's elements come after the base's.
        {"<Check><zone>z</zone><record xsi:type=\"AgedRecord\"><age>1</age><owner>o</owner></record></Check>", true,
         "Incorrect order of element \"owner\" in complex type \"record\"."},
    };
    for (const auto& theCase : kCases) {
        const auto theResult = theModel.check(theCase.itsRequest, theCase.itsCheckOrder);
        EXPECT_EQ(theResult.second, theCase.itsMessage) << theCase.itsRequest;
        // Every failure here uses code 2049. An empty message means the request passed, with 0.
        EXPECT_EQ(theResult.first, *theCase.itsMessage ? 2049 : 0) << theCase.itsRequest;
    }
}

TEST(oxWSDLValidate, singleValuesAndMissingElements) {
    const validationModel theModel;
    // validateValue finds the declaration by the element's name. Here that is the "hex" field of
    // Check.
    EXPECT_EQ(theModel.check("<hex>0a:0b</hex>", false, true), std::make_pair(0, std::string()));
    EXPECT_EQ(theModel.check("<hex>zz</hex>", false, true),
              std::make_pair(2049, std::string("Value for element \"hex\" is not a valid hex string.")));
    // A simple type by its own name: its enumeration holds.
    EXPECT_EQ(theModel.check("<ZoneKind>Master</ZoneKind>", false, true), std::make_pair(0, std::string()));
    EXPECT_EQ(theModel.check("<ZoneKind>Stub</ZoneKind>", false, true),
              std::make_pair(2049, std::string("Value for element \"ZoneKind\" is not a valid enumeration value.")));
    // A name declared nowhere gives the unknown-element error with code 2049.
    EXPECT_EQ(theModel.check("<unknown>1</unknown>", false, true),
              std::make_pair(2049, std::string("Unknown WSDL element: \"unknown\".")));
    try {
        // A null element must throw an oxException rather than being dereferenced.
        theModel.itsWSDL.validate(nullptr, true);
        ADD_FAILURE() << "a null element passed";
    } catch (const oxException& theError) {
        EXPECT_EQ(theError.errorMessage.getText(), "Unexpected null WSDL element.");
    }
}

// The element for a chain of inDepth "tree"/"node" levels below the request.
std::string nestedRequest(int inDepth) {
    // "tree" is the first level, so inDepth 3 gives "<tree><node><node></node></node></tree>"
    // inside the request.
    std::string theText = "<Check><zone>z</zone><tree>";
    for (int i = 1; i < inDepth; ++i) theText += "<node>";
    for (int i = 1; i < inDepth; ++i) theText += "</node>";
    return theText + "</tree></Check>";
}

TEST(oxWSDLValidate, nestingBeyondTheLimitFailsCleanly) {
    const validationModel theModel;
    // Deep chains of nillable optional Node elements pass while they stay within the limit.
    EXPECT_EQ(theModel.check(nestedRequest(300), true).first, 0);
    // 512 levels is the last depth that passes.
    EXPECT_EQ(theModel.check(nestedRequest(512), true).first, 0);
    // One level more raises the nesting error as a 2049 oxException.
    EXPECT_EQ(theModel.check(nestedRequest(513), true),
              std::make_pair(2049, std::string("XML nested deeper than 512 levels.")));
}

}  // namespace
