// The JSON-XML mapping: jsonToXML, xmlToJSON and the JSON escapes.

#include <gtest/gtest.h>

#include <string>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "util/oxXMLUtil.h"

namespace {

// Pairs jsonToXML's return value with what it built, so each table row can check both.
struct jsonResult {
    bool itsOk;
    std::string itsXML;  // the children of the root, printed compactly
};

// Builds under a fresh element r on each call, so rows share no state. When inTypes set a type on
// r, it is put in braces before the children, for example {object}, because r's own attributes are
// not printed.
jsonResult toXML(const std::string& inJSON, bool inWrap, bool inTypes) {
    TiXmlElement theRoot("r");
    const bool theOk = oxXMLUtil::jsonToXML(inJSON.c_str(), &theRoot, inWrap, inTypes);
    std::string theXML;
    for (const TiXmlNode* theChild = theRoot.FirstChild(); theChild; theChild = theChild->NextSibling())
        oxXMLUtil::print(theChild, theXML, false, false, false);
    if (const char* theType = theRoot.Attribute("type")) theXML = std::string("{") + theType + "}" + theXML;
    return {theOk, theXML};
}

TEST(oxJSONToXML, table) {
    struct row {
        const char* itsJSON;
        bool itsWrap;
        bool itsTypes;
        bool itsOk;
        const char* itsXML;
    };
    const row kRows[] = {
        {"{}", false, false, true, ""},
        {"{}", false, true, true, "{object}"},
        {" {\n\"a\" : 1 }\n ", false, false, true, "<a>1</a>"},
        // A missing comma between members is accepted; a trailing one is not.
        {"{\"a\":1 \"b\":\"x\"}", false, false, true, "<a>1</a><b>x</b>"},
        {"{\"a\":1,}", false, false, false, ""},
        {"{\"a\":1,\"b\":2,}", false, false, false, ""},
        // Arrays, wrapped and unwrapped.
        {"{\"a\":[1,2]}", true, true, true,
         "{object}<a type=\"array\"><item type=\"int\">1</item><item type=\"int\">2</item></a>"},
        {"{\"a\":[1,2]}", false, false, true, "<a>1</a><a>2</a>"},
        {"{\"a\":[]}", false, false, true, ""},
        {"{\"a\":[]}", true, false, true, "<a />"},
        {"{\"a\":[[1],[2]]}", false, false, true, "<a>1</a><a>2</a>"},
        {"{\"a\":[[1],[2]]}", true, false, true, "<a><item><item>1</item></item><item><item>2</item></item></a>"},
        {"{\"a\":[1 2]}", false, false, true, "<a>1</a><a>2</a>"},
        {"{\"a\":[1,]}", false, false, false, ""},
        // Scalars.
        {"{\"n\":null,\"s\":\"null\"}", false, true, true, "{object}<n type=\"null\" /><s type=\"string\">null</s>"},
        {"{\"b\":TRUE,\"w\":abc,\"x\":1.5e3}", false, true, true,
         "{object}<b type=\"boolean\">TRUE</b><w type=\"int\">abc</w><x type=\"int\">1.5e3</x>"},
        {"{\"o\":{\"p\":{}}}", false, true, true, "{object}<o type=\"object\"><p type=\"object\" /></o>"},
        // Special keys.
        {"{\"@id\":\"7\",\"#text\":\"t\",\"#cdata\":\"c]]>\"}", false, false, true, "t<![CDATA[c]]]]><![CDATA[>]]>"},
        {"{\"@id\":7}", false, false, false, ""},
        {"{\"#text\":t}", false, false, false, ""},
        // String escapes.
        {"{\"s\":\"x\\u0041y\"}", false, false, true, "<s>xAy</s>"},
        {"{\"s\":\"\\u20ac\"}", false, false, true, "<s>&#xE2;&#x82;&#xAC;</s>"},  // in UTF-8
        // A zero byte cannot stand in a text: the value is refused, not cut short.
        {"{\"s\":\"a\\u0000b\"}", false, false, false, ""},
        {"{\"a\":{\"@k\":\"\\u0000\"}}", false, false, false, ""},
        {"{\"#text\":\"x\\u0000\"}", false, false, false, ""},
        {"{\"s\":\"a\\\"b\\\\c\\/d\"}", false, false, true, "<s>a&quot;b&#x5C;c/d</s>"},
        {"{\"s\":\"a b,c:{}[]\"}", false, false, true, "<s>a b,c:{}[]</s>"},
        // Keys must make XML names.
        {"{\"a\\\"b\":1}", false, false, false, ""},
        {"{\"1a\":1}", false, false, false, ""},
        {"{\"a b\":1}", false, false, false, ""},
        {"{\"<x/>\":1}", false, false, false, ""},
        {"{\"@a b\":\"1\"}", false, false, false, ""},
        {"{\"#other\":\"1\"}", false, false, false, ""},
        {"{\"\":1}", false, false, false, ""},
        {"{\"ns:a-b.c_d\":1}", false, false, true, "<ns:a-b.c_d>1</ns:a-b.c_d>"},
        // A name once per object (RFC 7493, 2.3): names of other elements, attributes and
        // the text pass (repeated ones: membersThatNameOneElementTwiceAreRefused). A key
        // with an escape is no element name.
        {"{\"a\":1,\"\\u0061\":2}", false, false, false, ""},
        {"{\"a\":1,\"o\":{\"a\":3}}", false, false, true, "<a>1</a><o><a>3</a></o>"},
        {"{\"a\":[{\"k\":1},{\"k\":2}]}", false, false, true, "<a><k>1</k></a><a><k>2</k></a>"},
        {"{\"e\":{\"@k\":\"1\",\"k\":2}}", false, false, true, "<e k=\"1\"><k>2</k></e>"},
        {"{\"e\":{\"@k\":\"1\",\"@K\":\"2\"}}", false, false, true, "<e k=\"1\" K=\"2\" />"},
        {"{\"x:a\":1,\"b:c\":2}", false, false, true, "<x:a>1</x:a><b:c>2</b:c>"},
        // Structure errors.
        {"[1]", false, false, false, ""},
        {"{\"a\":1} x", false, false, false, ""},
        {"{\"a\" 1}", false, false, false, ""},
        {"{\"a\":}", false, false, false, ""},
        {"{\"a\":1", false, false, false, ""},
        {"", false, false, false, ""},
    };
    for (const row& theRow : kRows) {
        const jsonResult theResult = toXML(theRow.itsJSON, theRow.itsWrap, theRow.itsTypes);
        EXPECT_EQ(theResult.itsOk, theRow.itsOk) << theRow.itsJSON;
        // Failed rows with types on are not compared, because the type attribute set on r before
        // the failure stays and would prefix the output.
        if (theRow.itsOk || !theRow.itsTypes) {
            EXPECT_EQ(theResult.itsXML, theRow.itsXML) << theRow.itsJSON;
        }
    }
}

// Two members of one object that name the same element, as the central server reads
// names (oxParameterName: local name, ASCII case ignored): whichever a reader took,
// another may have taken the other. Refused with 293 naming the second, nothing built.
TEST(oxJSONToXML, membersThatNameOneElementTwiceAreRefused) {
    // Holds the input, whether arrays are wrapped, and the key the error message must quote.
    struct Case {
        const char* json;
        bool wrap;
        const char* name;
    };
    // A local name compared without ASCII case makes ref and x:ref collide, and so do x:Ref and
    // y:rEF. The message names the second key as written. Equal values (a:1 twice) are refused
    // too, and so are repeated @ and #text keys.
    const Case theCases[] = {
        {"{\"a\":1,\"a\":2}", false, "a"},
        {"{\"a\":1,\"a\":1}", true, "a"},
        {"{\"a\":1,\"A\":2}", false, "A"},
        {"{\"ref\":1,\"x:ref\":2}", false, "x:ref"},
        {"{\"x:Ref\":1,\"y:rEF\":2}", false, "y:rEF"},
        {"{\"o\":{\"k\":1,\"K\":2}}", false, "K"},
        {"{\"a\":[{\"k\":1,\"k\":2}]}", true, "k"},
        {"{\"e\":{\"@k\":\"1\",\"@k\":\"2\"}}", false, "@k"},
        {"{\"#text\":\"a\",\"#text\":\"b\"}", false, "#text"},
    };
    for (const Case& theCase : theCases) {
        TiXmlElement theRoot("r");
        try {
            // Here the refusal is a throw, not a false return. Any normal return counts as a
            // failure.
            oxXMLUtil::jsonToXML(theCase.json, &theRoot, theCase.wrap, true);
            ADD_FAILURE() << theCase.json << " was taken";
        } catch (const oxException& inError) {
            EXPECT_EQ(inError.errorMessage.getErrorValue(), oxErr_invalidArgument) << theCase.json;
            EXPECT_EQ(inError.errorMessage.getText(),
                      std::string("The request gives \"") + theCase.name + "\" more than once.")
                << theCase.json;
        }
        // Even members read before the duplicate leave no children behind.
        EXPECT_EQ(theRoot.FirstChild(), nullptr) << theCase.json;
    }
}

TEST(oxJSONToXML, failureRemovesChildrenButKeepsAttributes) {
    TiXmlElement theRoot("r");
    // The trailing comma fails after @k and a were read. The child a is removed, but the
    // attributes set on r, type included, stay.
    EXPECT_FALSE(oxXMLUtil::jsonToXML("{\"@k\":\"v\",\"a\":1,}", &theRoot, false, true));
    EXPECT_EQ(theRoot.FirstChild(), nullptr);
    EXPECT_STREQ(theRoot.Attribute("k"), "v");
    EXPECT_STREQ(theRoot.Attribute("type"), "object");
}

TEST(oxJSONToXML, attributeNeedsElement) {
    TiXmlDocument theDocument;
    // A top-level @ key needs an element to hold it, so converting into a document fails, while an
    // object member's attribute succeeds.
    EXPECT_FALSE(oxXMLUtil::jsonToXML("{\"@k\":\"v\"}", &theDocument, false, false));
    EXPECT_TRUE(oxXMLUtil::jsonToXML("{\"a\":{\"@k\":\"v\"}}", &theDocument, false, false));
    EXPECT_EQ(oxXMLUtil::print(&theDocument, false, false, false), "<a k=\"v\" />");
}

TEST(oxJSONToXML, anObjectCarriesAtMostTheCappedNumberOfAttributes) {
    // TinyXML looks for each new attribute among the earlier ones: past the cap the object
    // is refused, before its attributes cost their square.
    auto members = [](std::uint32_t inCount) {
        // members(n) builds {"a":{...}} with n empty-valued attributes named @m0, @m1 and so on.
        std::string theJSON = "{\"a\":{";
        for (std::uint32_t i = 0; i < inCount; ++i) theJSON += (i ? ",\"@m" : "\"@m") + std::to_string(i) + "\":\"\"";
        return theJSON + "}}";
    };
    const jsonResult theMost = toXML(members(oxXMLUtil::kMaxAttributes), false, false);
    EXPECT_TRUE(theMost.itsOk);
    // At the cap every attribute is kept, and m63 must be among them.
    EXPECT_NE(theMost.itsXML.find("m63=\"\""), std::string::npos);
    EXPECT_FALSE(toXML(members(oxXMLUtil::kMaxAttributes + 1), false, false).itsOk);
    // A far larger count is refused too, with wrapping and types on.
    EXPECT_FALSE(toXML(members(60000), true, true).itsOk);
}

TEST(oxJSONToXML, deepNestingFailsCleanly) {
    // 100000 openers and no closers: both wrap settings fail and leave r empty, so depth is
    // limited before the input runs out.
    for (const char* theOpen : {"[", "{\"a\":"}) {
        std::string theJSON = "{\"a\":";
        for (int i = 0; i < 100000; ++i) theJSON += theOpen;
        for (bool theWrap : {false, true}) {
            TiXmlElement theRoot("r");
            EXPECT_FALSE(oxXMLUtil::jsonToXML(theJSON.c_str(), &theRoot, theWrap, false)) << theOpen;
            EXPECT_EQ(theRoot.FirstChild(), nullptr);
        }
    }
    // Nesting within the limit is fine.
    std::string theJSON = "{\"a\":";
    // 100 arrays inside the top object pass with wrapping on.
    for (int i = 0; i < 100; ++i) theJSON += "[";
    theJSON += "1";
    for (int i = 0; i < 100; ++i) theJSON += "]";
    theJSON += "}";
    EXPECT_TRUE(toXML(theJSON, true, false).itsOk);
}

TEST(oxJSONToXML, nestingLimitIsExactForObjectsAndArrays) {
    // inLevels nested containers counting the top object: objects inside objects, or
    // arrays inside the top object with a number in the innermost one.
    auto objects = [](int inLevels) {
        // objects(n) nests n-1 "a" members around an empty object, so objects(3) gives
        // {"a":{"a":{}}}.
        std::string theJSON;
        for (int i = 1; i < inLevels; ++i) theJSON += "{\"a\":";
        return theJSON + "{}" + std::string(static_cast<std::size_t>(inLevels - 1), '}');
    };
    auto arrays = [](int inLevels) {
        // arrays(n) puts n-1 arrays inside the top object, so arrays(3) gives {"a":[[1]]}. Each
        // builder counts the top object, so kMaxNesting passes and one more fails.
        const std::size_t theArrays = static_cast<std::size_t>(inLevels - 1);
        return "{\"a\":" + std::string(theArrays, '[') + "1" + std::string(theArrays, ']') + "}";
    };
    EXPECT_TRUE(toXML(objects(oxXMLUtil::kMaxNesting), false, false).itsOk);
    EXPECT_FALSE(toXML(objects(oxXMLUtil::kMaxNesting + 1), false, false).itsOk);
    for (bool theWrap : {false, true}) {
        EXPECT_TRUE(toXML(arrays(oxXMLUtil::kMaxNesting), theWrap, false).itsOk) << theWrap;
        EXPECT_FALSE(toXML(arrays(oxXMLUtil::kMaxNesting + 1), theWrap, false).itsOk) << theWrap;
    }
}

TEST(oxJSONToXML, lexerErrorsPassWithoutHalfBuiltTree) {
    TiXmlElement theRoot("r");
    // An unterminated string throws an oxException from the lexer, and r still ends with no
    // children.
    EXPECT_THROW(oxXMLUtil::jsonToXML("{\"a\":1, \"b\":\"open", &theRoot, false, false), oxException);
    EXPECT_EQ(theRoot.FirstChild(), nullptr);
}

// Parses inXML and appends the JSON of its root element. An indent of -1 gives the compact form.
std::string toJSON(const char* inXML, int inIndent) {
    TiXmlDocument theDocument;
    theDocument.Parse(inXML);
    EXPECT_FALSE(theDocument.Error()) << inXML;
    std::string theJSON;
    EXPECT_TRUE(oxXMLUtil::xmlToJSON(theDocument.RootElement(), theJSON, inIndent));
    return theJSON;
}

TEST(oxXMLToJSON, table) {
    struct row {
        const char* itsXML;
        const char* itsJSON;
    };
    // The type attribute is matched without regard to case, and a prefix such as s: is allowed.
    // Numbers stay bare only in valid JSON form, an empty int gives null and null ignores its
    // text. yes and 1 read as true, any other boolean as false, and an unknown type gives a
    // string.
    const row kRows[] = {
        {"<e/>", "\"\""},
        {"<e type=\"object\"/>", "{}"},
        {"<e type=\"array\"/>", "[]"},
        {"<e type=\"INT\">5</e>", "5"},
        {"<e type=\"s:unsignedInt\">7</e>", "7"},
        {"<e type=\"real\">-1.5e-3</e>", "-1.5e-3"},
        // Numbers are bare only when they are JSON numbers.
        {"<e type=\"int\">abc</e>", "\"abc\""},
        {"<e type=\"int\">+5</e>", "\"+5\""},
        {"<e type=\"int\">05</e>", "\"05\""},
        {"<e type=\"real\">1.</e>", "\"1.\""},
        {"<e type=\"int\">1,2]</e>", "\"1,2]\""},
        {"<e type=\"int\"/>", "null"},
        {"<e type=\"null\">x</e>", "null"},
        {"<e type=\"boolean\">yes</e>", "true"},
        {"<e type=\"boolean\">1</e>", "true"},
        {"<e type=\"boolean\">maybe</e>", "false"},
        {"<e type=\"boolean\"/>", "false"},
        {"<e type=\"nonsense\">t</e>", "\"t\""},
        {"<e>a\"b\\c&#x09;</e>", "\"a\\\"b\\\\c\\t\""},
        {"<e><![CDATA[c]]></e>", "\"c\""},
        // Kind inferred from the first child element's name.
        {"<e><x>1</x><y>2</y><x>3</x></e>", "[\"1\",\"2\",\"3\"]"},
        {"<e><x>1</x><y>2</y><y>3</y></e>", "{\"x\":\"1\",\"y\":\"2\",\"y\":\"3\"}"},
        {"<e a=\"1\">t<!--c--><x type=\"int\">1</x></e>", "{\"x\":1}"},
    };
    for (const row& theRow : kRows) EXPECT_EQ(toJSON(theRow.itsXML, -1), theRow.itsJSON) << theRow.itsXML;
}

TEST(oxXMLToJSON, indentedForm) {
    // Indent 0 puts two spaces per level, a space after each colon and one member per line, and
    // empty containers stay as {}.
    EXPECT_EQ(toJSON("<r><a type=\"int\">1</a><b><x>1</x><x>2</x></b><c type=\"object\"/></r>", 0),
              "{\n"
              "  \"a\": 1,\n"
              "  \"b\": [\n"
              "    \"1\",\n"
              "    \"2\"\n"
              "  ],\n"
              "  \"c\": {}\n"
              "}");
}

TEST(oxXMLToJSON, keysAreEscapedAndOutputAppended) {
    TiXmlElement theRoot("r");
    theRoot.SetAttribute("type", "object");
    theRoot.LinkEndChild(new TiXmlElement("k\"\x01"));
    std::string theJSON = "x=";
    EXPECT_TRUE(oxXMLUtil::xmlToJSON(&theRoot, theJSON, -1));
    EXPECT_EQ(theJSON, "x={\"k\\\"\\u0001\":\"\"}");
    // A null element returns true and appends nothing.
    EXPECT_TRUE(oxXMLUtil::xmlToJSON(nullptr, theJSON, -1));
    EXPECT_EQ(theJSON, "x={\"k\\\"\\u0001\":\"\"}");
}

TEST(oxXMLToJSON, tooDeepTreeFailsAndLeavesOutputUnchanged) {
    TiXmlElement theRoot("r");
    TiXmlNode* theNode = &theRoot;
    // Builds 600 nested d elements. Both converters return false and leave "keep" as it was.
    for (int i = 0; i < 600; ++i) theNode = theNode->LinkEndChild(new TiXmlElement("d"));
    std::string theJSON = "keep";
    EXPECT_FALSE(oxXMLUtil::xmlToJSON(&theRoot, theJSON, 0));
    EXPECT_FALSE(oxXMLUtil::xmlToJSONWithAttributes(&theRoot, theJSON, false));
    EXPECT_EQ(theJSON, "keep");
}

TEST(oxXMLToJSON, nestingLimitIsExact) {
    // A chain of inLevels elements, the given one included.
    auto chain = [](TiXmlElement& ioRoot, int inLevels) {
        // chain adds inLevels-1 descendants below ioRoot, so the chain has inLevels elements.
        // kMaxNesting passes and one more fails for both converters.
        TiXmlNode* theNode = &ioRoot;
        for (int i = 1; i < inLevels; ++i) theNode = theNode->LinkEndChild(new TiXmlElement("d"));
    };
    TiXmlElement theFits("r");
    chain(theFits, oxXMLUtil::kMaxNesting);
    TiXmlElement theDeep("r");
    chain(theDeep, oxXMLUtil::kMaxNesting + 1);
    std::string theJSON;
    EXPECT_TRUE(oxXMLUtil::xmlToJSON(&theFits, theJSON, -1));
    EXPECT_TRUE(oxXMLUtil::xmlToJSONWithAttributes(&theFits, theJSON, false));
    EXPECT_FALSE(oxXMLUtil::xmlToJSON(&theDeep, theJSON, -1));
    EXPECT_FALSE(oxXMLUtil::xmlToJSONWithAttributes(&theDeep, theJSON, false));
}

TEST(oxXMLToJSON, roundTripThroughTypes) {
    const char* kJSON = "{\"a\":1,\"b\":\"x\\ty\",\"c\":[true,null],\"d\":{\"e\":-2.5}}";
    TiXmlElement theRoot("r");
    // With wrapping and types, jsonToXML records each kind that xmlToJSON reads back, so the
    // output equals the input, including the tab escape, null and -2.5.
    ASSERT_TRUE(oxXMLUtil::jsonToXML(kJSON, &theRoot, true, true));
    std::string theJSON;
    ASSERT_TRUE(oxXMLUtil::xmlToJSON(&theRoot, theJSON, -1));
    EXPECT_EQ(theJSON, "{\"a\":1,\"b\":\"x\\ty\",\"c\":[true,null],\"d\":{\"e\":-2.5}}");
}

TEST(oxXMLToJSON, withAttributes) {
    TiXmlDocument theDocument;
    theDocument.Parse("<a x=\"1\">t<b>1</b><c/><b>2</b><d><![CDATA[q]]></d></a>");
    ASSERT_FALSE(theDocument.Error());
    std::string theJSON;
    // Attributes become @ keys and text becomes #text. The repeated b becomes an array, the empty
    // c becomes null and CDATA becomes a #cdata object.
    EXPECT_TRUE(oxXMLUtil::xmlToJSONWithAttributes(theDocument.RootElement(), theJSON, false));
    EXPECT_EQ(theJSON, "{\"@x\":\"1\",\"#text\":\"t\",\"b\":[\"1\",\"2\"],\"c\":null,\"d\":{\"#cdata\":\"q\"}}");
    theJSON.clear();
    // With the last argument true, b alone gives only its value.
    EXPECT_TRUE(oxXMLUtil::xmlToJSONWithAttributes(theDocument.RootElement()->FirstChildElement("b"), theJSON, true));
    EXPECT_EQ(theJSON, "\"1\"");
}

TEST(oxJSONEscape, escapeTable) {
    struct row {
        std::string itsIn;
        std::string itsOut;
    };
    const row kRows[] = {
        {"plain / text", "plain / text"},    {"a\"b\\c", "a\\\"b\\\\c"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},   {std::string("\x01\x7f\xff", 3), "\\u0001\\u007f\\u00ff"},
        {std::string("\0x", 2), "\\u0000x"}, {"\xC3\xA9", "\\u00c3\\u00a9"},
    };
    for (const row& theRow : kRows) {
        std::string theText = theRow.itsIn;
        EXPECT_EQ(oxXMLUtil::escapeJSON(theText), theRow.itsOut) << theRow.itsIn;
    }
    EXPECT_EQ(oxXMLUtil::escapeJSON("a\tb"), "a\\tb");
}

TEST(oxJSONEscape, unescapeTable) {
    struct row {
        std::string itsIn;
        std::string itsOut;
    };
    const row kRows[] = {
        {"plain", "plain"},
        {"\\b\\f\\n\\r\\t", "\b\f\n\r\t"},
        {"\\\"\\\\\\/\\q", "\"\\/q"},
        {"x\\u0041y", "xAy"},
        // Escapes give their characters in UTF-8, a surrogate pair one character above
        // 0xFFFF, a lone surrogate the three bytes that no well-formed UTF-8 holds.
        {"\\u00e9", "\xC3\xA9"},
        {"a\\u0000b", std::string("a\0b", 3)},
        {"\\u007F\\u0080", "\x7F\xC2\x80"},
        {"\\u00FF\\u0100", "\xC3\xBF\xC4\x80"},
        {"a\\u20acb",
         "a\xE2\x82\xAC"
         "b"},
        {"\\uFFFF", "\xEF\xBF\xBF"},
        {"a\\ud83d\\ude00b",
         "a\xF0\x9F\x98\x80"
         "b"},
        {"\\udbff\\udfff", "\xF4\x8F\xBF\xBF"},
        {"a\\uD83Db",
         "a\xED\xA0\xBD"
         "b"},
        {"a\\ude00b",
         "a\xED\xB8\x80"
         "b"},
        {"\\ud83d\\u0041",
         "\xED\xA0\xBD"
         "A"},
        {"\\ud83d\\u", "\xED\xA0\xBDu"},
        {"\\u00", "u00"},
        {"\\u00g1", "u00g1"},
        {"\\u20a", "u20a"},
        {"end\\", "end\\"},
    };
    for (const row& theRow : kRows) {
        std::string theText = theRow.itsIn;
        EXPECT_EQ(oxXMLUtil::unescapeJSON(theText), theRow.itsOut) << theRow.itsIn;
    }
}

TEST(oxJSONTypes, namesAndLookup) {
    // Codes 0 to 7 have names, with 0 for null and 7 for object. Any code outside that range gives
    // unknown.
    EXPECT_STREQ(oxXMLUtil::getTypeName(0), "null");
    EXPECT_STREQ(oxXMLUtil::getTypeName(7), "object");
    EXPECT_STREQ(oxXMLUtil::getTypeName(8), "unknown");
    EXPECT_STREQ(oxXMLUtil::getTypeName(-1), "unknown");
    EXPECT_STREQ(oxXMLUtil::getTypeName(9), "unknown");
    // Lookup ignores case and an optional prefix, and it takes aliases such as number, str, Struct
    // and uint. A cut-short name such as strin is unknown.
    const std::pair<const char*, oxXMLUtil::valueType> kLookups[] = {
        {"array", oxXMLUtil::vt_array},        {"BOOLEAN", oxXMLUtil::vt_boolean}, {"number", oxXMLUtil::vt_int},
        {"s:unsignedint", oxXMLUtil::vt_uint}, {"S:String", oxXMLUtil::vt_string}, {"str", oxXMLUtil::vt_string},
        {"Struct", oxXMLUtil::vt_object},      {"uint", oxXMLUtil::vt_uint},       {"strin", oxXMLUtil::vt_unknown},
        {"unknown", oxXMLUtil::vt_unknown},    {"", oxXMLUtil::vt_unknown},
    };
    for (const auto& [theName, theType] : kLookups) EXPECT_EQ(oxXMLUtil::getValueType(theName), theType) << theName;
    EXPECT_EQ(oxXMLUtil::getValueType(static_cast<const char*>(nullptr)), oxXMLUtil::vt_unknown);
    TiXmlElement theElement("e");
    // An element without a type attribute is unknown. Once type is set, its value decides.
    EXPECT_EQ(oxXMLUtil::getValueType(&theElement), oxXMLUtil::vt_unknown);
    theElement.SetAttribute("type", "real");
    EXPECT_EQ(oxXMLUtil::getValueType(&theElement), oxXMLUtil::vt_real);
}

}  // namespace
