// The HTML documentation page of an oxWSDL model: its sections and tables read back from
// the tree, and the page text parsed by lxml and html.parser (tests/peer/wsdl_check.py).

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "oxAssertCapture.h"
#include "oxCentralStandinModel.h"
#include "oxTestSupport.h"
#include "util/oxWSDL.h"
#include "util/oxXMLUtil.h"

namespace {

// Searches depth-first in document order and checks each child's id before descending into that
// child, so the first match in page order wins. It returns nullptr when nothing below inNode
// carries the id.
const TiXmlElement* elementById(const TiXmlNode* inNode, const std::string& inId) {
    for (const TiXmlElement* theChild = inNode->FirstChildElement(); theChild;
         theChild = theChild->NextSiblingElement()) {
        if (oxXMLUtil::getAttribute(theChild, "id", "") == inId) return theChild;
        if (const TiXmlElement* theFound = elementById(theChild, inId)) return theFound;
    }
    return nullptr;
}

// Every text below the node, joined.
std::string textOf(const TiXmlNode* inNode) {
    // A text node gives its own value. Any other node concatenates its children's texts
    // recursively with no separator, so inline markup disappears and the words read as they appear
    // on the page.
    if (const TiXmlText* theText = inNode->ToText()) return theText->ValueStr();
    std::string theResult;
    for (const TiXmlNode* theChild = inNode->FirstChild(); theChild; theChild = theChild->NextSibling())
        theResult += textOf(theChild);
    return theResult;
}

// A table as cell texts; a linked cell reads "text->href", a styled row or cell gets
// "[style]" in front.
std::vector<std::vector<std::string>> tableRows(const TiXmlElement* inTable) {
    // Each tr becomes one vector. A row style takes a cell slot of its own at the front, which is
    // why kBorder shows up as the first entry of some expected rows. Each cell builds its text in
    // this order: its text, then "->href" from its first link, then the style prefix in front,
    // then "/colspan" at the end. For example, an italic cell "any" spanning five columns reads
    // "[font-style: italic;]any/5".
    std::vector<std::vector<std::string>> theRows;
    for (const TiXmlElement* theRow : oxXMLUtil::getChildElements(inTable, "tr")) {
        std::vector<std::string>& theCells = theRows.emplace_back();
        if (const char* theStyle = theRow->Attribute("style")) theCells.push_back(std::string("[") + theStyle + "]");
        for (const TiXmlElement* theCell = theRow->FirstChildElement(); theCell;
             theCell = theCell->NextSiblingElement()) {
            std::string theText = textOf(theCell);
            if (const TiXmlElement* theLink = theCell->FirstChildElement("a"))
                theText += std::string("->") + oxXMLUtil::getAttribute(theLink, "href", "");
            if (const char* theStyle = theCell->Attribute("style"))
                theText = std::string("[") + theStyle + "]" + theText;
            if (const char* theSpan = theCell->Attribute("colspan")) theText += std::string("/") + theSpan;
            theCells.push_back(theText);
        }
    }
    return theRows;
}

// The h4 headings after a section's h3 with the table or list that follows each, up to the
// next h3.
std::vector<std::pair<std::string, const TiXmlElement*>> sectionParts(const TiXmlElement* inHeading) {
    std::vector<std::pair<std::string, const TiXmlElement*>> theParts;
    // Walks the siblings after the heading until the next h3 or the end, so one section never
    // picks up the parts of the next. Each h4 is paired with the element right after it, which is
    // null if the h4 is the last sibling.
    for (const TiXmlElement* theNext = inHeading->NextSiblingElement(); theNext && theNext->ValueStr() != "h3";
         theNext = theNext->NextSiblingElement())
        if (theNext->ValueStr() == "h4") theParts.emplace_back(textOf(theNext), theNext->NextSiblingElement());
    return theParts;
}

// Takes the href of the first link in each li, in list order. The test compares these with the
// page's table of contents and cross-references.
std::vector<std::string> linksOf(const TiXmlElement* inList) {
    std::vector<std::string> theLinks;
    for (const TiXmlElement* theItem : oxXMLUtil::getChildElements(inList, "li"))
        theLinks.push_back(oxXMLUtil::getAttribute(theItem->FirstChildElement("a"), "href", ""));
    return theLinks;
}

using rows = std::vector<std::vector<std::string>>;
// Header row that every element table on the page is expected to start with: type elements,
// command arguments and responses.
const std::vector<std::string> kHeader = {"Name", "Type", "Required", "Nillable", "Description"};
// Text expected wherever something has no description: a table cell, or the paragraph after a
// heading.
constexpr const char* kNone = "No documentation available.";
// Row style expected on a choice's "one of" row and on its last member row, marking both ends of
// the choice block.
constexpr const char* kBorder = "[border-bottom: 2px solid black;]";

// A model with the shapes the page shows differently: links to types and arrays, an
// unregistered array item, "s:any" in a type and in arguments, a choice in an answer,
// empty sequences and a namespace.
class oxWSDLDoc : public oxtest::AssertCaptureTest {
protected:
    // In the expected tables, Required reads "Yes" for a minimum of 1 and "No" for 0, and Nillable
    // follows the bool argument. "parent", at true, 1, 1, shows both as "Yes".
    oxWSDLDoc() {
        TiXmlElement* theItem = itsWSDL.addComplexType("Item", "One item.", "", nullptr);
        itsWSDL.addElement("count", oxWSDL::type_unsignedInt, "How many.", theItem, false, 0, 1);
        itsWSDL.addElement("parent", "tns:Item", nullptr, theItem, true, 1, 1);
        itsWSDL.addElement("children", "tns:ArrayOfItem", nullptr, theItem, false, 0, 1);
        // ArrayOfLabel holds a plain string item, so it gets no section and this row gets no link.
        itsWSDL.addElement("labels", "tns:ArrayOfLabel", nullptr, theItem, false, 0, 1);
        // Shown as an italic "any" row spanning all five columns of the Item table.
        itsWSDL.addAny(*theItem, 0, -1);
        TiXmlElement* theItems = itsWSDL.addComplexType("ArrayOfItem", nullptr, "", nullptr);
        itsWSDL.addElement("item", "tns:Item", nullptr, theItems, false, 0, -1);
        TiXmlElement* theLabels = itsWSDL.addComplexType("ArrayOfLabel", nullptr, "", nullptr);
        itsWSDL.addElement("label", oxWSDL::type_string, nullptr, theLabels, false, 0, -1);
        // One value has a description and one has none, so the enumeration table shows both the
        // text and kNone.
        TiXmlElement* theColour = itsWSDL.addSimpleType("Colour", oxWSDL::type_string, "A colour.", "", nullptr);
        itsWSDL.addEnumeration("red", "Like blood.", theColour);
        itsWSDL.addEnumeration("blue", nullptr, theColour);
        // Registered under namespace "ext", so it only appears when that namespace is asked for.
        itsWSDL.addComplexType("Secret", "Hidden.", "ext", nullptr);

        // The command is registered with an empty namespace. Its page section shows GetItem as
        // Arguments and GetItemResponse as Response.
        TiXmlElement* theGet = itsWSDL.addComplexType(itsWSDL.addTopElement("GetItem", "Gets an item."));
        itsWSDL.addElement("session", oxWSDL::type_string, nullptr, theGet, false, 1, 1);
        // The expected Arguments table has no row for this "s:any", unlike the any row in the Item
        // type table.
        itsWSDL.addAny(*theGet, 0, -1);
        TiXmlElement* theGot = itsWSDL.addComplexType(itsWSDL.addTopElement("GetItemResponse", nullptr));
        itsWSDL.addElement("item", "tns:Item", "The item.", theGot, false, 1, 1);
        // The choice sits between "item" and "total". This checks that its members are indented
        // and that "total" goes back to a plain row.
        TiXmlElement* theChoice = itsWSDL.addChoice(*theGot, 1, 1);
        itsWSDL.addElement("byRef", oxWSDL::type_string, nullptr, theChoice, false, 1, 1);
        itsWSDL.addElement("byName", oxWSDL::type_string, nullptr, theChoice, false, 1, 1);
        itsWSDL.addElement("total", oxWSDL::type_int, nullptr, theGot, false, 1, 1);
        itsWSDL.addCommand("GetItem", "");

        // Empty sequences: a request without arguments and an answer whose choice is empty.
        TiXmlElement* theNone = itsWSDL.addComplexType(itsWSDL.addTopElement("Nothing", nullptr));
        // The sequence is linked directly because no element is added, which leaves a complex type
        // with an empty sequence.
        theNone->LinkEndChild(new TiXmlElement("s:sequence"));
        TiXmlElement* theEmpty = itsWSDL.addComplexType(itsWSDL.addTopElement("NothingResponse", nullptr));
        itsWSDL.addChoice(*theEmpty, 0, 1);
        // This element follows the empty choice, yet the expected response table ends at the "one
        // of" row and has no row for it.
        itsWSDL.addElement("after", oxWSDL::type_string, nullptr, theEmpty, false, 1, 1);
        itsWSDL.addCommand("Nothing", "");

        itsWSDL.addComplexType(itsWSDL.addTopElement("extHidden", "Hidden command."));
        itsWSDL.addComplexType(itsWSDL.addTopElement("extHiddenResponse", nullptr));
        // Registered in "ext" like Secret, so by default neither its heading nor its id appears.
        itsWSDL.addCommand("extHidden", "ext");
    }

    // Clears the shared document before writing, so each call renders from scratch. Every pointer
    // returned by an earlier call points into the cleared tree and must not be used after the next
    // call.
    const TiXmlElement* page(const std::set<std::string>& inNameSpaces) {
        itsDocument.Clear();
        oxWSDL::writeHTMLDoc(itsWSDL, inNameSpaces, &itsDocument);
        return itsDocument.RootElement();
    }

    oxWSDL itsWSDL;
    TiXmlDocument itsDocument;
};

// With no namespace asked for, only types and commands of the empty namespace are rendered.
TEST_F(oxWSDLDoc, pageSkeletonAndContents) {
    const TiXmlElement* theHTML = page({});
    ASSERT_NE(theHTML, nullptr);
    EXPECT_EQ(theHTML->ValueStr(), "html");
    EXPECT_EQ(oxXMLUtil::getTextAtPath(theHTML, "head/title", ""), "Tavelin SOAP API");
    const TiXmlElement* theStyle = oxXMLUtil::findElement(theHTML, "head/style");
    EXPECT_STREQ(oxXMLUtil::getAttribute(theStyle, "type", ""), "text/css");
    // rfind with position 0 only matches at the start, so this checks that the style text begins
    // with the given rules.
    EXPECT_EQ(textOf(theStyle).rfind("body,h1,h2,h3,h4,h5,h6{font-family:sans-serif}h3{font-style:italic}", 0), 0u);
    EXPECT_EQ(oxXMLUtil::getTextAtPath(theHTML, "body/h1", ""), "Tavelin SOAP API");

    const TiXmlElement* theContents = oxXMLUtil::findElement(theHTML, "body/ul");
    const std::vector<TiXmlElement*> theSections = oxXMLUtil::getChildElements(theContents, "li");
    // The three lists cover the general topics, the types and the commands, in that order.
    ASSERT_EQ(theSections.size(), 3u);
    EXPECT_EQ(linksOf(theSections[0]->FirstChildElement("ul")),
              (std::vector<std::string>{"#Authorization", "#ErrorHandling", "#ReferencingObjects", "#Filtering"}));
    // Types in key order without arrays, command elements or other namespaces' types.
    EXPECT_EQ(linksOf(theSections[1]->FirstChildElement("ul")),
              (std::vector<std::string>{"#Colour", "#DateTime", "#HexStr", "#IPAddress", "#IPOrHostname", "#Item"}));
    EXPECT_EQ(linksOf(theSections[2]->FirstChildElement("ul")), (std::vector<std::string>{"#GetItem", "#Nothing"}));
    // Neither the table of contents nor any heading may carry the id of something from the "ext"
    // namespace.
    for (const char* theId : {"Secret", "extHidden"}) EXPECT_EQ(elementById(theHTML, theId), nullptr) << theId;

    // The operator table: header cells, then fourteen operators.
    const TiXmlElement* theOperators = elementById(theHTML, "Filtering");
    while (theOperators && theOperators->ValueStr() != "table") theOperators = theOperators->NextSiblingElement();
    ASSERT_NE(theOperators, nullptr);
    const rows theOperatorRows = tableRows(theOperators);
    // Fifteen rows are the header row plus the fourteen operators.
    ASSERT_EQ(theOperatorRows.size(), 15u);
    EXPECT_EQ(theOperatorRows[0], (std::vector<std::string>{"operator", "meaning"}));
    // The header row must use th cells, which tableRows cannot tell apart from td cells.
    EXPECT_EQ(oxXMLUtil::getChildElements(theOperators->FirstChildElement("tr"), "th").size(), 2u);
    EXPECT_EQ(theOperatorRows[14],
              (std::vector<std::string>{"not in (v1, v2, ...)", "Not equal to any of the values"}));

    // A namespace asked for brings its types and commands.
    const TiXmlElement* theWithExt = page({"ext"});
    EXPECT_NE(elementById(theWithExt, "Secret"), nullptr);
    EXPECT_NE(elementById(theWithExt, "extHidden"), nullptr);
}

TEST_F(oxWSDLDoc, typeSectionsShowElementsLinksAndArrays) {
    const TiXmlElement* theHTML = page({});
    const TiXmlElement* theItem = elementById(theHTML, "Item");
    ASSERT_NE(theItem, nullptr);
    // The paragraph right after a type heading holds that type's description.
    EXPECT_EQ(textOf(theItem->NextSiblingElement()), "One item.");
    const auto theParts = sectionParts(theItem);
    ASSERT_EQ(theParts.size(), 1u);
    EXPECT_EQ(theParts[0].first, "Elements");
    // "parent" links to its own section. "children" links to the array section. "labels" is plain
    // text because ArrayOfLabel has no section.
    EXPECT_EQ(tableRows(theParts[0].second), (rows{kHeader,
                                                   {"count", "unsignedInt", "No", "No", "How many."},
                                                   {"parent", "Item->#Item", "Yes", "Yes", kNone},
                                                   {"children", "ArrayOfItem->#ArrayOfItem", "No", "No", kNone},
                                                   {"labels", "ArrayOfLabel", "No", "No", kNone},
                                                   {"[font-style: italic;]any/5"}}));

    // The array of a registered type follows its type; the other one has no section.
    const TiXmlElement* theArray = elementById(theHTML, "ArrayOfItem");
    ASSERT_NE(theArray, nullptr);
    // The array's heading comes right after the Item elements table, so the array section sits
    // directly after its element type's section.
    EXPECT_EQ(theArray->PreviousSibling(), theParts[0].second);
    const auto theArrayParts = sectionParts(theArray);
    ASSERT_EQ(theArrayParts.size(), 1u);
    // An array section lists its item as a ul with a link rather than a table.
    EXPECT_EQ(theArrayParts[0].second->ValueStr(), "ul");
    EXPECT_EQ(textOf(theArrayParts[0].second), "Item item");
    EXPECT_EQ(linksOf(theArrayParts[0].second), std::vector<std::string>{"#Item"});
    EXPECT_EQ(elementById(theHTML, "ArrayOfLabel"), nullptr);

    const auto theColour = sectionParts(elementById(theHTML, "Colour"));
    ASSERT_EQ(theColour.size(), 1u);
    EXPECT_EQ(theColour[0].first, "Enumerations");
    EXPECT_EQ(tableRows(theColour[0].second), (rows{{"Name", "Description"}, {"red", "Like blood."}, {"blue", kNone}}));
    // A simple type without values has no table.
    EXPECT_TRUE(sectionParts(elementById(theHTML, "HexStr")).empty());
    // front() is only streamed when the expectation fails, that is, when at least one report was
    // captured.
    EXPECT_TRUE(itsReports.empty()) << itsReports.front();
}

TEST_F(oxWSDLDoc, commandSectionsShowArgumentsAndResponses) {
    const TiXmlElement* theHTML = page({});
    const TiXmlElement* theGet = elementById(theHTML, "GetItem");
    ASSERT_NE(theGet, nullptr);
    // Command headings are direct children of the element with id "Commands".
    EXPECT_EQ(theGet->Parent()->ToElement()->Attribute("id"), std::string("Commands"));
    EXPECT_EQ(textOf(theGet->NextSiblingElement()), "Gets an item.");
    const auto theParts = sectionParts(theGet);
    ASSERT_EQ(theParts.size(), 2u);
    EXPECT_EQ(theParts[0].first, "Arguments");
    // "s:any" among the arguments gives no row.
    EXPECT_EQ(tableRows(theParts[0].second), (rows{kHeader, {"session", "string", "Yes", "No", kNone}}));
    EXPECT_EQ(theParts[1].first, "Response");
    // The choice opens with a bordered "one of" row spanning five columns. Its members are
    // indented by 12px, and the last member is bordered as well. "total" after it is a plain row
    // again.
    EXPECT_EQ(tableRows(theParts[1].second),
              (rows{kHeader,
                    {"item", "Item->#Item", "Yes", "No", "The item."},
                    {kBorder, "one of/5"},
                    {"[padding-left: 12px;]byRef", "string", "Yes", "No", kNone},
                    {kBorder, "[padding-left: 12px;]byName", "string", "Yes", "No", kNone},
                    {"total", "int", "Yes", "No", kNone}}));

    // An empty request sequence keeps the heading with the header row; an empty choice
    // ends the response table.
    const auto theNothing = sectionParts(elementById(theHTML, "Nothing"));
    ASSERT_EQ(theNothing.size(), 2u);
    EXPECT_EQ(tableRows(theNothing[0].second), rows{kHeader});
    // The response section shows only the header and the bordered "one of" row.
    EXPECT_EQ(tableRows(theNothing[1].second), (rows{kHeader, {kBorder, "one of/5"}}));
    // A command without a description gets kNone in its description paragraph.
    EXPECT_EQ(textOf(elementById(theHTML, "Nothing")->NextSiblingElement()), kNone);
}

// The stand-in central server's model: the page must parse strictly and document every
// operation of the namespaces asked for, and no other.
TEST(oxWSDLDocCentralStandin, strictParsersFindEveryOperation) {
    oxtest::CentralStandinModel theModel;
    oxtest::TempDir theDirectory;
    // Two passes: the empty namespace set, then "ox". Each pass overwrites the same file.
    for (const std::set<std::string>& theNameSpaces : {std::set<std::string>{}, std::set<std::string>{"ox"}}) {
        const std::string thePath = theDirectory.file("doc.html");
        oxtest::writeFile(thePath, oxWSDL::toHTML(theModel.wsdl(), theNameSpaces));
        std::vector<std::string> theArguments{"doc", thePath};
        // The checker is given the mode "doc", the page path, then each asked-for namespace, so it
        // can tell which operations the page must list.
        theArguments.insert(theArguments.end(), theNameSpaces.begin(), theNameSpaces.end());
        const oxtest::WSDLCheck theCheck = oxtest::runWSDLCheck(theArguments);
        // A non-zero status fails the test, and text() shows the checker's output.
        EXPECT_EQ(theCheck.status, 0) << theCheck.text();
    }
}

// Names and descriptions are data: markup, quotes and references in them show as text.
TEST(oxWSDLDocText, markupInNamesAndDescriptionsStaysText) {
    // The name mixes an ampersand, quotes and angle brackets that must be escaped in the page.
    const std::string theName = "Evil&\"Co\"<x>";
    // The description contains a closing tag, a script element, a literal ampersand, character
    // references that must stay as written, and non-ASCII bytes.
    const std::string theDescription =
        "</p><script>alert('x')</script><p><b>bold</b> & &amp; &#x3C;i&#x3E; caf\xC3\xA9";
    oxWSDL theWSDL;
    theWSDL.addComplexType(theName, theDescription.c_str(), "", nullptr);
    oxtest::TempDir theDirectory;
    const std::string thePath = theDirectory.file("doc.html");
    oxtest::writeFile(thePath, oxWSDL::toHTML(theWSDL, {}));
    // The checker gets the raw name and description, so it can compare them with the text that the
    // parsers read back.
    const oxtest::WSDLCheck theCheck = oxtest::runWSDLCheck({"text", thePath, theName, theDescription});
    EXPECT_EQ(theCheck.status, 0) << theCheck.text();
}

}  // namespace
