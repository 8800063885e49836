// What SOAP's encodings make of a body, as every reader of a request asks it: the command
// of a Body (its first element as a standard SOAP server reads it, refused where the
// encoding marks it as no root), and the attributes of a start tag read from the text exactly
// as the body's XML reader reads them, or not at all.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/oxErrorMessage.h"
#include "messages/oxException.h"
#include "requests/xmlBodyReader.h"
#include "requests/xmlSOAPReferences.h"
#include "requests/xmlTreeGrowth.h"

namespace {

const std::string kEnvelope11 = "http://schemas.xmlsoap.org/soap/envelope/";
const std::string kEncoding11 = "http://schemas.xmlsoap.org/soap/encoding/";
const std::string kEncoding12 = "http://www.w3.org/2003/05/soap-encoding";

// A SOAP 1.1 envelope, the given attributes on its Envelope and Body.
std::string envelope(const std::string& inElements, const std::string& inEnvelopeAttributes = "",
                     const std::string& inBodyAttributes = "") {
    return "<s:Envelope xmlns:s=\"" + kEnvelope11 + "\"" + inEnvelopeAttributes + "><s:Body" + inBodyAttributes + ">" +
           inElements + "</s:Body></s:Envelope>";
}

const TiXmlElement& bodyOf(const TiXmlDocument& inDocument) {
    return *inDocument.RootElement()->FirstChildElement("s:Body");
}

// The command is the Body's first element, whatever it carries, as a standard SOAP server
// reads it; the elements after it are not read for it.
TEST(xmlSOAPReferences, theCommandIsTheBodysFirstElement) {
    const std::string theDeclared = " xmlns:e=\"" + kEncoding11 + "\"";
    struct Case {
        const char* what;
        std::string text;
        const char* command;  // the name of the element read as the command; null: none
    };
    const Case theCases[] = {
        {"the first element", envelope("<GetDNSZones id=\"a\"/><RemoveObject/>"), "GetDNSZones"},
        {"marked as a root", envelope("<GetDNSZones id=\"a\" e:root=\"1\"/><RemoveObject/>", theDeclared),
         "GetDNSZones"},
        {"a root of another namespace", envelope("<GetDNSZones x:root=\"0\" xmlns:x=\"urn:other\"/><RemoveObject/>"),
         "GetDNSZones"},
        {"an unqualified root", envelope("<GetDNSZones root=\"0\"/><RemoveObject/>"), "GetDNSZones"},
        {"an undeclared prefix", envelope("<GetDNSZones e:root=\"0\"/><RemoveObject/>"), "GetDNSZones"},
        {"what follows is not read", envelope("<GetDNSZones/><t e:root=\"no\"/><u e:root=\"0\"/>", theDeclared),
         "GetDNSZones"},
        {"an empty Body", envelope(""), nullptr},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        TiXmlDocument theDocument;
        theDocument.Parse(theCase.text.c_str());
        ASSERT_FALSE(theDocument.Error()) << theDocument.ErrorDesc();
        const TiXmlElement* theCommand = xmlSOAPReferences::commandOf(bodyOf(theDocument));
        if (!theCase.command) {
            EXPECT_EQ(theCommand, nullptr);
        } else {
            ASSERT_NE(theCommand, nullptr);
            EXPECT_EQ(theCommand->ValueStr(), theCase.command);
        }
    }
}

// A first element that the encoding marks as no root is the command for some SOAP stacks
// and a target to pass over for others; one whose root reads as neither 0 nor 1 (or both at
// once) may be read either way: refused, naming the element and the value.
TEST(xmlSOAPReferences, aFirstElementMarkedAsNoRootOrUnreadablyIsRefused) {
    const std::string theDeclared = " xmlns:e=\"" + kEncoding11 + "\" xmlns:f=\"" + kEncoding12 + "\"";
    struct Case {
        std::string text;
        const char* refusal;
        const char* element;
        const char* value;
    };
    const char* const kNotRoot = xmlSOAPReferences::kNotRootCommandText;
    const char* const kNeither = xmlSOAPReferences::kRootText;
    const Case theCases[] = {
        {envelope("<GetDNSZones id=\"g\" e:root=\"0\"/><RemoveObject/>", theDeclared), kNotRoot, "GetDNSZones", "0"},
        {envelope("<t f:root=\"false\"/><RemoveObject/>", theDeclared), kNotRoot, "t", "false"},
        {envelope("<t e:root=\" false \"/><RemoveObject/>", theDeclared), kNotRoot, "t", " false "},
        {envelope("<t e:root=\"&#x30;\"/><RemoveObject/>", theDeclared), kNotRoot, "t", "0"},
        // Declared on the Body, or on the element itself under another prefix.
        {envelope("<t e:root=\"0\"/><RemoveObject/>", "", theDeclared), kNotRoot, "t", "0"},
        {envelope("<t xmlns:enc=\"" + kEncoding12 + "\" enc:root=\"0\"/><RemoveObject/>"), kNotRoot, "t", "0"},
        {envelope("<t e:root=\"no\"/><RemoveObject/>", theDeclared), kNeither, "t", "no"},
        {envelope("<GetDNSZones f:root=\"\"/>", theDeclared), kNeither, "GetDNSZones", ""},
        {envelope("<t e:root=\"0\" f:root=\"1\"/><RemoveObject/>", theDeclared), kNeither, "t", "1"},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.text);
        TiXmlDocument theDocument;
        theDocument.Parse(theCase.text.c_str());
        ASSERT_FALSE(theDocument.Error()) << theDocument.ErrorDesc();
        try {
            xmlSOAPReferences::commandOf(bodyOf(theDocument));
            ADD_FAILURE() << "read";
        } catch (const oxException& inError) {
            oxErrorMessage theExpected(293, theCase.refusal);
            theExpected.addParam('n', theCase.element);
            theExpected.addParam('r', theCase.value);
            EXPECT_EQ(inError.errorMessage.getErrorValue(), 293);
            EXPECT_EQ(inError.errorMessage.getText(), theExpected.getText());
        }
    }
}

// The pass over a body's text reads a start tag's attributes as the body's XML reader does,
// or says it cannot: whatever it reads, the reader's tree holds the same names and values in
// that order.
TEST(xmlSOAPReferences, aStartTagIsReadAsTheBodysReaderReadsItOrNotAtAll) {
    struct Case {
        std::string tag;
        bool read;
    };
    const Case theCases[] = {
        {"<a>", true},
        {"<a/>", true},
        {"<p:a x=\"1\" p:y='2'>", true},
        {"<a\tx = \"1\"\ny\r= '>' />", true},
        // Blanks that are not XML's, attributes without a blank between them.
        {"<a x=\f\"1\">", false},
        {"<a x=\"1\"\v/>", false},
        {"<a x=\"1\"y=\"2\">", false},
        {"<a x=\"\" xmlns:e=\"urn:e\">", true},
        {"<a x=\"a/b\" z='\"'>", true},
        // The reader gives an entity's character, a blank for a tab or a line end in a value,
        // and refuses a "<" in one and a value without quotes.
        {"<a x=\"&#48;\">", false},
        {"<a x=\"a\tb\">", false},
        {"<a x=\"a\nb\">", false},
        {"<a x=\"a<b\">", false},
        {"<a x=\"&amp;\">", false},
        {"<a x=1>", false},
        // Names of other characters, and markup that is no attribute.
        {"<a \xC3\xA9=\"1\">", false},
        {"<a -x=\"1\">", false},
        {"<a x>", false},
        {"<a x=\"1>", false},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.tag);
        xmlSOAPReferences::Attributes theRead;
        const bool theKnown = xmlSOAPReferences::readStartTag(theCase.tag, theRead);
        EXPECT_EQ(theKnown, theCase.read);
        if (!theKnown) continue;
        // The element closed after its start tag, unless it is empty.
        const bool theEmpty = theCase.tag.compare(theCase.tag.size() - 2, 2, "/>") == 0;
        const std::string theName = theCase.tag.substr(1, theCase.tag.find_first_of(" \t\n\r\v\f/>", 1) - 1);
        // Under a root that declares the tags' prefix, as a body would.
        const std::string theDocument =
            "<r xmlns:p=\"urn:p\">" + (theEmpty ? theCase.tag : theCase.tag + "</" + theName + ">") + "</r>";
        TiXmlDocument theTree;
        xmlTreeGrowth::Bounded theGrowth(xmlTreeGrowth::kDefaultTreeLimit);
        ASSERT_NO_THROW(xmlBodyReader::read(theDocument, "", theTree, theGrowth)) << theDocument;
        std::vector<std::pair<std::string, std::string>> theReader;
        for (const TiXmlAttribute* theAttribute = theTree.RootElement()->FirstChildElement()->FirstAttribute();
             theAttribute; theAttribute = theAttribute->Next()) {
            theReader.emplace_back(theAttribute->NameTStr(), theAttribute->ValueStr());
        }
        std::vector<std::pair<std::string, std::string>> theOurs;
        for (const auto& [theName, theValue] : theRead) theOurs.emplace_back(theName, theValue);
        EXPECT_EQ(theOurs, theReader);
    }
}

}  // namespace
