/*
 * Appends one line to a log file, but only after checking the directory chain above it and the
 * file itself. append makes the path absolute, lets checkWay re-hold the directory at most once
 * per interval, and opens the file through that held directory. Other users' reach into the way or
 * the file gives a refusal with a reason, while failures to open lose the line. Each successful
 * write keeps its descriptor and path, so lose can still write there when descriptors run short.
 */
#include "debug/oxLogFile.h"

#include <unistd.h>

#include <utility>

#include "messages/oxResourceError.h"
#include "util/oxClock.h"
#include "util/oxStream.h"
#include "util/oxTrustedFile.h"

namespace {

using Fault = oxDirectoryChain::Fault;

// A way that cannot be walked (a directory missing, a file in its place) loses the line
// as a file that cannot be opened does; any other fault is one that another user could
// turn to their ends.
bool isUnsafe(const oxDirectoryChain::Result& inWay) {
    // Any fault not listed, such as a directory other users can change, counts as unsafe.
    return inWay.fault != Fault::none && inWay.fault != Fault::unreachable && inWay.fault != Fault::notAbsolute &&
           inWay.fault != Fault::notDirectory;
}

std::string quoted(const std::string& inPath, const std::string& inReason) { return "\"" + inPath + "\" " + inReason; }

}  // namespace

void oxLogFile::checkWay(const std::string& inDirectory) {
    const int64_t theNow = oxClock::monotonicMilliseconds();
    // The same directory checked within kWayCheckIntervalMs keeps its last verdict in itsWay.
    if (itsDirectory && itsDirectory->getPath() == inDirectory && theNow - itsCheckedAtMs < kWayCheckIntervalMs) return;
    // Only a different directory replaces the held one.
    if (!itsDirectory || itsDirectory->getPath() != inDirectory)
        itsDirectory = std::make_unique<oxHeldDirectory>(inDirectory);
    itsWay = itsDirectory->hold(::geteuid());
    itsCheckedAtMs = theNow;
}

oxLogFile::Result oxLogFile::lose(int inErrno, const std::string& inPath, const std::string& inLine) {
    // Only for the same path as the last line written.
    if (oxResourceError::isDescriptorShortage(inErrno) && itsLastFile.isOpen() && itsLastPath == inPath &&
        oxStream::writeAll(itsLastFile.get(), inLine.data(), inLine.size())) {
        return {};
    }
    return {Outcome::lost, std::string()};
}

oxLogFile::Result oxLogFile::append(const std::string& inPath, const std::string& inLine) {
    const std::string thePath = oxStream::makeAbsolutePath(inPath);
    const std::string theDirectory = oxStream::removeTrailingSeparator(oxStream::getDirectory(thePath));
    // An empty directory part is checked as "/".
    checkWay(theDirectory.empty() ? "/" : theDirectory);
    if (isUnsafe(itsWay)) return {Outcome::refused, quoted(itsWay.directory, itsWay.reason())};
    const oxHeldDirectory::Handle theHeld = itsDirectory->open();
    if (!theHeld) return lose(itsWay.error, thePath, inLine);
    oxFileDescriptor theFile;
    const oxTrustedFile::Result theTrust =
        oxTrustedFile(::geteuid()).openToAppend(theHeld->get(), oxStream::getFileName(thePath), kMode, theFile);
    // A file that cannot be reached is lost like an unopenable one, not refused.
    if (theTrust.fault == oxTrustedFile::Fault::unreachable) return lose(theTrust.error, thePath, inLine);
    if (!theTrust.isTrusted()) return {Outcome::refused, quoted(thePath, theTrust.reason())};
    // A failed write keeps the earlier descriptor for lose.
    if (!oxStream::writeAll(theFile.get(), inLine.data(), inLine.size())) return {Outcome::lost, std::string()};
    itsLastFile = std::move(theFile);
    itsLastPath = thePath;
    return {};
}
