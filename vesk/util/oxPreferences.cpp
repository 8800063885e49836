#include "util/oxPreferences.h"

#include "debug/oxLogHook.h"
#include "threads/oxStMutex.h"
#include "util/oxStream.h"
#include "util/oxTrustedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <sstream>

namespace {

// The outcome of reading the preference file into a store. A file counts as read only
// when the reader took it to its end (trailing white space aside): one that it stopped
// early in (a declaration, a byte-order mark, a stray line, a syntax error) is a failed
// read, so that what was read before the stop never replaces the whole file.
enum class ReadResult { kRead, kMissing, kFailed };

struct ReadOutcome {
    ReadResult result = ReadResult::kFailed;
    // Line (from 1) where reading stopped early; 0 when the file could not be read at all.
    uint32_t stopLine = 0;
    // Why the file may not be trusted; empty when that is not why it failed.
    std::string distrust;
};

// The offset the reader stopped at: the text's end when the stream ran out.
size_t stopOffset(std::istringstream& ioStream, size_t inSize) {
    if (!ioStream.good()) return inSize;
    const std::streamoff theOffset = ioStream.tellg();
    return theOffset < 0 ? inSize : static_cast<size_t>(theOffset);
}

// The file below the open directory (null: none can be had) read into the store.
ReadOutcome readInto(const oxHeldDirectory::Handle& inDirectory, const std::string& inName, oxProperties& ioStore) {
    if (!inDirectory) return {};
    std::string theText;
    const oxTrustedFile::Result theFile =
        oxTrustedFile(::geteuid()).read(inDirectory->get(), inName, std::numeric_limits<size_t>::max(), theText);
    if (theFile.isMissing()) return {ReadResult::kMissing, 0, std::string()};
    // No access to it is a failed read; a link, a directory or a device in its place, or a
    // file that another user could have written, is one that says why.
    if (theFile.fault == oxTrustedFile::Fault::unreachable) return {};
    if (!theFile.isTrusted()) return {ReadResult::kFailed, 0, theFile.reason()};
    std::istringstream theStream(theText);
    const bool theParsed = ioStore.read(theStream);
    const size_t theStop = stopOffset(theStream, theText.size());
    const bool theRestIsBlank = std::all_of(theText.begin() + static_cast<std::ptrdiff_t>(theStop), theText.end(),
                                            [](char inChar) { return std::isspace(static_cast<unsigned char>(inChar)) != 0; });
    if (theParsed && theRestIsBlank) return {ReadResult::kRead, 0, std::string()};
    const auto theLine = 1 + std::count(theText.begin(), theText.begin() + static_cast<std::ptrdiff_t>(theStop), '\n');
    return {ReadResult::kFailed, static_cast<uint32_t>(theLine), std::string()};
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
    if (itsPath.empty()) return false;
    if (itsReadOnce && itsReadCount > 0) return true;

    const oxHeldDirectory::Handle theDirectory = itsDirectory->open();
    const oxStream::FileTime theTime =
        theDirectory ? oxStream::getFileTime(theDirectory->get(), itsFileName) : oxStream::FileTime();
    if (theTime.ok) {
        // An unchanged file is not read again; one that could not be read stays unread. One
        // that is back after it was gone is read whatever its time, and one that could not
        // be trusted is judged again (its owner or links may have changed, not its time).
        if (theTime.date == itsFileDate && theTime.time == itsFileTime && !itsGone && !itsDistrusted) {
            return !itsReadFailed;
        }
        itsFileDate = theTime.date;
        itsFileTime = theTime.time;
    }

    itsStore.clear();
    const ReadOutcome theOutcome = readInto(theDirectory, itsFileName, itsStore);
    // Only a file that never was there may be started afresh; an existing one must be read
    // first. One that was read or written and is gone now is a fault, or an editor's save
    // under way: it counts as unreadable until it is back.
    itsGone = theOutcome.result == ReadResult::kMissing && itsFileSeen;
    itsReadFailed = theOutcome.result == ReadResult::kFailed || itsGone;
    itsStopLine = theOutcome.stopLine;
    noteDistrust(theOutcome.distrust);
    if (theOutcome.result != ReadResult::kRead) {
        logReadLine("unable to read", itsPath);
        return false;
    }
    itsFileSeen = true;
    itsLoggedRefusal.clear();
    ++itsReadCount;
    logReadLine("read", itsPath);
    return true;
}

bool oxPreferences::readStore() { return readPreferences() || (!itsPath.empty() && !itsReadFailed); }

bool oxPreferences::read() {
    oxStMutex theLock(itsMutex);
    return readPreferences();
}

void oxPreferences::noteDistrust(const std::string& inWhy) {
    itsDistrusted = !inWhy.empty();
    if (inWhy == itsLoggedDistrust) return;
    itsLoggedDistrust = inWhy;
    // Each access judges such a file again: the same fault is logged once.
    if (itsDistrusted) {
        oxLogHook::log(0, "The preference file \"%s\" is not used: it %s.", itsPath.c_str(), inWhy.c_str());
    }
}

std::string oxPreferences::refusalText() const {
    const std::string thePrefix = "Not writing the preference file \"" + itsPath + "\": ";
    if (itsGone) return thePrefix + "it was read before and is gone now.";
    if (itsStopLine == 0) return thePrefix + "it exists but could not be read.";
    return thePrefix + "it could not be read past line " + std::to_string(itsStopLine) + ".";
}

bool oxPreferences::write() {
    if (itsPath.empty() || itsReadOnly) return false;
    if (itsReadFailed) {
        // Writes may come at every connection (a peer's Connect stores the GUID): the same
        // refusal is logged once, until a read succeeds or the file fails otherwise.
        std::string theText = refusalText();
        if (theText != itsLoggedRefusal) {
            oxLogHook::log(0, "%s", theText.c_str());
            itsLoggedRefusal = std::move(theText);
        }
        return false;
    }
    const oxHeldDirectory::Handle theDirectory = itsDirectory->open();
    if (!theDirectory) return false;
    if (itsStore.getCount() == 0) {
        ::unlinkat(theDirectory->get(), itsFileName.c_str(), 0);
        // Removed on purpose: its absence is no fault.
        itsFileSeen = false;
        return false;
    }
    std::string theText;
    if (!itsStore.toString(theText, true) || !oxStream::writeFileAtomic(theDirectory->get(), itsFileName, theText)) {
        return false;
    }
    itsFileSeen = true;
    // Remember the new file's time, so that the next access does not read it back.
    const oxStream::FileTime theTime = oxStream::getFileTime(theDirectory->get(), itsFileName);
    if (theTime.ok) {
        itsFileDate = theTime.date;
        itsFileTime = theTime.time;
    }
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
    if (!readStore()) return std::nullopt;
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
