#include "debug/oxDumpRetention.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "debug/oxInfoLog.h"
#include "util/oxFileDescriptor.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"

namespace {

struct DumpFile {
    std::string name;
    uint64_t size = 0;
    // Newest first: the dump just written, then the file time, then the dumper's running
    // number, which tells apart dumps of one second that the file system gives one time.
    std::tuple<bool, int64_t, int64_t, uint64_t> age;
};

bool isDecimal(const std::string& inText) {
    return !inText.empty() && inText.size() <= 20 &&
           std::all_of(inText.begin(), inText.end(), [](char inChar) { return inChar >= '0' && inChar <= '9'; });
}

// The numbers of "dump-<pid>-<seconds>-<n>.dmp"; false for any other name.
bool splitDumpName(const std::string& inName, std::vector<std::string>& outNumbers) {
    const size_t thePrefix = std::char_traits<char>::length(oxDumpRetention::kPrefix);
    const size_t theSuffix = std::char_traits<char>::length(oxDumpRetention::kSuffix);
    if (inName.size() <= thePrefix + theSuffix || !oxStringUtils::startsWith(inName, oxDumpRetention::kPrefix, true) ||
        !oxStringUtils::endsWith(inName, oxDumpRetention::kSuffix, true)) {
        return false;
    }
    outNumbers = oxStringUtils::split(inName.substr(thePrefix, inName.size() - thePrefix - theSuffix), '-');
    return outNumbers.size() == 3 && std::all_of(outNumbers.begin(), outNumbers.end(), isDecimal);
}

bool startsWithHeader(int inFile, const std::string& inHeader) {
    std::string theStart(inHeader.size(), '\0');
    size_t theRead = 0;
    while (theRead < theStart.size()) {
        const ssize_t theCount =
            ::pread(inFile, theStart.data() + theRead, theStart.size() - theRead, static_cast<off_t>(theRead));
        if (theCount < 0 && errno == EINTR) continue;
        if (theCount <= 0) return false;
        theRead += static_cast<size_t>(theCount);
    }
    return theStart == inHeader;
}

// The entry as a dump on request that this process's user wrote; false for anything
// else. Opened below the directory without following a link, and without waiting on a
// FIFO; what the name stands for is judged by the open file alone.
bool readOwnDump(int inDirectory, const std::string& inName, const std::string& inHeader, DumpFile& outDump) {
    std::vector<std::string> theNumbers;
    if (!splitDumpName(inName, theNumbers)) return false;
    const oxFileDescriptor theFile(
        ::openat(inDirectory, inName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat theStatus {};
    if (!theFile.isOpen() || ::fstat(theFile.get(), &theStatus) != 0 || !S_ISREG(theStatus.st_mode) ||
        theStatus.st_uid != ::geteuid() || theStatus.st_nlink != 1 || !startsWithHeader(theFile.get(), inHeader)) {
        return false;
    }
    uint64_t theNumber = 0;
    oxStringUtils::toUInt64(theNumbers[2].c_str(), theNumber);
    outDump = {inName,
               static_cast<uint64_t>(theStatus.st_size),
               {false, theStatus.st_mtim.tv_sec, theStatus.st_mtim.tv_nsec, theNumber}};
    return true;
}

std::vector<DumpFile> listOwnDumps(int inDirectory, const std::string& inNewest, const std::string& inHeader) {
    std::vector<DumpFile> theDumps;
    std::vector<std::string> theNames;
    oxStream::listEntries(inDirectory, theNames);
    for (const std::string& theName : theNames) {
        DumpFile theDump;
        if (!readOwnDump(inDirectory, theName, inHeader, theDump)) continue;
        std::get<0>(theDump.age) = theDump.name == inNewest;
        theDumps.push_back(std::move(theDump));
    }
    return theDumps;
}

}  // namespace

std::string oxDumpRetention::makeHeader(const std::string& inProgram) {
    return std::string(kRequestHeading) + kProgramLabel + inProgram + "\n";
}

uint32_t oxDumpRetention::apply(int inDirectory, const std::string& inNewest, const std::string& inHeader,
                                const Limits& inLimits) {
    std::vector<DumpFile> theDumps = listOwnDumps(inDirectory, inNewest, inHeader);
    std::sort(theDumps.begin(), theDumps.end(),
              [](const DumpFile& inA, const DumpFile& inB) { return inA.age > inB.age; });
    uint32_t theKept = 0;
    uint64_t theBytes = 0;
    uint32_t theRemoved = 0;
    bool theFull = false;
    for (const DumpFile& theDump : theDumps) {
        // Once one dump does not fit, every older one goes too, small or not.
        theFull =
            theFull || (theKept > 0 && (theKept >= inLimits.maxCount || theBytes + theDump.size > inLimits.maxBytes));
        if (!theFull) {
            ++theKept;
            theBytes += theDump.size;
            continue;
        }
        if (::unlinkat(inDirectory, theDump.name.c_str(), 0) != 0) continue;
        ++theRemoved;
        oxInfoLog::log(3, "Crash dump \"%s\" removed: at most %u dumps of %llu bytes in all are kept.",
                       theDump.name.c_str(), inLimits.maxCount, static_cast<unsigned long long>(inLimits.maxBytes));
    }
    return theRemoved;
}
