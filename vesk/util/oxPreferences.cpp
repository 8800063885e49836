#include "util/oxPreferences.h"

#include "debug/oxLogHook.h"
#include "threads/oxStMutex.h"
#include "util/oxClock.h"
#include "util/oxFileDescriptor.h"
#include "util/oxStream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

namespace {

// One look at the preference file: whether it is there, and when it is a regular file, its
// stamp and the open file, so that stamp and text belong to the same file.
struct Look {
    enum class Kind { missing, failed, found };
    Kind kind = Kind::failed;
    oxFileStamp stamp;
    oxFileDescriptor file;
};

Look lookAt(const std::string& inPath) {
    Look theLook;
    // Without blocking: a FIFO in the file's place must not hold the caller.
    theLook.file = oxFileDescriptor(::open(inPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!theLook.file.isOpen()) {
        if (errno == ENOENT || errno == ENOTDIR) theLook.kind = Look::Kind::missing;
        return theLook;
    }
    struct stat theStatus {};
    // A directory or device in the file's place is a failed read.
    if (::fstat(theLook.file.get(), &theStatus) != 0 || !S_ISREG(theStatus.st_mode)) return theLook;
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
    const bool theRestIsBlank = std::all_of(inText.begin() + static_cast<std::ptrdiff_t>(theStop), inText.end(),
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

void oxPreferences::setPath(const std::string& inPath) {
    oxStMutex theLock(itsMutex);
    itsPath = inPath;
}

std::string oxPreferences::getPath() {
    oxStMutex theLock(itsMutex);
    return itsPath;
}

bool oxPreferences::exists() {
    oxStMutex theLock(itsMutex);
    return oxStream::fileExists(itsPath);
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
    Look theLook = lookAt(itsPath);
    // The file read last, unchanged and no longer young enough to change unseen.
    if (theLook.kind == Look::Kind::found && theLook.stamp == itsFileStamp && !itsStampRacy) return;
    itsFileStamp = theLook.stamp;
    itsStampRacy = theLook.stamp.mayChangeUnseen(theLookSecond);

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

std::string oxPreferences::refusalText() const {
    const std::string thePrefix = "Not writing the preference file \"" + itsPath + "\": ";
    switch (itsFault) {
        case Fault::gone:
            return thePrefix + "it was read before and is gone now.";
        case Fault::emptied:
            return thePrefix + "it was read before and is empty now.";
        case Fault::stopped:
            return thePrefix + "it could not be read past line " + std::to_string(itsStopLine) + ".";
        case Fault::unreadable:
        case Fault::none:
            break;
    }
    return thePrefix + "it exists but could not be read.";
}

bool oxPreferences::write() {
    if (itsPath.empty() || itsReadOnly) return false;
    if (itsFault != Fault::none) {
        // Writes may come at every connection (a peer's Connect stores the GUID): the same
        // refusal is logged once, until a read succeeds or the file fails otherwise.
        std::string theText = refusalText();
        if (theText != itsLoggedRefusal) {
            oxLogHook::log(0, "%s", theText.c_str());
            itsLoggedRefusal = std::move(theText);
        }
        return false;
    }
    if (itsStore.getCount() == 0) {
        if (std::filesystem::exists(std::filesystem::symlink_status(itsPath))) std::filesystem::remove(itsPath);
        // Removed on purpose: its absence is no fault.
        itsFileSeen = false;
        itsHeld = Held::noFile;
        return false;
    }
    std::string theText;
    if (!itsStore.toString(theText, true) || !oxStream::writeFileAtomic(itsPath, theText)) return false;
    itsFileSeen = true;
    itsHeld = Held::file;
    // The next access reads back what was written: another process may have replaced it
    // in the meantime, and a stamp taken now could be that process's.
    itsFileStamp = oxFileStamp();
    return true;
}

bool oxPreferences::write(bool inForce) {
    oxStMutex theLock(itsMutex);
    return inForce || itsStore.isModified() ? write() : true;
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
    return itsAutoWrite ? write() : true;
}

bool oxPreferences::setValue(std::string_view inKey, bool inValue) { return setValue(inKey, std::string(inValue ? "1" : "0")); }

void oxPreferences::removeValue(std::string_view inKey) {
    oxStMutex theLock(itsMutex);
    readPreferences();
    itsStore.removeProperty(keyText(inKey));
    if (itsAutoWrite) write();
}
