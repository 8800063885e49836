// A request's XML read as every XML reader reads it: the tree holds what XML 1.0 with
// namespaces says a body holds (the expected trees below are written from the XML 1.0
// recommendation's rules, not from a run), in the character set that the head's charset, the
// declaration or XML's default decide; what is no well-formed XML, a document type, a
// processing instruction and a set that is not read are refused; the limits hold while it
// reads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tinyxml.h>

#include "messages/oxErrorCodes.h"
#include "messages/oxErrorMessage.h"
#include "messages/oxException.h"
#include "oxHeapPeak.h"
#include "requests/xmlBodyCharset.h"
#include "requests/xmlBodyReader.h"
#include "requests/xmlTreeGrowth.h"
#include "util/oxXMLShape.h"

namespace {

// A tree in one line: an element as its name, its attributes in brackets ("[n=v,...]") and
// its children in parentheses, separated by ";"; a text in quotes, a CDATA section as C and
// its text in quotes.
std::string dump(const TiXmlNode& inNode) {
    // A text node is dumped before anything else and has no children, so a CDATA section and a
    // plain text differ only by the leading C; for example, a section holding x dumps as C"x" and
    // a text x as "x".
    if (const TiXmlText* theText = inNode.ToText()) {
        return std::string(theText->CDATA() ? "C" : "") + "\"" + theText->ValueStr() + "\"";
    }
    // Any other node starts with its value as TinyXML stores it, which for an element is its name
    // as written, prefix included, such as s:E.
    std::string theDump = inNode.ValueStr();
    // Brackets are written only when there is at least one attribute, so an element without any
    // dumps as its bare name ("c", never "c[]").
    if (const TiXmlElement* theElement = inNode.ToElement(); theElement && theElement->FirstAttribute()) {
        theDump += '[';
        for (const TiXmlAttribute* theAttribute = theElement->FirstAttribute(); theAttribute;
             theAttribute = theAttribute->Next()) {
            // A comma goes before every attribute but the first, in the order TinyXML keeps them;
            // the expected trees rely on that being the order written, e.g. a="1" then b="2" gives
            // [a=1,b=2].
            if (theAttribute != theElement->FirstAttribute()) theDump += ',';
            theDump += theAttribute->NameTStr() + "=" + theAttribute->ValueStr();
        }
        theDump += ']';
    }
    // Children are dumped recursively, inside parentheses only when present and separated by ';',
    // so "<a><b/><c/></a>" gives a(b;c) and an empty element adds nothing.
    if (inNode.FirstChild()) {
        theDump += '(';
        for (const TiXmlNode* theChild = inNode.FirstChild(); theChild; theChild = theChild->NextSibling()) {
            if (theChild != inNode.FirstChild()) theDump += ';';
            theDump += dump(*theChild);
        }
        theDump += ')';
    }
    return theDump;
}

// What the reader made of a body: the document's nodes dumped, or the refusal's code and text.
std::string read(const std::string& inBody, const std::string& inContentType = "") {
    // Each read gets a fresh document and a fresh growth bounded at
    // xmlTreeGrowth::kDefaultTreeLimit, so nothing charged in one case carries into the next.
    TiXmlDocument theDocument;
    try {
        xmlTreeGrowth::Bounded theGrowth(xmlTreeGrowth::kDefaultTreeLimit);
        xmlBodyReader::read(inBody, inContentType, theDocument, theGrowth);
    } catch (const oxException& inError) {
        // A refusal comes back as its numeric error value, a blank and its text, the same form
        // that refusal() and notXML() build for the expected side.
        return std::to_string(inError.errorMessage.getErrorValue()) + " " + inError.errorMessage.getText();
    }
    std::string theDump;
    // Every top-level node is dumped, joined with no separator, so anything the reader left beside
    // the root would show up next to it in the result.
    for (const TiXmlNode* theNode = theDocument.FirstChild(); theNode; theNode = theNode->NextSibling()) {
        theDump += dump(*theNode);
    }
    return theDump;
}

// One case of a table: what names it in the trace, body is the request's bytes, and contentType is
// passed as the head's Content-Type, empty unless a case sets it.
struct Case {
    const char* what;
    std::string body;
    std::string read;  // the tree, or a refusal's code and the start of its text
    std::string contentType = "";
};

// A refusal's code and text (its start: where a parse error stands follows).
bool isRefusal(const std::string& inRead) {
    // Counts as a refusal only when the text starts with exactly four digits and a blank, e.g.
    // "6004 not well-formed (invalid token)"; such a case is then matched as a prefix, so the
    // position that follows the parse error's text need not be written. A three-digit code such as
    // refusal()'s 293 fails this check, so those cases are compared whole.
    return inRead.size() > 5 && inRead[3] != '(' && inRead.find_first_not_of("0123456789") == 4 && inRead[4] == ' ';
}

void expectRead(const std::vector<Case>& inCases) {
    for (const Case& theCase : inCases) {
        // Each case runs under its name, so a failure inside the loop reports which row it came
        // from.
        SCOPED_TRACE(theCase.what);
        const std::string theRead = read(theCase.body, theCase.contentType);
        if (isRefusal(theCase.read)) {
            // The read is cut to the expected text's length, so only the start of a parse error is
            // compared.
            EXPECT_EQ(theRead.substr(0, theCase.read.size()), theCase.read) << theCase.body;
        } else {
            EXPECT_EQ(theRead, theCase.read) << theCase.body;
        }
    }
}

// Builds the expected text of a refusal with oxErrorMessage, adding the 'n' and 'r' parameters
// only when they are non-empty, and prefixes the fixed code 293 and a blank.
std::string refusal(const char* inText, const std::string& inNamed = "", const std::string& inOther = "") {
    oxErrorMessage theMessage(oxErr_invalidArgument, inText);
    if (!inNamed.empty()) theMessage.addParam('n', inNamed);
    if (!inOther.empty()) theMessage.addParam('r', inOther);
    return "293 " + theMessage.getText();
}

// The parse error of expat's error number, its text.
std::string notXML(int inError, const char* inText) { return std::to_string(6000 + inError) + " " + inText; }

TEST(xmlBodyReader, TheTreeHoldsWhatXMLSaysTheBodyHolds) {
    // The rows fix how XML 1.0 shapes the tree. Blanks-only text between elements disappears,
    // while blanks inside a leaf or beside text or a CDATA value stay. A comment leaves no node,
    // and the texts around it join: x, a comment, y, an empty comment, then z give one text "xyz".
    // Namespace declarations stay ordinary attributes in the order written.
    expectRead({
        {"the five entities and character references", "<a>&lt;&gt;&amp;&quot;&apos;&#233;&#xE9;&#x20AC;</a>",
         "a(\"<>&\"'\xC3\xA9\xC3\xA9\xE2\x82\xAC\")"},
        {"line ends as LF; a reference to CR stays CR", "<a>x\r\ny\rz&#13;&#10;</a>", "a(\"x\ny\nz\r\n\")"},
        {"an attribute's blanks normalised, its references kept", "<a b=\"x\ty\r\nz\n&#9;&#10;&#13;  w\"/>",
         "a[b=x y z \t\n\r  w]"},
        {"a value of blanks only is kept", "<a><b> </b><c>&#32;</c><d>\n</d><e>  \t</e></a>",
         "a(b(\" \");c(\" \");d(\"\n\");e(\"  \t\"))"},
        {"blanks between elements are formatting", "<a>\n  <b>1</b>\n  <c/>\n</a>", "a(b(\"1\");c)"},
        {"text beside elements stays, blanks and all", "<a> x <b/> y </a>", "a(\" x \";b;\" y \")"},
        {"a CDATA section as written, an empty one too", "<a><![CDATA[<x>&amp;]]><![CDATA[]]></a>",
         "a(C\"<x>&amp;\";C\"\")"},
        {"blanks around a CDATA section of a value are the value's", "<a> <![CDATA[x]]> </a>", "a(\" \";C\"x\";\" \")"},
        {"blanks between a CDATA section and elements are formatting too", "<a> <![CDATA[x]]> <b/></a>", "a(C\"x\";b)"},
        {"no comment; a text goes on around one", "<!-- a --><a>x<!-- b -->y<!---->z</a><!-- c -->", "a(\"xyz\")"},
        {"names as written, declarations as attributes in the order written",
         "<s:E xmlns:s=\"urn:s\" a=\"1\" xmlns=\"urn:d\" s:b=\"2\"><c xmlns=\"\"><s:d xml:lang=\"en\"/></c></s:E>",
         "s:E[xmlns:s=urn:s,a=1,xmlns=urn:d,s:b=2](c[xmlns=](s:d[xml:lang=en]))"},
        {"the same prefix bound again below", "<p:a xmlns:p=\"u\"><p:b xmlns:p=\"v\" p:c=\"1\"/></p:a>",
         "p:a[xmlns:p=u](p:b[xmlns:p=v,p:c=1])"},
        {"a declaration, a byte order mark", "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?>\n<a/>\n", "a"},
        {"a standalone, blanks where XML allows them",
         "<?xml\tversion = \"1.0\"\r\n encoding= 'US-ASCII' standalone ='yes' ?><a/>", "a"},
        {"a body that ends in a line end", "<a>1</a>\r\n", "a(\"1\")"},
    });
}

TEST(xmlBodyReader, TheCharacterSetIsTheHeadsElseTheDeclarationsElseUTF8) {
    // The same word in ISO-8859-1 and in UTF-8. Every accepted row must give theCafe, so the tree
    // always holds UTF-8, whichever set was read.
    const std::string theLatin1 = "<a>caf\xE9</a>";
    const std::string theUTF8 = "<a>caf\xC3\xA9</a>";
    const std::string theCafe = "a(\"caf\xC3\xA9\")";
    // Prepends a declaration naming the given encoding, in double quotes.
    const auto declared = [](const std::string& inEncoding, const std::string& inBody) {
        return "<?xml version=\"1.0\" encoding=\"" + inEncoding + "\"?>" + inBody;
    };
    // The head's charset is taken first, then the declaration's encoding, else UTF-8. Aliases
    // count as the same set: charset l1 agrees with a declared iso-8859-1, but utf-8 against a
    // declared ISO-8859-1 is refused, naming both (head first as 'n', declaration as 'r'). Bytes
    // that are invalid in the chosen set fail in expat as error 4, i.e. 6004.
    expectRead({
        {"UTF-8 by default", theUTF8, theCafe},
        {"UTF-8 by default, with a type that names none", theUTF8, theCafe, "text/xml"},
        {"UTF-8 by a charset", theUTF8, theCafe, "text/xml; charset=utf-8"},
        {"a quoted charset", theUTF8, theCafe, "application/soap+xml;charset=\"UTF-8\";action=\"urn:x\""},
        {"a charset in capitals, blanks around ';'", theUTF8, theCafe, "TEXT/XML ;\tCHARSET=Utf-8 ; "},
        {"the alias utf8", theUTF8, theCafe, "text/xml; charset=utf8"},
        {"ISO-8859-1 declared", declared("ISO-8859-1", theLatin1), theCafe},
        {"ISO-8859-1 declared by its alias latin1", declared("latin1", theLatin1), theCafe},
        {"UTF-8 declared by its alias UTF8", declared("UTF8", theUTF8), theCafe},
        {"ISO-8859-1 by a charset", theLatin1, theCafe, "application/xml; charset=ISO-8859-1"},
        {"ISO-8859-1 by a charset and declared", declared("iso-8859-1", theLatin1), theCafe, "text/xml; charset=l1"},
        {"US-ASCII declared", declared("ascii", "<a>cafe</a>"), "a(\"cafe\")"},
        {"a character reference in US-ASCII", "<a>caf&#xE9;</a>", theCafe, "text/xml; charset=us-ascii"},
        {"a byte order mark and UTF-8 named", "\xEF\xBB\xBF" + declared("UTF-8", theUTF8), theCafe,
         "text/xml; charset=utf-8"},
        // Bytes that are no character of the set are refused, never read as another's.
        {"ISO-8859-1 without a name is no UTF-8", theLatin1, notXML(4, "not well-formed (invalid token)")},
        {"ISO-8859-1 in a body that says UTF-8", theLatin1, notXML(4, "not well-formed (invalid token)"),
         "text/xml; charset=utf-8"},
        {"a byte above 0x7F in US-ASCII", theLatin1, notXML(4, "not well-formed (invalid token)"),
         "text/xml; charset=us-ascii"},
        {"an overlong form", "<a>\xC0\xAF</a>", notXML(4, "not well-formed (invalid token)")},
        {"a surrogate", "<a>\xED\xA0\x80</a>", notXML(4, "not well-formed (invalid token)")},
        {"a cut sequence before a tag", "<a>\xC3</a>", notXML(4, "not well-formed (invalid token)")},
        // Two readers could read the body in two sets: refused.
        {"a charset that is not read", theUTF8, refusal(xmlBodyCharset::kCharsetText, "Shift_JIS"),
         "text/xml; charset=Shift_JIS"},
        {"windows-1252, which is no ISO-8859-1", theUTF8, refusal(xmlBodyCharset::kCharsetText, "windows-1252"),
         "text/xml; charset=windows-1252"},
        {"an encoding that is not read", declared("UTF-7", "<a/>"), refusal(xmlBodyCharset::kEncodingText, "UTF-7")},
        {"UTF-16 declared", declared("UTF-16", "<a/>"), refusal(xmlBodyCharset::kEncodingText, "UTF-16")},
        {"a charset and a declaration that disagree", declared("ISO-8859-1", theLatin1),
         refusal(xmlBodyCharset::kDisagreementText, "utf-8", "ISO-8859-1"), "text/xml; charset=utf-8"},
        {"UTF-8 and US-ASCII disagree too", declared("US-ASCII", "<a/>"),
         refusal(xmlBodyCharset::kDisagreementText, "UTF-8", "US-ASCII"), "text/xml; charset=UTF-8"},
        {"UTF-8's byte order mark and ISO-8859-1 named", "\xEF\xBB\xBF" + theLatin1,
         refusal(xmlBodyCharset::kMarkDisagreementText, "iso-8859-1"), "text/xml; charset=iso-8859-1"},
        {"UTF-8's byte order mark and ISO-8859-1 declared", "\xEF\xBB\xBF" + declared("ISO-8859-1", theLatin1),
         refusal(xmlBodyCharset::kMarkDisagreementText, "ISO-8859-1")},
        {"UTF-16's byte order mark, little endian", "\xFF\xFE<\0a\0/\0>\0",
         refusal(xmlBodyCharset::kByteOrderMarkText)},
        {"UTF-16's byte order mark, big endian", "\xFE\xFF\0<", refusal(xmlBodyCharset::kByteOrderMarkText)},
        // A Content-Type not in HTTP's form names no charset a reader could be sure of.
        {"blanks around '='", theUTF8, refusal(xmlBodyCharset::kContentTypeText, "text/xml; charset = utf-8"),
         "text/xml; charset = utf-8"},
        {"two charsets", theUTF8,
         refusal(xmlBodyCharset::kContentTypeText, "text/xml; charset=utf-8; charset=iso-8859-1"),
         "text/xml; charset=utf-8; charset=iso-8859-1"},
        {"an unclosed quote", theUTF8, refusal(xmlBodyCharset::kContentTypeText, "text/xml; charset=\"utf-8"),
         "text/xml; charset=\"utf-8"},
        {"no media type", theUTF8, refusal(xmlBodyCharset::kContentTypeText, "charset=utf-8"), "charset=utf-8"},
    });
}

// Every form of XML that no reader reads (XML 1.0's well-formedness and namespace
// constraints) is refused with the parse error, whatever TinyXML made of it.
TEST(xmlBodyReader, WhatIsNoWellFormedXMLIsRefused) {
    // Two digits are enough to tell a parse error's 60xx code from any other refusal's.
    const std::string theError = "60";  // a parse error: 6000 and expat's number
    // Each row breaks one well-formedness or namespace rule. None of them may be passed through as
    // whatever TinyXML alone would build.
    const std::vector<std::pair<const char*, std::string>> theBodies = {
        {"an undeclared entity", "<a>a&nbsp;b</a>"},
        {"another undeclared entity", "<a>a&foo;b</a>"},
        {"a bare '&'", "<a>a&b</a>"},
        {"a control character",
         "<a>a\x01"
         "b</a>"},
        {"a reference to a control character", "<a>a&#1;b</a>"},
        {"a reference to U+0000", "<a>&#0;</a>"},
        {"']]>' in a text", "<a>a]]>b</a>"},
        {"'--' in a comment", "<a><!-- a -- b --></a>"},
        {"'<' in an attribute value", "<a b=\"<\"/>"},
        {"attributes without a blank between them", "<a b=\"1\"c=\"2\"/>"},
        {"an attribute without quotes", "<a b=1/>"},
        {"an attribute given twice", "<a b=\"1\" b=\"2\"/>"},
        {"one attribute in two spellings of its namespace", "<a xmlns:p=\"u\" xmlns:q=\"u\" p:b=\"1\" q:b=\"2\"/>"},
        {"an undeclared prefix on an attribute", "<a p:b=\"1\"/>"},
        {"an undeclared prefix on an element", "<p:a/>"},
        {"'xml' bound to another namespace", "<a xmlns:xml=\"urn:x\"/>"},
        {"'xmlns' declared", "<a xmlns:xmlns=\"urn:x\"/>"},
        {"a prefix declared with no namespace", "<a xmlns:p=\"\"/>"},
        {"a name of two colons", "<a:b:c xmlns:a=\"u\"/>"},
        {"text after the root", "<a/>x"},
        {"a second root", "<a/><b/>"},
        {"no root", "<!-- x -->"},
        {"a declaration after a blank", " <?xml version=\"1.0\"?><a/>"},
        {"a declaration not at the start", "<a><?xml version=\"1.0\"?></a>"},
        {"a byte order mark inside a name",
         "<\xEF\xBB\xBF"
         "a/>"},
        {"a byte order mark in an end tag", "<a></a\xEF\xBB\xBF>"},
        {"a byte order mark after blanks", " \xEF\xBB\xBF<a/>"},
        {"a declaration out of order", "<?xml encoding=\"UTF-8\" version=\"1.0\"?><a/>"},
        {"an end tag of another name", "<a></b>"},
        {"an unclosed element", "<a>"},
        {"'<' before a digit", "<a><1/></a>"},
        {"a form feed as a blank", "<a\fb=\"1\"/>"},
    };
    for (const auto& [theWhat, theBody] : theBodies) {
        SCOPED_TRACE(theWhat);
        const std::string theRead = read(theBody);
        EXPECT_EQ(theRead.substr(0, 2), theError) << theRead;
        // 6001 is the code the limit test expects for its refusals, so a body refused for size
        // would not count here.
        EXPECT_NE(theRead.substr(0, 5), "6001 ") << theRead;  // no limit's
        // The parse error's text carries where it stood; every body here is one line, so only the
        // column varies.
        EXPECT_NE(theRead.find(" at line 1, column "), std::string::npos) << theRead;
    }
}

TEST(xmlBodyReader, ADocumentTypeAndProcessingInstructionsAreRefused) {
    // A document type is refused before any entity it declares is read, so none of the three
    // DOCTYPE rows gets further than "<!DOCTYPE a". The markup is named in the 'n' parameter. The
    // long instruction is shown cut to 48 characters: "<?x " and 44 of its y's.
    expectRead({
        {"a document type", "<!DOCTYPE a><a/>", refusal(xmlBodyReader::kMarkupText, "<!DOCTYPE a")},
        {"a document type that declares an entity", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
         refusal(xmlBodyReader::kMarkupText, "<!DOCTYPE a")},
        {"an external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>",
         refusal(xmlBodyReader::kMarkupText, "<!DOCTYPE a")},
        {"a processing instruction", "<a><?pi x?></a>", refusal(xmlBodyReader::kMarkupText, "<?pi x?>")},
        {"one before the root", "<?xml-stylesheet href=\"x\"?><a/>",
         refusal(xmlBodyReader::kMarkupText, "<?xml-stylesheet href=\"x\"?>")},
        {"a long one, shown in part", "<a><?x " + std::string(100, 'y') + "?></a>",
         refusal(xmlBodyReader::kMarkupText, "<?x " + std::string(44, 'y'))},
    });
}

// A body is read as XML 1.0. One that declares another version is refused: a reader of XML
// 1.1 (Java's) takes NEL and U+2028 for line ends and reads a control character's reference,
// where a reader of XML 1.0 keeps NEL as a character, so the two would read other texts.
TEST(xmlBodyReader, AnotherVersionOfXMLIsRefused) {
    // Under 1.0 the two bytes of NEL stay in the text as written. Any other declared version is
    // refused with the version as the parameter, even in ISO-8859-1, where NEL is the single byte
    // 0x85.
    expectRead({
        {"XML 1.0",
         "<?xml version=\"1.0\"?><a>a\xC2\x85"
         "b</a>",
         "a(\"a\xC2\x85"
         "b\")"},
        {"XML 1.1",
         "<?xml version=\"1.1\"?><a>a\xC2\x85"
         "b</a>",
         refusal(xmlBodyReader::kVersionText, "1.1")},
        {"XML 1.1 in ISO-8859-1",
         "<?xml version='1.1' encoding='ISO-8859-1'?><a>a\x85"
         "b</a>",
         refusal(xmlBodyReader::kVersionText, "1.1")},
        {"a version to come", "<?xml version=\"1.5\" encoding=\"UTF-8\"?><a/>",
         refusal(xmlBodyReader::kVersionText, "1.5")},
    });
}

// The limits that bound what is built hold while the body is read.
TEST(xmlBodyReader, TheLimitsHoldWhileItReads) {
    // Wraps inInside in inDepth nested <a> elements: depth 3 gives "<a><a><a>" + inInside +
    // "</a></a></a>".
    const auto nested = [](int inDepth, const std::string& inInside = "") {
        std::string theText;
        for (int i = 0; i < inDepth; ++i) theText += "<a>";
        theText += inInside;
        for (int i = 0; i < inDepth; ++i) theText += "</a>";
        return theText;
    };
    // Writes inDeclarations namespace declarations (xmlns:p0, xmlns:p1, ...) and then inOthers
    // plain attributes (b0, b1, ...), all on one element.
    const auto attributes = [](int inDeclarations, int inOthers) {
        std::string theText = "<a";
        for (int i = 0; i < inDeclarations; ++i) theText += " xmlns:p" + std::to_string(i) + "=\"u\"";
        for (int i = 0; i < inOthers; ++i) theText += " b" + std::to_string(i) + "=\"\"";
        return theText + "/>";
    };
    const std::string theTooDeep = "6001 The request nests deeper than 512 levels.";
    const std::string theTooMany = "6001 An element of the request has more than 64 attributes.";
    const std::string theTooDense =
        "6001 The request nests too deeply for its size: more than 4 levels a byte on average.";
    // 2000 empty elements, 8000 bytes, that can be placed at different depths.
    std::string theDense;
    for (int i = 0; i < 2000; ++i) theDense += "<e/>";
    // Exactly 512 levels are read, and 513 are refused. 100000 levels give the same refusal, not a
    // parse error.
    EXPECT_EQ(read(nested(512)).substr(0, 4), "a(a(");
    EXPECT_EQ(read(nested(513)), theTooDeep);
    EXPECT_EQ(read(nested(100000)), theTooDeep);
    EXPECT_EQ(read(attributes(0, 64)).substr(0, 5), "a[b0=");
    EXPECT_EQ(read(attributes(0, 65)), theTooMany);
    // 32 declarations and 33 plain attributes make 65 and are refused, so declarations count
    // toward the limit of 64 like any other attribute.
    EXPECT_EQ(read(attributes(32, 33)), theTooMany);
    // The same 2000 elements pass under 5 levels but are refused under 500, so it is the depth
    // they sit at, not how many they are, that trips this limit.
    EXPECT_EQ(read(nested(500, theDense)), theTooDense);
    EXPECT_EQ(read(nested(5, theDense)).substr(0, 4), "a(a(");
    // Comments make no node.
    std::string theComments;
    for (int i = 0; i < 2000; ++i) theComments += "<!---->";
    // 2000 comments under 500 levels pass where 2000 elements do not.
    EXPECT_EQ(read(nested(500, theComments)).substr(0, 4), "a(a(");
}

// What the reader builds and takes is charged: the shape that the admission measures before
// (oxXMLShape) never counts fewer nodes than the tree holds, and with what the reader
// charges as it reads (expat's own memory, a body's growth from ISO-8859-1 to UTF-8) covers
// the heap that the reading takes at its peak, whatever the body holds.
TEST(xmlBodyReader, WhatItTakesIsCharged) {
    // Concatenates inPiece inCount times.
    auto repeat = [](const std::string& inPiece, int inCount) {
        std::string theText;
        for (int i = 0; i < inCount; ++i) theText += inPiece;
        return theText;
    };
    const int n = 5000;
    // Just beyond a power of two, where expat's buffer takes most beyond the body.
    const size_t kLong = 132000;
    struct HeapCase {
        std::string body;
        std::string contentType;
    };
    // The first row is a small SOAP login. The repeated rows stress many small nodes of each kind.
    // Each kLong row puts one long name, value, CDATA section, comment, namespace or text in the
    // body. The two ISO-8859-1 rows double in size when read as UTF-8.
    const std::vector<HeapCase> theCases = {
        {"<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><login>"
         "<loginName>demo</loginName><password>demo</password></login></s:Body></s:Envelope>",
         ""},
        {"<r>" + repeat("<a/>", n) + "</r>", ""},
        {"<r>\n" + repeat("  <a>1</a>\n", n) + "</r>", ""},
        {"<r>" + repeat("<a> </a><b>\n</b>", n) + "</r>", ""},
        {"<r>" + repeat("<a><![CDATA[x]]> <![CDATA[]]></a>", n) + "</r>", ""},
        {"<r>" + repeat("<a b=\"1\" xmlns:p=\"urn:a-long-namespace\" p:c=\"a long value of the attribute\"/>", n) +
             "</r>",
         ""},
        {"<r>" + repeat("<!-- c -->", n) + "</r>", ""},
        {"<r>" + repeat("x&amp;", 50000) + "</r>", ""},
        {"<r a=\"" + std::string(kLong, 'x') + "\"/>", ""},
        {"<r a=\"" + std::string(kLong, '\xE9') + "\"/>", "text/xml; charset=iso-8859-1"},
        {"<r a=\"" + repeat("\xC3\xA9", kLong / 2) + "\"/>", ""},
        {"<r" + std::string(kLong, 'n') + "/>", ""},
        {"<r><![CDATA[" + std::string(kLong, 'x') + "]]></r>", ""},
        {"<r><!--" + std::string(kLong, 'x') + "--></r>", ""},
        {"<r xmlns:p=\"" + std::string(kLong, 'u') + "\"/>", ""},
        {"<r>" + std::string(kLong, '\xE9') + "</r>", "text/xml; charset=iso-8859-1"},
        {"<r>" + repeat("\xC3\xA9", kLong / 2) + "</r>", ""},
    };
    for (const HeapCase& theCase : theCases) {
        SCOPED_TRACE(theCase.body.substr(0, 60));
        // The shape is measured from the raw body with no options, before the reader sees it, as
        // the bound each count below is held to.
        const oxXMLShape theShape = oxXMLShape::ofXML(theCase.body.c_str(), {});
        uint64_t theElements = 0;
        uint64_t theAttributes = 0;
        uint64_t theOthers = 0;
        // What the reading charges.
        struct Charged : xmlTreeGrowth {
            void grow(uint64_t inBytes) override { bytes += inBytes; }
            uint64_t bytes = 0;
        } theGrowth;
        // The document lives inside the measured call, so its tree counts toward the peak, and the
        // counting walk runs before the document is freed.
        const uint64_t thePeak = oxtest::peakHeapOf([&] {
            TiXmlDocument theDocument;
            xmlBodyReader::read(theCase.body, theCase.contentType, theDocument, theGrowth);
            // A preorder walk without recursion. It goes down to a first child when there is one;
            // otherwise it climbs until an ancestor has a next sibling and steps to it. The walk
            // ends when the climb passes the document, whose parent is null. The document itself
            // is never counted.
            for (const TiXmlNode* theNode = theDocument.FirstChild(); theNode;) {
                if (const TiXmlElement* theElement = theNode->ToElement()) {
                    ++theElements;
                    for (const TiXmlAttribute* theAttribute = theElement->FirstAttribute(); theAttribute;
                         theAttribute = theAttribute->Next())
                        ++theAttributes;
                } else {
                    // Every node that is not an element counts here: texts, CDATA sections, and
                    // any other node TinyXML keeps.
                    ++theOthers;
                }
                if (theNode->FirstChild()) {
                    theNode = theNode->FirstChild();
                    continue;
                }
                while (theNode && !theNode->NextSibling()) theNode = theNode->Parent();
                if (theNode) theNode = theNode->NextSibling();
            }
        });
        EXPECT_LE(theElements, theShape.elements());
        EXPECT_LE(theAttributes, theShape.attributes());
        EXPECT_LE(theOthers, theShape.otherNodes());
        // The peak heap of the whole reading must fit within the tree bytes the shape allowed,
        // plus what the reader charged while it read.
        EXPECT_LE(thePeak, theShape.treeBytes() + theGrowth.bytes);
    }
}

// The envelopes that honest clients send are read, whatever spelling of the charset they name.
TEST(xmlBodyReader, TheClientsEnvelopesAreRead) {
    // The service namespace, shared by all three envelopes and written unchanged into their
    // expected trees.
    const std::string theService = "http://www.kestrane.com/webservices/";
    const std::string theZeep =
        "<?xml version='1.0' encoding='utf-8'?>\n<soap-env:Envelope xmlns:soap-env=\"http://schemas.xmlsoap.org/"
        "soap/envelope/\"><soap-env:Body><ns0:GetDNSZones xmlns:ns0=\"" +
        theService + "\"><session>s1</session></ns0:GetDNSZones></soap-env:Body></soap-env:Envelope>";
    const std::string thePHP =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/"
        "soap/envelope/\" xmlns:ns1=\"" +
        theService +
        "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body><ns1:GetDNSZones>"
        "<session xsi:type=\"xsd:string\">s1</session></ns1:GetDNSZones></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
    const std::string theAxis =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/"
        "envelope/\"><soapenv:Body><ns1:GetDNSZones soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/"
        "\" xmlns:ns1=\"" +
        theService + "\"><session>s1</session></ns1:GetDNSZones></soapenv:Body></soapenv:Envelope>";
    // Each envelope comes out with its prefixes as written and its attributes in the order
    // written. In the third, the encodingStyle attribute comes before the ns1 declaration. The
    // third row names no charset, so its declaration's UTF-8 decides.
    expectRead({
        {"zeep", theZeep,
         "soap-env:Envelope[xmlns:soap-env=http://schemas.xmlsoap.org/soap/envelope/](soap-env:Body(ns0:GetDNSZones["
         "xmlns:ns0=" +
             theService + "](session(\"s1\"))))",
         "text/xml; charset=utf-8"},
        {"PHP", thePHP,
         "SOAP-ENV:Envelope[xmlns:SOAP-ENV=http://schemas.xmlsoap.org/soap/envelope/,xmlns:ns1=" + theService +
             ",xmlns:xsd=http://www.w3.org/2001/XMLSchema,xmlns:xsi=http://www.w3.org/2001/XMLSchema-instance,"
             "SOAP-ENV:encodingStyle=http://schemas.xmlsoap.org/soap/encoding/](SOAP-ENV:Body(ns1:GetDNSZones(session["
             "xsi:type=xsd:string](\"s1\"))))",
         "text/xml; charset=utf-8"},
        // The encoding style before the declaration it needs, as Axis writes it.
        {"Axis", theAxis,
         "soapenv:Envelope[xmlns:soapenv=http://schemas.xmlsoap.org/soap/envelope/](soapenv:Body(ns1:GetDNSZones["
         "soapenv:encodingStyle=http://schemas.xmlsoap.org/soap/encoding/,xmlns:ns1=" +
             theService + "](session(\"s1\"))))",
         "text/xml"},
    });
}

}  // namespace
