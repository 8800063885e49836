#pragma once
// The addresses from which peers have logged in on a server's connections, the most
// recent kMaxAddresses of them, for this process's life. The accept loop keeps its last
// connection slots for peers from these addresses. Any thread may use it.

#include <cstddef>
#include <mutex>
#include <vector>

#include "util/oxIPv6.h"

class oxLoginAddresses {
public:
    static constexpr size_t kMaxAddresses = 32;

    // Records the address as the most recent; the oldest is forgotten past kMaxAddresses.
    void add(const oxIPv6& inAddress);
    bool contains(const oxIPv6& inAddress) const;

private:
    mutable std::mutex itsMutex;
    // Oldest first.
    std::vector<oxIPv6> itsAddresses;
};
