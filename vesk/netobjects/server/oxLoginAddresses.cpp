#include "netobjects/server/oxLoginAddresses.h"

#include <sys/stat.h>

#include <algorithm>

#include "debug/oxInfoLog.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"

bool oxLoginAddresses::bindFile(const std::string& inPath) {
    std::string theText;
    struct stat theStatus {};
    const bool theExists = ::stat(inPath.c_str(), &theStatus) == 0;
    const bool theReadable = theExists && S_ISREG(theStatus.st_mode) &&
                             static_cast<size_t>(theStatus.st_size) <= kMaxFileSize &&
                             oxStream::readFile(inPath, theText, false);
    const std::lock_guard theLock(itsMutex);
    // A file that exists and cannot be read is never overwritten.
    if (theExists && !theReadable) {
        itsPath.clear();
        oxInfoLog::log(0, "The addresses of the last logins in \"%s\" cannot be read.", inPath.c_str());
        return false;
    }
    itsPath = inPath;
    for (const std::string& theLine : oxStringUtils::split(theText, '\n')) {
        oxIPv6 theAddress;
        const std::string theWord = oxStringUtils::trim(theLine);
        if (!theWord.empty() && theAddress.fromString(theWord) && theAddress.isLegal()) addLocked(theAddress);
    }
    return true;
}

bool oxLoginAddresses::addLocked(const oxIPv6& inAddress) {
    const auto theKnown = std::find(itsAddresses.begin(), itsAddresses.end(), inAddress);
    const bool theNew = theKnown == itsAddresses.end();
    if (!theNew) itsAddresses.erase(theKnown);
    if (itsAddresses.size() >= kMaxAddresses) itsAddresses.erase(itsAddresses.begin());
    itsAddresses.push_back(inAddress);
    return theNew;
}

void oxLoginAddresses::add(const oxIPv6& inAddress) {
    {
        const std::lock_guard theLock(itsMutex);
        // Only a new address is written: a login from a known one changes only the order.
        if (!addLocked(inAddress) || itsPath.empty()) return;
    }
    const std::lock_guard theWriteLock(itsWriteMutex);
    std::vector<oxIPv6> theAddresses;
    std::string thePath;
    {
        const std::lock_guard theLock(itsMutex);
        theAddresses = itsAddresses;
        thePath = itsPath;
    }
    write(theAddresses, thePath);
}

void oxLoginAddresses::write(const std::vector<oxIPv6>& inAddresses, const std::string& inPath) {
    std::string theText;
    for (const oxIPv6& theAddress : inAddresses) theText += theAddress.toString(true) + "\n";
    if (!oxStream::writeFileAtomic(inPath, theText)) {
        oxInfoLog::log(0, "The addresses of the last logins cannot be written to \"%s\".", inPath.c_str());
    }
}

bool oxLoginAddresses::contains(const oxIPv6& inAddress) const {
    const std::lock_guard theLock(itsMutex);
    return std::find(itsAddresses.begin(), itsAddresses.end(), inAddress) != itsAddresses.end();
}
