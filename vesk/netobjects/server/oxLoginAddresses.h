#pragma once
// The addresses from which peers have logged in on a server's connections, the most
// recent kMaxAddresses of them. The accept loop keeps its last connection slots for peers
// from these addresses. Bound to a file (in the server's data directory), the list
// survives a restart: the file is read when it is bound and written, whole and by
// rename, whenever an address joins the list. Any thread may use it.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "util/oxIPv6.h"

class oxLoginAddresses {
public:
    static constexpr size_t kMaxAddresses = 32;
    // A file larger than this is not read (it holds one address a line).
    static constexpr size_t kMaxFileSize = 64 * 1024;

    // Reads the addresses of the file, one a line, oldest first (lines that hold no legal
    // address are skipped), and writes the file from now on. A missing file is an empty
    // list; one that cannot be read is left alone. False when it exists and cannot be read.
    bool bindFile(const std::string& inPath);
    // Records the address as the most recent; the oldest is forgotten past kMaxAddresses.
    void add(const oxIPv6& inAddress);
    bool contains(const oxIPv6& inAddress) const;

private:
    // Puts the address at the end; true when it was not in the list before.
    bool addLocked(const oxIPv6& inAddress);
    void write(const std::vector<oxIPv6>& inAddresses, const std::string& inPath);

    mutable std::mutex itsMutex;
    // Oldest first.
    std::vector<oxIPv6> itsAddresses;
    std::string itsPath;
    // Writers one at a time, each writing the list as it stands then, so that an older
    // list never replaces a newer one.
    std::mutex itsWriteMutex;
};
