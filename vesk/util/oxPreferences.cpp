#include "util/oxPreferences.h"

#include "debug/oxLogHook.h"
#include "threads/oxStMutex.h"
#include "util/oxClock.h"
#include "util/oxFileDescriptor.h"
#include "util/oxReplacementFile.h"
#include "util/oxStream.h"
#include "util/oxTrustedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace {

// One look at the preference file: whether it is there, and when it is a file root may
// trust (oxTrustedFile), its stamp and the open file, so that stamp and text belong to the
// same file.
struct Look {
    enum class Kind { missing, failed, found };
    Kind kind = Kind::failed;
    oxFileStamp stamp;
    oxFileDescriptor file;
    // Why the file may not be trusted; empty when that is not why the look failed.
    std::string distrust;
};

// The file of that name below the open directory (null: none can be had, its way is not
// safe).
Look lookAt(const oxHeldDirectory::Handle& inDirectory, const std::string& inName) {
    Look theLook;
    if (!inDirectory) return theLook;
    const oxTrustedFile::Result theTrust =
        oxTrustedFile(::geteuid()).openToRead(inDirectory->get(), inName, theLook.file);
    if (theTrust.isMissing()) {
        theLook.kind = Look::Kind::missing;
        return theLook;
    }
    // No access to it is a failed read; a link, a directory or a device in its place, or a
    // file that another user could have written, is one that says why.
    if (!theTrust.isTrusted()) {
        if (theTrust.fault != oxTrustedFile::Fault::unreachable) theLook.distrust = theTrust.reason();
        return theLook;
    }
    struct stat theStatus {};
    if (::fstat(theLook.file.get(), &theStatus) != 0) return theLook;
    theLook.kind = Look::Kind::found;
    theLook.stamp = oxFileStamp(theStatus);
    return theLook;
}

// The outcome of parsing the file's text. It counts as read only when the reader took it
// to its end (trailing white space aside): one that it stopped early in (a declaration, a
// byte-order mark, a stray line, a syntax error, a save read half-way) is a failed read,
// so that what was read before the stop never replaces the settings read last.
struct Parsed {
    bool complete = false;
    // Line (from 1) where reading stopped early.
    uint32_t stopLine = 0;
};

// The offset the reader stopped at: the text's end when the stream ran out.
size_t stopOffset(std::istringstream& ioStream, size_t inSize) {
    if (!ioStream.good()) return inSize;
    const std::streamoff theOffset = ioStream.tellg();
    return theOffset < 0 ? inSize : static_cast<size_t>(theOffset);
}

Parsed parse(const std::string& inText, oxProperties& outStore) {
    std::istringstream theStream(inText);
    const bool theParsed = outStore.read(theStream);
    const size_t theStop = stopOffset(theStream, inText.size());
    const bool theRestIsBlank =
        std::all_of(inText.begin() + static_cast<std::ptrdiff_t>(theStop), inText.end(),
                    [](char inChar) { return std::isspace(static_cast<unsigned char>(inChar)) != 0; });
    if (theParsed && theRestIsBlank) return {true, 0};
    const auto theLine = 1 + std::count(inText.begin(), inText.begin() + static_cast<std::ptrdiff_t>(theStop), '\n');
    return {false, static_cast<uint32_t>(theLine)};
}

void logReadLine(const char* inWhat, const std::string& inPath) {
    if (oxLogHook::isLevelDisabled(6)) return;
    oxLogHook::log(6, "oxPreferences:readPreferences %s file \"%s\". Current dir \"%s\".", inWhat, inPath.c_str(),
                   oxStream::getCurrentDirectory().c_str());
}

// A key view copied up to its first zero byte.
std::string keyText(std::string_view inKey) { return std::string(inKey.substr(0, inKey.find('\0'))); }

}  // namespace

oxPreferences::oxPreferences(bool inReadOnce, bool inAutoWrite) : itsReadOnce(inReadOnce), itsAutoWrite(inAutoWrite) {}

void oxPreferences::setReadOnly() {
    oxStMutex theLock(itsMutex);
    itsReadOnly = true;
}

void oxPreferences::removeLeftovers() {
    oxStMutex theLock(itsMutex);
    if (itsPath.empty() || itsReadOnly) return;
    const oxHeldDirectory::Handle theDirectory = itsDirectory->open();
    if (theDirectory) oxReplacementFile::removeLeftovers(theDirectory->get(), itsFileName, ::geteuid());
}

void oxPreferences::setPath(const std::string& inPath, std::shared_ptr<oxHeldDirectory> inDirectory) {
    oxStMutex theLock(itsMutex);
    itsPath = inPath;
    itsFileName = oxStream::getFileName(inPath);
    itsDirectory = inDirectory ? std::move(inDirectory) : oxHeldDirectory::directoryOf(inPath);
}

std::string oxPreferences::getPath() {
    oxStMutex theLock(itsMutex);
    return itsPath;
}

bool oxPreferences::exists() {
    oxStMutex theLock(itsMutex);
    const oxHeldDirectory::Handle theDirectory = itsDirectory ? itsDirectory->open() : nullptr;
    struct stat theStat {};
    return theDirectory && ::fstatat(theDirectory->get(), itsFileName.c_str(), &theStat, AT_SYMLINK_NOFOLLOW) == 0;
}

bool oxPreferences::readPreferences() {
    refresh();
    return itsHeld == Held::file;
}

bool oxPreferences::readStore() {
    refresh();
    return itsHeld != Held::nothing;
}

void oxPreferences::refresh() {
    if (itsPath.empty()) return;
    if (itsReadOnce && itsReadCount > 0) return;

    const std::time_t theLookSecond = oxClock::wallNow();
    Look theLook = lookAt(itsDirectory->open(), itsFileName);
    // The file read last, unchanged and no longer young enough to change unseen. One that
    // may not be trusted is judged again at every look: its owner, links or mode may change.
    if (theLook.kind == Look::Kind::found && theLook.stamp == itsFileStamp && !itsStampRacy) return;
    itsFileStamp = theLook.stamp;
    itsStampRacy = theLook.stamp.mayChangeUnseen(theLookSecond);
    noteDistrust(theLook.distrust);
    if (!theLook.distrust.empty()) return fail(Fault::distrusted, 0);

    if (theLook.kind == Look::Kind::missing) {
        // Only a file that never was there may be started afresh; one that was read or
        // written and is gone now is a fault, or an editor's save under way.
        if (itsFileSeen) return fail(Fault::gone, 0);
        itsStore.clear();
        itsHeld = Held::noFile;
        itsFault = Fault::none;
        logReadLine("unable to read", itsPath);
        return;
    }
    std::string theText;
    if (theLook.kind != Look::Kind::found || !oxStream::readOpenFile(theLook.file.get(), theText)) {
        return fail(Fault::unreadable, 0);
    }
    // Emptied after it held settings: truncated for a save in place, not yet written.
    if (theText.empty() && itsHeld == Held::file && itsStore.getCount() > 0) return fail(Fault::emptied, 0);
    oxProperties theRead;
    const Parsed theParsed = parse(theText, theRead);
    if (!theParsed.complete) return fail(Fault::stopped, theParsed.stopLine);
    itsStore = std::move(theRead);
    itsHeld = Held::file;
    itsFault = Fault::none;
    itsFileSeen = true;
    itsLoggedRefusal.clear();
    ++itsReadCount;
    logReadLine("read", itsPath);
}

void oxPreferences::fail(Fault inFault, std::uint32_t inStopLine) {
    itsFault = inFault;
    itsStopLine = inStopLine;
    logReadLine("unable to read", itsPath);
}

bool oxPreferences::read() {
    oxStMutex theLock(itsMutex);
    return readPreferences();
}

void oxPreferences::noteDistrust(const std::string& inWhy) {
    if (inWhy == itsDistrust) return;
    itsDistrust = inWhy;
    // Each look judges such a file again: the same fault is logged once.
    if (!itsDistrust.empty()) {
        oxLogHook::log(0, "The preference file \"%s\" is not used: it %s.", itsPath.c_str(), itsDistrust.c_str());
    }
}

std::string oxPreferences::refusalText() const {
    const std::string thePrefix = "Not writing the preference file \"" + itsPath + "\": ";
    switch (itsFault) {
        case Fault::gone:
            return thePrefix + "it was read before and is gone now.";
        case Fault::emptied:
            return thePrefix + "it was read before and is empty now.";
        case Fault::stopped:
            return thePrefix + "it could not be read past line " + std::to_string(itsStopLine) + ".";
        case Fault::distrusted:
            return thePrefix + "it " + itsDistrust + ".";
        case Fault::unreadable:
        case Fault::none:
            break;
    }
    return thePrefix + "it exists but could not be read.";
}

oxPreferences::Written oxPreferences::write() {
    if (itsPath.empty() || itsReadOnly) return Written::failed;
    if (itsFault != Fault::none) {
        // Writes may come at every connection (a peer's Connect stores the GUID): the same
        // refusal is logged once, until a read succeeds or the file fails otherwise.
        std::string theText = refusalText();
        if (theText != itsLoggedRefusal) {
            oxLogHook::log(0, "%s", theText.c_str());
            itsLoggedRefusal = std::move(theText);
        }
        return Written::failed;
    }
    const oxHeldDirectory::Handle theDirectory = itsDirectory->open();
    if (!theDirectory) return Written::failed;
    if (itsStore.getCount() == 0) return removeFile(theDirectory->get());
    std::string theText;
    if (!itsStore.toString(theText, true)) return Written::failed;
    oxReplacementFile theFile(theDirectory->get(), itsFileName);
    theFile.setFlushCall(itsFlushCall);
    if (theFile.isOpen()) theFile.stream().write(theText.data(), static_cast<std::streamsize>(theText.size()));
    const bool theSaved = theFile.isOpen() && theFile.commit();
    if (!theSaved && !theFile.isInPlace()) return Written::failed;
    itsFileSeen = true;
    itsHeld = Held::file;
    // The next access reads back what was written: another process may have replaced it
    // in the meantime, and a stamp taken now could be that process's.
    itsFileStamp = oxFileStamp();
    if (theSaved) return Written::saved;
    oxLogHook::log(0,
                   "The preference file \"%s\" is written, but its directory could not be flushed to disk: %s. It "
                   "holds the change, though a crash of the system may bring back the file before.",
                   itsPath.c_str(), std::strerror(theFile.getError()));
    return Written::unsettled;
}

oxPreferences::Written oxPreferences::removeFile(int inDirectory) {
    if (::unlinkat(inDirectory, itsFileName.c_str(), 0) != 0 && errno != ENOENT) {
        oxLogHook::log(0, "The preference file \"%s\" cannot be removed: %s.", itsPath.c_str(), std::strerror(errno));
        // It holds what it held: the next access reads it back.
        itsFileStamp = oxFileStamp();
        return Written::failed;
    }
    // Removed on purpose: its absence is no fault.
    itsFileSeen = false;
    itsHeld = Held::noFile;
    return Written::failed;
}

oxPreferences::Written oxPreferences::write(bool inForce) {
    oxStMutex theLock(itsMutex);
    return inForce || itsStore.isModified() ? write() : Written::saved;
}

void oxPreferences::setFlushCall(oxReplacementFile::FlushCall inCall) {
    oxStMutex theLock(itsMutex);
    itsFlushCall = std::move(inCall);
}

bool oxPreferences::getProperties(oxProperties& outProperties) {
    oxStMutex theLock(itsMutex);
    if (!readStore()) return false;
    outProperties = itsStore;
    return true;
}

std::optional<std::string> oxPreferences::readText(const std::string& inKey, const std::string& inDefault) {
    oxStMutex theLock(itsMutex);
    if (!readStore() || !isUpToDate()) return std::nullopt;
    return itsStore.getString(inKey, inDefault);
}

bool oxPreferences::setValue(std::string_view inKey, const std::string& inValue) {
    oxStMutex theLock(itsMutex);
    readPreferences();
    itsStore.setProperty(keyText(inKey), inValue);
    return !itsAutoWrite || write() == Written::saved;
}

bool oxPreferences::setValue(std::string_view inKey, bool inValue) {
    return setValue(inKey, std::string(inValue ? "1" : "0"));
}

void oxPreferences::removeValue(std::string_view inKey) {
    oxStMutex theLock(itsMutex);
    readPreferences();
    itsStore.removeProperty(keyText(inKey));
    if (itsAutoWrite) write();
}
