// The tree, stream, file and string writers and the replay of trees as events.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "datastruct/oxObjReference.h"
#include "oxTestSupport.h"
#include "util/oxXMLFileWriter.h"
#include "util/oxXMLStreamWriter.h"
#include "util/oxXMLStringWriter.h"
#include "util/oxXMLTinyWriter.h"
#include "util/oxXMLUtil.h"

namespace {

// Records every event as a short text, to see exactly what a producer sends.
class recordingWriter : public oxXMLWriter {
public:
    // The replay test expects "decl:1.0,,no", so a declaration read from a tree reaches the writer
    // with an empty encoding rather than a missing one.
    void writeDeclaration(const char* inV, const char* inE, const char* inS) override {
        itsEvents.push_back(std::string("decl:") + inV + "," + inE + "," + inS);
    }
    void endDocument() override { itsEvents.push_back("end"); }
    void startElement(const char* inName) override { itsEvents.push_back(std::string("<") + inName); }
    void endElement() override { itsEvents.push_back(">"); }
    void writeText(const char* inText, bool inCDATA) override {
        itsEvents.push_back(std::string(inCDATA ? "cdata:" : "text:") + inText);
    }
    void writeAttribute(const char* inName, const char* inValue) override {
        itsEvents.push_back(std::string("@") + inName + "=" + inValue);
    }
    void writeComment(const char* inText) override { itsEvents.push_back(std::string("comment:") + inText); }
    void writeDocument(const char* inValue) override { itsEvents.push_back(std::string("doc:") + inValue); }
    void writeUnknown(const char* inText) override { itsEvents.push_back(std::string("unknown:") + inText); }

    // Public so each test can compare the whole event sequence against an expected vector in one
    // check.
    std::vector<std::string> itsEvents;
};

// Prints the tree on one line with no indentation, as every expected string in these tests shows.
std::string printed(const TiXmlNode* inNode) { return oxXMLUtil::print(inNode, false, false, false); }

// A document replays as "doc:" with its empty value, then its declaration and comment. Each
// element's attributes come before its children, and each element is closed by one ">" event.
TEST(oxXMLWriterReplay, treeBecomesEventsInDocumentOrder) {
    TiXmlDocument theDocument;
    theDocument.Parse("<?xml version=\"1.0\" standalone=\"no\"?><!--c--><a x=\"1\" y=\"2\">t<b><![CDATA[d]]></b></a>");
    ASSERT_FALSE(theDocument.Error());
    recordingWriter theWriter;
    EXPECT_TRUE(theWriter.writeNode(theDocument));
    const std::vector<std::string> kExpected = {"doc:",   "decl:1.0,,no", "comment:c", "<a", "@x=1", "@y=2",
                                                "text:t", "<b",           "cdata:d",   ">",  ">"};
    EXPECT_EQ(theWriter.itsEvents, kExpected);

    recordingWriter theChildren;
    // writeChildren replays what is inside the root element but not the element itself, so neither
    // "<a" nor its attributes nor its closing ">" appear.
    EXPECT_TRUE(theChildren.writeChildren(theDocument.RootElement()));
    EXPECT_EQ(theChildren.itsEvents, (std::vector<std::string>{"text:t", "<b", "cdata:d", ">"}));
    // A null node is taken as success and is not an error.
    EXPECT_TRUE(theChildren.writeNode(static_cast<const TiXmlNode*>(nullptr)));
}

// The source is a chain kMaxNesting + 5 elements deep under "s". The copy stops at the limit and
// writeNode reports false. The copy keeps exactly kMaxNesting levels counted from the root, and
// current() ends back at the document, which shows that every started element was ended.
TEST(oxXMLWriterReplay, copiesTreeIntoTreeAndStopsAtNestingLimit) {
    TiXmlElement theSource("s");
    TiXmlNode* theNode = &theSource;
    // LinkEndChild returns the linked node, so theNode walks down and each new "d" becomes the
    // only child of the one before.
    for (int i = 0; i < oxXMLUtil::kMaxNesting + 5; ++i) theNode = theNode->LinkEndChild(new TiXmlElement("d"));

    TiXmlDocument theTarget;
    oxXMLTinyWriter theWriter(&theTarget);
    EXPECT_FALSE(theWriter.writeNode(theSource));
    // The part within the limit was copied and every element was closed again.
    int theDepth = 0;
    for (const TiXmlElement* theElement = theTarget.RootElement(); theElement;
         theElement = theElement->FirstChildElement())
        ++theDepth;
    EXPECT_EQ(theDepth, oxXMLUtil::kMaxNesting);
    EXPECT_EQ(theWriter.current(), &theTarget);
}

// Only two of the seven calls produce events. The empty text, the references with type 0 or type
// 43, and the one with id 0xFFFFFFFF write nothing. Id 0 under type 42 is written as "{#42-#0}".
TEST(oxXMLWriterHelpers, textAndReferenceElements) {
    recordingWriter theWriter;
    theWriter.writeTextElement("e", "");
    theWriter.writeTextElement("n", "v");
    theWriter.writeRefElement("r", oxObjReference(4, 17));
    theWriter.writeRefElement("r", oxObjReference(0, 1));
    theWriter.writeRefElement("r", oxObjReference(43, 1));
    theWriter.writeRefElement("r", oxObjReference(4, 0xFFFFFFFFu));
    theWriter.writeRefElement("r", oxObjReference(42, 0));
    EXPECT_EQ(theWriter.itsEvents,
              (std::vector<std::string>{"<n", "text:v", ">", "<r", "text:{#4-#17}", ">", "<r", "text:{#42-#0}", ">"}));
}

// Traced by call: the attribute before any element is dropped, and null declaration arguments
// become version 1.0 and encoding utf-8. A repeated attribute keeps its last value, and empty or
// null texts add no node. Text is escaped when printed and CDATA is kept as a section. A refused
// writeDocument only sets the document's error id.
TEST(oxXMLTinyWriter, buildsTree) {
    TiXmlDocument theDocument;
    oxXMLTinyWriter theWriter(&theDocument);
    theWriter.writeAttribute("ignored", "1");  // no element yet
    theWriter.writeDeclaration(nullptr, nullptr, nullptr);
    theWriter.startElement("r");
    theWriter.writeAttribute("a", "1");
    theWriter.writeAttribute("a", "2");
    theWriter.writeText("", false);
    theWriter.writeText(nullptr, false);
    theWriter.writeText("x<", false);
    theWriter.writeText("c", true);
    theWriter.writeComment("k");
    theWriter.writeUnknown("!u");
    theWriter.writeDocument("d");  // refused: recorded as the document's error
    theWriter.endElement();
    theWriter.endElement();  // past the document: no current node any more
    EXPECT_EQ(theWriter.current(), nullptr);
    // With no current node, the new element and endDocument add nothing to the tree.
    theWriter.startElement("x");
    theWriter.endDocument();
    EXPECT_EQ(printed(&theDocument),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?><r a=\"2\">x&lt;<![CDATA[c]]><!--k--><!u></r>");
    EXPECT_EQ(theDocument.ErrorId(), TiXmlBase::TIXML_ERROR_DOCUMENT_TOP_ONLY);
}

// By default, ending the element the writer started at moves to that element's parent. With true
// as the second argument it moves to no node instead, and a later startElement adds nothing.
TEST(oxXMLTinyWriter, endingTheStartElementClimbsOnlyWhenAllowed) {
    TiXmlElement theOuter("outer");
    TiXmlElement* theInner = theOuter.LinkEndChild(new TiXmlElement("inner"))->ToElement();
    oxXMLTinyWriter theClimbing(theInner);
    theClimbing.endElement();
    EXPECT_EQ(theClimbing.current(), &theOuter);

    oxXMLTinyWriter theStaying(theInner, true);
    theStaying.startElement("a");
    theStaying.endElement();
    theStaying.endElement();
    EXPECT_EQ(theStaying.current(), nullptr);
    theStaying.startElement("b");
    EXPECT_EQ(printed(&theOuter), "<outer><inner><a /></inner></outer>");
}

// Each element goes on its own line, indented by one tab per level. An element holding only text
// stays on one line, and an empty element is written as a start and end pair, not self-closed.
TEST(oxXMLStreamWriter, exactOutput) {
    std::ostringstream theOut;
    {
        oxXMLStreamWriter theWriter(&theOut);
        theWriter.writeDeclaration(nullptr, nullptr, nullptr);
        theWriter.startElement("a");
        theWriter.writeAttribute("x", "1");  // stream writers write no attributes
        theWriter.startElement("b");
        theWriter.writeText("x", false);
        theWriter.endElement();
        theWriter.startElement("c");
        theWriter.endElement();
        theWriter.endElement();
        theWriter.endElement();  // nothing open: nothing written
    }
    EXPECT_EQ(theOut.str(), "<?xml version='1.0' encoding='utf-8'?>\n<a>\n\t<b>x</b>\n\t<c></c>\n</a>");
}

TEST(oxXMLStreamWriter, declarationsTextsAndComments) {
    struct row {
        const char* itsStandalone;
        const char* itsOut;
    };
    // The standalone part is written only when it is non-empty; an empty or null value leaves it
    // out.
    for (const row& theRow : {row{"yes", "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n"},
                              row{"", "<?xml version='1.0' encoding='utf-8'?>\n"},
                              row{nullptr, "<?xml version='1.0' encoding='utf-8'?>\n"}}) {
        std::ostringstream theOut;
        oxXMLStreamWriter(&theOut).writeDeclaration("1.0", nullptr, theRow.itsStandalone);
        EXPECT_EQ(theOut.str(), theRow.itsOut);
    }

    std::ostringstream theOut;
    oxXMLStreamWriter theWriter(&theOut);
    theWriter.startElement("a");
    theWriter.startElement("b");
    // The expected output shows how text is escaped: "<" and "&" are escaped and a tab becomes
    // "&#x09;". An existing character reference such as "&#x41;" is kept as it is, and each byte
    // of 0x80 or above becomes its own hex reference.
    theWriter.writeText("a<b & c \t &#x41; \xC3\xA9", false);
    // A "]]>" inside CDATA is split across two sections so that neither section ends early.
    theWriter.writeText("x]]>y", true);
    // The "--" in a comment is broken up with a blank.
    theWriter.writeComment("n--");
    theWriter.startElement("c");
    // endDocument closes every element still open, innermost first.
    theWriter.endDocument();
    EXPECT_EQ(theOut.str(),
              "<a>\n\t<b>a&lt;b &amp; c &#x09; &#x41; &#xC3;&#xA9;<![CDATA[x]]]]><![CDATA[>y]]>\t\t<!--n- - -->\n"
              "\n\t\t<c></c>\n\t</b>\n</a>");
}

TEST(oxXMLStreamWriter, nullNameIsCallerError) {
    std::ostringstream theOut;
    oxXMLStreamWriter theWriter(&theOut);
    // A null element name throws std::logic_error and also leaves the stream's badbit set.
    EXPECT_THROW(theWriter.startElement(nullptr), std::logic_error);
    EXPECT_TRUE(theOut.bad());
}

// The destructor closes every open element, so the output is well formed without a final
// endDocument.
TEST(oxXMLStreamWriter, destructorEndsOpenElements) {
    std::ostringstream theOut;
    {
        oxXMLStreamWriter theWriter(&theOut);
        theWriter.startElement("a");
        theWriter.startElement("b");
    }
    EXPECT_EQ(theOut.str(), "<a>\n\t<b></b>\n</a>");
}

// The file writer writes no declaration of its own. After destruction the file holds exactly the
// closed element.
TEST(oxXMLFileWriter, writesAndClosesFile) {
    oxtest::TempDir theDir;
    const std::string thePath = theDir.file("out.xml");
    {
        oxXMLFileWriter theWriter(thePath);
        EXPECT_TRUE(theWriter.isGood());
        theWriter.startElement("a");
        theWriter.writeText("1", false);
    }
    EXPECT_EQ(oxtest::readFile(thePath), "<a>1</a>");

    // The directory does not exist, so the file cannot be opened. The writer still takes events,
    // endDocument and close without the test failing.
    oxXMLFileWriter theBad(theDir.file("missing/out.xml"));
    EXPECT_FALSE(theBad.isGood());
    theBad.startElement("a");
    theBad.endDocument();
    theBad.close();
}

// The string writer collects the same tab-indented layout as the stream writer, and endDocument
// closes both open elements.
TEST(oxXMLStringWriter, collectsText) {
    oxXMLStringWriter theWriter;
    theWriter.startElement("a");
    theWriter.startElement("b");
    theWriter.endDocument();
    EXPECT_EQ(theWriter.getString(), "<a>\n\t<b></b>\n</a>");
}

}  // namespace
