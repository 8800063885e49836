#pragma once
// One protocol packet held in place: 5 bytes of head room for the marker and the length,
// the payload at offset 5 and one trailer byte after it. Senders write the payload
// directly at payload(); the packet layer adds head and trailer around it.

#include <algorithm>
#include <cstdint>
#include <vector>

class oxNetPacketBuffer {
public:
    static constexpr uint32_t kHeadRoom = 5;
    static constexpr uint32_t kOverhead = 6;  // head room and trailer

    oxNetPacketBuffer() = default;
    // Room for inPayloadCapacity payload bytes, all zero.
    explicit oxNetPacketBuffer(uint32_t inPayloadCapacity) { resize(inPayloadCapacity); }

    uint8_t* data() { return itsBytes.data(); }
    const uint8_t* data() const { return itsBytes.data(); }
    uint8_t* payload() { return itsBytes.data() + kHeadRoom; }
    const uint8_t* payload() const { return itsBytes.data() + kHeadRoom; }
    uint64_t size() const { return itsBytes.size(); }
    // Size minus 6; 0 below 6 bytes.
    uint32_t payloadCapacity() const {
        return itsBytes.size() < kOverhead ? 0 : static_cast<uint32_t>(itsBytes.size() - kOverhead);
    }

    // The buffer holds exactly inPayloadCapacity payload bytes; new bytes are zero.
    void resize(uint32_t inPayloadCapacity) { itsBytes.resize(uint64_t{inPayloadCapacity} + kOverhead); }
    // Gives the memory back: a new buffer of inPayloadCapacity bytes that keeps as many of
    // the first bytes as fit.
    void release(uint32_t inPayloadCapacity) {
        std::vector<uint8_t> theBytes(uint64_t{inPayloadCapacity} + kOverhead);
        std::copy_n(itsBytes.begin(), std::min(itsBytes.size(), theBytes.size()), theBytes.begin());
        itsBytes.swap(theBytes);
    }
    // Grows only when the capacity is below inPayloadCapacity.
    void reserve(uint32_t inPayloadCapacity) {
        if (payloadCapacity() < inPayloadCapacity || itsBytes.size() < kOverhead) resize(inPayloadCapacity);
    }

private:
    std::vector<uint8_t> itsBytes;
};
