/*
 * Answers a GetServiceVersion request. It reads one service name, asks uaServiceVersion for that
 * service's version text and build number, and writes both into the response body, logging the
 * start at level 4 and the end at level 5.
 */
#include "netobjects/uaNResGetServiceVersion.h"

#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "netobjects/oxNetReader.h"
#include "uaServiceVersion.h"

uint16_t uaNResGetServiceVersion::execute(oxNetReader& ioReader) {
    oxInfoLog::log(4, "%s: %s", getName().c_str(),
                   oxMessage("Request from [$d].", 'd', getPeerDescription()).getText().c_str());
    const std::string theName = ioReader.getConstString();
    if (!oxInfoLog::isLevelDisabled(6)) OX_ASSERT(ioReader.good() && (ioReader.count() == ioReader.size()));

    std::string theVersion;
    uint32_t theBuild = 0;
    uaServiceVersion::query(theName, getStopEvent(), theVersion, theBuild);
    // Cleared first, so the answer holds exactly the version string followed by the build as a
    // uint32.
    itsBody.reset();
    itsBody.putString(theVersion);
    itsBody.putUInt32(theBuild);
    oxInfoLog::log(5, "%s: %s", getName().c_str(),
                   oxMessage("Request from [$d] done.", 'd', getPeerDescription()).getText().c_str());
    return 0;
}
