/*
 * Checks the two serialized forms of oxResourceRecord: XML written through oxXMLTinyWriter and
 * read back by the TiXmlElement constructor, and the binary net form written by oxDynamicNetWriter
 * and read by oxNetReader. The XML tests set element order, the defaults used for missing or
 * malformed elements, and the length limits that throw oxException. The net-form tests compare
 * exact bytes with kARecordForm. They also check that reading replaces every field and drops the
 * collection, multi-line flag and properties, while a buffer that ends early leaves the record's
 * fields as they were.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "datastruct/oxResourceRecord.h"
#include "messages/oxException.h"
#include "netobjects/oxDynamicNetWriter.h"
#include "netobjects/oxNetReader.h"
#include "oxTestZone.h"
#include "util/oxXMLTinyWriter.h"
#include "util/oxXMLUtil.h"

namespace {

using Zone = oxtest::TestZone;

using Bytes = std::vector<std::uint8_t>;

// The child elements that writeXML produces, as "name=text" in order.
std::vector<std::string> xmlElements(const oxResourceRecord& inRecord) {
    // The record is written under a throwaway root so its children can be walked in document
    // order, which makes order and empty elements part of each comparison.
    TiXmlElement theRoot("record");
    oxXMLTinyWriter theWriter(&theRoot);
    oxResourceRecord::writeXML(theWriter, inRecord);
    std::vector<std::string> theElements;
    for (const TiXmlElement* theChild = theRoot.FirstChildElement(); theChild;
         theChild = theChild->NextSiblingElement()) {
        theElements.push_back(std::string(theChild->Value()) + "=" + oxXMLUtil::getText(theChild, ""));
    }
    return theElements;
}

// Returns a copy of the root so the element outlives the local document that owns the original.
TiXmlElement parse(const std::string& inXML) {
    TiXmlDocument theDocument;
    theDocument.Parse(inXML.c_str());
    return *theDocument.RootElement();
}

TEST(oxRecordXML, WrittenElements) {
    const oxResourceRecord thePlain(nullptr, "a", "", 1, "1.2.3.4", "", 0, true);
    // An empty TTL and comment still produce elements, while ref and aging are left out at their
    // defaults (-1 and 0).
    EXPECT_EQ(xmlElements(thePlain),
              (std::vector<std::string>{"name=a", "type=A", "ttl=", "data=1.2.3.4", "comment=", "enabled=1"}));

    // With ref 42 and aging 7, both extra elements appear: ref first as {#13-#42}, aging last.
    const oxResourceRecord theMX(nullptr, 42, "mail", "3600", 15, "10\tmx", "", 7, true);
    EXPECT_EQ(xmlElements(theMX), (std::vector<std::string>{"ref={#13-#42}", "name=mail", "type=MX", "ttl=3600",
                                                            "data=10\tmx", "comment=", "enabled=1", "aging=7"}));

    // Type 7 has no entry in the type names, so its element is empty, and a disabled record writes
    // enabled=0.
    const oxResourceRecord theOdd(nullptr, "x", "", 7, "", "c", 0, false);
    EXPECT_EQ(xmlElements(theOdd),
              (std::vector<std::string>{"name=x", "type=", "ttl=", "data=", "comment=c", "enabled=0"}));
}

TEST(oxRecordXML, ReadElements) {
    // Elements are found by name, not position, since this input lists them in reverse. The type
    // name matches case-insensitively ("mx" → 15), the TTL text is kept unparsed, aging takes the
    // full unsigned 32-bit range, and "false" disables.
    const TiXmlElement theElement = parse(
        "<r><aging>4294967295</aging><enabled>false</enabled><comment>note</comment><data>10 mx</data>"
        "<ttl>1h</ttl><type>mx</type><name>mail</name><ref>{#13-#42}</ref></r>");
    const oxResourceRecord theRecord(&theElement);
    EXPECT_EQ(theRecord.getRef(), 42);
    EXPECT_EQ(theRecord.getName(), "mail");
    EXPECT_EQ(theRecord.getType(), 15);
    EXPECT_EQ(theRecord.getTTL(), "1h");
    EXPECT_EQ(theRecord.getData(), "10 mx");
    EXPECT_EQ(theRecord.getComment(), "note");
    EXPECT_FALSE(theRecord.isEnabled());
    EXPECT_EQ(theRecord.getAging(), 4294967295u);
    EXPECT_EQ(theRecord.getCollection(), nullptr);
}

TEST(oxRecordXML, Defaults) {
    // A null element gives the defaults: ref -1, type 0, enabled, aging 0.
    const oxResourceRecord theNull(nullptr);
    EXPECT_EQ(theNull.getRef(), -1);
    EXPECT_EQ(theNull.getType(), 0);
    EXPECT_TRUE(theNull.isEnabled());
    EXPECT_EQ(theNull.getAging(), 0u);

    // An empty <enabled/> counts as enabled, a ref not in {#x-#y} form falls back to -1 without
    // throwing, and absent elements become empty strings.
    const TiXmlElement theEmpty = parse("<r><enabled/><ref>not a reference</ref><type>txt</type></r>");
    const oxResourceRecord theRecord(&theEmpty);
    EXPECT_EQ(theRecord.getRef(), -1);
    EXPECT_EQ(theRecord.getType(), 16);
    EXPECT_TRUE(theRecord.isEnabled());
    EXPECT_EQ(theRecord.getName(), "");

    // The reference's object type plays no part, only its id.
    const TiXmlElement theOtherType = parse("<r><ref>{#4-#9}</ref></r>");
    EXPECT_EQ(oxResourceRecord(&theOtherType).getRef(), 9);
}

TEST(oxRecordXML, LimitsAndBadTexts) {
    // A 16-character TTL is accepted and 17 characters throw. A 257-character name, a
    // 1025-character comment and an enabled text such as "maybe" throw too.
    const TiXmlElement theTTL = parse("<r><ttl>" + std::string(17, '1') + "</ttl></r>");
    EXPECT_THROW(oxResourceRecord{&theTTL}, oxException);
    const TiXmlElement theTTL16 = parse("<r><ttl>" + std::string(16, '1') + "</ttl></r>");
    EXPECT_EQ(oxResourceRecord(&theTTL16).getTTL(), std::string(16, '1'));
    const TiXmlElement theName = parse("<r><name>" + std::string(257, 'n') + "</name></r>");
    EXPECT_THROW(oxResourceRecord{&theName}, oxException);
    const TiXmlElement theComment = parse("<r><comment>" + std::string(1025, 'c') + "</comment></r>");
    EXPECT_THROW(oxResourceRecord{&theComment}, oxException);
    const TiXmlElement theEnabled = parse("<r><enabled>maybe</enabled></r>");
    EXPECT_THROW(oxResourceRecord{&theEnabled}, oxException);
}

TEST(oxRecordXML, LongTXTIsSplit) {
    const TiXmlElement theElement = parse("<r><type>TXT</type><data>" + std::string(300, 't') + "</data></r>");
    // TXT data read from XML is split into 255-byte fields, here 255 + 45.
    EXPECT_EQ(oxResourceRecord(&theElement).getData(), std::string(255, 't') + "\t" + std::string(45, 't'));
}

// Reference FF FF FF FF, name "a", empty TTL, type 00 01, data "1.2.3.4", empty comment,
// enabled 01, aging 00 00 00 00.
const Bytes kARecordForm{0xFF, 0xFF, 0xFF, 0xFF, 0x61, 0x00, 0x00, 0x00, 0x01, 0x31, 0x2E, 0x32,
                         0x2E, 0x33, 0x2E, 0x34, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};

Bytes netForm(const oxResourceRecord& inRecord) {
    // Serializes with operator<< and copies out only the count() bytes written, not the whole
    // buffer.
    oxDynamicNetWriter theWriter(64);
    theWriter << inRecord;
    return Bytes(theWriter.getBuffer(), theWriter.getBuffer() + theWriter.count());
}

TEST(oxRecordNetForm, WrittenBytes) {
    EXPECT_EQ(netForm(oxResourceRecord(nullptr, "a", "", 1, "1.2.3.4", "", 0, true)), kARecordForm);
    ASSERT_EQ(kARecordForm.size(), 23u);

    const Bytes theCAA =
        netForm(oxResourceRecord(nullptr, 0x01020304, "", "60", 105, "0\tissue\tx", "c", 0x0A0B0C0D, false));
    const Bytes theExpected{0x01, 0x02, 0x03, 0x04, 0x00, '6',  '0', 0x00, 0x00, 0x69, '0',  '\t', 'i', 's',
                            's',  'u',  'e',  '\t', 'x',  0x00, 'c', 0x00, 0x00, 0x0A, 0x0B, 0x0C, 0x0D};
    EXPECT_EQ(theCAA, theExpected);
}

TEST(oxRecordNetForm, ReadReplacesTheRecord) {
    Zone theZone;
    // The record starts in a zone with a ref, the multi-line flag and a property, so the test can
    // see the read clear each of them.
    oxResourceRecord theRecord(&theZone, 5, "old", "1", 15, "10\tmx", "c", 3, false);
    theRecord.setMultiLine(true);
    theRecord.getProperties().setProperty("k", "v");

    oxNetReader theReader(kARecordForm.data(), static_cast<std::uint32_t>(kARecordForm.size()));
    theReader >> theRecord;
    // The reader consumes all 23 bytes of the form.
    EXPECT_EQ(theReader.count(), 23u);
    EXPECT_EQ(theRecord.getCollection(), nullptr);
    EXPECT_FALSE(theRecord.isMultiLine());
    EXPECT_EQ(theRecord.getProperties().getCount(), 0);
    EXPECT_EQ(theRecord.getRef(), -1);
    EXPECT_EQ(theRecord.getName(), "a");
    EXPECT_EQ(theRecord.getType(), 1);
    EXPECT_EQ(theRecord.getData(), "1.2.3.4");
    EXPECT_TRUE(theRecord.isEnabled());
    EXPECT_EQ(theRecord.getAging(), 0u);
}

TEST(oxRecordNetForm, ShortFormLeavesTheRecordUnchanged) {
    const oxResourceRecord theOriginal(nullptr, 5, "old", "1", 15, "10\tmx", "c", 3, false);
    // Lengths 3, 12 and 22 end inside the ref, the data and the aging field. Each read throws
    // std::out_of_range, marks the reader bad and keeps the copy's fields, ref included.
    for (std::size_t theLength : {std::size_t{3}, std::size_t{12}, std::size_t{22}}) {
        oxResourceRecord theRecord = theOriginal;
        oxNetReader theReader(kARecordForm.data(), static_cast<std::uint32_t>(theLength));
        EXPECT_THROW(theReader >> theRecord, std::out_of_range);
        EXPECT_FALSE(theReader.good());
        EXPECT_TRUE(theRecord.isEqual(theOriginal, true, false, false, false));
        EXPECT_EQ(theRecord.getRef(), 5);
    }
}

TEST(oxRecordNetForm, TXTReadIsSplit) {
    // The source is type 5, so its 300-byte data is written unsplit; only reading it back as TXT
    // must split it.
    oxResourceRecord theSource(nullptr, "t", "", 5, std::string(300, 'x'), "", 0, true);
    oxDynamicNetWriter theWriter(64);
    theWriter << theSource;
    // Rewrite the type field (after ref, "t\0", "\0") as TXT.
    theWriter.getBuffer()[8] = 16;
    oxResourceRecord theRecord(nullptr, "", "", 0, "", "", 0, true);
    oxNetReader theReader(theWriter.getBuffer(), theWriter.count());
    theReader >> theRecord;
    // Read as TXT, the 300 bytes become two fields (255 + 45).
    EXPECT_EQ(theRecord.getFieldCount(theRecord.getData()), 2u);
}

}  // namespace
