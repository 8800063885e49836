/*
 * A base dumper that writes nothing itself: it holds the settings, the last dump path and the
 * directory under one mutex, plus an initialised flag. getLimits and writeDumpIfEnabled copy the
 * settings first and call their callbacks outside the lock.
 */
#include "debug/oxDumper.h"

void oxDumper::initialize() { setInitialized(); }

bool oxDumper::writeDump() { return false; }

void oxDumper::setSettings(Settings inSettings) {
    std::lock_guard theLock(itsMutex);
    itsSettings = std::move(inSettings);
}

oxDumper::Settings oxDumper::getSettings() const {
    std::lock_guard theLock(itsMutex);
    return itsSettings;
}

oxDumpRetention::Limits oxDumper::getLimits() const {
    // Asked outside the lock: the answer reads the preference file.
    const Settings theSettings = getSettings();
    return theSettings.getLimits ? theSettings.getLimits() : oxDumpRetention::Limits();
}

bool oxDumper::writeDumpIfEnabled() {
    // Asked outside the lock: the answer reads the preference file.
    const Settings theSettings = getSettings();
    // An unset callback and a false answer both return false without calling writeDump.
    if (!theSettings.isEnabled || !theSettings.isEnabled()) return false;
    return writeDump();
}

bool oxDumper::getDumpPath(std::string& outPath) {
    std::lock_guard theLock(itsMutex);
    outPath = itsDumpPath;
    // An empty path means no dump, so storing an empty text clears it.
    return !itsDumpPath.empty();
}

std::string oxDumper::getDumpDirectory() const {
    std::lock_guard theLock(itsMutex);
    return itsDumpDirectory;
}

void oxDumper::setDumpPath(const std::string& inPath) {
    std::lock_guard theLock(itsMutex);
    itsDumpPath = inPath;
}

void oxDumper::setDumpDirectory(const std::string& inDirectory) {
    std::lock_guard theLock(itsMutex);
    itsDumpDirectory = inDirectory;
}
