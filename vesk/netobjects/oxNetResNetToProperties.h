#pragma once
// A response that reads the request into a borrowed oxProperties store: the first packet
// opens with the item count, every packet holds whole items, which are set into the
// store as they arrive (772 for any break of that form or beyond the receive limit).
// After the last packet the empty answer is sent; the store's modified flag stays. The
// derived response supplies type, tag and name.

#include "netobjects/oxNetPropertiesSink.h"
#include "netobjects/oxNetResponse.h"

class oxProperties;

class oxNetResNetToProperties : public oxNetResponse {
public:
    explicit oxNetResNetToProperties(oxProperties& inProperties) : itsProperties(inProperties), itsSink(inProperties) {}

    uint16_t receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) override;

protected:
    oxProperties& itsProperties;

private:
    oxNetPropertiesSink itsSink;
};
