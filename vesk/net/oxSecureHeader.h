#pragma once
// The 10-byte header of the secure-channel handshake: the magic "OXSL", four feature
// bytes (b0, b1, b2 encryption, b3 compression) and the big-endian length of the data
// that follows (0 = none).

#include <array>
#include <cstdint>
#include <cstring>

struct oxSecureHeader {
    static constexpr size_t kSize = 10;
    static constexpr char kMagic[4] = {'O', 'X', 'S', 'L'};

    std::array<uint8_t, 4> features{};
    uint16_t length = 0;

    std::array<uint8_t, kSize> toBytes() const {
        std::array<uint8_t, kSize> theBytes{};
        std::memcpy(theBytes.data(), kMagic, sizeof(kMagic));
        std::memcpy(theBytes.data() + 4, features.data(), features.size());
        theBytes[8] = static_cast<uint8_t>(length >> 8);
        theBytes[9] = static_cast<uint8_t>(length & 0xFF);
        return theBytes;
    }

    // False for a wrong magic.
    bool fromBytes(const std::array<uint8_t, kSize>& inBytes) {
        if (std::memcmp(inBytes.data(), kMagic, sizeof(kMagic)) != 0) return false;
        std::memcpy(features.data(), inBytes.data() + 4, features.size());
        length = static_cast<uint16_t>((inBytes[8] << 8) | inBytes[9]);
        return true;
    }
};
