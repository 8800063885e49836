/*
 * Serializes protocol values into a fixed caller-owned buffer. Every typed put ends in
 * putData(pointer, length), which first has neededFor form count plus length as a 32-bit total and
 * resizeIfNeeded check the room, and only then copies. Either check clears itsGood and throws
 * std::out_of_range before anything is written. resizeIfNeeded is virtual, so a subclass may
 * override how room is made. Dates, GUIDs, messages and properties are built from the integer and
 * string puts, and all multi-byte integers go through putBigEndian.
 */
#include "netobjects/oxNetWriter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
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
constexpr uint32_t kMessageMarker = 0xFFFF;
constexpr const char* kResizeIfNeeded = "oxNetWriter::resizeIfNeeded";
}  // namespace

oxNetWriter::oxNetWriter(void* inBuffer, uint32_t inCapacity) { setBuffer(inBuffer, inCapacity); }

void oxNetWriter::setBuffer(void* inBuffer, uint32_t inCapacity) {
    itsBuffer = static_cast<uint8_t*>(inBuffer);
    itsCurPos = itsBuffer;
    // A null buffer gets capacity 0, so any write of one byte or more is refused instead of copied
    // through a null pointer.
    itsCapacity = inBuffer ? inCapacity : 0;
    itsGood = true;
}

uint32_t oxNetWriter::neededFor(uint64_t inLength) {
    // The sum is taken in 64 bits so it cannot wrap: count 10 plus 0xFFFFFFFF gives 4294967305,
    // which is refused instead of coming out as 9.
    const uint64_t theNeeded = uint64_t{count()} + inLength;
    if (theNeeded > std::numeric_limits<uint32_t>::max()) {
        itsGood = false;
        throw std::out_of_range(kResizeIfNeeded);
    }
    return static_cast<uint32_t>(theNeeded);
}

void oxNetWriter::resizeIfNeeded(uint32_t inNeeded) {
    if (inNeeded <= itsCapacity) return;
    itsGood = false;
    throw std::out_of_range(kResizeIfNeeded);
}

void oxNetWriter::putData(const void* inData, uint32_t inLength) {
    resizeIfNeeded(neededFor(inLength));
    // The copy is skipped for zero bytes, where inData may be null, as the bounded putString
    // passes for a null text.
    if (inLength) std::memcpy(itsCurPos, inData, inLength);
    itsCurPos += inLength;
}

void oxNetWriter::assign(const oxNetWriter& inOther) {
    itsGood = true;
    // The position goes back to the start before the room check. Room is asked for the other
    // writer's full capacity, not only its count. If that is refused, this writer is left at its
    // start and not good.
    itsCurPos = itsBuffer;
    if (inOther.capacity() != 0) {
        resizeIfNeeded(inOther.capacity());
        if (inOther.count()) std::memcpy(itsBuffer, inOther.getBuffer(), inOther.count());
    }
    itsCurPos = itsBuffer + inOther.count();
    itsGood = inOther.good();
}

template <typename T>
void oxNetWriter::putBigEndian(T inValue) {
    uint8_t theBytes[sizeof(T)];
    // Shifting the unsigned form keeps the shift logical for negative values: int16 -2 becomes
    // 0xFFFE and is written FF FE.
    auto theValue = static_cast<std::make_unsigned_t<T>>(inValue);
    // Bytes are filled from the last one backwards, so the most significant byte comes first:
    // 0x01020304 is written 01 02 03 04.
    for (size_t i = sizeof(T); i-- > 0;) {
        theBytes[i] = static_cast<uint8_t>(theValue & 0xFF);
        if constexpr (sizeof(T) > 1) theValue >>= 8;
    }
    putData(theBytes, sizeof(T));
}

void oxNetWriter::putUInt8(uint8_t inValue) { putBigEndian(inValue); }
void oxNetWriter::putInt8(int8_t inValue) { putBigEndian(inValue); }
void oxNetWriter::putChar(char inValue) { putBigEndian(static_cast<uint8_t>(inValue)); }
void oxNetWriter::putBool(bool inValue) { putBigEndian(static_cast<uint8_t>(inValue ? 1 : 0)); }
void oxNetWriter::putUInt16(uint16_t inValue) { putBigEndian(inValue); }
void oxNetWriter::putInt16(int16_t inValue) { putBigEndian(inValue); }
void oxNetWriter::putUInt32(uint32_t inValue) { putBigEndian(inValue); }
void oxNetWriter::putInt32(int32_t inValue) { putBigEndian(inValue); }
void oxNetWriter::putUInt64(uint64_t inValue) { putBigEndian(inValue); }
void oxNetWriter::putInt64(int64_t inValue) { putBigEndian(inValue); }

oxNetWriter& oxNetWriter::operator<<(uint8_t inValue) {
    putUInt8(inValue);
    return *this;
}

void oxNetWriter::putString(const char* inText) {
    if (!inText) inText = "";
    putData(inText, static_cast<uint32_t>(std::strlen(inText) + 1));
}

void oxNetWriter::putString(const char* inText, uint32_t inMaxLength) {
    // strnlen stops at inMaxLength, so a text without a NUL is never read past it. One byte of the
    // limit is kept for the NUL: with limit 8 and an 11-character text, 7 characters and the NUL
    // are written. A limit of 0 writes the NUL alone.
    const size_t theLength = inText ? ::strnlen(inText, inMaxLength) : 0;
    const uint32_t theCopied = static_cast<uint32_t>(std::min<size_t>(theLength, inMaxLength ? inMaxLength - 1 : 0));
    // Room for the text and its NUL first, so a refused write leaves nothing behind.
    resizeIfNeeded(neededFor(uint64_t{theCopied} + 1));
    putData(inText, theCopied);
    putUInt8(0);
}

void oxNetWriter::putString(const std::string& inText) { putString(inText.c_str()); }

void oxNetWriter::putData(const std::string& inText) {
    // This is checked before narrowing, since the length field on the wire has 32 bits.
    if (inText.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("oxNetWriter::putData");
    const auto theLength = static_cast<uint32_t>(inText.size());
    // Room for the 4-byte length and the bytes is asked for up front, so a refused string leaves
    // no lone length behind.
    resizeIfNeeded(neededFor(uint64_t{theLength} + 4));
    putUInt32(theLength);
    putData(inText.data(), theLength);
}

void oxNetWriter::putData(const oxIPv6& inAddress) {
    putData(inAddress.getBytes().data(), static_cast<uint32_t>(inAddress.getBytes().size()));
}

void oxNetWriter::putData(const oxDate& inDate) {
    putUInt8(static_cast<uint8_t>(inDate.itsDay));
    putUInt8(static_cast<uint8_t>(inDate.itsMonth));
    putUInt16(inDate.itsYear);
}

void oxNetWriter::putData(const oxTime& inTime) {
    putUInt8(static_cast<uint8_t>(inTime.itsHour));
    putUInt8(static_cast<uint8_t>(inTime.itsMinute));
    putUInt8(static_cast<uint8_t>(inTime.itsSecond));
    putUInt16(inTime.itsMillisecond);
}

void oxNetWriter::putData(const oxDateTime& inDateTime) { putUInt32(inDateTime.get()); }

void oxNetWriter::putData(const oxGUID& inGUID) {
    putUInt32(inGUID.data1);
    putUInt16(inGUID.data2);
    putUInt16(inGUID.data3);
    putData(inGUID.data4, sizeof(inGUID.data4));
}

void oxNetWriter::putData(const oxResourceRecord& inRecord) { putRecordValue(*this, inRecord); }

void oxNetWriter::putData(const oxMessage& inMessage) {
    putUInt32(kMessageMarker);
    putString(inMessage.getTemplate());
    const size_t theCount = inMessage.getParamCount();
    putUInt32(static_cast<uint32_t>(theCount));
    char theCode = 0;
    std::string theValue;
    for (size_t i = 0; i < theCount && inMessage.getParamAt(static_cast<int>(i), theCode, theValue); ++i) {
        putChar(theCode);
        putString(theValue);
    }
}

void oxNetWriter::putData(const oxErrorMessage& inMessage) {
    // The error form carries the marker twice, this one and then the one putData(oxMessage) writes
    // first. The bytes therefore begin 00 00 FF FF 00 00 FF FF, followed by the template.
    putUInt32(kMessageMarker);
    putData(static_cast<const oxMessage&>(inMessage));
}

void oxNetWriter::putData(const oxProperties& inProperties) {
    const int theCount = inProperties.getCount();
    putUInt32(static_cast<uint32_t>(theCount));
    std::string theKey;
    std::string theValue;
    for (int i = 0; i < theCount && inProperties.getItem(static_cast<unsigned>(i), theKey, theValue); ++i) {
        putString(theKey);
        putString(theValue);
    }
}

void oxNetWriter::reset() {
    itsCurPos = itsBuffer;
    itsGood = true;
}

// The amount is clamped to count(), so the position never moves before the buffer start: count 6
// and rewind 10 leave it at 0.
void oxNetWriter::rewind(uint32_t inCount) { itsCurPos -= std::min(inCount, count()); }

void oxNetWriter::advance(uint32_t inCount) {
    // Advancing uses the same room check as a write, so the position never passes the capacity.
    // The skipped bytes keep whatever the buffer held.
    resizeIfNeeded(neededFor(inCount));
    itsCurPos += inCount;
}
