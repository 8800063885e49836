#pragma once
// A request that carries a borrowed oxProperties store after its body: the item count,
// then the items (key and value as C strings, in insertion order), each whole in one
// packet. After the last item the store's modified flag is cleared and the request
// waits for its answer. A store with an item larger than a whole packet is refused
// before anything is sent. The derived request supplies type, tag and name.

#include "netobjects/oxNetPropertiesSource.h"
#include "netobjects/oxNetRequest.h"

class oxProperties;

class oxNetReqPropertiesToNet : public oxNetRequest {
public:
    explicit oxNetReqPropertiesToNet(oxProperties& inProperties)
        : itsProperties(inProperties), itsSource(inProperties) {}

    // Refuses a store that cannot be sent on the handler's connection: the request is
    // then in state 6 with error 293, and send throws it.
    void prepareSend() override;
    // From the count again, then as any request.
    void startSending() override;
    // The body's next part, then the count and as many whole items as fit.
    uint32_t fillPacket(uint8_t* outData, uint32_t inMaximum, uint16_t& outError, bool& outLast) override;

protected:
    oxProperties& itsProperties;

private:
    oxNetPropertiesSource itsSource;
};
