// SOAP envelopes, faults and plain errors as bytes, multi-reference resolution and the
// removal of namespace prefixes.

#include <gtest/gtest.h>

#include <string>

#include "messages/oxErrorMessage.h"
#include "messages/oxException.h"
#include "oxAssertCapture.h"
#include "requests/xmlSOAPReferences.h"
#include "requests/xmlTreeGrowth.h"
#include "sessions/xmlSessionManager.h"
#include "util/oxXMLTinyWriter.h"
#include "util/oxXMLUtil.h"

namespace {

// What the copies of a test document may take.
constexpr uint64_t kCopyLimit = 16 << 20;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
const std::string kSOAP11 = "http://schemas.xmlsoap.org/soap/envelope/";
const std::string kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

std::string printed(const TiXmlNode& inNode) { return oxXMLUtil::print(&inNode, false, false, false); }

// A document parsed from text, with white space kept as it is.
struct Parsed {
    explicit Parsed(const std::string& inText) : itsBytes(inText.size()) {
        itsDocument.Parse(inText.c_str(), nullptr, TIXML_ENCODING_LEGACY);
        EXPECT_FALSE(itsDocument.Error()) << itsDocument.ErrorDesc();
    }
    // The resolved document, empty elements written without the printer's blank.
    std::string resolved() {
        xmlTreeGrowth::Bounded theGrowth(kCopyLimit);
        xmlSessionManager::resolveMultiRefs(&itsDocument, nullptr, false, itsBytes, theGrowth);
        std::string theText = printed(itsDocument);
        for (size_t thePos = theText.find(" />"); thePos != std::string::npos; thePos = theText.find(" />", thePos))
            theText.erase(thePos, 1);
        return theText;
    }
    uint64_t itsBytes;
    TiXmlDocument itsDocument;
};

// The first element in document order that carries an "href"; null when none does.
const TiXmlElement* firstReference(const TiXmlElement* inElement) {
    if (inElement->Attribute("href")) return inElement;
    for (const TiXmlElement* theChild = inElement->FirstChildElement(); theChild;
         theChild = theChild->NextSiblingElement()) {
        if (const TiXmlElement* theFound = firstReference(theChild)) return theFound;
    }
    return nullptr;
}

// Resolving the document (the command the Body's first element, a SOAP 1.2 envelope's with
// inSOAP12) is refused with 293 and the text, naming the element and the reference, and
// leaves the document as it was.
void expectRefused(Parsed& ioDocument, const TiXmlElement* inBody, const char* inText, const char* inElement,
                   const char* inReference, bool inSOAP12 = false) {
    const std::string theBefore = printed(ioDocument.itsDocument);
    try {
        xmlTreeGrowth::Bounded theGrowth(kCopyLimit);
        const TiXmlElement* const theCommand = inBody ? xmlSOAPReferences::commandOf(*inBody) : nullptr;
        xmlSessionManager::resolveMultiRefs(&ioDocument.itsDocument, theCommand, inSOAP12, ioDocument.itsBytes,
                                            theGrowth);
        ADD_FAILURE() << "resolved: " << printed(ioDocument.itsDocument);
    } catch (const oxException& inError) {
        oxErrorMessage theExpected(293, inText);
        theExpected.addParam('n', inElement);
        theExpected.addParam('r', inReference);
        EXPECT_EQ(inError.errorMessage.getErrorValue(), 293);
        EXPECT_EQ(inError.errorMessage.getText(), theExpected.getText());
    }
    EXPECT_EQ(printed(ioDocument.itsDocument), theBefore);
}

TEST(xmlEnvelope, soapEnvelopeCarriesItsNamespacesInOrder) {
    TiXmlDocument theDocument;
    xmlSessionManager::writeEnvelope(&theDocument, "SOAP-ENV", kSOAP11, 0);
    EXPECT_EQ(printed(theDocument),
              kDeclaration +
                  "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                  "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><SOAP-ENV:Body /></SOAP-ENV:Envelope>");
}

TEST(xmlEnvelope, plainFormsHaveNoAttributes) {
    for (int theForm : {1, 2, 3}) {
        TiXmlDocument theDocument;
        xmlSessionManager::writeEnvelope(&theDocument, "soap", kSOAP11, theForm);
        EXPECT_EQ(printed(theDocument), kDeclaration + "<soap:Envelope><soap:Body /></soap:Envelope>") << theForm;
    }
}

TEST(xmlEnvelope, faultInEachForm) {
    const oxErrorMessage theError(5003, "Invalid or expired session.");
    struct row {
        std::string itsPrefix;
        int itsForm;
        bool itsServers;
        std::string itsBody;
    };
    const row kRows[] = {
        {"soap", 0, false,
         "<soap:Fault><faultcode>soap:Client</faultcode><faultstring>Invalid or expired session.</faultstring>"
         "<detail><oxfaultdetails><message>Invalid or expired session.</message><errorcode>5003</errorcode>"
         "</oxfaultdetails></detail></soap:Fault>"},
        {"env", 0, false,
         "<env:Fault><faultcode>env:Client</faultcode><faultstring>Invalid or expired session.</faultstring>"
         "<detail><oxfaultdetails><message>Invalid or expired session.</message><errorcode>5003</errorcode>"
         "</oxfaultdetails></detail></env:Fault>"},
        {"soap", 0, true,
         "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>Invalid or expired session.</faultstring>"
         "<detail><oxfaultdetails><message>Invalid or expired session.</message><errorcode>5003</errorcode>"
         "</oxfaultdetails></detail></soap:Fault>"},
        {"soap", 1, false,
         "<error><code type=\"int\">5003</code><message>Invalid or expired session.</message></error>"},
        {"soap", 3, true,
         "<error><code type=\"int\">5003</code><message>Invalid or expired session.</message></error>"},
    };
    for (const row& theRow : kRows) {
        TiXmlDocument theDocument;
        xmlSessionManager::writeEnvelope(&theDocument, theRow.itsPrefix, kSOAP11, theRow.itsForm);
        xmlSessionManager::writeFault(&theDocument, theError, theRow.itsPrefix, theRow.itsForm, theRow.itsServers);
        const TiXmlElement* theBody = oxXMLUtil::findElement(theDocument.RootElement(), theRow.itsPrefix + ":Body");
        ASSERT_NE(theBody, nullptr);
        EXPECT_EQ(printed(*theBody),
                  "<" + theRow.itsPrefix + ":Body>" + theRow.itsBody + "</" + theRow.itsPrefix + ":Body>")
            << theRow.itsPrefix << " " << theRow.itsForm << " " << theRow.itsServers;
    }
}

TEST(xmlEnvelope, faultTextIsFinishedAndEncoded) {
    // The message's placeholders are filled, the full stop added, markup encoded.
    oxErrorMessage theError(518, "Unable to locate the server \"$s\"");
    theError.addParam('s', "a<b");
    TiXmlDocument theDocument;
    xmlSessionManager::writeEnvelope(&theDocument, "soap", kSOAP11, 1);
    xmlSessionManager::writeFault(&theDocument, theError, "soap", 1, false);
    EXPECT_NE(printed(theDocument).find("<message>Unable to locate the server &quot;a&lt;b&quot;.</message>"),
              std::string::npos);
}

TEST(xmlEnvelope, faultUnderAnotherPrefixWritesNothing) {
    TiXmlDocument theDocument;
    xmlSessionManager::writeEnvelope(&theDocument, "env", kSOAP11, 0);
    const std::string theBefore = printed(theDocument);
    xmlSessionManager::writeFault(&theDocument, oxErrorMessage(5001, "Invalid command."), "soap", 0, false);
    EXPECT_EQ(printed(theDocument), theBefore);
    TiXmlDocument theEmpty;
    xmlSessionManager::writeFault(&theEmpty, oxErrorMessage(5001, "Invalid command."), "soap", 1, false);
    EXPECT_EQ(theEmpty.FirstChild(), nullptr);
}

TEST(xmlEnvelope, textElementWritesNothingForAnEmptyText) {
    TiXmlDocument theDocument;
    oxXMLTinyWriter theWriter(&theDocument);
    theWriter.startElement("a");
    xmlSessionManager::writeTextElement(theWriter, "b", "");
    xmlSessionManager::writeTextElement(theWriter, "c", "x");
    theWriter.endElement();
    EXPECT_EQ(printed(theDocument), "<a><b /><c>x</c></a>");
}

class xmlMultiRef : public oxtest::AssertCaptureTest {};

// References that double at every level: 2^40 copies of the leaf, unless stopped.
std::string doublingReferences() {
    std::string theText = "<B><r href=\"#l0\"/>";
    for (int theLevel = 0; theLevel < 40; ++theLevel) {
        const std::string theNext = "#l" + std::to_string(theLevel + 1);
        theText += "<m id=\"l" + std::to_string(theLevel) + "\"><a href=\"" + theNext + "\"/><b href=\"" + theNext +
                   "\"/></m>";
    }
    return theText + "<m id=\"l40\">leaf</m></B>";
}

TEST_F(xmlMultiRef, resolutionTable) {
    struct row {
        const char* itsName;
        std::string itsIn;
        std::string itsOut;
        size_t itsReports;
    };
    const row kRows[] = {
        {"reference gets copies, target leaves",
         "<B><r href=\"#id1\"><!-- c --></r><m id=\"id1\"><x>1</x>t<y/></m></B>",
         "<B><r href=\"#id1\"><!-- c --><x>1</x>t<y/></r></B>", 0},
        {"unreferenced id is removed", "<B><a/><m id=\"z\"><x/></m></B>", "<B><a/></B>", 0},
        {"an id and a reference whatever their prefix",
         "<B xmlns:x=\"urn:x\"><r x:href=\"#id1\"/><m xml:id=\"id1\">1</m><n x:id=\"n\"/></B>",
         "<B xmlns:x=\"urn:x\"><r x:href=\"#id1\">1</r></B>", 0},
        {"an empty target gives an empty value", "<B><r href=\"#e\"/><m id=\"e\"/></B>", "<B><r href=\"#e\"/></B>", 0},
        {"a target that is a reference is followed to its end",
         "<B><value href=\"#v\"/><v id=\"v\" href=\"#w\"/><w id=\"w\">NEWVALUE</w></B>",
         "<B><value href=\"#v\">NEWVALUE</value></B>", 0},
        {"a chain of three, written in any order",
         "<B><c id=\"c\">{#4-#2}</c><ref href=\"#a\"/><b id=\"b\" href=\"#c\"/><a id=\"a\" href=\"#b\"/></B>",
         "<B><ref href=\"#a\">{#4-#2}</ref></B>", 0},
        {"references inside copies are resolved",
         "<B><r href=\"#a\"/><m id=\"a\"><s href=\"#b\"/></m><m id=\"b\"><leaf/></m></B>",
         "<B><r href=\"#a\"><s href=\"#b\"><leaf/></s></r></B>", 0},
        {"a reference resolved before its target is copied is not resolved again",
         "<B><m id=\"a\"><s href=\"#b\"/></m><r href=\"#a\"/><m id=\"b\"><leaf/></m></B>",
         "<B><r href=\"#a\"><s href=\"#b\"><leaf/></s></r></B>", 0},
        {"nested id element leaves with its parent",
         "<B><r href=\"#outer\"/><m id=\"outer\"><n id=\"inner\"><v/></n></m></B>",
         "<B><r href=\"#outer\"><n id=\"inner\"><v/></n></r></B>", 0},
        {"no reference: unchanged", "<B><r/></B>", "<B><r/></B>", 0},
    };
    for (const row& theRow : kRows) {
        itsReports.clear();
        Parsed theDocument(theRow.itsIn);
        EXPECT_EQ(theDocument.resolved(), theRow.itsOut) << theRow.itsName;
        EXPECT_EQ(itsReports.size(), theRow.itsReports) << theRow.itsName;
    }
}

// A reference holds nothing of its own: one that holds a text or an element is refused
// (293) before anything is copied, whether its target is found or not.
TEST_F(xmlMultiRef, aReferenceWithContentOfItsOwnIsRefused) {
    const std::string kInputs[] = {
        "<B><r href=\"#id1\"><own/></r><m id=\"id1\"><x>1</x></m></B>",
        "<B><r href=\"#id1\">t</r><m id=\"id1\">u</m></B>",
        "<B><r href=\"#nope\">t</r></B>",
        "<B><r href=\"#a\"/><m id=\"a\" href=\"#b\"><x/></m><m id=\"b\"/></B>",
    };
    for (const std::string& theInput : kInputs) {
        Parsed theDocument(theInput);
        const std::string theBefore = printed(theDocument.itsDocument);
        try {
            theDocument.resolved();
            ADD_FAILURE() << "resolved: " << theInput;
        } catch (const oxException& inError) {
            EXPECT_EQ(inError.errorMessage.getErrorValue(), 293) << theInput;
        }
        EXPECT_EQ(printed(theDocument.itsDocument), theBefore) << theInput;
    }
}

// A reference that names no element of the request, at its first link or at a later one
// of its chain, and a chain that comes back to itself, stand for no value: refused (293)
// before anything is copied, naming the element and the reference that fail. None is left
// in place to go on without its value.
TEST_F(xmlMultiRef, aReferenceThatLeadsToNoValueIsRefused) {
    const std::string kNoElement = "The request's \"$n\" refers to \"$r\", which names no element of the request.";
    const std::string kCycle =
        "The request's \"$n\" refers to \"$r\" in a chain of references that comes back to itself.";
    struct row {
        const char* itsName;
        std::string itsIn;
        const std::string& itsText;
        const char* itsElement;
        const char* itsReference;
    };
    const row kRows[] = {
        {"an id that no element carries", "<B><r href=\"#nope\"/><m id=\"x\">1</m></B>", kNoElement, "r", "#nope"},
        {"no element carries an id", "<B><value href=\"#nosuch\"/></B>", kNoElement, "value", "#nosuch"},
        {"a chain that ends in nothing", "<B><ref href=\"#a\"/><a id=\"a\" href=\"#b\"/></B>", kNoElement, "a", "#b"},
        {"a reference inside a target", "<B><r href=\"#m\"/><m id=\"m\"><x href=\"#gone\"/></m></B>", kNoElement, "x",
         "#gone"},
        // An "href" without "#" names nothing the daemon could resolve, wherever it stands.
        {"an href without a hash", "<B><r href=\"x\"/><m id=\"x\"><c/></m></B>", kNoElement, "r", "x"},
        {"a chain that ends at an href without a hash", "<B><r href=\"#v\"/><v id=\"v\" href=\"x\"/></B>", kNoElement,
         "v", "x"},
        {"a reference to itself", "<B><r href=\"#s\"/><s id=\"s\" href=\"#s\"/></B>", kCycle, "s", "#s"},
        {"two that name each other", "<B><value href=\"#v\"/><v id=\"v\" href=\"#w\"/><w id=\"w\" href=\"#v\"/></B>",
         kCycle, "w", "#v"},
        {"a loop behind a chain",
         "<B><r href=\"#a\"/><a id=\"a\" href=\"#b\"/><b id=\"b\" href=\"#c\"/><c id=\"c\" href=\"#b\"/></B>", kCycle,
         "c", "#b"},
    };
    for (const row& theRow : kRows) {
        SCOPED_TRACE(theRow.itsName);
        itsReports.clear();
        Parsed theDocument(theRow.itsIn);
        expectRefused(theDocument, nullptr, theRow.itsText.c_str(), theRow.itsElement, theRow.itsReference);
        EXPECT_TRUE(itsReports.empty());
    }
}

// The command is the Body's first element, as a standard SOAP server reads it: a reference
// that names it, or an element that holds it, would make the command a value (of itself,
// or of the element after it, which a reader that took the first element's reference for a
// target would take for the command). Refused (293) before anything is copied, naming the
// reference, in SOAP 1.1, whatever marks the command carries; SOAP 1.2 refuses every "href".
TEST_F(xmlMultiRef, aReferenceThatNamesTheCommandIsRefused) {
    const std::string kZones = "<GetDNSZones id=\"a\"><session>s</session></GetDNSZones>";
    const std::string kRemove = "<RemoveObject><session>s</session><ref>{#4-#1}</ref></RemoveObject>";
    struct Case {
        const char* what;
        std::string header;
        std::string body;
        const char* element;
        const char* reference;
    };
    const Case theCases[] = {
        {"a reference in the Header", "<x href=\"#a\"/>", kZones + kRemove, "x", "#a"},
        {"a reference inside the second element", "",
         kZones + "<RemoveObject><session>s</session><ref href=\"#a\"/></RemoveObject>", "ref", "#a"},
        {"the command marked as a root", "<x href=\"#a\"/>",
         "<GetDNSZones id=\"a\" e:root=\"1\"><session>s</session></GetDNSZones>" + kRemove, "x", "#a"},
        {"a link of a chain", "<x href=\"#v\"/><v id=\"v\" href=\"#a\"/>", kZones + kRemove, "v", "#a"},
        {"a reference inside the command to the command", "",
         "<GetDNSZones id=\"a\"><session>s</session><x href=\"#a\"/></GetDNSZones>", "x", "#a"},
        {"the Body", "", "<GetDNSZones><session>s</session><x href=\"#b\"/></GetDNSZones>", "x", "#b"},
        {"the Envelope", "", "<GetDNSZones><session>s</session><x href=\"#e\"/></GetDNSZones>", "x", "#e"},
    };
    for (const std::string& theVersion : {std::string("http://schemas.xmlsoap.org/soap/envelope/"),
                                          std::string("http://www.w3.org/2003/05/soap-envelope")}) {
        for (const Case& theCase : theCases) {
            SCOPED_TRACE(theVersion + ": " + theCase.what);
            Parsed theDocument("<s:Envelope id=\"e\" xmlns:s=\"" + theVersion +
                               "\" xmlns:e=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Header>" + theCase.header +
                               "</s:Header><s:Body id=\"b\">" + theCase.body + "</s:Body></s:Envelope>");
            const TiXmlElement* const theBody = theDocument.itsDocument.RootElement()->FirstChildElement("s:Body");
            if (theVersion == kSOAP11) {
                expectRefused(theDocument, theBody, xmlSessionManager::kCommandReferenceText, theCase.element,
                              theCase.reference);
            } else {
                // SOAP 1.2 knows no "href": the first one is refused before any is resolved.
                const TiXmlElement* const theFirst = firstReference(theDocument.itsDocument.RootElement());
                ASSERT_NE(theFirst, nullptr);
                expectRefused(theDocument, theBody, xmlSOAPReferences::kSOAP12HrefText, theFirst->Value(),
                              theFirst->Attribute("href"), true);
            }
        }
    }
}

// An id is an attribute whose local name is "id", whatever its prefix, as SOAP stacks take
// one ("x:id" is PHP's id): two elements that carry one id are read as the first of them by
// one SOAP stack and as the last by another, whether a reference names it or not, and an
// element that carries two ids or two references as either. Refused (293) before anything
// is copied, naming the element that carries the id again, or the two marks.
TEST_F(xmlMultiRef, anIdThatTwoElementsCarryOrTwoMarksOnOneElementAreRefused) {
    struct Case {
        const char* what;
        std::string body;
        const char* text;
        const char* element;
        const char* value;
    };
    const char* const kShared = xmlSessionManager::kSharedIdText;
    const char* const kTwo = xmlSessionManager::kTwoMarksText;
    const Case theCases[] = {
        {"an id in another namespace and an unqualified one",
         "<cmd><r href=\"#t\"/></cmd><u x:id=\"t\">{#4-#2}</u><t id=\"t\">{#4-#1}</t>", kShared, "t", "t"},
        {"two ids of no reference", "<cmd/><m id=\"d\"><first/></m><m id=\"d\"><second/></m>", kShared, "m", "d"},
        {"targets marked as no root",
         "<cmd><r href=\"#d\"/></cmd><m id=\"d\" e:root=\"0\">1</m><n xml:id=\"d\" e:root=\"0\">2</n>", kShared, "n",
         "d"},
        {"a parameter of the command and a target", "<cmd><p id=\"d\">1</p><r href=\"#d\"/></cmd><m x:id=\"d\">2</m>",
         kShared, "m", "d"},
        {"in the Header and the Body", "<cmd/><m id=\"d\">2</m>", kShared, "m", "d"},
        {"two ids on one element", "<cmd><r href=\"#d\"/></cmd><m id=\"d\" x:id=\"e\">1</m>", kTwo, "m", "id"},
        {"two references on one element", "<cmd><r href=\"#d\" x:href=\"#e\"/></cmd><m id=\"d\"/><m id=\"e\"/>", kTwo,
         "r", "href"},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        const std::string theHeader = theCase.what == std::string("in the Header and the Body") ? "<h id=\"d\"/>" : "";
        Parsed theDocument("<s:Envelope xmlns:s=\"" + kSOAP11 +
                           "\" xmlns:e=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:x=\"urn:x\"><s:Header>" +
                           theHeader + "</s:Header><s:Body>" + theCase.body + "</s:Body></s:Envelope>");
        expectRefused(theDocument, theDocument.itsDocument.RootElement()->FirstChildElement("s:Body"), theCase.text,
                      theCase.element, theCase.value);
    }
    // A declaration of a prefix named "id" or "href" is none of them.
    Parsed theDeclarations("<B><cmd xmlns:id=\"urn:a\" xmlns:href=\"urn:b\"/><m xmlns:id=\"urn:a\"/></B>");
    EXPECT_EQ(theDeclarations.resolved(),
              "<B><cmd xmlns:id=\"urn:a\" xmlns:href=\"urn:b\"/><m xmlns:id=\"urn:a\"/></B>");
}

// A reference to a target marked nil (the schema instance's "nil", by namespace, as true or
// 1) carries the nil: the reference takes the mark as the client wrote it, and the
// declaration of its prefix where that is not bound there, so that the central server gets
// what it gets for a nil written on the reference itself. A reference that marks itself nil
// holds a value of its own, and one that binds the mark's prefix to another namespace cannot
// take it: both refused (293) before anything is copied.
TEST_F(xmlMultiRef, aReferenceToANilTargetCarriesTheNil) {
    const std::string kDeclared = " xmlns:xsi=\"" + kSchemaInstance + "\"";
    struct Case {
        const char* what;
        std::string in;
        std::string out;  // empty: refused
    };
    const Case theCases[] = {
        {"a nil target", "<B" + kDeclared + "><cmd><c href=\"#t\"/></cmd><t id=\"t\" xsi:nil=\"true\"/></B>",
         "<B" + kDeclared + "><cmd><c href=\"#t\" xsi:nil=\"true\"/></cmd></B>"},
        {"at the end of a chain",
         "<B" + kDeclared + "><cmd><c href=\"#v\"/></cmd><v id=\"v\" href=\"#t\"/><t id=\"t\" xsi:nil=\"1\"/></B>",
         "<B" + kDeclared + "><cmd><c href=\"#v\" xsi:nil=\"1\"/></cmd></B>"},
        {"its prefix declared on the target alone",
         "<B><cmd><c href=\"#t\"/></cmd><t id=\"t\" xmlns:i=\"" + kSchemaInstance + "\" i:nil=\"true\"/></B>",
         "<B><cmd><c href=\"#t\" xmlns:i=\"" + kSchemaInstance + "\" i:nil=\"true\"/></cmd></B>"},
        {"a nil of false", "<B" + kDeclared + "><cmd><c href=\"#t\"/></cmd><t id=\"t\" xsi:nil=\"false\">v</t></B>",
         "<B" + kDeclared + "><cmd><c href=\"#t\">v</c></cmd></B>"},
        {"a nil of another namespace",
         "<B xmlns:xsi=\"urn:other\"><cmd><c href=\"#t\"/></cmd><t id=\"t\" xsi:nil=\"true\"/></B>",
         "<B xmlns:xsi=\"urn:other\"><cmd><c href=\"#t\"/></cmd></B>"},
        {"a reference marked nil itself",
         "<B" + kDeclared + "><cmd><c href=\"#t\" xsi:nil=\"false\"/></cmd><t id=\"t\" xsi:nil=\"true\"/></B>", ""},
        {"a reference that binds the mark's prefix otherwise",
         "<B" + kDeclared + "><cmd><c href=\"#t\" xmlns:xsi=\"urn:other\"/></cmd><t id=\"t\" xsi:nil=\"true\"/></B>",
         ""},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        Parsed theDocument(theCase.in);
        if (!theCase.out.empty()) {
            EXPECT_EQ(theDocument.resolved(), theCase.out);
            continue;
        }
        const bool theOwn = theCase.in.find("xsi:nil=\"false\"/>") != std::string::npos;
        const char* const theText =
            theOwn ? xmlSessionManager::kReferenceWithContentText : xmlSessionManager::kNilPrefixText;
        const std::string theBefore = printed(theDocument.itsDocument);
        try {
            theDocument.resolved();
            ADD_FAILURE() << "resolved";
        } catch (const oxException& inError) {
            oxErrorMessage theExpected(293, theText);
            theExpected.addParam('n', "c");
            if (!theOwn) theExpected.addParam('r', "t");
            EXPECT_EQ(inError.errorMessage.getText(), theExpected.getText());
        }
        EXPECT_EQ(printed(theDocument.itsDocument), theBefore);
    }
}

// A reference of the SOAP 1.2 encoding (a "ref", whatever its prefix, as SOAP stacks take
// one) is not resolved: refused wherever it stands, before anything after it is read, naming
// the element and the reference.
TEST_F(xmlMultiRef, aReferenceOfTheSOAP12EncodingIsRefusedWhereverItStands) {
    const std::string kEncoding = "http://www.w3.org/2003/05/soap-encoding";
    const std::string theCases[] = {
        "<B xmlns:enc=\"" + kEncoding +
            "\"><cmd><item enc:id=\"r1\"><name>a</name></item><item enc:ref=\"#r1\"/>"
            "</cmd></B>",
        "<B><h xmlns:c=\"" + kEncoding + "\"><item c:ref=\"#r1\"/></h><cmd/></B>",
        // An id that two elements carry: refused all the same.
        "<B xmlns:enc=\"" + kEncoding + "\"><cmd><item enc:ref=\"#r1\"/></cmd><m id=\"r1\"/><m id=\"r1\"/></B>",
        // A "ref" whatever its prefix, as SOAP stacks take one.
        "<B xmlns:o=\"urn:other\"><cmd><item o:ref=\"#r1\"/></cmd></B>",
        "<B><cmd><item ref=\"#r1\"/></cmd><m id=\"r1\"/></B>",
    };
    for (const std::string& theCase : theCases) {
        SCOPED_TRACE(theCase);
        Parsed theDocument(theCase);
        expectRefused(theDocument, nullptr, xmlSOAPReferences::kEncodedReferenceText, "item", "#r1");
    }
}

// Many references through one long chain: each link's end is found once.
TEST_F(xmlMultiRef, manyReferencesShareALongChain) {
    constexpr int kLinks = 2000;
    std::string theInput = "<B><cmd>";
    for (int theIndex = 0; theIndex < kLinks; ++theIndex) theInput += "<r href=\"#c0\"/>";
    theInput += "</cmd>";
    for (int theIndex = 0; theIndex < kLinks; ++theIndex) {
        theInput += "<m id=\"c" + std::to_string(theIndex) + "\" href=\"#c" + std::to_string(theIndex + 1) + "\"/>";
    }
    theInput += "<m id=\"c" + std::to_string(kLinks) + "\">v</m></B>";
    Parsed theDocument(theInput);
    std::string theExpected = "<B><cmd>";
    for (int theIndex = 0; theIndex < kLinks; ++theIndex) theExpected += "<r href=\"#c0\">v</r>";
    EXPECT_EQ(theDocument.resolved(), theExpected + "</cmd></B>");
}

TEST_F(xmlMultiRef, inputThatGrowsWithoutEndIsAParseError) {
    // An element referring to its own ancestor, a pair of ids referring to each other,
    // and references that double at every level.
    const std::string theDoubling = doublingReferences();
    const std::string kInputs[] = {
        "<B><m id=\"top\"><x><r href=\"#top\"/></x></m></B>",
        "<B><r href=\"#p\"/><m id=\"p\"><s href=\"#q\"/></m><m id=\"q\"><t href=\"#p\"/></m></B>",
        theDoubling,
    };
    for (const std::string& theInput : kInputs) {
        Parsed theDocument(theInput);
        try {
            xmlTreeGrowth::Bounded theGrowth(kCopyLimit);
            xmlSessionManager::resolveMultiRefs(&theDocument.itsDocument, nullptr, false, theDocument.itsBytes,
                                                theGrowth);
            ADD_FAILURE() << "resolved: " << theInput.substr(0, 60);
        } catch (const oxException& inError) {
            EXPECT_EQ(inError.errorMessage.getErrorValue(), 6001);
        }
    }
}

// However the references multiply, their copies stop at a multiple of the body's bytes,
// long before the request's tree limit: what they cost grows with the body alone.
TEST_F(xmlMultiRef, copiesTakeAtMostAMultipleOfTheBodysBytes) {
    class Counting : public xmlTreeGrowth {
    public:
        void grow(uint64_t inBytes) override {
            itsGrown += inBytes;
            if (itsGrown > kCopyLimit) throw xmlTreeGrowth::Refused(false);
        }
        uint64_t itsGrown = 0;
    };
    const std::string theDoubling = doublingReferences();
    std::string theFan = "<B>";
    for (int theIndex = 0; theIndex < 100; ++theIndex) theFan += "<r href=\"#t\"/>";
    theFan += "<m id=\"t\">" + std::string(4096, 't') + "</m></B>";
    for (const std::string& theInput : {theDoubling, theFan}) {
        SCOPED_TRACE(theInput.substr(0, 40));
        Parsed theDocument(theInput);
        Counting theGrowth;
        try {
            xmlSessionManager::resolveMultiRefs(&theDocument.itsDocument, nullptr, false, theDocument.itsBytes,
                                                theGrowth);
            ADD_FAILURE() << "resolved";
        } catch (const oxException& inError) {
            EXPECT_EQ(inError.errorMessage.getErrorValue(), 6001);
        } catch (const xmlTreeGrowth::Refused&) {
            ADD_FAILURE() << "copied up to the tree limit";
        }
        EXPECT_LE(theGrowth.itsGrown,
                  xmlSessionManager::kFreeCopyBytes + xmlSessionManager::kCopyBytesPerByte * theInput.size());
    }
}

// An encoding client writes an object that several parameters share once, and a reference
// to it in each: a small body may share one object among many references.
TEST_F(xmlMultiRef, aSmallBodySharesOneObjectAmongManyReferences) {
    for (const int theReferences : {18, 40}) {
        std::string theInput =
            "<soapenv:Body><ns1:SetProperties><ref xsi:type=\"xsd:string\">{#4-#1}</ref><properties "
            "soapenc:arrayType=\"ns1:Property[" +
            std::to_string(theReferences) + "]\" xsi:type=\"soapenc:Array\">";
        for (int theIndex = 0; theIndex < theReferences; ++theIndex) theInput += "<item href=\"#id1\"/>";
        theInput +=
            "</properties></ns1:SetProperties><multiRef id=\"id1\" soapenc:root=\"0\" "
            "xsi:type=\"ns1:Property\"><name xsi:type=\"xsd:string\">owner</name>"
            "<value xsi:type=\"xsd:string\">X</value></multiRef></soapenv:Body>";
        SCOPED_TRACE(std::to_string(theReferences) + " references in " + std::to_string(theInput.size()) + " bytes");
        Parsed theDocument(theInput);
        const std::string theOut = theDocument.resolved();
        size_t theCount = 0;
        for (size_t thePos = theOut.find(">owner</name>"); thePos != std::string::npos;
             thePos = theOut.find(">owner</name>", thePos + 1)) {
            ++theCount;
        }
        EXPECT_EQ(theCount, static_cast<size_t>(theReferences));
        EXPECT_EQ(theOut.find("multiRef"), std::string::npos);
    }
}

// Only what stands beside the command leaves: a parameter that carries an id is still a
// parameter of the command, and a reference to it gets its copy. The command is the Body's
// first element, the targets (marked as no root or not) stand after it.
TEST_F(xmlMultiRef, anElementWithAnIdInsideTheCommandStays) {
    const std::string kResolved =
        "<B xmlns:e=\"http://schemas.xmlsoap.org/soap/encoding/\"><cmd id=\"c\"><ref id=\"r\">x</ref><a "
        "href=\"#r\">x</a><b href=\"#m\"><y id=\"inner\" /></b><v href=\"#t\">NEWVALUE</v></cmd></B>";
    const std::string kCommand =
        "<cmd id=\"c\"><ref id=\"r\">x</ref><a href=\"#r\"/><b href=\"#m\"/><v href=\"#t\"/></cmd>";
    const std::string kTargets =
        "<m id=\"m\" e:root=\"0\"><y id=\"inner\"/></m><t id=\"t\" href=\"#w\" e:root=\"0\"/>"
        "<w id=\"w\" e:root=\"0\">NEWVALUE</w>";
    const std::string kBody = "<B xmlns:e=\"http://schemas.xmlsoap.org/soap/encoding/\">";
    Parsed theDocument(kBody + kCommand + kTargets + "</B>");
    xmlTreeGrowth::Bounded theGrowth(kCopyLimit);
    xmlSessionManager::resolveMultiRefs(&theDocument.itsDocument,
                                        xmlSOAPReferences::commandOf(*theDocument.itsDocument.RootElement()), false,
                                        theDocument.itsBytes, theGrowth);
    EXPECT_EQ(printed(theDocument.itsDocument), kResolved);
}

TEST_F(xmlMultiRef, sharedReferencesWithinTheLimitResolve) {
    // One element referenced from many places, as an encoding client writes the references,
    // is copied to each of them.
    std::string theInput = "<B>";
    for (int theIndex = 0; theIndex < 200; ++theIndex)
        theInput += "<property xsi:type=\"ns1:Property\" href=\"#shared\"/>";
    theInput += "<multiRef id=\"shared\"><name>owner</name><value>X</value></multiRef></B>";
    Parsed theDocument(theInput);
    const std::string theOut = theDocument.resolved();
    size_t theCount = 0;
    for (size_t thePos = theOut.find("<name>owner</name><value>X</value>"); thePos != std::string::npos;
         thePos = theOut.find("<name>owner</name><value>X</value>", thePos + 1)) {
        ++theCount;
    }
    EXPECT_EQ(theCount, 200u);
    EXPECT_EQ(theOut.find("id="), std::string::npos);
}

TEST(xmlStripPrefixes, elementNamesOnly) {
    Parsed theDocument(
        "<soapenv:Body xmlns:ns1=\"u\"><ns1:GetZones ns1:attr=\"a:b\"><ns1:filter>x:y</ns1:filter><a:b:c/><e:/>"
        "</ns1:GetZones></soapenv:Body>");
    xmlSessionManager::stripPrefixes(theDocument.itsDocument.FirstChildElement()->FirstChildElement());
    EXPECT_EQ(printed(theDocument.itsDocument),
              "<soapenv:Body xmlns:ns1=\"u\"><GetZones ns1:attr=\"a:b\"><filter>x:y</filter><c />< /></GetZones>"
              "</soapenv:Body>");
    xmlSessionManager::stripPrefixes(nullptr);
}

}  // namespace
