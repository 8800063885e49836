#pragma once
// The properties part of the kinds that receive an oxProperties store: the first packet
// opens with the item count, and every packet holds whole items (key and value as C
// strings), which are set into the borrowed store as they come. The bytes taken are
// bounded by the object's limit; any break of the form is 772.

#include <cstdint>

class oxErrorMessage;
class oxProperties;

class oxNetPropertiesSink {
public:
    explicit oxNetPropertiesSink(oxProperties& inProperties) : itsProperties(inProperties) {}

    // Reads one packet and returns 0, or 772 in ioError when the packet ends inside an
    // item or the count, when more items come than the count or more bytes than inLimit,
    // when the count could not fit into inLimit bytes (at once, on the first packet) and
    // when the last packet leaves the count unmet. Items read before an error stay set.
    uint16_t receive(const uint8_t* inData, uint32_t inLength, bool inFirst, bool inLast, uint64_t inLimit,
                     oxErrorMessage& ioError);

private:
    oxProperties& itsProperties;
    uint64_t itsBytes = 0;
    uint32_t itsCount = 0;
    uint32_t itsItems = 0;
};
