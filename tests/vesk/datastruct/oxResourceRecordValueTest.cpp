/*
 * Tests the second binary record form, written by putRecordValue and read by getRecordValue, which
 * orders the fields differently from the record's own operator<< form. Reading goes through the
 * record's setters. A record inside a collection therefore has its name and data made relative and
 * its type change reported, while state outside the serialized fields, such as the multi-line
 * flag, stays as it was. A buffer that ends early throws std::out_of_range and leaves the name and
 * ref as they were.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "datastruct/oxResourceRecord.h"
#include "netobjects/oxDynamicNetWriter.h"
#include "netobjects/oxNetReader.h"
#include "oxAssertCapture.h"
#include "oxTestZone.h"

namespace {

using Zone = oxtest::TestZone;

using Bytes = std::vector<std::uint8_t>;

// Name "mail", TTL "1h", type 00 0F, data "10<TAB>mx", empty comment, aging 00 00 00 07,
// enabled 01, reference 00 00 00 2A.
const Bytes kMXForm{'m', 'a', 'i',  'l',  0x00, '1',  'h',  0x00, 0x00, 0x0F, '1',  '0',  '\t',
                    'm', 'x', 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x01, 0x00, 0x00, 0x00, 0x2A};

TEST(RecordValueForm, WrittenBytes) {
    oxDynamicNetWriter theWriter(16);
    putRecordValue(theWriter, oxResourceRecord(nullptr, 42, "mail", "1h", 15, "10\tmx", "", 7, true));
    EXPECT_EQ(Bytes(theWriter.getBuffer(), theWriter.getBuffer() + theWriter.count()), kMXForm);

    // The type goes out as stored (CAA 105), the reference -1 as FF FF FF FF.
    theWriter.reset();
    putRecordValue(theWriter, oxResourceRecord(nullptr, "", "", 105, "", "c", 0, false));
    EXPECT_EQ(Bytes(theWriter.getBuffer(), theWriter.getBuffer() + theWriter.count()),
              (Bytes{0x00, 0x00, 0x00, 0x69, 0x00, 'c', 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(RecordValueForm, ReadFillsThroughTheSetters) {
    oxResourceRecord theRecord(nullptr, 1, "old", "", 1, "10.0.0.1", "c", 0, false);
    theRecord.setMultiLine(true);
    // The reader takes a 32-bit length, so the vector size is narrowed.
    oxNetReader theReader(kMXForm.data(), static_cast<uint32_t>(kMXForm.size()));
    getRecordValue(theReader, theRecord);
    EXPECT_TRUE(theReader.good());
    EXPECT_EQ(theReader.count(), kMXForm.size());
    EXPECT_EQ(theRecord.getRef(), 42);
    EXPECT_EQ(theRecord.getName(), "mail");
    EXPECT_EQ(theRecord.getTTL(), "1h");
    EXPECT_EQ(theRecord.getType(), 15);
    EXPECT_EQ(theRecord.getData(), "10\tmx");
    EXPECT_EQ(theRecord.getComment(), "");
    EXPECT_EQ(theRecord.getAging(), 7u);
    EXPECT_TRUE(theRecord.isEnabled());
    EXPECT_TRUE(theRecord.isMultiLine());  // only the eight fields change
}

class RecordValueFormInZone : public oxtest::AssertCaptureTest {};

TEST_F(RecordValueFormInZone, SettersKeepTheRecordInItsCollection) {
    const Bytes theForm{'w',  'w',  'w',  '.',  'z',  'o',  'n',  'e',  '.',  't',  'e',  's',  't',  '.', 0x00,
                        0x00, 0x00, 0x05, 'h',  'o',  's',  't',  '.',  'z',  'o',  'n',  'e',  '.',  't', 'e',
                        's',  't',  '.',  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    Zone theZone;
    oxResourceRecord theRecord(&theZone, "x", "", 5, "", "", 0, true);
    oxNetReader theReader(theForm.data(), static_cast<uint32_t>(theForm.size()));
    // The setters strip the zone suffix from both name and data, and the record keeps its
    // collection pointer.
    getRecordValue(theReader, theRecord);
    EXPECT_EQ(theRecord.getCollection(), &theZone);
    EXPECT_EQ(theRecord.getName(), "www");
    EXPECT_EQ(theRecord.getData(), "host");
    EXPECT_EQ(theRecord.getRef(), -1);
    // Setting the type of a record in a collection is reported.
    ASSERT_EQ(itsReports.size(), 1u);
    EXPECT_NE(itsReports[0].find("\"!itsCollection\""), std::string::npos);
}

TEST(RecordValueForm, ShortFormLeavesTheRecordUnchanged) {
    // Lengths 0, 4, 9, 21 and 25 stop before the name, before its terminator, halfway through the
    // type, just before the enabled byte, and one byte short of the 26-byte form.
    for (const std::size_t theLength :
         {std::size_t{0}, std::size_t{4}, std::size_t{9}, std::size_t{21}, std::size_t{25}}) {
        oxResourceRecord theRecord(nullptr, 1, "old", "", 1, "10.0.0.1", "c", 0, false);
        oxNetReader theReader(kMXForm.data(), static_cast<uint32_t>(theLength));
        EXPECT_THROW(getRecordValue(theReader, theRecord), std::out_of_range) << theLength;
        EXPECT_FALSE(theReader.good());
        EXPECT_EQ(theRecord.getName(), "old");
        EXPECT_EQ(theRecord.getRef(), 1);
    }
}

TEST(RecordValueForm, TheTwoFormsDifferInFieldOrder) {
    const oxResourceRecord theRecord(nullptr, 42, "mail", "1h", 15, "10\tmx", "", 7, true);
    oxDynamicNetWriter theAgentForm(16);
    putRecordValue(theAgentForm, theRecord);
    oxDynamicNetWriter theOwnForm(16);
    theOwnForm << theRecord;
    // Both forms carry the same fields and hence the same byte count, so only their order can make
    // the bytes differ.
    ASSERT_EQ(theAgentForm.count(), theOwnForm.count());
    EXPECT_NE(Bytes(theAgentForm.getBuffer(), theAgentForm.getBuffer() + theAgentForm.count()),
              Bytes(theOwnForm.getBuffer(), theOwnForm.getBuffer() + theOwnForm.count()));
}

}  // namespace
