#pragma once
// Holds the dumps written on request in the crash-dump directory to a cap: a peer that
// asks for dump after dump must not fill the disk. The dumps are the files named
// "dump-<pid>-<seconds>-<n>.dmp"; the newest are kept while they stay within the count
// and the total size, every older one is removed (with a level-3 line), and the newest
// dump is always kept. Dumps of crashes ("crash-...") are never touched.

#include <cstdint>
#include <string>

class oxDumpRetention {
public:
    static constexpr const char* kPrefix = "dump-";
    static constexpr const char* kSuffix = ".dmp";

    struct Limits {
        uint32_t maxCount = 10;
        uint64_t maxBytes = 16 * 1024 * 1024;
    };

    oxDumpRetention() = delete;

    // Removes the dumps in the directory beyond the limits, oldest first; the number
    // removed.
    static uint32_t apply(const std::string& inDirectory, const Limits& inLimits);
};
