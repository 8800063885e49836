// XML text encoding, entity decoding and the printers.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "oxTestSupport.h"
#include "util/oxXMLUtil.h"

namespace {

// encodeXML appends, so a marker goes in first and is stripped afterwards; a call that overwrote
// its output would lose the marker and fail every row.
std::string encoded(const std::string& inText, bool inReplace = false, bool inKeepTabs = false) {
    std::string theOut = "=";  // encodeXML appends
    oxXMLUtil::encodeXML(inText, theOut, inReplace, inKeepTabs);
    return theOut.substr(1);
}

// Replace turns control bytes other than tab, newline and carriage return into '?', and keepTabs
// writes a tab as itself; bytes from 0x80 up and backslash become one hex reference per byte, so
// "\xC3\xA9" gives two. Only hex references of one to six digits closed by ';' pass: "&#x10FFFF;"
// passes, seven digits, decimal references and even "&amp;" get their '&' encoded.
TEST(oxXMLEncode, table) {
    struct row {
        std::string itsIn;
        bool itsReplace;
        bool itsKeepTabs;
        std::string itsOut;
    };
    const row kRows[] = {
        {"plain text 123", false, false, "plain text 123"},
        {"a<b & c", false, false, "a&lt;b &amp; c"},
        {"\"'>", false, false, "&quot;&apos;&gt;"},
        {"&#x41;", false, false, "&#x41;"},
        {"&#x10FFFF;x", false, false, "&#x10FFFF;x"},
        {"a\\b", false, false, "a&#x5C;b"},
        {"\t\n\r\x01\x7f", false, false, "&#x09;&#x0A;&#x0D;&#x01;&#x7F;"},
        {"\t\n\r\x01\x1f", true, false, "&#x09;&#x0A;&#x0D;??"},
        {"a\tb\x01", false, true, "a\tb&#x01;"},
        {"a\tb\x01", true, true, "a\tb?"},
        {"\xC3\xA9", false, false, "&#xC3;&#xA9;"},
        // A reference passes only when well formed; anything else has its '&' encoded.
        {"&#x;", false, false, "&amp;#x;"},
        {"&#x1234567;", false, false, "&amp;#x1234567;"},
        {"&#x41", false, false, "&amp;#x41"},
        {"&#65;", false, false, "&amp;#65;"},
        {"&amp;", false, false, "&amp;amp;"},
        {"&#xZZ;", false, false, "&amp;#xZZ;"},
    };
    for (const row& theRow : kRows)
        EXPECT_EQ(encoded(theRow.itsIn, theRow.itsReplace, theRow.itsKeepTabs), theRow.itsOut) << theRow.itsIn;
}

// The reference never closes; if its '&' were passed on, the quote after it would be written raw
// and end the attribute value early. With the '&' encoded the whole text stays one value and
// decodes back byte for byte.
TEST(oxXMLEncode, injectionThroughBrokenReferenceIsNeutralised) {
    // Without the well-formedness test this would close the attribute and start a new one.
    const std::string theValue = "&#x\" /><Arguments value=\"-u root";
    const std::string theOut = encoded(theValue);
    EXPECT_EQ(theOut, "&amp;#x&quot; /&gt;&lt;Arguments value=&quot;-u root");
    EXPECT_EQ(oxXMLUtil::decodeEntities(theOut), theValue);
}

// Only the five named entities in lower case and numeric references closed by ';' are decoded; a
// code point keeps its low eight bits, so 0x141 gives 0x41, 'A', and a result of zero is dropped,
// which is why both &#0; and &#x100; vanish.
TEST(oxXMLDecode, table) {
    struct row {
        std::string itsIn;
        std::string itsOut;
    };
    const row kRows[] = {
        {"a&amp;b", "a&b"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&#x41;&#66;&#x6a;", "ABj"},
        {"&#233;", "\xE9"},
        {"&#x141;", "A"},  // low eight bits
        {"a&#0;b&#x100;c", "abc"},
        {"a & b", "a & b"},
        {"&ampx;", "&ampx;"},
        {"&AMP;", "&AMP;"},
        // Malformed numeric references keep their '&'.
        {"&#x", "&#x"},
        {"&#;", "&#;"},
        {"&#12", "&#12"},
        {"&#1a;", "&#1a;"},
        {"&#xG;", "&#xG;"},
        {"&", "&"},
        {"", ""},
    };
    for (const row& theRow : kRows) EXPECT_EQ(oxXMLUtil::decodeEntities(theRow.itsIn), theRow.itsOut) << theRow.itsIn;
}

// Every byte from 1 to 255 comes back unchanged after encoding without replacement; zero is
// outside the range, and a zero reference decodes to nothing.
TEST(oxXMLDecode, roundTripOfEncodedBytes) {
    std::string theAll;
    for (int i = 1; i < 256; ++i) theAll += static_cast<char>(i);
    EXPECT_EQ(oxXMLUtil::decodeEntities(oxXMLUtil::encodeXML(theAll, false)), theAll);
}

// Parses into a document the fixture owns, so the returned root stays valid for the whole test; a
// parse error fails the test with TinyXML's description.
class oxXMLPrint : public ::testing::Test {
protected:
    TiXmlElement* parse(const char* inText) {
        itsDocument.Parse(inText);
        EXPECT_FALSE(itsDocument.Error()) << itsDocument.ErrorDesc();
        return itsDocument.RootElement();
    }
    TiXmlDocument itsDocument;
};

// The indenting flag starts with a newline and puts each element on its own line, two spaces per
// level, while an element holding only text stays on one line.
TEST_F(oxXMLPrint, compactAndIndented) {
    TiXmlElement* theRoot = parse("<a><b>x</b><c/></a>");
    EXPECT_EQ(oxXMLUtil::print(theRoot, false, false, false), "<a><b>x</b><c /></a>");
    EXPECT_EQ(oxXMLUtil::print(theRoot, false, false, true), "\n<a>\n  <b>x</b>\n  <c />\n</a>");
}

// This overload appends to the string it is given and returns true when printing succeeds.
TEST_F(oxXMLPrint, appendsToExistingText) {
    TiXmlElement* theRoot = parse("<a/>");
    std::string theOut = "head:";
    EXPECT_TRUE(oxXMLUtil::print(theRoot, theOut, false, false, false));
    EXPECT_EQ(theOut, "head:<a />");
}

// Attribute values follow the text rules: the second flag turns the control byte into '?' while
// 0xE9 stays a reference, and the third flag drops every attribute.
TEST_F(oxXMLPrint, attributesEncodedOrSkipped) {
    TiXmlElement theElement("e");
    theElement.SetAttribute("v", "\t\x01\xE9<");
    EXPECT_EQ(oxXMLUtil::print(&theElement, false, false, false), "<e v=\"&#x09;&#x01;&#xE9;&lt;\" />");
    EXPECT_EQ(oxXMLUtil::print(&theElement, true, false, false), "<e v=\"&#x09;?&#xE9;&lt;\" />");
    EXPECT_EQ(oxXMLUtil::print(&theElement, false, true, false), "<e />");
}

// A declaration prints only its non-empty parts, so the empty encoding is left out; an unknown
// node prints its value between '<' and '>'.
TEST_F(oxXMLPrint, declarationCommentUnknownAndDocument) {
    parse("<?xml version=\"1.0\" encoding=\"utf-8\"?><!--note--><r>t</r>");
    EXPECT_EQ(oxXMLUtil::print(&itsDocument, false, false, false),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?><!--note--><r>t</r>");
    TiXmlDeclaration theDeclaration("1.0", "", "yes");
    EXPECT_EQ(oxXMLUtil::print(&theDeclaration, false, false, false), "<?xml version=\"1.0\" standalone=\"yes\" ?>");
    TiXmlUnknown theUnknown;
    theUnknown.SetValue("!DOCTYPE x");
    EXPECT_EQ(oxXMLUtil::print(&theUnknown, false, false, false), "<!DOCTYPE x>");
}

// A CDATA section cannot hold "]]>", so the printer ends the section after each "]]" and opens a
// new one with the '>'; parsing the result gives several CDATA nodes whose values join back to
// "a]]>b]]>".
TEST_F(oxXMLPrint, cdataHoldingEndMarkerIsSplit) {
    TiXmlElement theElement("e");
    auto* theText = new TiXmlText("a]]>b]]>");
    theText->SetCDATA(true);
    theElement.LinkEndChild(theText);
    const std::string theOut = oxXMLUtil::print(&theElement, false, false, false);
    EXPECT_EQ(theOut, "<e><![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]></e>");

    TiXmlDocument theReread;
    theReread.Parse(theOut.c_str());
    ASSERT_FALSE(theReread.Error());
    std::string theJoined;
    for (const TiXmlNode* theNode = theReread.RootElement()->FirstChild(); theNode; theNode = theNode->NextSibling())
        theJoined += theNode->Value();
    EXPECT_EQ(theJoined, "a]]>b]]>");
}

// A comment may not hold "--" and a final '-' would merge with "-->", so a space goes between two
// dashes and after a trailing dash.
TEST_F(oxXMLPrint, commentIsMadeSafe) {
    TiXmlComment theComment;
    theComment.SetValue("a--b-");
    EXPECT_EQ(oxXMLUtil::print(&theComment, false, false, false), "<!--a- -b- -->");
}

// r plus kMaxNesting descendants is one level over the limit: print and printDocument both fail
// and leave "keep" untouched, with nothing partly appended, while starting one element down gives
// exactly kMaxNesting levels and prints.
TEST_F(oxXMLPrint, tooDeepTreeFailsAndLeavesOutputUnchanged) {
    TiXmlElement theRoot("r");
    TiXmlNode* theNode = &theRoot;
    for (int i = 0; i < oxXMLUtil::kMaxNesting; ++i) theNode = theNode->LinkEndChild(new TiXmlElement("d"));
    std::string theOut = "keep";
    EXPECT_FALSE(oxXMLUtil::print(&theRoot, theOut, false, false, true));
    EXPECT_FALSE(oxXMLUtil::printDocument(&theRoot, theOut));
    EXPECT_EQ(theOut, "keep");
    // One level less is fine.
    EXPECT_TRUE(oxXMLUtil::print(theRoot.FirstChildElement(), theOut, false, false, false));
}

// printDocument indents by four spaces, puts the declaration, each element and the comment on
// their own lines, keeps text-only elements on one line and ends with a newline.
TEST_F(oxXMLPrint, documentLayoutLikeTinyXML) {
    parse("<?xml version=\"1.0\" ?><updates><update a=\"1\"><name>x&amp;y</name><e/></update><!--c--></updates>");
    std::string theOut;
    ASSERT_TRUE(oxXMLUtil::printDocument(&itsDocument, theOut));
    EXPECT_EQ(theOut,
              "<?xml version=\"1.0\" ?>\n"
              "<updates>\n"
              "    <update a=\"1\">\n"
              "        <name>x&amp;y</name>\n"
              "        <e />\n"
              "    </update>\n"
              "    <!--c-->\n"
              "</updates>\n");
}

// UTF-8, a control byte, a backslash and markup characters in both a text and an attribute must
// still give a document TinyXML parses; bytes above 0x7F appear as one hex reference each, as the
// find shows.
TEST_F(oxXMLPrint, documentLayoutReadsBackWithUTF8AndControlBytes) {
    TiXmlDocument theDocument;
    auto* theRoot = new TiXmlElement("r");
    theDocument.LinkEndChild(theRoot);
    const std::string theValue = "caf\xC3\xA9 \x01 \\ <&>";
    oxXMLUtil::addTextElement(theRoot, "v", theValue.c_str());
    theRoot->SetAttribute("k", theValue);
    std::string theOut;
    ASSERT_TRUE(oxXMLUtil::printDocument(&theDocument, theOut));
    // Bytes are written as references; our decoder gives the bytes back.
    TiXmlDocument theReread;
    theReread.Parse(theOut.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    ASSERT_FALSE(theReread.Error()) << theReread.ErrorDesc();
    EXPECT_NE(theOut.find("caf&#xC3;&#xA9;"), std::string::npos);
    EXPECT_EQ(oxXMLUtil::decodeEntities(oxXMLUtil::encodeXML(theValue, false)), theValue);
}

// Texts that hold more than white space read back as the document has them whether or not
// TinyXML condenses white space; markup is left as it stands.
TEST(oxXMLWhiteSpace, textsReadTheSameWhateverTheSetting) {
    // Only text runs holding more than white space get their blanks and tabs written as
    // references; attribute values, comments, CDATA, the newline after CDATA and indentation-only
    // text stay as they are.
    EXPECT_EQ(oxXMLUtil::referenceTextWhiteSpace("<r a=\" x > \">  a\tb <!-- c  > d --><![CDATA[ e ]]>\n</r> "),
              "<r a=\" x > \">&#x20;&#x20;a&#x09;b&#x20;<!-- c  > d --><![CDATA[ e ]]>\n</r> ");
    EXPECT_EQ(oxXMLUtil::referenceTextWhiteSpace("<r>\n  <a>   </a>\n</r>"), "<r>\n  <a>   </a>\n</r>");

    const std::string kDocuments[] = {
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<updates>\n    <update>\n        <a>two  blanks.tar</a>\n"
        "        <b> lead&apos;&#x09;&#xC3;&#xA9; </b>\n        <c>   </c>\n        <d />\n"
        "        <e>line\r\nend\n</e>\n    </update>\n</updates>\n",
        "<!DOCTYPE r>\n<!-- a  > b -->\n<r x='a > b'  y=\"  q  \"><![CDATA[  <x> ]]>  t  u <i> in </i>  tail  </r>",
        "<r> a&#x20;&amp; b <?pi  x ?> c\td </r>",
    };
    // Sets TinyXML's global condense flag, shared by every test in the process, then parses and
    // prints in stream form so two reads compare as single lines.
    const auto read = [](const std::string& inText, bool inCondensed) {
        TiXmlBase::SetCondenseWhiteSpace(inCondensed);
        TiXmlDocument theDocument;
        theDocument.Parse(inText.c_str(), nullptr, TIXML_ENCODING_LEGACY);
        EXPECT_FALSE(theDocument.Error()) << theDocument.ErrorDesc();
        TiXmlPrinter thePrinter;
        thePrinter.SetStreamPrinting();
        theDocument.Accept(&thePrinter);
        return thePrinter.Str();
    };
    const oxtest::ScopedWhiteSpaceSetting theSetting;
    for (const std::string& theDocument : kDocuments) {
        SCOPED_TRACE(theDocument);
        const std::string theKept = read(theDocument, false);
        const std::string theReferenced = oxXMLUtil::referenceTextWhiteSpace(theDocument);
        // References are not white space to the condensing step, so the referenced text reads the
        // same condensed or not, and both match the plain text read without condensing.
        EXPECT_EQ(read(theReferenced, true), theKept);
        EXPECT_EQ(read(theReferenced, false), theKept);
    }
}

// Where markup ends, as TinyXML reads it: a start tag at its first '>' outside a quoted
// value; an end tag, a declaration or "<!" form and markup TinyXML does not know (a '<'
// before no letter or '_') at their first '>', quotes or not, as TinyXML's parse of them
// stops there and reads on after it.
TEST(oxXMLWhiteSpace, markupEndsWhereTinyXMLEndsIt) {
    // Each row pairs a text with the markup markupEnd finds at its start; the last row, with an
    // unclosed quote, runs to the end of the text.
    const std::pair<std::string, std::string> kRows[] = {
        {"<a b=\">\">t", "<a b=\">\">"},
        {"<_a b='>'/>t", "<_a b='>'/>"},
        {"<\xC3\xA9 b=\">\">t", "<\xC3\xA9 b=\">\">"},
        {"</a b=\"><c>\">", "</a b=\">"},
        {"<-x a=\"><c>\">", "<-x a=\">"},
        {"<1 a='><c>'>", "<1 a='>"},
        {"< a \"><c>\">", "< a \">"},
        {"<?pi a=\"><c>\"?>", "<?pi a=\">"},
        {"<!DOCTYPE r [<!ELEMENT r ANY>]>", "<!DOCTYPE r [<!ELEMENT r ANY>"},
        {"<!-- a > b -->t", "<!-- a > b -->"},
        {"<![CDATA[ > ]]>t", "<![CDATA[ > ]]>"},
        {"<a b=\">", "<a b=\">"},
    };
    for (const auto& [theText, theMarkup] : kRows) {
        SCOPED_TRACE(theText);
        EXPECT_EQ(theText.substr(0, oxXMLUtil::markupEnd(theText, 0)), theMarkup);
        // startsTag holds only where '<' is followed by a letter, '_' or the first byte of the
        // multi-byte character, matching the rows markupEnd reads as start tags.
        EXPECT_EQ(oxXMLUtil::startsTag(theText, 0),
                  theMarkup.size() > 1 && (theMarkup[1] == 'a' || theMarkup[1] == '_' || theMarkup[1] == '\xC3'));
    }
}

// encodeHTML appends like encodeXML, writes the apostrophe as a decimal reference and always
// encodes '&', so references in the input show as text; control bytes other than tab, newline and
// carriage return become U+FFFD.
TEST(oxXMLEncodeHTML, table) {
    const std::string kReplacement = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> kRows[] = {
        {"plain text 123", "plain text 123"},
        {"a<b & c>\"d'", "a&lt;b &amp; c&gt;&quot;d&#39;"},
        // References from the text are shown as written, never read as markup.
        {"&#x3C;script&#x3E; &amp;", "&amp;#x3C;script&amp;#x3E; &amp;amp;"},
        {"\t\n\r", "\t\n\r"},
        {"a\x01"
         "b\x7F",
         "a" + kReplacement + "b" + kReplacement},
        // Valid UTF-8 stays; broken sequences, overlong forms, surrogates and code points
        // above U+10FFFF become U+FFFD byte by byte.
        {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xC3", kReplacement},
        {"\xC3(", kReplacement + "("},
        {"\xC0\xAF", kReplacement + kReplacement},
        {"\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},
        {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
        {"\xEF\xBF\xBF\xEF\xBF\xBD", kReplacement + kReplacement + kReplacement + kReplacement},
        {"\xFF", kReplacement},
    };
    // Replacement goes byte by byte, so the three-byte U+FFFF becomes three U+FFFD while the valid
    // U+FFFD after it stays one: four in all.
    for (const auto& [theIn, theOut] : kRows) {
        std::string theText = "=";
        oxXMLUtil::encodeHTML(theIn, theText);
        EXPECT_EQ(theText, "=" + theOut) << theIn;
    }
}

// printHTML drops the declaration, writes empty non-void elements such as p and td with a separate
// end tag, keeps br self-closing, and appends after text already in the output.
TEST_F(oxXMLPrint, htmlClosesEveryElementButVoidOnes) {
    parse(
        "<?xml version=\"1.0\"?><html><body><p /><br /><hr>x</hr><td a=\"1 &amp; &quot;2&quot;\" />"
        "<!--n--><pre>&lt;a&gt;</pre></body></html>");
    std::string theOut = "<!DOCTYPE html>";
    EXPECT_TRUE(oxXMLUtil::printHTML(&itsDocument, theOut));
    EXPECT_EQ(theOut,
              "<!DOCTYPE html><html><body><p></p><br /><hr>x</hr><td a=\"1 &amp; &quot;2&quot;\"></td>"
              "<!--n--><pre>&lt;a&gt;</pre></body></html>");

    TiXmlElement theRoot("div");
    TiXmlNode* theNode = &theRoot;
    // r plus kMaxNesting descendants is one level over the limit, so printHTML fails and leaves
    // "keep" as it was.
    for (int i = 0; i < oxXMLUtil::kMaxNesting; ++i) theNode = theNode->LinkEndChild(new TiXmlElement("div"));
    std::string theDeep = "keep";
    EXPECT_FALSE(oxXMLUtil::printHTML(&theRoot, theDeep));
    EXPECT_EQ(theDeep, "keep");
}

// addTextElement returns null for a null parent; setText replaces the first child's text when that
// child is a text node, keeping its CDATA mark, and appends a new text when the first child is an
// element.
TEST(oxXMLBuild, addTextElementAndSetText) {
    EXPECT_EQ(oxXMLUtil::addTextElement(nullptr, "a", "b"), nullptr);
    TiXmlElement theRoot("r");
    TiXmlElement* theChild = oxXMLUtil::addTextElement(&theRoot, "a", "b");
    ASSERT_NE(theChild, nullptr);
    EXPECT_EQ(oxXMLUtil::print(&theRoot, false, false, false), "<r><a>b</a></r>");

    oxXMLUtil::setText(theChild, "c");  // replaces the first text
    auto* theCdata = new TiXmlText("d");
    theCdata->SetCDATA(true);
    TiXmlElement theOther("o");
    theOther.LinkEndChild(theCdata);
    oxXMLUtil::setText(&theOther, "e");  // keeps the CDATA mark
    oxXMLUtil::setText(&theRoot, "f");   // first child is an element: appended
    EXPECT_EQ(oxXMLUtil::print(&theRoot, false, false, false), "<r><a>c</a>f</r>");
    EXPECT_EQ(oxXMLUtil::print(&theOther, false, false, false), "<o><![CDATA[e]]></o>");
    oxXMLUtil::setText(nullptr, "x");  // reported, nothing happens
}

}  // namespace
