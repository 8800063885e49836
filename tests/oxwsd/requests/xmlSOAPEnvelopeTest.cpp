// Which element of a SOAP request is its Envelope, its Body and its command: read by
// namespace and local name, as SOAP stacks read them, and refused (293) where SOAP forbids
// the form or a reader of the same bytes could read another Body or another command.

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
    if (inText != xmlSOAPEnvelope::kUndeclaredPrefixText && inText != xmlSOAPEnvelope::kUnqualifiedAttributeText &&
        inText != xmlSOAPEnvelope::kAfterBodyText) {
        theMessage.addParam('r', inValue);
    }
    return theMessage.getText();
}

// The Envelope and its Body as SOAP stacks read them, by namespace and local name whatever
// the prefix: the bodies that suds, Go's encoding/xml, PHP and zeep send are read, and what
// SOAP forbids and its stacks refuse, or what a reader by the name alone would take
// otherwise, is refused.
TEST(xmlSOAPEnvelope, theEnvelopeAndItsBodyAreReadByNamespaceAndLocalName) {
    const std::string theBody = "<s:Body>" + kZones + "</s:Body>";
    const std::string theService = "http://www.kestrane.com/webservices/";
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
        // suds: the Body under a second prefix bound to the envelope's namespace.
        {"a Body under a second prefix",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope xmlns:ns0=\"" + theService + "\" xmlns:ns1=\"" +
             kSOAP11 + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:SOAP-ENV=\"" + kSOAP11 +
             "\"><SOAP-ENV:Header/><ns1:Body><ns0:GetDNSZones><ns0:session>s</ns0:session></ns0:GetDNSZones>"
             "</ns1:Body></SOAP-ENV:Envelope>",
         {"ns0:GetDNSZones", ""}},
        // Go's encoding/xml: the default namespace, declared again on every element.
        {"the default namespace",
         "<Envelope xmlns=\"" + kSOAP11 + "\"><Body xmlns=\"" + kSOAP11 + "\"><GetDNSZones xmlns=\"" + theService +
             "\"><session>s</session></GetDNSZones></Body></Envelope>",
         {"GetDNSZones", ""}},
        {"the default namespace of SOAP 1.2, declared once",
         "<Envelope xmlns=\"" + kSOAP12 + "\"><Header/><Body>" + kZones + "</Body></Envelope>",
         {"GetDNSZones", ""}},
        {"a prefixed Body in a default-namespace Envelope",
         "<Envelope xmlns=\"" + kSOAP11 + "\" xmlns:b=\"" + kSOAP11 + "\"><b:Body>" + kZones + "</b:Body></Envelope>",
         {"GetDNSZones", ""}},
        // PHP: a qualified encodingStyle on the SOAP 1.1 Envelope.
        {"a qualified attribute on a SOAP 1.1 Envelope",
         envelope(theBody, kSOAP11, " s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\""),
         {"GetDNSZones", ""}},
        {"an element after a SOAP 1.1 Body",
         envelope("<s:Header/>" + theBody + "<t id=\"t\">1</t>"),
         {"GetDNSZones", ""}},
        {"an empty Body", envelope("<s:Body/>"), {"", ""}},
        {"no Body", envelope("<s:Header/>"), {"", ""}},
        {"a root of another name",
         "<s:Other xmlns:s=\"" + kSOAP11 + "\"><s:Body>" + kZones + "</s:Body></s:Other>",
         {"", ""}},
        {"a root of another letter case",
         "<s:envelope xmlns:s=\"" + kSOAP11 + "\"><s:Body>" + kZones + "</s:Body></s:envelope>",
         {"", ""}},
        // An Envelope in no SOAP envelope's namespace, or under a prefix nothing binds.
        {"an Envelope of another namespace",
         envelope(theBody, "urn:not-soap"),
         {"", refusal(xmlSOAPEnvelope::kEnvelopeNamespaceText, "s:Envelope", "urn:not-soap")}},
        {"an Envelope in no namespace",
         "<Envelope><Body>" + kZones + "</Body></Envelope>",
         {"", refusal(xmlSOAPEnvelope::kEnvelopeNamespaceText, "Envelope", "")}},
        {"an Envelope of an empty declaration",
         envelope(theBody, ""),
         {"", refusal(xmlSOAPEnvelope::kUndeclaredPrefixText, "s:Envelope")}},
        {"an undeclared Envelope",
         "<s:Envelope>" + theBody + "</s:Envelope>",
         {"", refusal(xmlSOAPEnvelope::kUndeclaredPrefixText, "s:Envelope")}},
        // Named as a Body, but not in the Envelope's namespace.
        {"the prefix rebound on the Body",
         envelope("<s:Body xmlns:s=\"urn:x\">" + kRemove + "</s:Body>"),
         {"", refusal(xmlSOAPEnvelope::kBodyNamespaceText, "s:Body", "urn:x")}},
        {"a Body in no namespace before the Body",
         envelope("<Body>" + kRemove + "</Body>" + theBody),
         {"", refusal(xmlSOAPEnvelope::kBodyNamespaceText, "Body", "")}},
        {"a Body of the other version",
         envelope("<t:Body xmlns:t=\"" + kSOAP12 + "\">" + kZones + "</t:Body>"),
         {"", refusal(xmlSOAPEnvelope::kBodyNamespaceText, "t:Body", kSOAP12)}},
        {"a second Body",
         envelope(theBody + "<s:Body>" + kRemove + "</s:Body>"),
         {"", xmlSOAPEnvelope::kSecondBodyText}},
        {"a second Body in the default namespace",
         envelope(theBody + "<Body xmlns=\"" + kSOAP11 + "\">" + kRemove + "</Body>"),
         {"", xmlSOAPEnvelope::kSecondBodyText}},
        {"a second Body under a second prefix",
         envelope("<t:Body xmlns:t=\"" + kSOAP11 + "\">" + kZones + "</t:Body>" + "<s:Body>" + kRemove + "</s:Body>"),
         {"", xmlSOAPEnvelope::kSecondBodyText}},
        // What SOAP forbids: an attribute without a namespace on a SOAP 1.1 Envelope, an
        // element after a SOAP 1.2 Body.
        {"an unqualified attribute on a SOAP 1.1 Envelope",
         envelope(theBody, kSOAP11, " xmlns:x=\"urn:x\" a=\"1\""),
         {"", refusal(xmlSOAPEnvelope::kUnqualifiedAttributeText, "a")}},
        {"an unqualified attribute on a default-namespace Envelope",
         "<Envelope xmlns=\"" + kSOAP11 + "\" encodingStyle=\"x\"><Body>" + kZones + "</Body></Envelope>",
         {"", refusal(xmlSOAPEnvelope::kUnqualifiedAttributeText, "encodingStyle")}},
        {"an element after a SOAP 1.2 Body",
         envelope(theBody + "<t id=\"t\">1</t>", kSOAP12),
         {"", refusal(xmlSOAPEnvelope::kAfterBodyText, "t")}},
        {"a Header after a SOAP 1.2 Body",
         envelope(theBody + "<s:Header/>", kSOAP12),
         {"", refusal(xmlSOAPEnvelope::kAfterBodyText, "s:Header")}},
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

// The answer's envelope takes the request's Envelope prefix and its SOAP version; "soap" where
// the request's has none, or one that the answer binds otherwise, XML reserves or the answer
// cannot write.
TEST(xmlSOAPEnvelope, theAnswerTakesTheRequestsPrefixAndVersion) {
    struct Case {
        std::string text;
        const char* prefix;  // null: the default
        bool soap12;
    };
    const Case theCases[] = {
        {envelope("<s:Body/>"), "s", false},
        {envelope("<s:Body/>", kSOAP12), "s", true},
        {"<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + kSOAP11 + "\" xmlns:ns1=\"" + kSOAP11 +
             "\"><ns1:Body/></SOAP-ENV:Envelope>",
         "SOAP-ENV", false},
        {"<Envelope xmlns=\"" + kSOAP11 + "\"><Body/></Envelope>", nullptr, false},
        {"<Envelope xmlns=\"" + kSOAP12 + "\"><Body/></Envelope>", nullptr, true},
        {"<xsi:Envelope xmlns:xsi=\"" + kSOAP11 + "\"><xsi:Body/></xsi:Envelope>", nullptr, false},
        {"<XMLx:Envelope xmlns:XMLx=\"" + kSOAP12 + "\"><XMLx:Body/></XMLx:Envelope>", nullptr, true},
        // A prefix outside ASCII (UTF-8's "\u00e9"): the answer's writer puts out the names of its
        // attributes as ASCII, and its declaration of the prefix would be no XML.
        {"<\xC3\xA9:Envelope xmlns:\xC3\xA9=\"" + kSOAP11 + "\"><\xC3\xA9:Body/></\xC3\xA9:Envelope>", nullptr, false},
        {"<s:Envelope xmlns:s=\"urn:x\"><s:Body/></s:Envelope>", "s", false},
        {"<Other xmlns=\"" + kSOAP12 + "\"/>", nullptr, false},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.text);
        TiXmlDocument theDocument;
        theDocument.Parse(theCase.text.c_str());
        ASSERT_FALSE(theDocument.Error()) << theDocument.ErrorDesc();
        const xmlSOAPEnvelope theEnvelope(theDocument);
        std::string thePrefix = "soap";
        EXPECT_EQ(theEnvelope.prefix(thePrefix), theCase.prefix != nullptr);
        EXPECT_EQ(thePrefix, theCase.prefix ? theCase.prefix : "soap");
        EXPECT_EQ(theEnvelope.isSOAP12(), theCase.soap12);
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
        // A reference whatever its prefix, as SOAP stacks take one.
        {"a prefixed href on the Body", envelope("<s:Body x:href=\"#t\" xmlns:x=\"urn:x\"/>" + theTarget),
         refusal(xmlSOAPEnvelope::kEnvelopeReferenceText, "s:Body", "#t")},
        {"a ref on the command", envelope("<s:Body><GetDNSZones ref=\"#t\"/>" + theTarget + "</s:Body>"),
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
