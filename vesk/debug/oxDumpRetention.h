#pragma once
// Holds the dumps written on request in the crash-dump directory to a cap: a peer that
// asks for dump after dump must not fill the disk. Only dumps that this process's user
// wrote count and go: regular files with one link, owned by that user, named
// "dump-<pid>-<seconds>-<n>.dmp" and opening with the program's dump header. The dump
// just written is always kept; of the others the newest are kept while they stay within
// the count and the total size, every older one is removed (with a level-3 line).
// Anything else is never touched: dumps of crashes ("crash-..."), links, files of other
// users, look-alikes without the header.
//
// The directory must be one that no other user can change (the dumper checks it): in a
// directory that others may write, their files could pass for dumps or take the
// place of one between the check and the removal.

#include <cstdint>
#include <string>

class oxDumpRetention {
public:
    static constexpr const char* kPrefix = "dump-";
    static constexpr const char* kSuffix = ".dmp";
    // A dump on request opens with this line, then kProgramLabel, the program's name and
    // a line end.
    static constexpr const char* kRequestHeading = "Dump on request\n";
    static constexpr const char* kProgramLabel = "program: ";

    struct Limits {
        uint32_t maxCount = 10;
        uint64_t maxBytes = 16 * 1024 * 1024;
    };

    oxDumpRetention() = delete;

    // The first bytes of every dump on request of the program.
    static std::string makeHeader(const std::string& inProgram);
    // Removes the dumps on request with inHeader in the open directory beyond the limits,
    // oldest first; inNewest (a name in it), the dump just written, counts first and
    // stays. The number removed.
    static uint32_t apply(int inDirectory, const std::string& inNewest, const std::string& inHeader,
                          const Limits& inLimits);
};
