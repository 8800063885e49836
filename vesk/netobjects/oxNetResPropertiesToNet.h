#pragma once
// A response that answers with its body and then a borrowed oxProperties store: the item
// count, then the items (key and value as C strings, in insertion order), each whole in
// one packet. A store with an item larger than a whole packet is answered with error 293
// before any of it is sent. The store's modified flag stays. The derived response
// supplies type, tag and name.

#include "netobjects/oxNetPropertiesSource.h"
#include "netobjects/oxNetResponse.h"

class oxProperties;

class oxNetResPropertiesToNet : public oxNetResponse {
public:
    explicit oxNetResPropertiesToNet(oxProperties& inProperties)
        : itsProperties(inProperties), itsSource(inProperties) {}

    // The body's next part, then the count and as many whole items as fit.
    uint32_t fillPacket(uint8_t* outData, uint32_t inMaximum, uint16_t& outError, bool& outLast) override;

protected:
    oxProperties& itsProperties;

private:
    oxNetPropertiesSource itsSource;
};
