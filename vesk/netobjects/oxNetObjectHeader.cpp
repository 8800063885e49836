/*
 * Writes and reads the net object header in wire order: u16 id, a type byte, status, u16 error,
 * and then the full u16 type and a u16 reserved word, but only when the type byte is the escape
 * 255.
 */
#include "netobjects/oxNetObjectHeader.h"

#include "netobjects/oxNetReader.h"
#include "netobjects/oxNetWriter.h"

void oxNetObjectHeader::write(oxNetWriter& ioWriter) const {
    ioWriter.putUInt16(id);
    if (type < kLongTypeEscape) {
        ioWriter.putUInt8(static_cast<uint8_t>(type));
    } else {
        ioWriter.putUInt8(kLongTypeEscape);
    }
    ioWriter.putUInt8(status);
    ioWriter.putUInt16(error);
    if (type >= kLongTypeEscape) {
        ioWriter.putUInt16(type);
        ioWriter.putUInt16(0);
    }
}

void oxNetObjectHeader::read(oxNetReader& ioReader) {
    id = ioReader.getUInt16();
    const uint8_t theTypeByte = ioReader.getUInt8();
    status = ioReader.getUInt8();
    error = ioReader.getUInt16();
    type = theTypeByte;
    // A short header has no reserved word, so it is reset to 0 and no value from an earlier read
    // survives.
    reserved = 0;
    if (theTypeByte == kLongTypeEscape) {
        type = ioReader.getUInt16();
        reserved = ioReader.getUInt16();
    }
}
