#pragma once
// The properties part of the kinds that send a borrowed oxProperties store after their
// body: the item count once, then every item (key and value as C strings, in insertion
// order) whole in one packet; an item that does not fit starts the next packet. The
// store must not change while it is sent.

#include <cstdint>

class oxErrorMessage;
class oxNetObject;
class oxProperties;

class oxNetPropertiesSource {
public:
    static constexpr const char* kItemTooLargeText = "The property \"$n\" is too large to be sent.";

    explicit oxNetPropertiesSource(oxProperties& inProperties) : itsProperties(inProperties) {}

    // From the count again (an object sent once more).
    void restart();
    // 0, or 293 in ioError when an item does not fit into a packet of inPacketSize bytes
    // on its own: such a store cannot be sent.
    uint16_t checkItems(uint32_t inPacketSize, oxErrorMessage& ioError) const;
    // Writes the count (the first time) and as many whole items as fit into inRoom bytes
    // and returns the bytes written; outDone after the last item. inFreshPacket: nothing
    // else is in this packet, so an item that does not fit now never will (293).
    uint32_t fill(uint8_t* outData, uint32_t inRoom, bool inFreshPacket, bool& outDone, oxErrorMessage& ioError);
    // One packet of an object that sends its body and then the store: the body's next
    // part (the object's base fill), then count and items in the room left. inUsed bytes
    // of the packet are taken already (a prefix). outDone once all are out; an item that
    // can never fit sets the object's error, which outError then carries.
    uint32_t fillAfterBody(oxNetObject& ioObject, uint8_t* outData, uint32_t inMaximum, uint32_t inUsed,
                           uint16_t& outError, bool& outDone);

private:
    oxProperties& itsProperties;
    bool itsCountSent = false;
    unsigned itsCount = 0;
    unsigned itsNext = 0;
};
