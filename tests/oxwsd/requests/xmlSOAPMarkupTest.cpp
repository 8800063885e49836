// Which markup and which encoding a SOAP request may hold: where a standard XML reader could
// read other elements from the same bytes than TinyXML (markup that the two end in other
// places, an encoding other than UTF-8, a prefix declared with no namespace), the request is
// refused (293) as request dispatch parses it; the envelopes that clients send are read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/oxErrorMessage.h"
#include "messages/oxException.h"
#include "requests/xmlRequest.h"
#include "requests/xmlSOAPMarkup.h"
#include "requests/xmlSOAPReferences.h"
#include "requests/xmlTreeGrowth.h"
#include "sessions/xmlConnection.h"

namespace {

const std::string kSOAP11 = "http://schemas.xmlsoap.org/soap/envelope/";
const std::string kSOAP12 = "http://www.w3.org/2003/05/soap-envelope";
const std::string kService = "http://www.kestrane.com/webservices/";
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

const std::string kZones = "<ns1:GetDNSZones><session>s1</session></ns1:GetDNSZones>";
const std::string kRemove = "<ns1:RemoveObject><session>s1</session><ref>{#4-#1}</ref></ns1:RemoveObject>";

// An envelope as the red team wrote theirs: the declaration, prefix s, the service as ns1
// and the SOAP 1.1 encoding as enc, the header and the Body's content as given.
std::string envelope(const std::string& inBody, const std::string& inVersion = kSOAP11,
                     const std::string& inDeclaration = kDeclaration, const std::string& inHeader = "") {
    return inDeclaration + "<s:Envelope xmlns:s=\"" + inVersion + "\" xmlns:ns1=\"" + kService +
           "\" xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\">" + inHeader + "<s:Body>" + inBody +
           "</s:Body></s:Envelope>";
}

struct Read {
    std::string command;  // the command's name; empty when refused
    std::string refusal;  // the text of a 293; empty when read
};

Read readByDispatch(const std::string& inBody) {
    xmlRequest theRequest(inBody.c_str(), "", formatDefault);
    xmlTreeGrowth::Bounded theGrowth(1 << 20);
    Read theRead;
    try {
        theRequest.parse(theGrowth);
        theRequest.findCommand();
        theRead.command = theRequest.getCommand();
    } catch (const oxException& inError) {
        theRead.refusal = std::to_string(inError.errorMessage.getErrorValue()) + " " + inError.errorMessage.getText();
    }
    return theRead;
}

std::string refusal(const char* inText, const std::string& inNamed, const std::string& inPrefix = "") {
    oxErrorMessage theMessage(293, inText);
    theMessage.addParam('n', inNamed);
    if (!inPrefix.empty()) theMessage.addParam('r', inPrefix);
    return "293 " + theMessage.getText();
}

struct Case {
    const char* what;
    std::string body;
    Read read;
};

void expectRead(const std::vector<Case>& inCases) {
    for (const Case& theCase : inCases) {
        SCOPED_TRACE(theCase.what);
        const Read theRead = readByDispatch(theCase.body);
        EXPECT_EQ(theRead.command, theCase.read.command) << theCase.body;
        EXPECT_EQ(theRead.refusal, theCase.read.refusal) << theCase.body;
    }
}

// The red team's bodies, byte for byte (with the session s1), each of which a standard SOAP
// server reads as a GetDNSZones while TinyXML, taken alone, reads a RemoveObject.
TEST(xmlSOAPMarkup, markupThatTwoReadersEndElsewhereIsRefused) {
    const std::string theHidden = "<?x ><!--?>" + kZones + "<!-- -->" + kRemove;
    // "--><!-- -->" and the GetDNSZones and "<!--" in UTF-7, inside a comment.
    const std::string theUTF7 =
        "<!--+AC0ALQA+ADwAIQAtAC0AIAAtAC0APgA8AG4AcwAxADoARwBlAHQARABOAFMAWgBvAG4AZQBzAD4APABzAGUAcwBzAGkAbwBuAD4Ac"
        "wAxADwALwBzAGUAcwBzAGkAbwBuAD4APAAvAG4AcwAxADoARwBlAHQARABOAFMAWgBvAG4AZQBzAD4APAAhAC0ALQ--->" +
        kRemove;
    const std::string theUTF7Declaration = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>";
    expectRead({
        {"a processing instruction ended at its first '>' hides a comment's start",
         envelope(theHidden),
         {"", refusal(xmlSOAPMarkup::kMarkupText, "<?x >")}},
        {"the same in SOAP 1.2", envelope(theHidden, kSOAP12), {"", refusal(xmlSOAPMarkup::kMarkupText, "<?x >")}},
        {"a processing instruction in the Header hides the Body's start",
         kDeclaration + "<s:Envelope xmlns:s=\"" + kSOAP11 + "\" xmlns:ns1=\"" + kService +
             "\" xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Header><?x ><s:Body>" + kZones +
             "</s:Body><!--?></s:Header><s:Body>" + kRemove + "</s:Body><!-- --></s:Envelope>",
         {"", refusal(xmlSOAPMarkup::kMarkupText, "<?x >")}},
        {"UTF-7 that decodes into a command",
         envelope(theUTF7, kSOAP11, theUTF7Declaration),
         {"", refusal(xmlSOAPMarkup::kEncodingText, "UTF-7")}},
        {"UTF-7 declared, the body in ASCII",
         envelope(kZones, kSOAP11, theUTF7Declaration),
         {"", refusal(xmlSOAPMarkup::kEncodingText, "UTF-7")}},
        {"a processing instruction before the command",
         envelope("<?x y?>" + kZones),
         {"", refusal(xmlSOAPMarkup::kMarkupText, "<?x y?>")}},
        {"a no-root mark behind a prefix declared with no namespace",
         envelope("<ns1:GetDNSZones xmlns:enc=\"\" enc:root=\"0\"><session>s1</session><x href=\"#r\"/>"
                  "</ns1:GetDNSZones><ns1:RemoveObject id=\"r\"><session>s1</session><ref>{#4-#1}</ref>"
                  "</ns1:RemoveObject>"),
         {"", refusal(xmlSOAPReferences::kEmptyPrefixText, "ns1:GetDNSZones", "enc")}},
        {"the Axis multi-reference form",
         envelope("<ns1:GetDNSZones s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><session "
                  "href=\"#id0\"/></ns1:GetDNSZones><multiRef id=\"id0\" enc:root=\"0\" xsi:type=\"xsd:string\" "
                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                  "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">s1</multiRef>"),
         {"GetDNSZones", ""}},
    });
}

// One XML declaration at the start in XML's own form, naming UTF-8 or US-ASCII or no
// encoding: anything else would let a reader decode the text otherwise, or end the
// declaration at another ">" than TinyXML does.
TEST(xmlSOAPMarkup, theDeclarationIsXMLsOwnFormAndNamesUTF8) {
    const auto withDeclaration = [](const std::string& inDeclaration) {
        return envelope(kZones, kSOAP11, inDeclaration);
    };
    const Read theZones = {"GetDNSZones", ""};
    const char* const kDeclared = xmlSOAPMarkup::kDeclarationText;
    expectRead({
        {"none", withDeclaration(""), theZones},
        {"UTF-8", withDeclaration("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"), theZones},
        {"utf-8 in single quotes (lxml, zeep)", withDeclaration("<?xml version='1.0' encoding='utf-8'?>\n"), theZones},
        {"no encoding", withDeclaration("<?xml version=\"1.0\"?>"), theZones},
        {"UTF8", withDeclaration("<?xml version=\"1.0\" encoding=\"utf8\"?>"), theZones},
        {"US-ASCII, standalone, blanks where XML allows them",
         withDeclaration("<?xml\tversion = \"1.0\"\r\n encoding= 'us-ascii' standalone ='yes' ?>"), theZones},
        {"ISO-8859-1, in which a body whose Content-Type names no UTF-8 is read",
         withDeclaration("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"), theZones},
        {"latin1", withDeclaration("<?xml version=\"1.0\" encoding=\"Latin1\"?>"), theZones},
        {"an encoding of another character set",
         withDeclaration("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"),
         {"", refusal(xmlSOAPMarkup::kEncodingText, "Shift_JIS")}},
        {"UTF-16",
         withDeclaration("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"),
         {"", refusal(xmlSOAPMarkup::kEncodingText, "UTF-16")}},
        // TinyXML reads the quoted value whole, a reader that ends the declaration at its
        // first ">" (the pass that finds the session) reads the rest as markup.
        {"a '>' in a quoted value",
         withDeclaration("<?xml version=\"1.0\" encoding=\"x>\"?>"),
         {"", refusal(kDeclared, "<?xml version=\"1.0\" encoding=\"x>")}},
        {"another version",
         withDeclaration("<?xml version=\"1.1\"?>"),
         {"", refusal(kDeclared, "<?xml version=\"1.1\"?>")}},
        {"out of order",
         withDeclaration("<?xml encoding=\"UTF-8\" version=\"1.0\"?>"),
         {"", refusal(kDeclared, "<?xml encoding=\"UTF-8\" version=\"1.0\"?>")}},
        {"no blank between",
         withDeclaration("<?xml version=\"1.0\"encoding=\"UTF-8\"?>"),
         {"", refusal(kDeclared, "<?xml version=\"1.0\"encoding=\"UTF-8\"?>")}},
        {"a standalone of another value",
         withDeclaration("<?xml version=\"1.0\" standalone=\"maybe\"?>"),
         {"", refusal(kDeclared, "<?xml version=\"1.0\" standalone=\"maybe\"?>")}},
        {"no end but '>'",
         withDeclaration("<?xml version=\"1.0\">"),
         {"", refusal(kDeclared, "<?xml version=\"1.0\">")}},
        {"another letter case, which TinyXML reads as a declaration",
         withDeclaration("<?XML version=\"1.0\"?>"),
         {"", refusal(xmlSOAPMarkup::kMarkupText, "<?XML version=\"1.0\"?>")}},
        {"a second declaration",
         withDeclaration(kDeclaration + kDeclaration),
         {"", refusal(xmlSOAPMarkup::kMarkupText, kDeclaration)}},
        {"a declaration inside the Body",
         envelope(kDeclaration + kZones, kSOAP11, ""),
         {"", refusal(xmlSOAPMarkup::kMarkupText, kDeclaration)}},
    });
}

// A document type, a processing instruction or "<" before anything but a name, anywhere; a
// byte order mark of UTF-16 or UTF-32. Comments, CDATA sections and text stay as they were.
TEST(xmlSOAPMarkup, noMarkupButElementsCommentsAndCDATASections) {
    const std::string theShown = std::string("<!DOCTYPE s:Envelope [<!ENTITY e \"x\">").substr(0, 48);
    expectRead({
        {"a document type",
         "<!DOCTYPE s:Envelope>" + envelope(kZones, kSOAP11, ""),
         {"", refusal(xmlSOAPMarkup::kMarkupText, "<!DOCTYPE s:Envelope>")}},
        {"a document type with an entity",
         kDeclaration + "<!DOCTYPE s:Envelope [<!ENTITY e \"x\">]>" + envelope(kZones, kSOAP11, ""),
         {"", refusal(xmlSOAPMarkup::kMarkupText, theShown)}},
        {"a processing instruction after the envelope",
         envelope(kZones) + "<?x?>",
         {"", refusal(xmlSOAPMarkup::kMarkupText, "<?x?>")}},
        {"a declaration of a document type's inside the command",
         envelope("<ns1:GetDNSZones><!ELEMENT x ANY><session>s1</session></ns1:GetDNSZones>"),
         {"", refusal(xmlSOAPMarkup::kMarkupText, "<!ELEMENT x ANY>")}},
        {"'<' before a digit, which TinyXML ends at its first '>'",
         envelope("<ns1:GetDNSZones><session>s1</session><1 x=\">\"/></ns1:GetDNSZones>"),
         {"", refusal(xmlSOAPMarkup::kMarkupText, "<1 x=\">")}},
        {"a long one, shown in part",
         envelope("<?x " + std::string(100, 'y') + "?>" + kZones),
         {"", refusal(xmlSOAPMarkup::kMarkupText, "<?x " + std::string(44, 'y'))}},
        {"UTF-16's byte order mark, little endian",
         "\xFF\xFE" + envelope(kZones),
         {"", "293 " + std::string(xmlSOAPMarkup::kByteOrderMarkText)}},
        {"UTF-16's byte order mark, big endian",
         "\xFE\xFF" + envelope(kZones),
         {"", "293 " + std::string(xmlSOAPMarkup::kByteOrderMarkText)}},
        {"comments and CDATA around the command",
         envelope("\n<!-- b --><ns1:GetDNSZones><session><![CDATA[s1]]></session></ns1:GetDNSZones><!-- c -->", kSOAP11,
                  kDeclaration + "\n<!-- a -->\n"),
         {"GetDNSZones", ""}},
        {"the default namespace reset",
         envelope("<GetDNSZones xmlns=\"\"><session>s1</session></GetDNSZones>"),
         {"GetDNSZones", ""}},
        {"a prefix declared with no namespace in the Header",
         envelope(kZones, kSOAP11, kDeclaration, "<s:Header><h xmlns:p=\"\"/></s:Header>"),
         {"", refusal(xmlSOAPReferences::kEmptyPrefixText, "h", "p")}},
    });
}

// The envelopes that zeep (lxml) and PHP's SoapClient send, SOAP 1.1 and 1.2, are read.
TEST(xmlSOAPMarkup, theClientsEnvelopesAreRead) {
    const auto zeep = [](const std::string& inVersion) {
        return "<?xml version='1.0' encoding='utf-8'?>\n<soap-env:Envelope xmlns:soap-env=\"" + inVersion +
               "\"><soap-env:Body><ns0:GetDNSZones xmlns:ns0=\"" + kService +
               "\"><session>s1</session></ns0:GetDNSZones></soap-env:Body></soap-env:Envelope>";
    };
    const std::string thePHP11 =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns1=\"" +
        kService +
        "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
        "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body><ns1:GetDNSZones>"
        "<session xsi:type=\"xsd:string\">s1</session></ns1:GetDNSZones></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
    const std::string thePHP12 =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<env:Envelope xmlns:env=\"" + kSOAP12 + "\" xmlns:ns1=\"" +
        kService +
        "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:enc=\"http://www.w3.org/2003/05/soap-encoding\"><env:Body><ns1:GetDNSZones "
        "env:encodingStyle=\"http://www.w3.org/2003/05/soap-encoding\"><session xsi:type=\"xsd:string\">s1"
        "</session></ns1:GetDNSZones></env:Body></env:Envelope>\n";
    const Read theZones = {"GetDNSZones", ""};
    expectRead({
        {"zeep, SOAP 1.1", zeep(kSOAP11), theZones},
        {"zeep, SOAP 1.2", zeep(kSOAP12), theZones},
        {"PHP, SOAP 1.1", thePHP11, theZones},
        {"PHP, SOAP 1.2", thePHP12, theZones},
    });
}

}  // namespace

// A charset of the head is read over the declaration by readers that follow XML's media
// types: one in which a SOAP request is not read is named, whatever its spelling.
TEST(xmlSOAPMarkup, aCharsetOfTheHeadInWhichNoSOAPRequestIsReadIsNamed) {
    const struct {
        const char* contentType;
        const char* foreign;
    } theCases[] = {
        {"text/xml", ""},
        {"text/xml; charset=utf-8", ""},
        {"text/xml;charset=\"UTF-8\"", ""},
        {"application/soap+xml; charset=utf-8; action=\"urn:x#GetDNSZones\"", ""},
        {"text/xml; charset=ISO-8859-1", ""},
        {"text/xml; CharSet = us-ascii ", ""},
        {"text/xml; charset=Shift_JIS", "Shift_JIS"},
        {"text/xml; charset=utf-7", "utf-7"},
        {"application/soap+xml; action=x; charset=\"UTF-16\"", "UTF-16"},
        {"text/xml; charset=utf-8; charset=ibm037", "ibm037"},
        {"text/xml; charset=UTF_8", "UTF_8"},
        {"text/xml; charset=\"utf-8;x\"", "\"utf-8"},
    };
    for (const auto& theCase : theCases) {
        EXPECT_EQ(xmlSOAPMarkup::foreignCharset(theCase.contentType), theCase.foreign) << theCase.contentType;
    }
}
