// The handler's receive step over the scripted endpoint of the netobjects tests: packets
// from the peer (chunk size picked by the first byte) open, feed, cancel and fail
// objects of the test factories that answer on the handler's own thread.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "debug/oxInfoLog.h"
#include "netobjects/oxNetObjectHandler.h"
#include "oxNetTestObjects.h"
#include "oxScriptedEndpoint.h"

namespace {
class FuzzHandler : public oxNetObjectHandler {
public:
    explicit FuzzHandler(std::unique_ptr<oxNetEndpoint> inEndpoint)
        : oxNetObjectHandler(nullptr, std::move(inEndpoint), true, kDefaultMaxPacket) {}
    void readOnce() { CheckReading(0); }
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    oxInfoLog::setDestination(oxLogDestination_none);  // the lines are still made, not written
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    if (inSize < 1) return 0;
    const size_t theChunk = 1 + inData[0] % 64;
    auto theOwned = std::make_unique<oxScriptedEndpoint>();
    oxScriptedEndpoint* theEndpoint = theOwned.get();
    for (size_t i = 1; i < inSize; i += theChunk)
        theEndpoint->addChunk(std::string(reinterpret_cast<const char*>(inData + i), std::min(theChunk, inSize - i)));
    FuzzHandler theHandler(std::move(theOwned));
    oxNetObjectFactoryTable theTable = oxnettest::testFactories();
    theTable.erase(0x8013);  // its answer runs on a thread of its own
    theHandler.setFactoryTable(theTable);
    theHandler.setAuthorised(inData[0] & 0x80);
    try {
        for (int theRound = 0; theRound < 512 && !theEndpoint->itsChunks.empty(); ++theRound) theHandler.readOnce();
    } catch (const std::exception&) {
    }
    theHandler.postRun();
    return 0;
}
