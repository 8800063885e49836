// The nesting of XML and JSON texts, measured before a recursive parser sees them: the
// XML count never falls short of the depth that TinyXML parses, whatever markup, quoted
// value or comment the levels hide in.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <tinyxml.h>

#include "util/oxXMLShape.h"
#include "util/oxXMLUtil.h"

namespace {

int elementDepth(const TiXmlNode* inNode) {
    int theDeepest = 0;
    for (const TiXmlElement* theChild = inNode->FirstChildElement(); theChild;
         theChild = theChild->NextSiblingElement()) {
        theDeepest = std::max(theDeepest, 1 + elementDepth(theChild));
    }
    return theDeepest;
}

// The depth of the elements TinyXML builds from the text; -1 when it refuses the text.
int parsedDepth(const std::string& inText) {
    TiXmlDocument theDocument;
    theDocument.Parse(inText.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    return theDocument.Error() ? -1 : elementDepth(&theDocument);
}

// Whether the measuring pass (oxXMLShape) finds the JSON text's brackets, outside its
// strings, nested no deeper than inLimit.
bool jsonNestsWithin(const char* inText, int inLimit) {
    oxXMLShape::Limits theLimits;
    theLimits.depth = inLimit;
    return oxXMLShape::ofJSON(inText, theLimits).verdict() != oxXMLShape::Verdict::tooDeep;
}

// The least limit that the text passes.
int scannedDepth(const std::string& inText) {
    int theLimit = 0;
    while (!oxXMLUtil::xmlNestsWithin(inText.c_str(), theLimit)) ++theLimit;
    return theLimit;
}

TEST(oxXMLNesting, countsWhatTinyXMLParsesWhereverLevelsHide) {
    struct Case {
        const char* text;
        int depth;  // as TinyXML parses it
    };
    const Case theCases[] = {
        {"<a/>", 1},
        {"<a><b/></a>", 2},
        {"<a><b></b><c><d/></c></a>", 3},
        {"<a t=\"/>\"><a t='/>'><a>x</a></a></a>", 3},
        {"<a href=\"x>y\" n='&quot;'><b x=\"<c><c>\"></b></a>", 2},
        {"<a><!-- <b><b><b> --><c/></a>", 2},
        {"<a><![CDATA[<b><b><b>]]></a>", 1},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a><?pi <b>?><c/></a>", 2},
        {"<a></a><b><c></c></b>", 2},
        {"<s:Envelope xmlns:s=\"u\"><s:Body><x:Cmd xmlns:x=\"n\"><x:p>1</x:p></x:Cmd></s:Body></s:Envelope>", 4},
    };
    for (const Case& theCase : theCases) {
        ASSERT_EQ(parsedDepth(theCase.text), theCase.depth) << theCase.text;
        EXPECT_EQ(scannedDepth(theCase.text), theCase.depth) << theCase.text;
    }
}

TEST(oxXMLNesting, refusesDeepTextsAndPassesEverythingElse) {
    auto theNested = [](int inLevels, const std::string& inOpen, const std::string& inClose) {
        std::string theText;
        for (int i = 0; i < inLevels; ++i) theText += inOpen;
        for (int i = 0; i < inLevels; ++i) theText += inClose;
        return theText;
    };
    const int theLimit = oxXMLUtil::kMaxNesting;
    EXPECT_TRUE(oxXMLUtil::xmlNestsWithin(theNested(theLimit, "<a>", "</a>").c_str(), theLimit));
    EXPECT_FALSE(oxXMLUtil::xmlNestsWithin(theNested(theLimit + 1, "<a>", "</a>").c_str(), theLimit));
    EXPECT_FALSE(oxXMLUtil::xmlNestsWithin(theNested(theLimit + 1, "<a q=\"/>\">", "").c_str(), theLimit));
    // Unclosed texts end the count; the parser refuses them without going deeper.
    for (const char* theText : {"", "text only", "<a", "<a b=\"", "<!-- <a><a>", "<![CDATA[", "<?x", "</"}) {
        EXPECT_TRUE(oxXMLUtil::xmlNestsWithin(theText, 0)) << theText;
    }
    EXPECT_TRUE(oxXMLUtil::xmlNestsWithin(nullptr, 0));
}

TEST(oxJSONNesting, countsBracketsOutsideStrings) {
    struct Case {
        const char* text;
        int depth;
    };
    const Case theCases[] = {
        {"", 0},
        {"{}", 1},
        {"{\"a\":[1,[2,{\"b\":3}]]}", 4},
        {"{\"a\":\"[[[{{{\"}", 1},
        {"{\"a\":\"\\\"[[[\",\"b\":[]}", 2},
        {"{\"a\":\"\\\\\",\"b\":[[]]}", 3},
        {"{}}}]]{[", 2},
    };
    for (const Case& theCase : theCases) {
        int theLimit = 0;
        while (!jsonNestsWithin(theCase.text, theLimit)) ++theLimit;
        EXPECT_EQ(theLimit, theCase.depth) << theCase.text;
    }
    EXPECT_TRUE(jsonNestsWithin(nullptr, 0));
}

// The conversion into a tree bounds its own recursion where the count does: a text that
// nests as deep as the limit is read, one level more is refused and leaves no tree.
TEST(oxJSONNesting, theConversionStopsWhereTheCountDoes) {
    struct Shape {
        const char* name;
        const char* open;  // opens one level, or two
        int levels;        // levels that open opens
        const char* close;
    };
    const Shape theShapes[] = {
        {"objects", "{\"a\":", 1, "}"},
        {"arrays", "[", 1, "]"},
        {"arrays of objects", "[{\"a\":", 2, "}]"},
    };
    const int theLimit = oxXMLUtil::kMaxNesting;
    for (const Shape& theShape : theShapes) {
        for (const int theLevels : {theLimit - 1, theLimit, theLimit + 1, theLimit + 2}) {
            // The outermost object is a level; an empty array at the bottom makes up one.
            const int theRepeats = (theLevels - 1) / theShape.levels;
            const bool theEmptyArray = (theLevels - 1) % theShape.levels != 0;
            std::string theText = "{\"top\":";
            for (int i = 0; i < theRepeats; ++i) theText += theShape.open;
            theText += theEmptyArray ? "[]" : "1";
            for (int i = 0; i < theRepeats; ++i) theText += theShape.close;
            theText += "}";
            ASSERT_TRUE(jsonNestsWithin(theText.c_str(), theLevels)) << theShape.name << theLevels;
            ASSERT_FALSE(jsonNestsWithin(theText.c_str(), theLevels - 1)) << theShape.name << theLevels;
            TiXmlElement theRoot("root");
            const bool theWithin = theLevels <= theLimit;
            EXPECT_EQ(oxXMLUtil::jsonToXML(theText.c_str(), &theRoot, true, false), theWithin)
                << theShape.name << ", " << theLevels << " levels";
            if (!theWithin) {
                EXPECT_EQ(theRoot.FirstChild(), nullptr) << theShape.name << ", " << theLevels;
            }
        }
    }
}

}  // namespace
