/*
 * Reads wire values from a borrowed byte range through one cursor. Every fixed-size read goes
 * through require, which throws before the cursor moves. getBigEndian then builds the value from
 * the most significant byte on. C-string reads look for the NUL only within the remaining bytes.
 * The compound reads (date, time, GUID, message, properties) are chains of these simple reads.
 */
#include "netobjects/oxNetReader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "datastruct/oxGUID.h"
#include "datastruct/oxResourceRecord.h"
#include "messages/oxErrorMessage.h"
#include "messages/oxMessage.h"
#include "util/oxDate.h"
#include "util/oxDateTime.h"
#include "util/oxIPv6.h"
#include "util/oxProperties.h"
#include "util/oxTime.h"

namespace {
constexpr const char* kGetData = "oxNetReader::getData";
constexpr const char* kGetConstString = "oxNetReader::getConstString";
constexpr const char* kGetString = "oxNetReader::getString";
constexpr uint32_t kMessageMarker = 0xFFFF;
}  // namespace

oxNetReader::oxNetReader(const void* inData, uint32_t inSize) { setData(inData, inSize); }

void oxNetReader::setData(const void* inData, uint32_t inSize) {
    itsBegin = static_cast<const uint8_t*>(inData);
    itsCurPos = itsBegin;
    // Null data gives size 0, so every read fails and atEnd is true.
    itsSize = inData ? inSize : 0;
    itsGood = true;
}

void oxNetReader::require(uint64_t inCount, const char* inWhere) {
    // The 64-bit count keeps a large request from wrapping in the comparison.
    if (inCount > remaining()) {
        itsGood = false;
        throw std::out_of_range(inWhere);
    }
}

template <typename T>
T oxNetReader::getBigEndian() {
    require(sizeof(T), kGetData);
    // Shifting the unsigned form keeps signed types well defined. Example: bytes FF FE read as
    // int16_t give 0xFFFE, which is cast to -2.
    std::make_unsigned_t<T> theValue = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        theValue = static_cast<std::make_unsigned_t<T>>((theValue << 8) | itsCurPos[i]);
    itsCurPos += sizeof(T);
    return static_cast<T>(theValue);
}

uint8_t oxNetReader::getUInt8() { return getBigEndian<uint8_t>(); }
int8_t oxNetReader::getInt8() { return getBigEndian<int8_t>(); }
char oxNetReader::getChar() { return static_cast<char>(getBigEndian<uint8_t>()); }
bool oxNetReader::getBool() { return getBigEndian<uint8_t>() != 0; }
uint16_t oxNetReader::getUInt16() { return getBigEndian<uint16_t>(); }
int16_t oxNetReader::getInt16() { return getBigEndian<int16_t>(); }
uint32_t oxNetReader::getUInt32() { return getBigEndian<uint32_t>(); }
int32_t oxNetReader::getInt32() { return getBigEndian<int32_t>(); }
uint64_t oxNetReader::getUInt64() { return getBigEndian<uint64_t>(); }
int64_t oxNetReader::getInt64() { return getBigEndian<int64_t>(); }

oxNetReader& oxNetReader::operator>>(bool& outValue) {
    outValue = getBool();
    return *this;
}

void oxNetReader::getData(void* outData, uint32_t inLength) {
    require(inLength, kGetData);
    // The cursor still moves when outData is null, which is how bytes are skipped.
    if (outData && inLength) std::memcpy(outData, itsCurPos, inLength);
    itsCurPos += inLength;
}

void oxNetReader::getData(std::string& outText) {
    const uint32_t theLength = getUInt32();
    // A zero length needs no further bytes, so require is not called.
    if (theLength == 0) {
        outText.clear();
        return;
    }
    // Checked against the bytes that are there before anything is allocated.
    require(theLength, kGetData);
    outText.assign(reinterpret_cast<const char*>(itsCurPos), theLength);
    itsCurPos += theLength;
}

const char* oxNetReader::getConstString() {
    // Searching only the remaining bytes keeps an unterminated string from being read past the
    // data. memchr is not called on an empty range.
    const void* theNul = remaining() ? std::memchr(itsCurPos, 0, remaining()) : nullptr;
    if (!theNul) {
        itsGood = false;
        throw std::out_of_range(kGetConstString);
    }
    const char* theText = reinterpret_cast<const char*>(itsCurPos);
    itsCurPos = static_cast<const uint8_t*>(theNul) + 1;
    return theText;
}

void oxNetReader::getString(char* outBuffer, uint32_t inBufferSize) {
    // This case throws std::invalid_argument and leaves the reader good.
    if (inBufferSize == 0) throw std::invalid_argument(kGetString);
    const void* theNul = remaining() ? std::memchr(itsCurPos, 0, remaining()) : nullptr;
    const uint32_t theAvailable =
        theNul ? static_cast<uint32_t>(static_cast<const uint8_t*>(theNul) - itsCurPos) : remaining();
    // Example: inBufferSize 4 with "hello" copies "hel" and moves 6 bytes, past the NUL.
    const uint32_t theCopied = std::min(theAvailable, inBufferSize - 1);
    // Checked after the sizes are worked out but before anything is copied, so the position and
    // buffer stay as they were.
    if (!theNul) {
        // The copied part, or the string's end, lies past the data.
        itsGood = false;
        throw std::out_of_range(kGetString);
    }
    std::memcpy(outBuffer, itsCurPos, theCopied);
    outBuffer[theCopied] = '\0';
    itsCurPos += theAvailable + 1;
}

std::unique_ptr<char[]> oxNetReader::getString() {
    // Once a read has failed, further calls return null without touching the position.
    if (!itsGood) return nullptr;
    const char* theText = getConstString();
    const size_t theLength = std::strlen(theText);
    auto theCopy = std::make_unique<char[]>(theLength + 1);
    // The copy includes the NUL, so the result owns its text apart from the data.
    std::memcpy(theCopy.get(), theText, theLength + 1);
    return theCopy;
}

oxIPv6 oxNetReader::getIPv6() {
    oxIPv6::Bytes theBytes{};
    getData(theBytes.data(), static_cast<uint32_t>(theBytes.size()));
    return oxIPv6(theBytes);
}

oxDate oxNetReader::getDate() {
    const uint8_t theDay = getUInt8();
    const uint8_t theMonth = getUInt8();
    // Four bytes in all: day, month, then a two-byte year.
    const uint16_t theYear = getUInt16();
    return oxDate(theDay, theMonth, theYear);
}

oxTime oxNetReader::getTime() {
    const uint8_t theHour = getUInt8();
    const uint8_t theMinute = getUInt8();
    const uint8_t theSecond = getUInt8();
    // Seven bytes in all: hour, minute, second, then a two-byte millisecond.
    const uint16_t theMillisecond = getUInt16();
    return oxTime(theHour, theMinute, theSecond, theMillisecond);
}

oxDateTime oxNetReader::getDateTime() { return oxDateTime(getUInt32()); }

void oxNetReader::getGUID(oxGUID& outGUID) {
    outGUID.data1 = getUInt32();
    outGUID.data2 = getUInt16();
    outGUID.data3 = getUInt16();
    for (uint8_t& theByte : outGUID.data4) theByte = getUInt8();
}

uint32_t oxNetReader::getMessage(oxMessage& ioMessage) {
    // The leading uint32 is consumed either way; any other value just means no text.
    if (getUInt32() == kMessageMarker) ioMessage.setText(getConstString());
    const uint32_t theCount = getUInt32();
    // Each parameter needs at least two bytes, so a huge count ends at the data's end.
    for (uint32_t i = 0; i < theCount; ++i) {
        // Each parameter is a one-byte code followed by its C string.
        const char theCode = getChar();
        ioMessage.addParam(theCode, std::string(getConstString()));
    }
    return theCount;
}

uint32_t oxNetReader::getErrorMessage(oxErrorMessage& ioMessage) {
    // Error replies carry the real code in the object header; the caller sets it there.
    ioMessage.setErrorValue(static_cast<uint16_t>(getUInt32() & 0xFFFF));
    return getMessage(ioMessage);
}

void oxNetReader::getProperties(oxProperties& ioProperties) {
    const uint32_t theCount = getUInt32();
    // Each item needs at least two bytes, so a huge count ends at the data's end.
    for (uint32_t i = 0; i < theCount; ++i) {
        // Two statements fix the order as key, then value. As two arguments of one call, their
        // evaluation order would be unspecified.
        const std::string theKey = getConstString();
        ioProperties.setProperty(theKey, getConstString());
    }
}

void oxNetReader::getData(oxResourceRecord& ioRecord) { getRecordValue(*this, ioRecord); }

// Clamping to count() keeps the cursor from going before itsBegin.
void oxNetReader::stepBack(uint32_t inCount) { itsCurPos -= std::min(inCount, count()); }
