#pragma once
// The addresses from which peers have logged in on a server's connections, the most
// recent kMaxAddresses of them. The accept loop keeps its last connection slots for peers
// from these addresses. Bound to a file (in the server's data directory), the list
// survives a restart: the file is read when it is bound and written, whole and by
// rename, whenever an address joins the list. The file is reached below its directory
// (oxHeldDirectory) by its name, and read only when it is a file root may trust
// (oxTrustedFile). Any thread may use it.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/oxHeldDirectory.h"
#include "util/oxIPv6.h"

class oxLoginAddresses {
public:
    static constexpr size_t kMaxAddresses = 32;
    // A file larger than this is not read (it holds one address a line).
    static constexpr size_t kMaxFileSize = 64 * 1024;

    // Reads the addresses of the file, one a line, oldest first (lines that hold no legal
    // address are skipped), and writes the file from now on; the temporary files that
    // writes of it left beside it (a crash, a removal that failed) go. A missing file is an
    // empty list; one that cannot be read or may not be trusted is left alone, with a
    // level-0 line. False when it exists and cannot be read. The file is reached below
    // inDirectory (the directory the path names), or without one below the path's
    // directory opened by its path.
    bool bindFile(const std::string& inPath, std::shared_ptr<oxHeldDirectory> inDirectory = nullptr);
    // Records the address as the most recent; the oldest is forgotten past kMaxAddresses.
    void add(const oxIPv6& inAddress);
    bool contains(const oxIPv6& inAddress) const;

private:
    // Puts the address at the end; true when it was not in the list before.
    bool addLocked(const oxIPv6& inAddress);
    void write(const std::vector<oxIPv6>& inAddresses, const std::string& inPath,
               const std::shared_ptr<oxHeldDirectory>& inDirectory);

    mutable std::mutex itsMutex;
    // Oldest first.
    std::vector<oxIPv6> itsAddresses;
    std::string itsPath;
    std::shared_ptr<oxHeldDirectory> itsDirectory;
    // Writers one at a time, each writing the list as it stands then, so that an older
    // list never replaces a newer one.
    std::mutex itsWriteMutex;
};
