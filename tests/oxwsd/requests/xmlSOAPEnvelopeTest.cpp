// Which element of a SOAP request is its Envelope, its Body and its command: read by name
// and by namespace at once, and refused (293) wherever a namespace reader of the same bytes
// could read another Body or another command than request dispatch.

#include <gtest/gtest.h>

#include <string>

#include "messages/oxErrorMessage.h"
#include "messages/oxException.h"
#include "requests/xmlSOAPEnvelope.h"

namespace {

const std::string kSOAP11 = "http://schemas.xmlsoap.org/soap/envelope/";
const std::string kSOAP12 = "http://www.w3.org/2003/05/soap-envelope";
const std::string kEncoding11 = "http://schemas.xmlsoap.org/soap/encoding/";

const std::string kZones = "<GetDNSZones><session>s</session></GetDNSZones>";
const std::string kRemove = "<RemoveObject><session>s</session><ref>{#4-#1}</ref></RemoveObject>";

// An envelope of prefix s in the version's namespace, the text inside it as given.
std::string envelope(const std::string& inInside, const std::string& inNamespace = kSOAP11,
                     const std::string& inAttributes = "") {
    return "<s:Envelope xmlns:s=\"" + inNamespace + "\"" + inAttributes + ">" + inInside + "</s:Envelope>";
}

struct Read {
    std::string command;  // the command's name; empty when there is none
    std::string refusal;  // the text of a 293; empty when read
};

Read readOf(const std::string& inText) {
    TiXmlDocument theDocument;
    theDocument.Parse(inText.c_str());
    EXPECT_FALSE(theDocument.Error()) << theDocument.ErrorDesc();
    Read theRead;
    try {
        const TiXmlElement* theCommand = xmlSOAPEnvelope(theDocument).command();
        if (theCommand) theRead.command = theCommand->ValueStr();
    } catch (const oxException& inError) {
        EXPECT_EQ(inError.errorMessage.getErrorValue(), 293);
        theRead.refusal = inError.errorMessage.getText();
    }
    return theRead;
}

std::string refusal(const char* inText, const std::string& inElement, const std::string& inValue = "") {
    oxErrorMessage theMessage(293, inText);
    theMessage.addParam('n', inElement);
    if (inText != xmlSOAPEnvelope::kUndeclaredPrefixText) theMessage.addParam('r', inValue);
    return theMessage.getText();
}

// Bodies that a namespace reader (as SOAP stacks read them) and request dispatch read alike
// are read; where they could read another Body, or none, the request is refused.
TEST(xmlSOAPEnvelope, theEnvelopeAndItsBodyAreReadByNameAndNamespaceAtOnce) {
    const std::string theBody = "<s:Body>" + kZones + "</s:Body>";
    struct Case {
        const char* what;
        std::string text;
        Read read;
    };
    const Case theCases[] = {
        {"SOAP 1.1", envelope("<s:Header/>" + theBody), {"GetDNSZones", ""}},
        {"SOAP 1.2", envelope(theBody, kSOAP12), {"GetDNSZones", ""}},
        {"any prefix, declared where it is used",
         "<soapenv:Envelope xmlns:soapenv=\"" + kSOAP11 + "\"><soapenv:Body xmlns:x=\"urn:x\">" + kZones +
             "</soapenv:Body></soapenv:Envelope>",
         {"GetDNSZones", ""}},
        {"an element beside the Body", envelope("<s:Header/>" + theBody + "<t id=\"t\">1</t>"), {"GetDNSZones", ""}},
        {"an empty Body", envelope("<s:Body/>"), {"", ""}},
        {"no Body", envelope("<s:Header/>"), {"", ""}},
        {"a root without a prefix",
         "<Envelope xmlns=\"" + kSOAP11 + "\"><Body>" + kZones + "</Body></Envelope>",
         {"", ""}},
        {"a root of another name",
         "<s:Other xmlns:s=\"" + kSOAP11 + "\"><s:Body>" + kZones + "</s:Body></s:Other>",
         {"", ""}},
        // The Envelope's prefix bound to no SOAP envelope's namespace, or not at all.
        {"an Envelope of another namespace",
         envelope(theBody, "urn:not-soap"),
         {"", refusal(xmlSOAPEnvelope::kEnvelopeNamespaceText, "s:Envelope", "urn:not-soap")}},
        {"an Envelope of an empty declaration",
         envelope(theBody, ""),
         {"", refusal(xmlSOAPEnvelope::kUndeclaredPrefixText, "s:Envelope")}},
        {"an undeclared Envelope",
         "<s:Envelope>" + theBody + "</s:Envelope>",
         {"", refusal(xmlSOAPEnvelope::kUndeclaredPrefixText, "s:Envelope")}},
        // A Body by one reading and not by the other.
        {"the prefix rebound on the Body",
         envelope("<s:Body xmlns:s=\"urn:x\">" + kRemove + "</s:Body>"),
         {"", refusal(xmlSOAPEnvelope::kBodyReadingText, "s:Body", "urn:x")}},
        {"a SOAP Body in the default namespace first",
         envelope("<Body xmlns=\"" + kSOAP11 + "\">" + kZones + "</Body><s:Body>" + kRemove + "</s:Body>"),
         {"", refusal(xmlSOAPEnvelope::kBodyReadingText, "Body", kSOAP11)}},
        {"a SOAP Body under another prefix first",
         envelope("<t:Body xmlns:t=\"" + kSOAP11 + "\">" + kZones + "</t:Body><s:Body>" + kRemove + "</s:Body>"),
         {"", refusal(xmlSOAPEnvelope::kBodyReadingText, "t:Body", kSOAP11)}},
        {"a Body of the other version",
         envelope("<t:Body xmlns:t=\"" + kSOAP12 + "\">" + kZones + "</t:Body>"),
         {"", refusal(xmlSOAPEnvelope::kBodyReadingText, "t:Body", kSOAP12)}},
        {"a second Body",
         envelope(theBody + "<s:Body>" + kRemove + "</s:Body>"),
         {"", xmlSOAPEnvelope::kSecondBodyText}},
        {"a child of an undeclared prefix",
         envelope("<u:Body>" + kRemove + "</u:Body>" + theBody),
         {"", refusal(xmlSOAPEnvelope::kUndeclaredPrefixText, "u:Body")}},
        {"a command of an undeclared prefix",
         envelope("<s:Body><n:RemoveObject/></s:Body>"),
         {"", refusal(xmlSOAPEnvelope::kUndeclaredPrefixText, "n:RemoveObject")}},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        const Read theRead = readOf(theCase.text);
        EXPECT_EQ(theRead.command, theCase.read.command);
        EXPECT_EQ(theRead.refusal, theCase.read.refusal);
    }
}

// The command is fixed before any reference is resolved: the Envelope, its children and the
// command are no references, so that no resolution makes a command (from the Header, or
// from an element after the Body) where a SOAP reader sees an empty Body. The command
// itself may be the first element only, never one marked as no root.
TEST(xmlSOAPEnvelope, theEnvelopeItsChildrenAndTheCommandAreNoReferences) {
    const std::string theTarget = "<t id=\"t\">" + kRemove + "</t>";
    const std::string theEncoding = " xmlns:e=\"" + kEncoding11 + "\"";
    struct Case {
        const char* what;
        std::string text;
        std::string refusal;
    };
    const Case theCases[] = {
        {"an empty Body that refers to the Header",
         envelope("<s:Header>" + theTarget + "</s:Header><s:Body href=\"#t\"/>"),
         refusal(xmlSOAPEnvelope::kEnvelopeReferenceText, "s:Body", "#t")},
        {"an empty Body that refers to an element after it", envelope("<s:Body href=\"#t\"/>" + theTarget),
         refusal(xmlSOAPEnvelope::kEnvelopeReferenceText, "s:Body", "#t")},
        {"in SOAP 1.2", envelope("<s:Header>" + theTarget + "</s:Header><s:Body href=\"#t\"/>", kSOAP12),
         refusal(xmlSOAPEnvelope::kEnvelopeReferenceText, "s:Body", "#t")},
        {"the Envelope", envelope("<s:Header>" + theTarget + "</s:Header><s:Body/>", kSOAP11, " href=\"#t\""),
         refusal(xmlSOAPEnvelope::kEnvelopeReferenceText, "s:Envelope", "#t")},
        {"the Header", envelope("<s:Header href=\"#t\"/><s:Body>" + kZones + "</s:Body>" + theTarget),
         refusal(xmlSOAPEnvelope::kEnvelopeReferenceText, "s:Header", "#t")},
        {"the command", envelope("<s:Body><GetDNSZones href=\"#t\"/>" + theTarget + "</s:Body>"),
         refusal(xmlSOAPEnvelope::kEnvelopeReferenceText, "GetDNSZones", "#t")},
        {"a decoy marked as no root before the command",
         envelope("<s:Body><GetDNSZones id=\"g\" e:root=\"0\"/>" + kRemove + "</s:Body>", kSOAP11, theEncoding),
         refusal(xmlSOAPReferences::kNotRootCommandText, "GetDNSZones", "0")},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        const Read theRead = readOf(theCase.text);
        EXPECT_EQ(theRead.command, "");
        EXPECT_EQ(theRead.refusal, theCase.refusal);
    }
    // A reference inside the command, or beside it, is the resolution's to judge.
    const Read theRead =
        readOf(envelope("<s:Body><RemoveObject><ref href=\"#t\"/></RemoveObject>" + theTarget + "</s:Body>"));
    EXPECT_EQ(theRead.command, "RemoveObject");
    EXPECT_EQ(theRead.refusal, "");
}

}  // namespace
