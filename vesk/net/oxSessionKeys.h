#pragma once
// The key material of every session that one key pair of a listener has accepted, kept as
// digests. The server side adds no randomness of its own to the handshake, so a recorded
// session that is sent again (its RSA block brings the same key material) would be
// answered as the first time; the handshake refuses key material that this record has
// seen. The record belongs to one key pair and never forgets: a recording made under an
// older pair no longer decrypts, so the listener bounds the memory by making a new pair
// with a new record once the old one is full, never by dropping entries. Any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class oxSessionKeys {
public:
    // 16 bytes a session: 512 KiB at most before the listener makes a new key pair.
    static constexpr size_t kDefaultCapacity = 32768;
    // The first 128 bits of SHA-256: two honest sessions (64 random bytes each) never
    // share them.
    static constexpr size_t kDigestSize = 16;

    explicit oxSessionKeys(size_t inCapacity = kDefaultCapacity) : itsCapacity(inCapacity) {}

    // Records the key material's digest; false when it was recorded before. A full
    // record still records: the sessions of connections accepted before the listener
    // moved on to a new pair end up here.
    bool admit(const uint8_t* inKeyMaterial, size_t inLength);
    // The listener's sign to make a new key pair.
    bool isFull() const;
    size_t size() const;

private:
    using Digest = std::array<uint8_t, kDigestSize>;

    const size_t itsCapacity;
    mutable std::mutex itsMutex;
    // Sorted.
    std::vector<Digest> itsDigests;
};
