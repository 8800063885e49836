#include "netobjects/oxServerNetRequest.h"

#include "debug/oxAssert.h"

oxServerNetRequest::oxServerNetRequest(uint32_t inServerId) : itsServerId(inServerId) { itsBody.putUInt32(inServerId); }

void oxServerNetRequest::setServerId(uint32_t inServerId) {
    const uint32_t theCount = itsBody.count();
    // A derived request that reset the body without writing the id again has no place for it.
    OX_ASSERT(theCount >= sizeof(uint32_t));
    if (theCount < sizeof(uint32_t)) return;
    itsServerId = inServerId;
    itsBody.rewind(theCount);
    itsBody.putUInt32(inServerId);
    itsBody.advance(theCount - static_cast<uint32_t>(sizeof(uint32_t)));
}
