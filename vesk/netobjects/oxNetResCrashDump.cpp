/*
 * Serves the CrashDump request: it checks that the dumper is ready and that the accepting server
 * has not disabled dumps, writes a dump, and answers with the dump's path and the file's time.
 * Each refusal goes through fail, which records the error and logs it.
 */
#include "netobjects/oxNetResCrashDump.h"

#include "debug/oxAssert.h"
#include "debug/oxDumper.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxNetObjectHeader.h"
#include "netobjects/oxServerSettings.h"
#include "util/oxDate.h"
#include "util/oxDateTime.h"
#include "util/oxStream.h"
#include "util/oxTime.h"

uint16_t oxNetResCrashDump::getType() const { return oxNOT_CrashDump; }

std::string oxNetResCrashDump::getTypeName() const { return "oxNOT_CrashDump"; }

std::string oxNetResCrashDump::getName() const { return "CrashDump"; }

// Returns the code so that callers can return the result of fail directly as the answer's error.
uint16_t oxNetResCrashDump::fail(int inCode, const char* inText) {
    setError(inCode, inText);
    oxInfoLog::log(0, "%s: %s", "CrashDump", getErrorMessage().getText().c_str());
    return static_cast<uint16_t>(inCode);
}

uint16_t oxNetResCrashDump::readFromNet(oxNetReader&) {
    oxNetObjectHandler* theHandler = getNetObjectHandler();
    OX_ASSERT_TEXT(theHandler, "getNetObjectHandler()");
    if (!gDumper.isInitialized()) return fail(oxErr_internal, "The crash dumper is not initialized.");
    oxServerSettings* theServer = theHandler != nullptr ? theHandler->getServerSettings() : nullptr;
    // Missing settings do not refuse the dump here; only settings that explicitly disable dumping
    // stop it.
    if (theServer != nullptr && !theServer->isCrashDumpEnabled()) {
        return fail(oxErr_crashDumpDisabled, "Crash dumping is not enabled.");
    }
    if (!gDumper.writeDump()) return fail(oxErr_internal, "Crash dumping failed.");
    std::string thePath;
    // This is the time sent when the dumper reports no path or an empty one.
    oxDateTime theTime(true, false);
    if (gDumper.getDumpPath(thePath) && !thePath.empty()) {
        oxDate theDate;
        oxTime theTimeOfDay;
        if (!oxStream::getFileTime(thePath, theDate, theTimeOfDay)) {
            return fail(oxErr_fileNotFound, "The crash dump file was not found.");
        }
        theTime = oxDateTime(theDate, theTimeOfDay);
    } else {
        // A path that was not reported is sent as an empty string.
        thePath.clear();
    }
    itsBody.reset();
    itsBody.putString(thePath);
    itsBody.putData(theTime);
    return oxErr_noError;
}
