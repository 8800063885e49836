#include "debug/oxDumper.h"

#include "netobjects/server/oxServer.h"
#include "threads/oxProcess.h"

void oxDumper::initialize() { setInitialized(); }

bool oxDumper::writeDump() { return false; }

bool oxDumper::writeDumpIfEnabled() {
    auto* theServer = dynamic_cast<oxServer*>(oxProcess::instance());
    if (theServer == nullptr || !theServer->isCrashDumpEnabled()) return false;
    return writeDump();
}

bool oxDumper::getDumpPath(std::string& outPath) {
    std::lock_guard theLock(itsTextMutex);
    outPath = itsDumpPath;
    return !itsDumpPath.empty();
}

std::string oxDumper::getDumpDirectory() const {
    std::lock_guard theLock(itsTextMutex);
    return itsDumpDirectory;
}

void oxDumper::setDumpPath(const std::string& inPath) {
    std::lock_guard theLock(itsTextMutex);
    itsDumpPath = inPath;
}

void oxDumper::setDumpDirectory(const std::string& inDirectory) {
    std::lock_guard theLock(itsTextMutex);
    itsDumpDirectory = inDirectory;
}
