/*
 * Checks the byte forms that oxNetWriter and oxDynamicNetWriter write and oxNetReader reads back,
 * against bytes written by hand: big-endian scalars, counted and NUL-ended strings, messages,
 * addresses, GUIDs, properties and resource records. A read past the end throws std::out_of_range
 * whose text names the failing method, and it leaves the reader not good. A fixed writer throws
 * instead of growing, while the dynamic writer doubles its buffer. Several tests write a value and
 * then read it back through a reader over the writer's own buffer, so both directions of a form
 * are checked together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "datastruct/oxGUID.h"
#include "datastruct/oxResourceRecord.h"
#include "messages/oxErrorMessage.h"
#include "netobjects/oxDynamicNetWriter.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxNetWriter.h"
#include "util/oxDate.h"
#include "util/oxDateTime.h"
#include "util/oxIPv6.h"
#include "util/oxProperties.h"
#include "util/oxTime.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the first count() bytes of the writer's buffer, which are the bytes written so far.
Bytes written(const oxNetWriter& inWriter) {
    return Bytes(inWriter.getBuffer(), inWriter.getBuffer() + inWriter.count());
}

// Expects the read to throw std::out_of_range with the given text.
template <typename Read>
void expectOutOfRange(Read inRead, const char* inText) {
    // ADD_FAILURE records a read that did not throw; any exception of another type escapes and
    // fails the test.
    try {
        inRead();
        ADD_FAILURE() << "no exception, expected " << inText;
    } catch (const std::out_of_range& theError) {
        EXPECT_STREQ(theError.what(), inText);
    }
}

TEST(NetWriter, ScalarsAreBigEndian) {
    oxDynamicNetWriter theWriter(16);
    theWriter.putUInt8(0x01);
    theWriter.putBool(true);
    theWriter.putBool(false);
    theWriter.putUInt16(0x0203);
    theWriter.putInt16(-2);
    theWriter.putUInt32(0x04050607);
    theWriter.putInt32(-1);
    theWriter.putUInt64(0x08090A0B0C0D0E0FULL);
    // The int 0x7F written through operator<< comes out as a single byte. Before it, -1 as int32
    // is FF FF FF FF, and -2 as int16 is FF FE.
    theWriter << 0x7F;
    EXPECT_EQ(written(theWriter), (Bytes{0x01, 0x01, 0x00, 0x02, 0x03, 0xFF, 0xFE, 0x04, 0x05, 0x06, 0x07, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x7F}));
}

TEST(NetReader, ScalarsAndFixedForms) {
    const Bytes theData{0x01, 0x07, 0x00, 0x02, 0x03, 0xFF, 0xFE, 0x04, 0x05, 0x06, 0x07, 0x80, 0, 0, 0, 0, 0, 0, 1,
                        // date 7.5.2024, time 13:04:05.999, date-time 0x65000000
                        7, 5, 0x07, 0xE8, 13, 4, 5, 0x03, 0xE7, 0x65, 0, 0, 0};
    oxNetReader theReader(theData.data(), static_cast<uint32_t>(theData.size()));
    EXPECT_EQ(theReader.getUInt8(), 1);
    EXPECT_TRUE(theReader.getBool());  // any non-zero byte
    // 00 02 read as uint16 gives 2, which leaves 0x03 for the next single-byte read.
    EXPECT_EQ(theReader.getUInt16(), 0x0002);
    EXPECT_EQ(theReader.getUInt8(), 0x03);
    EXPECT_EQ(theReader.getInt16(), -2);
    EXPECT_EQ(theReader.getUInt32(), 0x04050607U);
    // 80 00 00 00 00 00 00 01 reads as the smallest int64 plus one.
    EXPECT_EQ(theReader.getInt64(), static_cast<int64_t>(0x8000000000000001ULL));
    // A date is day, month, then a big-endian 16-bit year: 07 E8 is 2024.
    EXPECT_EQ(theReader.getDate(), oxDate(7, 5, 2024));
    // A time is hour, minute, second, then 16-bit milliseconds: 03 E7 is 999.
    EXPECT_EQ(theReader.getTime(), oxTime(13, 4, 5, 999));
    EXPECT_EQ(theReader.getDateTime().get(), 0x65000000U);
    EXPECT_TRUE(theReader.atEnd());
    EXPECT_TRUE(theReader.good());
}

TEST(NetReader, EmptyDataFailsEveryRead) {
    oxNetReader theReader(nullptr, 0);
    expectOutOfRange([&] { theReader.getUInt8(); }, "oxNetReader::getData");
    EXPECT_FALSE(theReader.good());
    expectOutOfRange([&] { theReader.getUInt32(); }, "oxNetReader::getData");
    expectOutOfRange([&] { theReader.getConstString(); }, "oxNetReader::getConstString");
    std::string theText;
    expectOutOfRange([&] { theReader.getData(theText); }, "oxNetReader::getData");
    // getString() without a buffer returns nullptr instead of throwing.
    EXPECT_EQ(theReader.getString(), nullptr);  // not good: nothing read
    EXPECT_EQ(theReader.count(), 0U);
}

TEST(NetReader, CountedStrings) {
    const Bytes theEmpty{0, 0, 0, 0, 'x'};
    oxNetReader theReader(theEmpty.data(), static_cast<uint32_t>(theEmpty.size()));
    std::string theText = "old";
    // A count of 0 replaces "old" with an empty string and consumes only the four count bytes,
    // which leaves 'x' unread.
    theReader.getData(theText);
    EXPECT_EQ(theText, "");
    EXPECT_EQ(theReader.count(), 4U);

    // A length past the end: not good, the four length bytes stay consumed.
    const Bytes theShort{0, 0, 0, 5, 'a', 'b'};
    theReader.setData(theShort.data(), static_cast<uint32_t>(theShort.size()));
    expectOutOfRange([&] { theReader.getData(theText); }, "oxNetReader::getData");
    EXPECT_FALSE(theReader.good());
    EXPECT_EQ(theReader.count(), 4U);

    // A huge length is refused before anything is allocated.
    const Bytes theHuge{0xFF, 0xFF, 0xFF, 0xFF, 'a'};
    // A count of 0xFFFFFFFF with one byte behind it.
    theReader.setData(theHuge.data(), static_cast<uint32_t>(theHuge.size()));
    expectOutOfRange([&] { theReader.getData(theText); }, "oxNetReader::getData");

    oxDynamicNetWriter theWriter(8);
    // The form is a 4-byte count and then raw bytes, so the embedded NUL is kept; an empty string
    // is just a zero count.
    theWriter.putData(std::string("ab\0c", 4));
    theWriter.putData(std::string());
    EXPECT_EQ(written(theWriter), (Bytes{0, 0, 0, 4, 'a', 'b', 0, 'c', 0, 0, 0, 0}));
}

TEST(NetReader, CStrings) {
    const Bytes theData{'a', 'b', 'c', 'd', 'e', 0, 0, 'x', 'y'};
    oxNetReader theReader(theData.data(), static_cast<uint32_t>(theData.size()));
    char theBuffer[3];
    // The 3-byte buffer gets "ab" and a NUL, yet the read consumes all of "abcde" and its NUL.
    theReader.getString(theBuffer, sizeof(theBuffer));
    EXPECT_STREQ(theBuffer, "ab");
    EXPECT_EQ(theReader.count(), 6U);  // past all five letters and the NUL
    EXPECT_STREQ(theReader.getConstString(), "");
    EXPECT_EQ(theReader.count(), 7U);
    // Only 'x' and 'y' remain, with no NUL, so both string reads throw.
    expectOutOfRange([&] { theReader.getConstString(); }, "oxNetReader::getConstString");
    EXPECT_EQ(theReader.count(), 7U);  // the failing step does not move
    expectOutOfRange([&] { theReader.getString(theBuffer, sizeof(theBuffer)); }, "oxNetReader::getString");

    theReader.setData(theData.data(), static_cast<uint32_t>(theData.size()));
    const auto theCopy = theReader.getString();
    ASSERT_NE(theCopy, nullptr);
    EXPECT_STREQ(theCopy.get(), "abcde");
    // Stepping back further than the position stops at the start.
    theReader.stepBack(100);
    EXPECT_EQ(theReader.count(), 0U);
}

TEST(NetWriter, CStrings) {
    oxDynamicNetWriter theWriter(4);
    theWriter.putString(std::string("a\0b", 3));  // up to the first NUL
    theWriter.putString("abcde", 3);
    theWriter.putString("abc", 1);
    theWriter.putString("abc", 0);
    theWriter.putString(std::string());
    theWriter.putString(static_cast<const char*>(nullptr));
    // Each string goes up to its first NUL, and the given length counts the NUL: "abcde" with 3
    // gives "ab", NUL. A length of 1 or 0, an empty string and nullptr each give a bare NUL, 9
    // bytes in all.
    EXPECT_EQ(written(theWriter), (Bytes{'a', 0, 'a', 'b', 0, 0, 0, 0, 0}));
}

TEST(NetReader, MessageForm) {
    // 00 00 FF FF says a NUL-ended template follows, here "abc". Then come a uint32 parameter
    // count of 1 and each parameter as a code byte and a NUL-ended value, 'n' and "x". getMessage
    // returns the count read.
    const Bytes theData{0x00, 0x00, 0xFF, 0xFF, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00, 0x00, 0x01, 0x6E, 0x78, 0x00};
    oxNetReader theReader(theData.data(), static_cast<uint32_t>(theData.size()));
    oxMessage theMessage;
    EXPECT_EQ(theReader.getMessage(theMessage), 1U);
    EXPECT_EQ(theMessage.getTemplate(), "abc");
    EXPECT_EQ(theMessage.getParamCount(), 1U);
    EXPECT_EQ(theMessage.getParam('n'), "x");
    EXPECT_TRUE(theReader.atEnd());

    // Another marker: no text follows and the message keeps its own; the first value of a code wins.
    const Bytes theNoText{0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 'n', 'y', 0, 'n', 'z', 0};
    oxMessage theKept("kept $n");
    theReader.setData(theNoText.data(), static_cast<uint32_t>(theNoText.size()));
    // The count of 2 is returned even though both parameters share the code 'n'.
    EXPECT_EQ(theReader.getMessage(theKept), 2U);
    EXPECT_EQ(theKept.getTemplate(), "kept $n");
    EXPECT_EQ(theKept.getParam('n'), "y");

    // A count that promises more than the data holds ends at the data's end.
    const Bytes theLying{0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 0};
    theReader.setData(theLying.data(), static_cast<uint32_t>(theLying.size()));
    oxMessage theOther;
    // One parameter reads ('a' with "b"), and the next code byte is past the end.
    expectOutOfRange([&] { theReader.getMessage(theOther); }, "oxNetReader::getData");
}

TEST(NetWriter, ErrorMessageForm) {
    oxDynamicNetWriter theWriter(10240);
    theWriter.putData(oxErrorMessage(1030, "abc"));
    // A uint32 00 00 FF FF comes first, then the message form: its marker, "abc" with its NUL, and
    // a zero count.
    EXPECT_EQ(written(theWriter),
              (Bytes{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00, 0x00, 0x00}));

    // Parameters go out in ascending code order.
    theWriter.reset();
    oxMessage theMessage("t");
    theMessage.addParam('s', "b");
    theMessage.addParam('a', "c");
    theWriter.putData(theMessage);
    // 's' was added before 'a', yet 'a' is written first.
    EXPECT_EQ(written(theWriter), (Bytes{0, 0, 0xFF, 0xFF, 't', 0, 0, 0, 0, 2, 'a', 'c', 0, 's', 'b', 0}));

    // Reading an error message takes the code from the leading uint32.
    const Bytes theReply{0x00, 0x00, 0x04, 0x06, 0x00, 0x00, 0xFF, 0xFF, 'a', 0, 0, 0, 0, 0};
    oxNetReader theReader(theReply.data(), static_cast<uint32_t>(theReply.size()));
    oxErrorMessage theError;
    theReader.getErrorMessage(theError);
    // 0x0406 is 1030.
    EXPECT_EQ(theError.getErrorValue(), 0x0406);
    EXPECT_EQ(theError.getTemplate(), "a");
    EXPECT_TRUE(theReader.atEnd());
}

TEST(NetWriter, AddressAndGUIDForms) {
    // An IPv4-mapped address, written as its 16 raw bytes.
    const oxIPv6 theAddress(oxIPv6::Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 0, 2, 1});
    oxDynamicNetWriter theWriter(8);
    theWriter.putData(theAddress);
    oxGUID theGUID;
    theGUID.data1 = 0x01020304;
    theGUID.data2 = 0x0506;
    theGUID.data3 = 0x0708;
    for (int i = 0; i < 8; ++i) theGUID.data4[i] = static_cast<uint8_t>(0xA0 + i);
    theWriter.putData(theGUID);
    // The GUID goes out as data1 in 4 big-endian bytes, data2 and data3 in 2 each, then the 8
    // bytes of data4 as they are.
    EXPECT_EQ(written(theWriter), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0xFF, 0xFF, 192,  0,    2,    1,
                                         1, 2, 3, 4, 5, 6, 7, 8, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));

    oxNetReader theReader(theWriter.getBuffer(), theWriter.count());
    EXPECT_EQ(theReader.getIPv6(), theAddress);
    oxGUID theRead;
    theReader.getGUID(theRead);
    EXPECT_TRUE(theRead == theGUID);
}

TEST(NetWriter, PropertiesFormKeepsInsertionOrder) {
    oxProperties theStore;
    theStore.setProperty("b", "2");
    theStore.setProperty("a", "");
    oxDynamicNetWriter theWriter(8);
    theWriter.putData(theStore);
    // A uint32 count, then each key and value NUL-ended, in insertion order: "b" before "a", and
    // the empty value is a bare NUL.
    EXPECT_EQ(written(theWriter), (Bytes{0, 0, 0, 2, 'b', 0, '2', 0, 'a', 0, 0}));

    oxNetReader theReader(theWriter.getBuffer(), theWriter.count());
    oxProperties theRead;
    theReader.getProperties(theRead);
    EXPECT_EQ(theRead.getCount(), 2);
    EXPECT_EQ(theRead.getString("b", "none"), "2");
    EXPECT_TRUE(theReader.atEnd());

    // An item whose value lacks its NUL.
    const Bytes theCut{0, 0, 0, 1, 'k', 0, 'v'};
    theReader.setData(theCut.data(), static_cast<uint32_t>(theCut.size()));
    expectOutOfRange([&] { theReader.getProperties(theRead); }, "oxNetReader::getConstString");
}

TEST(NetWriter, ResourceRecordValueForm) {
    // Name "a", TTL "", type 00 01, data "1.2.3.4", comment "", aging 00 00 01 2C, enabled
    // 00, reference FF FF FF FF: the fields of the record value in their order.
    const Bytes theForm{'a', 0, 0,    0x00, 0x01, '1',  '.',  '2',  '.',  '3',  '.', '4',
                        0,   0, 0x00, 0x00, 0x01, 0x2C, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    oxDynamicNetWriter theWriter(8);
    // The aging of 300 is written as 00 00 01 2C and false as 00.
    theWriter.putData(oxResourceRecord(nullptr, "a", "", 1, "1.2.3.4", "", 300, false));
    EXPECT_EQ(written(theWriter), theForm);

    // Every field starts out different from the form, so writing the record back as exactly
    // theForm shows that each field was read.
    oxResourceRecord theRecord(nullptr, 7, "old", "1h", 15, "10\tmx", "note", 0, true);
    oxNetReader theReader(theForm.data(), static_cast<uint32_t>(theForm.size()));
    theReader.getData(theRecord);
    EXPECT_TRUE(theReader.atEnd());
    // Every field read: written again, the record gives the same bytes.
    theWriter.reset();
    theWriter.putData(theRecord);
    EXPECT_EQ(written(theWriter), theForm);

    // A form cut before its reference leaves the record as it was.
    oxResourceRecord theKept(nullptr, 7, "old", "1h", 15, "10\tmx", "note", 0, true);
    oxNetReader theCut(theForm.data(), static_cast<uint32_t>(theForm.size() - 1));
    expectOutOfRange([&] { theCut.getData(theKept); }, "oxNetReader::getData");
    EXPECT_EQ(theKept.getName(), "old");
    // Name and reference keep their old values: a form cut short changes no field.
    EXPECT_EQ(theKept.getRef(), 7);
}

TEST(NetWriter, FixedWriterRefusesToGrow) {
    uint8_t theBuffer[10];
    oxNetWriter theWriter(theBuffer, sizeof(theBuffer));
    theWriter.putData("0123456789", 10);
    // Ten bytes fill the ten-byte buffer; the following zero-length write is still accepted.
    theWriter.putData("", 0);  // a zero-length write on the full writer succeeds
    EXPECT_TRUE(theWriter.good());
    expectOutOfRange([&] { theWriter.putUInt8(1); }, "oxNetWriter::resizeIfNeeded");
    EXPECT_FALSE(theWriter.good());
    // The failed write does not move the position.
    EXPECT_EQ(theWriter.count(), 10U);

    // Rewind, patch and advance back to the end.
    theWriter.reset();
    theWriter.putUInt32(0);
    theWriter.putUInt16(0xBEEF);
    // 4 + 2 bytes are written, so rewinding 6 returns to the start. The patch overwrites the first
    // 4 bytes, and advance(2) returns to the end at 6.
    theWriter.rewind(6);
    theWriter.putUInt32(0xCAFEF00D);
    theWriter.advance(2);
    EXPECT_EQ(written(theWriter), (Bytes{0xCA, 0xFE, 0xF0, 0x0D, 0xBE, 0xEF}));
    // 6 + 5 = 11 would pass the 10-byte buffer.
    expectOutOfRange([&] { theWriter.advance(5); }, "oxNetWriter::resizeIfNeeded");
}

TEST(DynamicNetWriter, GrowsByDoubling) {
    oxDynamicNetWriter theWriter(10240);
    // Nothing is allocated until the first write.
    EXPECT_EQ(theWriter.capacity(), 0U);
    EXPECT_EQ(theWriter.getBuffer(), nullptr);
    const std::vector<uint8_t> theBlock(90000, 0x5A);
    theWriter.putData(theBlock.data(), 10241);
    // 10241 bytes need more than 10240, which doubles to 20480.
    EXPECT_EQ(theWriter.capacity(), 20480U);
    theWriter.reset();
    theWriter.putData(theBlock.data(), 90000);
    // reset keeps the 20480 bytes, and 90000 bytes double them to 40960, 81920 and then 163840.
    EXPECT_EQ(theWriter.capacity(), 163840U);
    EXPECT_EQ(written(theWriter), theBlock);

    // Content survives growth; assign copies bytes, position and flag.
    oxDynamicNetWriter theSmall(2);
    theSmall.putUInt32(0x01020304);
    theSmall.putUInt8(5);
    // Capacity 2 doubles to 4 for the uint32 and to 8 for the fifth byte.
    EXPECT_EQ(theSmall.capacity(), 8U);
    oxDynamicNetWriter theCopy(4);
    theCopy.assign(theSmall);
    EXPECT_EQ(written(theCopy), (Bytes{1, 2, 3, 4, 5}));

    // An initial size of 0 is refused.
    EXPECT_THROW(oxDynamicNetWriter(0), std::invalid_argument);
    // 0x80000001 is 2147483649, more than 2^31; the refusal throws and leaves the writer good.
    EXPECT_THROW(theWriter.resizeIfNeeded(0x80000001U), std::length_error);
    EXPECT_TRUE(theWriter.good());
}

}  // namespace
