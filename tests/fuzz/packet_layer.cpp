// The receive path of the packet layer: the input arrives in chunks (the first byte picks
// the chunk size) through the scripted endpoint of the netobjects tests; every delivered
// payload is read as an object header.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "netobjects/oxNetObjectHeader.h"
#include "netobjects/oxNetPacketLayer.h"
#include "netobjects/oxNetReader.h"
#include "oxScriptedEndpoint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    if (inSize < 1) return 0;
    const size_t theChunk = 1 + inData[0] % 64;
    auto theEndpoint = std::make_unique<oxScriptedEndpoint>();
    for (size_t i = 1; i < inSize; i += theChunk)
        theEndpoint->addChunk(std::string(reinterpret_cast<const char*>(inData + i), std::min(theChunk, inSize - i)));
    oxNetPacketLayer theLayer(std::move(theEndpoint), true);
    theLayer.setMaxPacketSize(1U << 20);
    oxNetPacketBuffer thePacket(16);
    for (int theRound = 0; theRound < 64; ++theRound) {
        uint32_t theLength = 0;
        uint16_t theResult = 0;
        try {
            theResult = theLayer.receivePacket(thePacket, theLength, 0);
        } catch (const std::exception&) {
            break;
        }
        if (theResult != 0) break;
        oxNetReader theReader(thePacket.payload(), theLength);
        oxNetObjectHeader theHeader;
        try {
            theHeader.read(theReader);
        } catch (const std::out_of_range&) {
        }
    }
    return 0;
}
