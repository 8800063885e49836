#include "util/oxPreferences.h"

#include "debug/oxLogHook.h"
#include "threads/oxStMutex.h"
#include "util/oxStream.h"

#include <filesystem>
#include <fstream>

namespace {

// The outcome of reading the preference file into a store.
enum class ReadResult { kRead, kMissing, kFailed };

ReadResult readInto(const std::string& inPath, oxProperties& ioStore) {
    std::error_code theError;
    const auto theStatus = std::filesystem::status(inPath, theError);
    if (theStatus.type() == std::filesystem::file_type::not_found) return ReadResult::kMissing;
    // A directory or device in the file's place, or no access to it, is a failed read.
    if (theError || theStatus.type() != std::filesystem::file_type::regular) return ReadResult::kFailed;
    std::ifstream theFile(inPath);
    if (!theFile.is_open()) return ReadResult::kFailed;
    const bool theParsed = ioStore.read(theFile);
    return theParsed && !theFile.bad() ? ReadResult::kRead : ReadResult::kFailed;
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
    if (itsPath.empty()) return false;
    if (itsReadOnce && itsReadCount > 0) return true;

    const oxStream::FileTime theTime = oxStream::getFileTime(itsPath);
    if (theTime.ok) {
        if (theTime.date == itsFileDate && theTime.time == itsFileTime) return true;
        itsFileDate = theTime.date;
        itsFileTime = theTime.time;
    }

    itsStore.clear();
    const ReadResult theResult = readInto(itsPath, itsStore);
    // Only a missing file may be started afresh; an existing one must be read first.
    itsReadFailed = theResult == ReadResult::kFailed;
    if (theResult != ReadResult::kRead) {
        logReadLine("unable to read", itsPath);
        return false;
    }
    ++itsReadCount;
    logReadLine("read", itsPath);
    return true;
}

bool oxPreferences::read() {
    oxStMutex theLock(itsMutex);
    return readPreferences();
}

bool oxPreferences::write() {
    if (itsPath.empty()) return false;
    if (itsReadFailed) {
        oxLogHook::log(0, "Not writing the preference file \"%s\": it exists but could not be read.", itsPath.c_str());
        return false;
    }
    if (itsStore.getCount() == 0) {
        if (std::filesystem::exists(std::filesystem::symlink_status(itsPath))) std::filesystem::remove(itsPath);
        return false;
    }
    std::string theText;
    if (!itsStore.toString(theText, true) || !oxStream::writeFileAtomic(itsPath, theText)) return false;
    // Remember the new file's time, so that the next access does not read it back.
    oxStream::getFileTime(itsPath, itsFileDate, itsFileTime);
    return true;
}

bool oxPreferences::write(bool inForce) {
    oxStMutex theLock(itsMutex);
    return inForce || itsStore.isModified() ? write() : true;
}

bool oxPreferences::getProperties(oxProperties& outProperties) {
    oxStMutex theLock(itsMutex);
    if (!readPreferences()) return false;
    outProperties = itsStore;
    return true;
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
