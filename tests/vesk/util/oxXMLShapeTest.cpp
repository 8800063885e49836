// The shape of XML and JSON texts, measured before a tree is built: its counts never fall
// short of the tree that TinyXML or the JSON mapping builds, its estimate covers the heap
// that tree takes, and a pass ends at the first limit it passes or when its probe says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "oxHeapPeak.h"
#include "util/oxXMLShape.h"
#include "util/oxXMLUtil.h"

namespace {

using Verdict = oxXMLShape::Verdict;

struct Counts {
    uint64_t elements = 0;
    uint64_t attributes = 0;
    uint64_t otherNodes = 0;
    uint64_t levels = 0;  // of every node, summed (the root's is 1)
};

void count(const TiXmlNode* inNode, Counts& ioCounts, uint64_t inLevel = 1) {
    for (const TiXmlNode* theChild = inNode->FirstChild(); theChild; theChild = theChild->NextSibling()) {
        ioCounts.levels += inLevel;
        if (const TiXmlElement* theElement = theChild->ToElement()) {
            ++ioCounts.elements;
            for (const TiXmlAttribute* theAttribute = theElement->FirstAttribute(); theAttribute;
                 theAttribute = theAttribute->Next())
                ++ioCounts.attributes;
        } else {
            ++ioCounts.otherNodes;
        }
        count(theChild, ioCounts, inLevel + 1);
    }
}

using oxtest::heapInUse;
using oxtest::peakHeapOf;

// The daemon keeps white space in texts, as TinyXML is told to for every request.
class oxXMLShapeTest : public ::testing::Test {
protected:
    void SetUp() override { TiXmlBase::SetCondenseWhiteSpace(false); }
    void TearDown() override { TiXmlBase::SetCondenseWhiteSpace(true); }

    static Counts parsedXML(const std::string& inText) {
        TiXmlDocument theDocument;
        theDocument.Parse(inText.c_str(), nullptr, TIXML_ENCODING_LEGACY);
        Counts theCounts;
        count(&theDocument, theCounts);
        return theCounts;
    }
    static Counts builtJSON(const std::string& inText) {
        TiXmlElement theRoot("Envelope");
        EXPECT_TRUE(oxXMLUtil::jsonToXML(inText.c_str(), &theRoot, true, true)) << inText;
        Counts theCounts;
        // The root takes the top object's type; the shape counts the top object as an element.
        theCounts.elements = 1;
        theCounts.attributes = theRoot.Attribute("type") ? 1 : 0;
        count(&theRoot, theCounts);
        return theCounts;
    }
};

struct ShapeCase {
    std::string text;
    Counts counts;  // as the tree holds them
};

void expectCounts(const oxXMLShape& inShape, const ShapeCase& inCase, const Counts& inBuilt) {
    SCOPED_TRACE(inCase.text);
    EXPECT_EQ(inShape.verdict(), Verdict::fits);
    EXPECT_EQ(inBuilt.elements, inCase.counts.elements);
    EXPECT_EQ(inBuilt.attributes, inCase.counts.attributes);
    EXPECT_EQ(inBuilt.otherNodes, inCase.counts.otherNodes);
    EXPECT_EQ(inShape.elements(), inCase.counts.elements);
    EXPECT_EQ(inShape.attributes(), inCase.counts.attributes);
    EXPECT_GE(inShape.otherNodes(), inCase.counts.otherNodes);
    EXPECT_EQ(inShape.bytes(), inCase.text.size());
}

TEST_F(oxXMLShapeTest, XMLCountsAreThoseOfTheTreeTinyXMLBuilds) {
    const std::vector<ShapeCase> theCases = {
        {"<a/>", {1, 0, 0}},
        {"<a b=\"1\" c='2'>x</a>", {1, 2, 1}},
        {"<a b=1 c = \"x\"/>", {1, 2, 0}},
        {"<a b=\"x>y\" c='/>=' d=\"=\"><b/></a>", {2, 3, 0}},
        {"<a>\n  <b>t</b>\n  <!-- c <d e=\"f\"/> -->\n  <![CDATA[<x y=\"z\">]]>\n</a>", {2, 0, 3}},
        {"<?xml version=\"1.0\"?><!DOCTYPE a><a><?pi x?>t<b/>u</a>", {2, 0, 5}},
        {"<s:Envelope xmlns:s=\"u\" xmlns:x=\"n\"><s:Body><x:Cmd><x:p>1</x:p></x:Cmd></s:Body></s:Envelope>",
         {4, 2, 1}},
        {"<r><a href=\"#1\"/><m id=\"1\">v</m></r>", {3, 2, 1}},
        // Attributes that TinyXML reads without a blank between them, or after other blanks.
        {"<r><z q=\"1\"href=\"#a\"/><y\fhref=\"#a\"\vp='2'\r\nq=3/></r>", {3, 5, 0}},
        {"<a><b><c>t<!--x--><d/></c>u</b><e/></a>", {5, 0, 3}},
        // "<" before anything but a letter or "_" is other markup to TinyXML, up to its first ">".
        {"<a><1 x=\">\"/><_b/>< c d=\"e\"/><\xC3\xA9/></a>", {3, 0, 3}},
    };
    for (const ShapeCase& theCase : theCases) {
        const oxXMLShape theShape = oxXMLShape::ofXML(theCase.text.c_str(), {});
        const Counts theBuilt = parsedXML(theCase.text);
        expectCounts(theShape, theCase, theBuilt);
        // The levels of the nodes that TinyXML walks up from as it adds them (and of the
        // blanks of elements without child elements, which a reader may keep besides).
        EXPECT_GE(theShape.levels(), theBuilt.levels) << theCase.text;
    }
}

TEST_F(oxXMLShapeTest, JSONCountsAreThoseOfTheTreeTheMappingBuilds) {
    // Every value an element with its type attribute, a word or a string with its text; an
    // array wraps its items; "@" members are attributes, "#text" members texts.
    const std::vector<ShapeCase> theCases = {
        {"{}", {1, 1, 0}},
        {"{\"a\":1,\"b\":\"x\",\"c\":null}", {4, 4, 2}},
        {"{\"a\":[1,[2,{\"b\":true}]]}", {7, 7, 3}},
        {"{\"a\":{\"@k\":\"v\",\"@l\":\"\",\"#text\":\"t\"}}", {2, 4, 1}},
        {"{\"s\":\"{[\\\"]}\", \"t\" : [ ] }", {3, 3, 1}},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"params\":{\"a\":[1,1,1]},\"id\":1}", {9, 9, 6}},
        // Words as the mapping's lexer reads them: a backslash takes the next character (a
        // quote too) outside strings as well, quotes open and close anywhere in a word.
        {"{\"a\":[x\\\"1,1,1],\"b\":\"q\"}", {6, 6, 4}},
        {"{\"a\":[1\"2,3\"4,5]}", {4, 4, 2}},
        {"{\"a\":\"line\nend\",\"b\":1}", {3, 3, 2}},
    };
    for (const ShapeCase& theCase : theCases) {
        expectCounts(oxXMLShape::ofJSON(theCase.text.c_str(), {}), theCase, builtJSON(theCase.text));
    }
}

TEST_F(oxXMLShapeTest, TheEstimateCoversTheHeapOfTheTree) {
    auto repeat = [](const std::string& inPiece, int inCount, const char* inSeparator) {
        std::string theText;
        for (int i = 0; i < inCount; ++i) theText += (i ? inSeparator : "") + inPiece;
        return theText;
    };
    const int n = 5000;
    struct HeapCase {
        std::string text;
        bool json;
    };
    const std::vector<HeapCase> theCases = {
        {"{\"a\":[" + repeat("1", n, ",") + "]}", true},
        {"{\"a\":[" + repeat("{}", n, ",") + "]}", true},
        {"{\"a\":[" + repeat("{\"name\":\"www.a-rather-long-name.example\",\"ttl\":3600}", n, ",") + "]}", true},
        {"{\"a\":{" + repeat("\"@m\":\"\"", 1, "") + "},\"b\":\"" + std::string(100000, 'x') + "\"}", true},
        {"<r>" + repeat("<a/>", n, "") + "</r>", false},
        {"<r>" + repeat("<a>1</a>", n, "\n") + "</r>", false},
        {"<r>" + repeat("<a b=\"1\" long-attribute-name=\"a long value of the attribute\"/>", n, "") + "</r>", false},
        {"<r>" + repeat("<!-- c -->", n, "") + "</r>", false},
        {"<r>" + std::string(100000, 'x') + "</r>", false},
    };
    for (const HeapCase& theCase : theCases) {
        SCOPED_TRACE(theCase.text.substr(0, 60));
        const oxXMLShape theShape =
            theCase.json ? oxXMLShape::ofJSON(theCase.text.c_str(), {}) : oxXMLShape::ofXML(theCase.text.c_str(), {});
        uint64_t theHeap = 0;
        // The peak while the tree is built: the parser's copies that come and go, and
        // the tree.
        const uint64_t thePeak = peakHeapOf([&] {
            const uint64_t theBefore = heapInUse();
            if (theCase.json) {
                TiXmlElement theRoot("Envelope");
                EXPECT_TRUE(oxXMLUtil::jsonToXML(theCase.text.c_str(), &theRoot, true, true));
                theHeap = heapInUse() - theBefore;
            } else {
                TiXmlDocument theDocument;
                theDocument.Parse(theCase.text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
                EXPECT_FALSE(theDocument.Error());
                theHeap = heapInUse() - theBefore;
            }
        });
        // (The allocator's count of what it holds may differ a little from the sizes its
        // hooks are told.)
        EXPECT_GE(theShape.treeBytes(), std::max(thePeak, theHeap));
        // ... and not so far beyond it that requests are refused for memory they never take
        // (the copies of a JSON string while it is read come on top).
        const uint64_t theCopies = theCase.json ? oxXMLShape::kJSONStringCopies * theShape.longestText() : 0;
        EXPECT_LE(theShape.treeBytes(), 3 * theHeap + theCopies);
    }
}

std::string elementWithAttributes(uint32_t inCount) {
    std::string theText = "<params><a";
    for (uint32_t i = 0; i < inCount; ++i) theText += " b" + std::to_string(i) + "=\"\"";
    return theText + "/></params>";
}

std::string jsonWithAttributes(uint32_t inCount) {
    std::string theText = "{\"a\":{";
    for (uint32_t i = 0; i < inCount; ++i) theText += (i ? ",\"@m" : "\"@m") + std::to_string(i) + "\":\"\"";
    return theText + "}}";
}

TEST_F(oxXMLShapeTest, APassEndsAtTheFirstLimitItPasses) {
    oxXMLShape::Limits theLimits;
    theLimits.attributesPerElement = oxXMLUtil::kMaxAttributes;
    // Attributes: the cap passes, one more ends the pass inside the element.
    for (const bool theJSON : {false, true}) {
        auto shapeOf = [&](uint32_t inCount) {
            return theJSON ? oxXMLShape::ofJSON(jsonWithAttributes(inCount).c_str(), theLimits)
                           : oxXMLShape::ofXML(elementWithAttributes(inCount).c_str(), theLimits);
        };
        EXPECT_EQ(shapeOf(oxXMLUtil::kMaxAttributes).verdict(), Verdict::fits) << theJSON;
        EXPECT_EQ(shapeOf(oxXMLUtil::kMaxAttributes).mostAttributes(), oxXMLUtil::kMaxAttributes);
        const oxXMLShape theMany = shapeOf(60000);
        EXPECT_EQ(theMany.verdict(), Verdict::tooManyAttributes) << theJSON;
        EXPECT_LT(theMany.bytes(), 2000u) << theJSON;
    }

    // Size: the pass ends once the part read would take more than the limit.
    std::string theArray = "{\"a\":[1";
    while (theArray.size() < 1000000) theArray += ",1";
    theArray += "]}";
    theLimits.treeBytes = 1 << 20;
    const oxXMLShape theLarge = oxXMLShape::ofJSON(theArray.c_str(), theLimits);
    EXPECT_EQ(theLarge.verdict(), Verdict::tooLarge);
    EXPECT_LT(theLarge.bytes(), 10000u);
    theLimits.treeBytes = UINT64_MAX;
    EXPECT_EQ(oxXMLShape::ofJSON(theArray.c_str(), theLimits).verdict(), Verdict::fits);

    // Depth: as deep as the limit passes.
    theLimits.depth = 3;
    EXPECT_EQ(oxXMLShape::ofXML("<a><b><c/></b></a>", theLimits).verdict(), Verdict::fits);
    EXPECT_EQ(oxXMLShape::ofXML("<a><b><c><d/></c></b></a>", theLimits).verdict(), Verdict::tooDeep);
    EXPECT_EQ(oxXMLShape::ofJSON("{\"a\":[{}]}", theLimits).verdict(), Verdict::fits);
    EXPECT_EQ(oxXMLShape::ofJSON("{\"a\":[[{}]]}", theLimits).verdict(), Verdict::tooDeep);
}

TEST_F(oxXMLShapeTest, AProbeEndsAPassWhoseClientHasGone) {
    for (const bool theIsJSON : {false, true}) {
        // Many small steps: every markup or word is a place to ask.
        std::string theSteps = theIsJSON ? "{\"a\":[1" : "<r>";
        while (theSteps.size() < 5 * oxXMLShape::kProbeInterval / 2) theSteps += theIsJSON ? ",1" : "<a/>";
        theSteps += theIsJSON ? "]}" : "</r>";
        int theAsked = 0;
        oxXMLShape::Limits theLimits;
        theLimits.gone = [&] { return ++theAsked == 2; };
        const oxXMLShape theShape = theIsJSON ? oxXMLShape::ofJSON(theSteps.c_str(), theLimits)
                                              : oxXMLShape::ofXML(theSteps.c_str(), theLimits);
        EXPECT_EQ(theShape.verdict(), Verdict::abandoned) << theIsJSON;
        EXPECT_EQ(theAsked, 2);
        EXPECT_GE(theShape.bytes(), 2 * oxXMLShape::kProbeInterval);
        EXPECT_LT(theShape.bytes(), 2 * oxXMLShape::kProbeInterval + 8);
        theAsked = 0;
        theLimits.gone = [&] { return ++theAsked == 0; };
        EXPECT_EQ((theIsJSON ? oxXMLShape::ofJSON(theSteps.c_str(), theLimits)
                             : oxXMLShape::ofXML(theSteps.c_str(), theLimits))
                      .verdict(),
                  Verdict::fits);
        EXPECT_EQ(theAsked, 2);
    }
}

// A watcher of the pass is told each start and end tag with its level, other markup as
// TinyXML ends it (at its first ">", a "<" before anything but a name included) and whether
// it begins the text, each JSON member's name, value and closing with its depth, in text
// order, and nothing once it is done.
TEST_F(oxXMLShapeTest, AnObserverSeesTheStructureUntilItIsDone) {
    class Recorder : public oxXMLShape::Observer {
    public:
        explicit Recorder(size_t inEnough) : itsEnough(inEnough) {}
        void xmlStart(const char* inTag, const char* inEnd, int inLevel) override {
            note("<" + std::string(inTag + 1, inEnd) + ">" + std::to_string(inLevel));
        }
        void xmlEnd(int inLevel) override { note("/" + std::to_string(inLevel)); }
        void xmlMarkup(std::string_view inMarkup, bool inLeading) override {
            note(std::string(inMarkup) + (inLeading ? "^" : ""));
        }
        void jsonName(std::string_view inName, int inDepth) override {
            note(std::string(inName) + ":" + std::to_string(inDepth));
        }
        void jsonValue(std::string_view inToken, bool inScalar, int inDepth) override {
            note(std::string(inToken) + (inScalar ? "=" : "@") + std::to_string(inDepth));
        }
        void jsonEnd(int inDepth) override { note("}" + std::to_string(inDepth)); }
        std::string itsSeen;

    private:
        void note(const std::string& inEvent) {
            itsSeen += inEvent + " ";
            if (--itsEnough == 0) done();
        }
        size_t itsEnough;
    };
    const char* const theXML =
        "<?xml version=\"1.0\"?><a x=\"1\"><b/><!--c--><?p x=\">\"?><c>t<1 y=\">\"/></c><!X></a>";
    const char* const theJSON = "{\"a\": [1, {\"b\": \"x\"}], \"c\": 2}";
    const struct {
        bool json;
        size_t enough;
        std::string seen;
    } kCases[] = {
        {false, 100, "<?xml version=\"1.0\"?>^ <a x=\"1\">1 <b/>2 <?p x=\"> <c>2 <1 y=\"> /1 <!X> /0 "},
        {false, 3, "<?xml version=\"1.0\"?>^ <a x=\"1\">1 <b/>2 "},
        {true, 100, "{@1 a:1 [@2 1=2 {@3 b:3 \"x\"=3 }2 }1 c:1 2=1 }0 "},
        {true, 3, "{@1 a:1 [@2 "},
    };
    for (const auto& theCase : kCases) {
        Recorder theRecorder(theCase.enough);
        oxXMLShape::Limits theLimits;
        theLimits.observer = &theRecorder;
        const oxXMLShape theShape =
            theCase.json ? oxXMLShape::ofJSON(theJSON, theLimits) : oxXMLShape::ofXML(theXML, theLimits);
        EXPECT_EQ(theShape.verdict(), Verdict::fits);
        EXPECT_EQ(theRecorder.itsSeen, theCase.seen);
    }
}

}  // namespace
