#include "debug/oxDumpRetention.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "debug/oxInfoLog.h"
#include "util/oxStringUtils.h"

namespace {

struct DumpFile {
    std::string name;
    uint64_t size = 0;
    // Newest first: the file time, then the dumper's running number, which tells apart
    // dumps of one second that the file system gives the same time.
    std::tuple<int64_t, int64_t, uint64_t> age;
};

// The running number at the end of "dump-<pid>-<seconds>-<n>.dmp"; 0 when there is none.
uint64_t runningNumber(const std::string& inName) {
    const size_t theEnd = inName.size() - std::char_traits<char>::length(oxDumpRetention::kSuffix);
    const size_t theStart = inName.rfind('-', theEnd) + 1;
    uint64_t theNumber = 0;
    return oxStringUtils::toUInt64(inName.substr(theStart, theEnd - theStart).c_str(), theNumber) ? theNumber : 0;
}

std::vector<DumpFile> listDumps(DIR* inDirectory) {
    std::vector<DumpFile> theDumps;
    while (const dirent* theEntry = ::readdir(inDirectory)) {
        const std::string theName = theEntry->d_name;
        if (!oxStringUtils::startsWith(theName, oxDumpRetention::kPrefix, true) ||
            !oxStringUtils::endsWith(theName, oxDumpRetention::kSuffix, true)) {
            continue;
        }
        struct stat theStat {};
        if (::fstatat(::dirfd(inDirectory), theName.c_str(), &theStat, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(theStat.st_mode)) {
            continue;
        }
        theDumps.push_back({theName, static_cast<uint64_t>(theStat.st_size),
                            {theStat.st_mtim.tv_sec, theStat.st_mtim.tv_nsec, runningNumber(theName)}});
    }
    return theDumps;
}

}  // namespace

uint32_t oxDumpRetention::apply(const std::string& inDirectory, const Limits& inLimits) {
    // Closed however this ends; the listing and the removals go through its descriptor.
    const std::unique_ptr<DIR, int (*)(DIR*)> theDirectory(::opendir(inDirectory.c_str()), ::closedir);
    if (!theDirectory) return 0;
    std::vector<DumpFile> theDumps = listDumps(theDirectory.get());
    std::sort(theDumps.begin(), theDumps.end(),
              [](const DumpFile& inA, const DumpFile& inB) { return inA.age > inB.age; });
    uint32_t theKept = 0;
    uint64_t theBytes = 0;
    uint32_t theRemoved = 0;
    bool theFull = false;
    for (const DumpFile& theDump : theDumps) {
        // Once one dump does not fit, every older one goes too, small or not.
        theFull = theFull ||
                  (theKept > 0 && (theKept >= inLimits.maxCount || theBytes + theDump.size > inLimits.maxBytes));
        if (!theFull) {
            ++theKept;
            theBytes += theDump.size;
            continue;
        }
        if (::unlinkat(::dirfd(theDirectory.get()), theDump.name.c_str(), 0) != 0) continue;
        ++theRemoved;
        oxInfoLog::log(3, "Crash dump \"%s\" removed: at most %u dumps of %llu bytes in all are kept.",
                       theDump.name.c_str(), inLimits.maxCount, static_cast<unsigned long long>(inLimits.maxBytes));
    }
    return theRemoved;
}
