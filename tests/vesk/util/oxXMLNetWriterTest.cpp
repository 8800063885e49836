// The XML event stream: bytes written by oxXMLNetWriter and read back by replay.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "messages/oxException.h"
#include "netobjects/oxDynamicNetWriter.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxNetWriter.h"
#include "util/oxXMLNetWriter.h"
#include "util/oxXMLTinyWriter.h"
#include "util/oxXMLUtil.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes written(const oxNetWriter& inWriter) {
    return bytes(inWriter.getBuffer(), inWriter.getBuffer() + inWriter.count());
}

// With replacement, attribute skipping and indentation all off, as the print tests show, so the
// rebuilt and the parsed trees compare as single lines.
std::string printed(const TiXmlNode* inNode) { return oxXMLUtil::print(inNode, false, false, false); }

// Copies the stream from the start of the writer's buffer up to its count, so a whole stream can
// be compared with one EXPECT_EQ and a mismatch shows every byte.
TEST(oxXMLNetWriter, eventBytes) {
    oxDynamicNetWriter theOut(10240);
    {
        oxXMLNetWriter theWriter(theOut);
        theWriter.startElement("a");
        theWriter.writeAttribute("id", "1");
        theWriter.writeText("x", false);
        theWriter.endElement();
        theWriter.endDocument();
    }
    EXPECT_EQ(written(theOut),
              (bytes{0x04, 0x61, 0x00, 0x06, 0x69, 0x64, 0x00, 0x31, 0x00, 0x07, 0x00, 0x78, 0x00, 0x05, 0x00}));
}

// Every event kind is written once, with edge operands: a CDATA text, an empty text, and a
// declaration whose three parts are null.
TEST(oxXMLNetWriter, operandsOfEveryEvent) {
    oxDynamicNetWriter theOut(10240);
    {
        oxXMLNetWriter theWriter(theOut);
        theWriter.writeText("t", true);
        theWriter.writeText("", false);
        theWriter.writeDeclaration(nullptr, nullptr, nullptr);
        theWriter.writeDeclaration("1.0", "utf-8", "no");
        theWriter.writeComment("c");
        theWriter.writeDocument("d");
        theWriter.writeUnknown("u");
    }  // the destructor writes the end tag
    // The null declaration parts come out as empty texts, the same zero bytes as the empty text
    // before them, and the last zero byte is the end written by the destructor because endDocument
    // was never called.
    EXPECT_EQ(written(theOut), (bytes{0x07, 0x01, 0x74, 0x00, 0x07, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02,
                                      '1',  '.',  '0',  0x00, 'u',  't',  'f',  '-',  '8',  0x00, 'n',  'o',
                                      0x00, 0x03, 'c',  0x00, 0x01, 'd',  0x00, 0x08, 'u',  0x00, 0x00}));
}

// Once endDocument has run the writer counts as ended: the later startElement and the second
// endDocument write nothing, and the destructor writes no second end, so the stream is the single
// byte from the first call.
TEST(oxXMLNetWriter, nothingAfterTheEnd) {
    oxDynamicNetWriter theOut(10240);
    {
        oxXMLNetWriter theWriter(theOut);
        theWriter.endDocument();
        theWriter.startElement("x");
        theWriter.endDocument();
        EXPECT_TRUE(theWriter.isEnded());
    }
    EXPECT_EQ(written(theOut), bytes{0x00});
}

TEST(oxXMLNetWriter, writeNetXMLOfTree) {
    TiXmlDocument theDocument;
    theDocument.LinkEndChild(new TiXmlElement("r"));
    oxDynamicNetWriter theOut(10240);
    // writeNetXML walks the tree and gives the same events a hand-written sequence would, closing
    // with the end itself.
    oxXMLNetWriter::writeNetXML(theOut, &theDocument);
    EXPECT_EQ(written(theOut), (bytes{0x04, 0x72, 0x00, 0x05, 0x00}));

    // A tree deeper than the reading side accepts is refused, not cut short.
    TiXmlElement theDeep("d");
    TiXmlNode* theNode = &theDeep;
    // The chain hangs kMaxNesting + 1 elements below theDeep, more levels than the reading side
    // takes, so writing must throw before a stream the reader would refuse exists.
    for (int i = 0; i < oxXMLUtil::kMaxNesting + 1; ++i) theNode = theNode->LinkEndChild(new TiXmlElement("d"));
    oxDynamicNetWriter theDeepOut(10240);
    EXPECT_THROW(oxXMLNetWriter::writeNetXML(theDeepOut, &theDeep), oxException);
}

// The three-byte buffer holds only the start event for "a"; the end the destructor then writes
// does not fit, and the test passes only if that failure shows up as the writer's bad state rather
// than an exception leaving the destructor.
TEST(oxXMLNetWriter, refusedEndTagDoesNotLeaveDestructor) {
    unsigned char theBuffer[3];
    oxNetWriter theOut(theBuffer, sizeof theBuffer);
    {
        oxXMLNetWriter theWriter(theOut);
        theWriter.startElement("a");  // fills the writer
    }                                 // the end tag is refused here; the failure stays inside
    EXPECT_FALSE(theOut.good());
    EXPECT_EQ(theOut.count(), 3u);
}

// The compact print of the rebuilt document and the count of bytes the reader took, so a test can
// check where reading stopped.
struct replayed {
    std::string itsXML;
    std::uint32_t itsConsumed;
};

// Replays into a fresh document; the reader's count after the call is where the stream's end was
// found.
replayed readInto(const bytes& inStream) {
    TiXmlDocument theDocument;
    oxNetReader theReader(inStream.data(), static_cast<std::uint32_t>(inStream.size()));
    oxXMLTinyWriter::readNetXML(theReader, &theDocument);
    return {printed(&theDocument), theReader.count()};
}

// The consumed count equals the stream length in every row except the one with two bytes after the
// end, which stay unread for whatever follows.
TEST(oxXMLReplay, handWrittenStreams) {
    struct row {
        bytes itsStream;
        std::string itsXML;
        std::uint32_t itsConsumed;
    };
    const row kRows[] = {
        {{0x04, 0x61, 0x00, 0x06, 0x69, 0x64, 0x00, 0x31, 0x00, 0x07, 0x00, 0x78, 0x00, 0x05, 0x00},
         "<a id=\"1\">x</a>",
         15},
        // Unknown tags are skipped one byte at a time.
        {{0x09, 0x04, 0x61, 0x00, 0x05, 0x00}, "<a />", 6},
        {{0xFF, 0x04, 0x61, 0x00, 0x05, 0x00}, "<a />", 6},
        // Empty text adds no node; CDATA is kept as CDATA.
        {{0x04, 0x61, 0x00, 0x07, 0x00, 0x00, 0x07, 0x02, 0x74, 0x00, 0x05, 0x00}, "<a><![CDATA[t]]></a>", 12},
        // Reading stops after the end tag; further bytes belong to the enclosing object.
        {{0x04, 0x72, 0x00, 0x05, 0x00, 0x12, 0x34}, "<r />", 5},
        // A document value adds nothing; comments and unknown nodes are kept.
        {{0x01, 0x64, 0x00, 0x03, 0x63, 0x00, 0x08, 0x75, 0x00, 0x00}, "<!--c--><u>", 10},
        // Attributes before any element are ignored.
        {{0x06, 0x6B, 0x00, 0x76, 0x00, 0x04, 0x61, 0x00, 0x00}, "<a />", 9},
        // Attributes without a name are dropped (twice in a row used to stop the process).
        {{0x04, 0x61, 0x00, 0x06, 0x00, 0x00, 0x06, 0x00, 0x76, 0x00, 0x06, 0x6B, 0x00, 0x00, 0x05, 0x00},
         "<a k=\"\" />",
         16},
    };
    for (const row& theRow : kRows) {
        const replayed theResult = readInto(theRow.itsStream);
        EXPECT_EQ(theResult.itsXML, theRow.itsXML);
        EXPECT_EQ(theResult.itsConsumed, theRow.itsConsumed) << theRow.itsXML;
    }
}

// Empty declaration parts must come back as empty strings, not null pointers, so Version, Encoding
// and Standalone can go straight to STREQ.
TEST(oxXMLReplay, declarationWithEmptyTexts) {
    TiXmlDocument theDocument;
    const bytes theStream = {0x02, 0x00, 0x00, 0x00, 0x00};
    oxNetReader theReader(theStream.data(), static_cast<std::uint32_t>(theStream.size()));
    oxXMLTinyWriter::readNetXML(theReader, &theDocument);
    const TiXmlNode* theFirst = theDocument.FirstChild();
    ASSERT_NE(theFirst, nullptr);
    const TiXmlDeclaration* theDeclaration = theFirst->ToDeclaration();
    ASSERT_NE(theDeclaration, nullptr);
    EXPECT_STREQ(theDeclaration->Version(), "");
    EXPECT_STREQ(theDeclaration->Encoding(), "");
    EXPECT_STREQ(theDeclaration->Standalone(), "");
}

// Each stream stops before its end, so reading throws std::out_of_range and leaves the reader not
// good; nodes already built stay, and only the three-byte stream finishes a start event, so only
// it leaves "<a />" behind.
TEST(oxXMLReplay, truncatedStreamKeepsWhatWasBuilt) {
    for (const bytes& theStream : {bytes{0x04, 0x61, 0x00}, bytes{0x04, 0x61}, bytes{0x07}, bytes{}}) {
        TiXmlDocument theDocument;
        oxNetReader theReader(theStream.data(), static_cast<std::uint32_t>(theStream.size()));
        EXPECT_THROW(oxXMLTinyWriter::readNetXML(theReader, &theDocument), std::out_of_range);
        EXPECT_FALSE(theReader.good());
        if (theStream.size() == 3) {
            EXPECT_EQ(printed(&theDocument), "<a />");
        }
    }
}

// Replays into a node inside a tree: the first end closes x, the second would close body itself;
// from there the remaining events are read to the final end but attached nowhere, so nothing lands
// in body or outer.
TEST(oxXMLReplay, endPastStartNodeNeverWritesAbove) {
    TiXmlDocument theDocument;
    auto* theOuter = theDocument.LinkEndChild(new TiXmlElement("outer"));
    auto* theBody = theOuter->LinkEndChild(new TiXmlElement("body"));
    // <x/>, then an end past <body>, then <evil/> and an attribute, which must go nowhere.
    const bytes theStream = {0x04, 'x',  0x00, 0x05, 0x05, 0x04, 'e',  'v',  'i',
                             'l',  0x00, 0x06, 'k',  0x00, 'v',  0x00, 0x05, 0x00};
    oxNetReader theReader(theStream.data(), static_cast<std::uint32_t>(theStream.size()));
    oxXMLTinyWriter::readNetXML(theReader, theBody);
    EXPECT_EQ(printed(&theDocument), "<outer><body><x /></body></outer>");
    EXPECT_EQ(theReader.count(), theStream.size());
}

// Builds inDepth start events for "d", as many ends, then the closing end of the whole stream.
TEST(oxXMLReplay, nestingLimit) {
    auto nested = [](int inDepth) {
        bytes theStream;
        for (int i = 0; i < inDepth; ++i) theStream.insert(theStream.end(), {0x04, 'd', 0x00});
        for (int i = 0; i < inDepth; ++i) theStream.push_back(0x05);
        theStream.push_back(0x00);
        return theStream;
    };
    const bytes theFine = nested(oxXMLUtil::kMaxNesting);
    TiXmlDocument theDocument;
    oxNetReader theReader(theFine.data(), static_cast<std::uint32_t>(theFine.size()));
    EXPECT_NO_THROW(oxXMLTinyWriter::readNetXML(theReader, &theDocument));

    // A hundred thousand levels are refused with oxException once the limit is passed, and the
    // message states that limit as 512 levels.
    const bytes theDeep = nested(100000);
    TiXmlDocument theDeepDocument;
    oxNetReader theDeepReader(theDeep.data(), static_cast<std::uint32_t>(theDeep.size()));
    try {
        oxXMLTinyWriter::readNetXML(theDeepReader, &theDeepDocument);
        ADD_FAILURE() << "no exception";
    } catch (const oxException& inError) {
        EXPECT_EQ(inError.errorMessage.getErrorValue(), 2049);
        EXPECT_STREQ(inError.what(), "XML nested deeper than 512 levels.");
    }
}

// Parse, write as a stream, replay: the prints match and the reader consumes exactly what the
// writer produced, so the declaration, the escaped attribute, the CDATA and the comment all
// survive the trip.
TEST(oxXMLReplay, treeRoundTripThroughStream) {
    TiXmlDocument theSource;
    theSource.Parse("<?xml version=\"1.0\" ?><cmd a=\"1\" b=\"&lt;\"><p>x y</p><q><![CDATA[c<]]></q><!--n--></cmd>");
    ASSERT_FALSE(theSource.Error());
    oxDynamicNetWriter theOut(10240);
    oxXMLNetWriter::writeNetXML(theOut, &theSource);
    TiXmlDocument theTarget;
    oxNetReader theReader(theOut.getBuffer(), theOut.count());
    oxXMLTinyWriter::readNetXML(theReader, &theTarget);
    EXPECT_EQ(printed(&theTarget), printed(&theSource));
    EXPECT_EQ(theReader.count(), theOut.count());
}

}  // namespace
