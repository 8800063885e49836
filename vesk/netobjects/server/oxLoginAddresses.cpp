#include "netobjects/server/oxLoginAddresses.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "debug/oxInfoLog.h"
#include "util/oxReplacementFile.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"
#include "util/oxTrustedFile.h"

bool oxLoginAddresses::bindFile(const std::string& inPath, std::shared_ptr<oxHeldDirectory> inDirectory) {
    if (!inDirectory) inDirectory = oxHeldDirectory::directoryOf(inPath);
    const oxHeldDirectory::Handle theDirectory = inDirectory->open();
    std::string theText;
    const oxTrustedFile::Result theFile =
        theDirectory
            ? oxTrustedFile(::geteuid()).read(theDirectory->get(), oxStream::getFileName(inPath), kMaxFileSize, theText)
            : oxTrustedFile::Result{oxTrustedFile::Fault::unreachable, EBADF};
    const std::lock_guard theLock(itsMutex);
    // A file that exists and cannot be read is never overwritten.
    if (!theFile.isTrusted() && !theFile.isMissing()) {
        itsPath.clear();
        oxInfoLog::log(0, "The addresses of the last logins in \"%s\" cannot be used: it %s.", inPath.c_str(),
                       theFile.reason().c_str());
        return false;
    }
    // The file's owner starts: what its writes left goes (oxReplacementFile).
    oxReplacementFile::removeLeftovers(theDirectory->get(), oxStream::getFileName(inPath), ::geteuid());
    itsPath = inPath;
    itsDirectory = std::move(inDirectory);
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
    std::shared_ptr<oxHeldDirectory> theDirectory;
    {
        const std::lock_guard theLock(itsMutex);
        theAddresses = itsAddresses;
        thePath = itsPath;
        theDirectory = itsDirectory;
    }
    write(theAddresses, thePath, theDirectory);
}

void oxLoginAddresses::write(const std::vector<oxIPv6>& inAddresses, const std::string& inPath,
                             const std::shared_ptr<oxHeldDirectory>& inDirectory) {
    std::string theText;
    for (const oxIPv6& theAddress : inAddresses) theText += theAddress.toString(true) + "\n";
    const oxHeldDirectory::Handle theHeld = inDirectory->open();
    if (!theHeld || !oxStream::writeFileAtomic(theHeld->get(), oxStream::getFileName(inPath), theText)) {
        oxInfoLog::log(0, "The addresses of the last logins cannot be written to \"%s\".", inPath.c_str());
    }
}

bool oxLoginAddresses::contains(const oxIPv6& inAddress) const {
    const std::lock_guard theLock(itsMutex);
    return std::find(itsAddresses.begin(), itsAddresses.end(), inAddress) != itsAddresses.end();
}
