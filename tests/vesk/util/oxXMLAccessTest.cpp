// Getters, path search and validation helpers of oxXMLUtil.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "messages/oxException.h"
#include "messages/oxExceptions.h"
#include "oxTestSupport.h"
#include "util/oxXMLUtil.h"

namespace {

// Fixture that keeps one TiXmlDocument for every parse call, so each returned element belongs to
// the fixture and lasts only until the next parse clears the tree.
class oxXMLAccess : public ::testing::Test {
protected:
    // Clears the document first, so each call replaces the earlier tree instead of adding to it. A
    // parse error fails the test with the input and TinyXML's description, and the returned root
    // may then be null.
    TiXmlElement* parse(const char* inText) {
        itsDocument.Clear();
        itsDocument.Parse(inText);
        EXPECT_FALSE(itsDocument.Error()) << inText << ": " << itsDocument.ErrorDesc();
        return itsDocument.RootElement();
    }
    TiXmlDocument itsDocument;
};

using oxtest::thrown;

TEST_F(oxXMLAccess, attributes) {
    // big is 2^32, one past the uint32 range, so getAttributeUInt falls back to 7. TinyXML turns
    // &amp; into &, which leaves the character reference for getDecodedAttribute to turn into A.
    TiXmlElement* theRoot = parse("<r n=\"12\" big=\"4294967296\" t=\"a&amp;#65;\" xsi:nil=\"TRUE\"/>");
    EXPECT_STREQ(oxXMLUtil::getAttribute(theRoot, "n", "d"), "12");
    EXPECT_STREQ(oxXMLUtil::getAttribute(theRoot, "x", "d"), "d");
    EXPECT_STREQ(oxXMLUtil::getAttribute(nullptr, "n", "d"), "d");
    EXPECT_EQ(oxXMLUtil::getAttributeUInt(theRoot, "n", 7), 12u);
    EXPECT_EQ(oxXMLUtil::getAttributeUInt(theRoot, "big", 7), 7u);
    std::string theValue = "old";
    // readAttribute empties its output when the attribute is absent, where readText in the texts
    // test leaves its target as it was.
    EXPECT_FALSE(oxXMLUtil::readAttribute(theRoot, "x", theValue));
    EXPECT_EQ(theValue, "");
    EXPECT_TRUE(oxXMLUtil::readAttribute(theRoot, "n", theValue));
    EXPECT_EQ(theValue, "12");
    std::uint32_t theNumber = 0;
    // Text that is not a number makes readAttributeUInt return false.
    EXPECT_FALSE(oxXMLUtil::readAttributeUInt(theRoot, "t", theNumber));
    EXPECT_EQ(oxXMLUtil::getDecodedAttribute(theRoot, "t"), "aA");
    EXPECT_EQ(oxXMLUtil::getDecodedAttribute(theRoot, "x"), "");
    // isNil treats TRUE under xsi: and true under i: as nil, and treats a null element as nil, but
    // it does not accept 1.
    EXPECT_TRUE(oxXMLUtil::isNil(theRoot));
    EXPECT_TRUE(oxXMLUtil::isNil(nullptr));
    EXPECT_TRUE(oxXMLUtil::isNil(parse("<r i:nil=\"true\"/>")));
    EXPECT_FALSE(oxXMLUtil::isNil(parse("<r i:nil=\"1\"/>")));
}

TEST_F(oxXMLAccess, texts) {
    // c begins with a comment, d holds only CDATA, l has four characters and e has no content.
    TiXmlElement* theRoot = parse("<r><c><!--x-->text</c><d><![CDATA[cd]]></d><l>abcd</l><e/></r>");
    std::string theText = "keep";
    // A leading comment, an empty element and null each make readText return false without
    // touching theText.
    EXPECT_FALSE(oxXMLUtil::readText(theRoot->FirstChildElement("c"), theText));
    EXPECT_FALSE(oxXMLUtil::readText(theRoot->FirstChildElement("e"), theText));
    EXPECT_FALSE(oxXMLUtil::readText(nullptr, theText));
    EXPECT_EQ(theText, "keep");
    EXPECT_TRUE(oxXMLUtil::readText(theRoot->FirstChildElement("d"), theText));
    EXPECT_EQ(theText, "cd");
    EXPECT_EQ(oxXMLUtil::getText(nullptr, "def"), "def");
    // The third argument is a length cap. Four characters pass a cap of 4.
    EXPECT_EQ(oxXMLUtil::getText(theRoot->FirstChildElement("l"), "def", 4), "abcd");

    // One character over the cap throws. thrown hands back the error code and message, here 293
    // and a message that names the element and the cap.
    const auto [theCode, theWhat] = thrown([&] { oxXMLUtil::getText(theRoot->FirstChildElement("l"), "", 3); });
    EXPECT_EQ(theCode, 293);
    EXPECT_EQ(theWhat, "'l' must not exceed 3 characters.");
    EXPECT_THROW(oxXMLUtil::readText(theRoot->FirstChildElement("l"), theText, 3), ox::ex::InvalidArgument);
}

TEST_F(oxXMLAccess, numbers) {
    struct row {
        const char* itsText;
        std::uint32_t itsUInt;  // getUInt with default 7
        std::int32_t itsInt;    // getInt with default -1
    };
    // 4294967296 overflows uint32, so getUInt gives 7. 4294967295 fits uint32 but not int32, so
    // getInt gives -1. -5 is refused only by getUInt. Both accept a leading plus.
    const row kRows[] = {
        {"<e>12</e>", 12, 12},        {"<e>+12</e>", 12, 12},
        {"<e>4294967296</e>", 7, -1}, {"<e>4294967295</e>", 4294967295u, -1},
        {"<e>-5</e>", 7, -5},         {"<e/>", 7, -1},
        {"<e>x</e>", 7, -1},
    };
    for (const row& theRow : kRows) {
        TiXmlElement* theElement = parse(theRow.itsText);
        EXPECT_EQ(oxXMLUtil::getUInt(theElement, 7), theRow.itsUInt) << theRow.itsText;
        EXPECT_EQ(oxXMLUtil::getInt(theElement, -1), theRow.itsInt) << theRow.itsText;
    }
    // TinyXML's parser drops leading blanks, so this text is set directly.
    TiXmlElement theBlank("e");
    // setText keeps the leading blank the parser would drop, and getUInt then refuses " 5" and
    // returns the default.
    oxXMLUtil::setText(&theBlank, " 5");
    EXPECT_EQ(oxXMLUtil::getUInt(&theBlank, 7), 7u);
    // Each width checks its own range: 256 fails uint8 and 65536 fails uint16, while uint64 takes
    // its full maximum.
    EXPECT_EQ(oxXMLUtil::getUInt8(parse("<e>255</e>"), 1), 255);
    EXPECT_EQ(oxXMLUtil::getUInt8(parse("<e>256</e>"), 1), 1);
    EXPECT_EQ(oxXMLUtil::getUInt16(parse("<e>65536</e>"), 2), 2);
    EXPECT_EQ(oxXMLUtil::getUInt64(parse("<e>18446744073709551615</e>"), 3), 18446744073709551615ull);
    std::uint64_t theValue64 = 0;
    // A hex prefix is not read, so "0x10" fails.
    EXPECT_FALSE(oxXMLUtil::readUInt64(parse("<e>0x10</e>"), theValue64));
    std::uint32_t theValue = 0;
    EXPECT_TRUE(oxXMLUtil::readUInt(parse("<e>42</e>"), theValue));
    EXPECT_EQ(theValue, 42u);
    std::int32_t theInt = 0;
    EXPECT_FALSE(oxXMLUtil::readInt(nullptr, theInt));
}

TEST_F(oxXMLAccess, booleans) {
    EXPECT_TRUE(oxXMLUtil::getBool(nullptr, true));
    EXPECT_FALSE(oxXMLUtil::getBool(nullptr, false));
    // An empty element reads as true, and the words are matched without regard to case, as TRUE
    // and True show.
    for (const char* theTrue : {"<e/>", "<e>1</e>", "<e>t</e>", "<e>TRUE</e>", "<e>True</e>"})
        EXPECT_TRUE(oxXMLUtil::getBool(parse(theTrue), false)) << theTrue;
    for (const char* theFalse : {"<e>0</e>", "<e>F</e>", "<e>false</e>"})
        EXPECT_FALSE(oxXMLUtil::getBool(parse(theFalse), true)) << theFalse;
    TiXmlElement theBlank("e");
    oxXMLUtil::setText(&theBlank, " true");
    // A leading blank is not trimmed: " true" throws instead of returning the default.
    EXPECT_THROW(oxXMLUtil::getBool(&theBlank, false), oxException);
    // An unknown word, a child element, or text followed by a child each throw 2049 with a message
    // that names the element.
    for (const char* theBad : {"<e>yes</e>", "<e><x/></e>", "<e>1<x/></e>"}) {
        TiXmlElement* theElement = parse(theBad);
        const auto [theCode, theWhat] = thrown([&] { oxXMLUtil::getBool(theElement, false); });
        EXPECT_EQ(theCode, 2049) << theBad;
        EXPECT_EQ(theWhat, "Invalid XML in element <e>.") << theBad;
    }
    TiXmlElement* theRoot = parse("<r><a>0</a></r>");
    // getChildBool gives nullopt when the child or the parent is absent, otherwise the parsed
    // value.
    EXPECT_EQ(oxXMLUtil::getChildBool(theRoot, "a"), std::optional<bool>(false));
    EXPECT_EQ(oxXMLUtil::getChildBool(theRoot, "b"), std::nullopt);
    EXPECT_EQ(oxXMLUtil::getChildBool(nullptr, "a"), std::nullopt);
}

TEST_F(oxXMLAccess, paths) {
    // findElement walks slash-separated names and takes the first match at each step, so a/b
    // reaches the first b under the first a, whose text is 1.
    TiXmlElement* theRoot = parse("<r><a><x/><b>1</b><b>2</b></a><a><b>3</b></a></r>");
    EXPECT_EQ(oxXMLUtil::getText(oxXMLUtil::findElement(theRoot, "a/b"), ""), "1");
    EXPECT_EQ(oxXMLUtil::getTextAtPath(theRoot, "a/b", "d"), "1");
    EXPECT_EQ(oxXMLUtil::getTextAtPath(theRoot, "a/c", "d"), "d");
    // An empty step from a doubled or trailing slash yields null, while an empty path returns the
    // start element itself.
    EXPECT_EQ(oxXMLUtil::findElement(theRoot, "a//b"), nullptr);
    EXPECT_EQ(oxXMLUtil::findElement(theRoot, "a/"), nullptr);
    EXPECT_EQ(oxXMLUtil::findElement(theRoot, ""), theRoot);
    // Given the document, the path r does not reach the root element.
    EXPECT_EQ(oxXMLUtil::findElement(&itsDocument, "r"), nullptr);
    EXPECT_EQ(oxXMLUtil::findElement(nullptr, "r"), nullptr);

    // Only direct children count: every b lies under an a, so r has none.
    EXPECT_EQ(oxXMLUtil::getChildElements(theRoot, "a").size(), 2u);
    EXPECT_EQ(oxXMLUtil::getChildElements(theRoot, "b").size(), 0u);
    EXPECT_TRUE(oxXMLUtil::getChildElements(nullptr, "a").empty());

    TiXmlElement* theFirst = theRoot->FirstChildElement("a");
    // A cap of 0 sets no limit. thrown reports code 0 for a call that does not throw.
    EXPECT_EQ(oxXMLUtil::getChildText(theFirst, "b", 0), std::optional<std::string>("1"));
    EXPECT_EQ(oxXMLUtil::getChildText(theFirst, "x", 0), std::nullopt);
    EXPECT_EQ(thrown([&] { oxXMLUtil::getChildText(theFirst, "b", 0); }).first, 0);
    EXPECT_EQ(thrown([&] { oxXMLUtil::getChildText(parse("<r><b>12</b></r>"), "b", 1); }).second,
              "'b' must not exceed 1 characters.");
}

TEST_F(oxXMLAccess, validationHelpers) {
    // n has text but is marked xsi:nil. list mixes Item and item, and bad ends with a child that
    // is not an item.
    TiXmlElement* theRoot = parse(
        "<r><a>x</a><n xsi:nil=\"true\">y</n><e/><list><Item>1</Item><item>2</item></list>"
        "<bad><item>1</item><other/></bad></r>");
    EXPECT_EQ(oxXMLUtil::requireText(theRoot->FirstChildElement("a"), "a")->ValueStr(), "x");
    // A nil element, an empty element and a null element all throw 2049 with the same wording.
    for (const char* theName : {"n", "e", "missing"}) {
        const auto [theCode, theWhat] =
            thrown([&] { oxXMLUtil::requireText(theRoot->FirstChildElement(theName), theName); });
        EXPECT_EQ(theCode, 2049);
        EXPECT_EQ(theWhat, std::string("Element ") + theName + " is invalid.");
    }
    EXPECT_EQ(oxXMLUtil::requireChildText(theRoot, "a"), "x");
    // An empty child makes requireChildText throw 288 "cannot be found", not requireText's 2049.
    EXPECT_EQ(thrown([&] { oxXMLUtil::requireChildText(theRoot, "e"); }),
              std::make_pair(288, std::string("Element e cannot be found.")));

    std::vector<std::string> theItems = {"old"};
    // readList appends, so "old" stays first. Item names match without regard to case, so Item and
    // item are both read here and ITEM works in the next call.
    oxXMLUtil::readList(theRoot, "list", "item", theItems, 0);
    EXPECT_EQ(theItems, (std::vector<std::string>{"old", "1", "2"}));
    EXPECT_EQ(oxXMLUtil::readList(theRoot, "list", "ITEM", 0), (std::vector<std::string>{"1", "2"}));
    // A null parent gives an empty list, but a named list child that is absent throws.
    EXPECT_TRUE(oxXMLUtil::readList(nullptr, "list", "item", 0).empty());
    EXPECT_EQ(thrown([&] { oxXMLUtil::readList(theRoot, "none", "item", 0); }),
              std::make_pair(2049, std::string("Missing <none> child of XML element <r>.")));
    theItems.clear();
    // The unexpected child throws only after the items before it were appended, so theItems keeps
    // "1".
    EXPECT_EQ(thrown([&] { oxXMLUtil::readList(theRoot, "bad", "item", theItems, 0); }),
              std::make_pair(2049, std::string("Unexpected child element <other> of XML element <bad>.")));
    EXPECT_EQ(theItems, (std::vector<std::string>{"1"}));
}

TEST_F(oxXMLAccess, findOneOf) {
    // x is not among the choices, so it is ignored. b is nil, so it does not count as given.
    TiXmlElement* theRoot = parse("<r><x/><b xsi:nil=\"true\"/><a>1</a></r>");
    std::map<std::string, const TiXmlElement*> theChoices = {{"a", nullptr}, {"b", nullptr}};
    // joinNames joins the keys in map order with a comma and a space.
    EXPECT_EQ(oxXMLUtil::joinNames(theChoices), "a, b");
    // findOneOf stores the child it finds in that name's slot and returns it. The slot for b stays
    // null.
    EXPECT_EQ(oxXMLUtil::findOneOf(theRoot, theChoices), theRoot->FirstChildElement("a"));
    EXPECT_EQ(theChoices["a"], theRoot->FirstChildElement("a"));
    EXPECT_EQ(theChoices["b"], nullptr);

    TiXmlElement* theTwo = parse("<r><a/><b/></r>");
    // Two present choices throw, and so does none. Both messages list the names through joinNames.
    EXPECT_EQ(thrown([&] { oxXMLUtil::findOneOf(theTwo, theChoices); }),
              std::make_pair(2049, std::string("Only one of the following elements can be specified: a, b.")));
    TiXmlElement* theNone = parse("<r><c/></r>");
    EXPECT_EQ(thrown([&] { oxXMLUtil::findOneOf(theNone, theChoices); }),
              std::make_pair(2049, std::string("One of the following elements must be specified: a, b.")));
}

}  // namespace
