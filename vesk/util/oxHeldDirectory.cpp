#include "util/oxHeldDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "util/oxStream.h"

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The directory opened for reading through the descriptor of the walk (O_PATH), which
// stays the one kept where the directory cannot be read.
oxHeldDirectory::Handle readable(oxFileDescriptor&& ioWalked) {
    oxFileDescriptor theReadable(::openat(ioWalked.get(), ".", kOpenFlags));
    return std::make_shared<const oxFileDescriptor>(theReadable.isOpen() ? std::move(theReadable)
                                                                         : std::move(ioWalked));
}

}  // namespace

oxHeldDirectory::oxHeldDirectory(std::string inPath) : itsPath(std::move(inPath)) {}

std::shared_ptr<oxHeldDirectory> oxHeldDirectory::directoryOf(const std::string& inFilePath) {
    const std::string theDirectory = oxStream::getDirectory(inFilePath);
    return std::make_shared<oxHeldDirectory>(theDirectory.empty() ? "." : theDirectory);
}

oxDirectoryChain::Result oxHeldDirectory::hold(uid_t inTrustedUser) {
    oxFileDescriptor theWalked;
    const oxDirectoryChain::Result theResult = oxDirectoryChain(inTrustedUser).check(itsPath, &theWalked);
    Handle theHeld = theResult.isSafe() ? readable(std::move(theWalked)) : nullptr;
    const std::lock_guard<std::mutex> theLock(itsMutex);
    itsChecked = true;
    itsTrustedUser = inTrustedUser;
    itsHeld = std::move(theHeld);
    return theResult;
}

bool oxHeldDirectory::isHeld() const {
    const std::lock_guard<std::mutex> theLock(itsMutex);
    return itsChecked;
}

oxDirectoryChain::Result oxHeldDirectory::check() {
    uid_t theTrustedUser = 0;
    Handle theHeld;
    {
        const std::lock_guard<std::mutex> theLock(itsMutex);
        if (!itsChecked) return {};
        theTrustedUser = itsTrustedUser;
        theHeld = itsHeld;
    }
    if (!theHeld) return hold(theTrustedUser);
    return oxDirectoryChain(theTrustedUser).checkHeld(itsPath, theHeld->get());
}

oxHeldDirectory::Handle oxHeldDirectory::open() const {
    const std::lock_guard<std::mutex> theLock(itsMutex);
    if (itsChecked) return itsHeld;
    // The directory that the path leads to now; the one opened last while it is the same,
    // so that a use costs no descriptor (one that is short of them still reads its files).
    struct stat theNow {};
    if (::stat(itsPath.c_str(), &theNow) != 0) return nullptr;
    if (itsHeld && theNow.st_dev == itsOpenedDevice && theNow.st_ino == itsOpenedInode) return itsHeld;
    oxFileDescriptor theDirectory(::open(itsPath.c_str(), kOpenFlags));
    if (!theDirectory.isOpen()) theDirectory = oxFileDescriptor(::open(itsPath.c_str(), O_PATH | kOpenFlags));
    struct stat theOpened {};
    if (!theDirectory.isOpen() || ::fstat(theDirectory.get(), &theOpened) != 0) return nullptr;
    itsOpenedDevice = theOpened.st_dev;
    itsOpenedInode = theOpened.st_ino;
    itsHeld = std::make_shared<const oxFileDescriptor>(std::move(theDirectory));
    return itsHeld;
}
