#include "netobjects/oxServerInfo.h"

#include "datastruct/oxGUID.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxNetWriter.h"
#include "netobjects/server/oxServer.h"
#include "threads/oxProcess.h"
#include "threads/oxStMutex.h"
#include "util/oxBuildInfo.h"
#include "util/oxSysUtil.h"

namespace {

oxServer* serverProcess() { return dynamic_cast<oxServer*>(oxProcess::instance()); }

constexpr const char* kFingerPrintKey = "FingerPrint";
constexpr const char* kGUIDKey = "GUID";

}  // namespace

bool oxServerInfo::processAllowsCompression() {
    oxServer* theServer = serverProcess();
    return theServer && theServer->isCompressionAllowed();
}

void oxServerInfo::fill() {
    itsProtocolVersion = kProtocolVersion;
    itsVersionText = oxBuildInfo::getVersion();
    itsBuildNumber = static_cast<uint32_t>(oxBuildInfo::getBuildNumber());
    itsFingerPrint = false;
    itsSecondFlag = false;
    itsPlatformCode = kPlatformLinux64;
    itsPlatformText = oxSysUtil::getPlatformText();
    itsKindCode = kKindFilled;
    itsUpdatable = false;
    itsConnectionOption = processAllowsCompression();
    itsGUIDText.clear();

    oxServer* theServer = serverProcess();
    if (theServer) {
        oxPreferences& thePreferences = theServer->getPreferences();
        oxStMutex theLock(thePreferences.itsMutex);
        itsFingerPrint = thePreferences.readPreferences() && thePreferences.itsStore.hasProperty(kFingerPrintKey);
    }
    itsUpdatable = oxServer::isUpdatable();
    if (!theServer) return;

    oxPreferences& thePreferences = theServer->getPreferences();
    oxStMutex theLock(thePreferences.itsMutex);
    if (thePreferences.readPreferences() && thePreferences.itsStore.getProperty(kGUIDKey, itsGUIDText)) return;
    const std::string theNew = oxGUID(true).toString(true);
    itsGUIDText = thePreferences.setValue(kGUIDKey, theNew) ? theNew : std::string();
}

void oxNetWriter::putData(const oxServerInfo& inInfo) {
    putUInt16(inInfo.itsProtocolVersion);
    putBool(inInfo.itsFingerPrint);
    putUInt8(inInfo.itsPlatformCode);
    putString(inInfo.itsPlatformText);
    putUInt8(inInfo.itsKindCode);
    putString(inInfo.itsVersionText);
    putBool(inInfo.itsUpdatable);
    putUInt32(inInfo.itsBuildNumber);
    putBool(inInfo.itsSecondFlag);
    putString(inInfo.itsGUIDText);
    putBool(inInfo.itsConnectionOption);
}

void oxNetReader::getData(oxServerInfo& outInfo) {
    outInfo.itsProtocolVersion = getUInt16();
    outInfo.itsFingerPrint = getBool();
    outInfo.itsPlatformCode = getUInt8();
    outInfo.itsPlatformText = getConstString();
    outInfo.itsKindCode = getUInt8();
    outInfo.itsVersionText.clear();
    outInfo.itsGUIDText.clear();
    outInfo.itsBuildNumber = 0;
    outInfo.itsUpdatable = true;
    outInfo.itsSecondFlag = false;
    // Older peers stop early: each further field is read only while data is left.
    if (atEnd()) return;
    outInfo.itsVersionText = getConstString();
    if (atEnd()) return;
    outInfo.itsUpdatable = getBool();
    if (atEnd()) return;
    outInfo.itsBuildNumber = getUInt32();
    if (atEnd()) return;
    outInfo.itsSecondFlag = getBool();
    if (atEnd()) return;
    outInfo.itsGUIDText = getConstString();
    if (atEnd()) return;
    outInfo.itsConnectionOption = getBool();
}
