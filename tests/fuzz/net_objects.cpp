// The data of incoming objects: the Connect answer and the crash dump answer, delivered
// in packets whose size the first byte picks, as the handler hands them over.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "netobjects/oxNetReqConnect.h"
#include "netobjects/oxNetReqCrashDump.h"
#include "netobjects/oxServerInfo.h"
#include "util/oxDateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    if (inSize < 1) return 0;
    oxServerInfo theInfo;
    std::string thePath;
    oxDateTime theTime;
    std::unique_ptr<oxNetObject> theObject;
    if (inData[0] & 0x80) {
        theObject = std::make_unique<oxNetReqCrashDump>(thePath, theTime);
    } else {
        auto theConnect = std::make_unique<oxNetReqConnect>();
        theConnect->setServerInfo(&theInfo);
        theObject = std::move(theConnect);
    }
    const size_t thePacket = 1 + (inData[0] & 0x7F) * 8;
    size_t thePosition = 1;
    try {
        do {
            const size_t theLength = std::min(thePacket, inSize - thePosition);
            const bool theLast = thePosition + theLength >= inSize;
            ++theObject->itsPacketsReceived;
            if (theObject->receiveData(inData + thePosition, static_cast<uint32_t>(theLength), theLast) != 0) break;
            thePosition += theLength;
        } while (thePosition < inSize);
    } catch (const std::exception&) {
    }
    return 0;
}
