#pragma once
// A request whose answer is an oxProperties store: the first answer packet opens with
// the item count, every packet holds whole items, which are set into a borrowed store as
// they arrive (772 for any break of that form or beyond the receive limit). After the
// last packet the store's modified flag is cleared. The derived request supplies type,
// tag and name.

#include "netobjects/oxNetPropertiesSink.h"
#include "netobjects/oxNetRequest.h"

class oxProperties;

class oxNetReqNetToProperties : public oxNetRequest {
public:
    explicit oxNetReqNetToProperties(oxProperties& inProperties) : itsProperties(inProperties), itsSink(inProperties) {}

    uint16_t receiveData(const uint8_t* inData, uint32_t inLength, bool inLast) override;

protected:
    oxProperties& itsProperties;

private:
    oxNetPropertiesSink itsSink;
};
