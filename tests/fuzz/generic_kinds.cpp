// The data that the generic request and response kinds take from the peer: the simple
// exchange's codes and lengths, a ReadFile answer's size and content, and properties
// stores on either side, delivered in packets whose size the first byte picks, as the
// handler hands them over.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>

#include "netobjects/oxNetReqNetToProperties.h"
#include "netobjects/oxNetReqReadFile.h"
#include "netobjects/oxNetResNetToProperties.h"
#include "netobjects/oxSimpleNetRequest.h"
#include "netobjects/oxSimpleNetResponse.h"
#include "util/oxProperties.h"

namespace {

template <class Base>
class Typed : public Base {
public:
    using Base::Base;
    uint16_t getType() const override { return 40; }
};

std::unique_ptr<oxNetObject> makeObject(unsigned inKind, oxProperties& ioStore, std::ostringstream& ioStream) {
    switch (inKind) {
        case 0:
            return std::make_unique<Typed<oxSimpleNetRequest>>(1);
        case 1:
            return std::make_unique<Typed<oxSimpleNetResponse>>();
        case 2: {
            auto theRead = std::make_unique<oxNetReqReadFile>();
            theRead->setup("file", &ioStream, false);
            return theRead;
        }
        case 3:
            return std::make_unique<Typed<oxNetReqNetToProperties>>(ioStore);
        default:
            return std::make_unique<Typed<oxNetResNetToProperties>>(ioStore);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    if (inSize < 1) return 0;
    oxProperties theStore;
    std::ostringstream theStream;
    std::unique_ptr<oxNetObject> theObject = makeObject(inData[0] % 5, theStore, theStream);
    const size_t thePacket = 1 + (inData[0] / 5) * 4;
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
