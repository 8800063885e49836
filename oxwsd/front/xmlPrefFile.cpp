/*
 * Reads and writes the working directory's preference file through an oxProperties store. Every
 * getter reads the file afresh, so a change on disk shows at the next call; setPrefValue reads the
 * whole store, changes one key and writes it all back.
 */
#include "front/xmlPrefFile.h"

#include <fstream>

#include "util/oxProperties.h"
#include "util/oxStream.h"

namespace {

constexpr uint32_t kDefaultSessionTimeout = 1200;
// Passed to getUInt as the upper bound: the largest value a uint32_t holds.
constexpr uint32_t kNoUpperLimit = 0xFFFFFFFF;

}  // namespace

bool prefFileExists() { return std::ifstream(kPrefFileName).is_open(); }

std::string prefFileName() { return kPrefFileName; }

bool readPrefFile(oxProperties& outStore) {
    std::ifstream theFile(kPrefFileName);
    return theFile.is_open() && outStore.read(theFile);
}

bool getPrefValue(const std::string& inKey, std::string& outValue) {
    oxProperties theStore;
    return readPrefFile(theStore) && theStore.getProperty(inKey, outValue);
}

uint32_t getSessionTimeoutPref() {
    oxProperties theStore;
    if (!readPrefFile(theStore)) return kDefaultSessionTimeout;
    return theStore.getUInt("sessiontimeout", kDefaultSessionTimeout, 0, kNoUpperLimit);
}

std::string getTestValuePref() {
    oxProperties theStore;
    if (!readPrefFile(theStore)) return "Unable to open file";
    return theStore.getString("testvalue", "Default value read");
}

bool writePrefFile(const oxProperties& inStore) {
    std::string theText;
    // Nothing is written when the store cannot be turned into text.
    return inStore.toString(theText, true) && oxStream::writeFileAtomic(kPrefFileName, theText);
}

bool setPrefValue(const std::string& inKey, const std::string& inValue) {
    oxProperties theStore;
    // A file that exists but does not read is never written over.
    if (!readPrefFile(theStore) && prefFileExists()) return false;
    // When no file exists the store is empty, so the new file holds only this key.
    theStore.setProperty(inKey, inValue);
    return writePrefFile(theStore);
}
