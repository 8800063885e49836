/*
 * Fills, writes and reads the record a server uses to describe itself. fill gathers this process's
 * build and platform values and, given a server, takes the fingerprint flag, updatable flag,
 * compression option and GUID from it and its preferences. writeTo and readFrom use one field
 * order, and readFrom accepts a record that ends after the kind code.
 */
#include "netobjects/oxServerInfo.h"

#include "datastruct/oxGUID.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxNetWriter.h"
#include "netobjects/oxServerSettings.h"
#include "threads/oxStMutex.h"
#include "util/oxBuildInfo.h"
#include "util/oxPreferences.h"
#include "util/oxSysUtil.h"

namespace {

constexpr const char* kFingerPrintKey = "FingerPrint";
constexpr const char* kGUIDKey = "GUID";

}  // namespace

void oxServerInfo::fill(oxServerSettings* inServer) {
    itsProtocolVersion = kProtocolVersion;
    itsVersionText = oxBuildInfo::getVersion();
    itsBuildNumber = static_cast<uint32_t>(oxBuildInfo::getBuildNumber());
    itsFingerPrint = false;
    itsSecondFlag = false;
    itsPlatformCode = kPlatformLinux64;
    itsPlatformText = oxSysUtil::getPlatformText();
    itsKindCode = kKindFilled;
    itsUpdatable = false;
    itsConnectionOption = inServer != nullptr && inServer->isCompressionAllowed();
    itsGUIDText.clear();
    if (inServer == nullptr) return;

    oxPreferences& thePreferences = inServer->getPreferences();
    {
        oxStMutex theLock(thePreferences.itsMutex);
        // The fingerprint flag is set only if the preferences could be read and hold the
        // FingerPrint key. A failed read leaves it false.
        itsFingerPrint = thePreferences.readPreferences() && thePreferences.itsStore.hasProperty(kFingerPrintKey);
    }
    itsUpdatable = inServer->isUpdatable();

    // The lock is taken again and held to the end of fill. Reading the GUID and storing a new one
    // are thus one step, so two fills under this mutex cannot each store their own GUID.
    oxStMutex theLock(thePreferences.itsMutex);
    if (thePreferences.readPreferences() && thePreferences.itsStore.getProperty(kGUIDKey, itsGUIDText)) return;
    const std::string theNew = oxGUID(true).toString(true);
    // A GUID that could not be stored is not sent. The text stays empty, and the next fill finds
    // no GUID and tries again.
    itsGUIDText = thePreferences.setValue(kGUIDKey, theNew) ? theNew : std::string();
}

void oxServerInfo::writeTo(oxNetWriter& ioWriter) const {
    ioWriter.putUInt16(itsProtocolVersion);
    ioWriter.putBool(itsFingerPrint);
    ioWriter.putUInt8(itsPlatformCode);
    ioWriter.putString(itsPlatformText);
    ioWriter.putUInt8(itsKindCode);
    ioWriter.putString(itsVersionText);
    ioWriter.putBool(itsUpdatable);
    ioWriter.putUInt32(itsBuildNumber);
    ioWriter.putBool(itsSecondFlag);
    ioWriter.putString(itsGUIDText);
    ioWriter.putBool(itsConnectionOption);
}

void oxServerInfo::readFrom(oxNetReader& ioReader) {
    itsProtocolVersion = ioReader.getUInt16();
    itsFingerPrint = ioReader.getBool();
    itsPlatformCode = ioReader.getUInt8();
    itsPlatformText = ioReader.getConstString();
    itsKindCode = ioReader.getUInt8();
    itsVersionText.clear();
    itsGUIDText.clear();
    itsBuildNumber = 0;
    // These are the defaults for a short record; a peer that sends no updatable flag counts as
    // updatable.
    itsUpdatable = true;
    itsSecondFlag = false;
    // Older peers stop early: each further field is read only while data is left.
    if (ioReader.atEnd()) return;
    itsVersionText = ioReader.getConstString();
    if (ioReader.atEnd()) return;
    itsUpdatable = ioReader.getBool();
    if (ioReader.atEnd()) return;
    itsBuildNumber = ioReader.getUInt32();
    if (ioReader.atEnd()) return;
    itsSecondFlag = ioReader.getBool();
    if (ioReader.atEnd()) return;
    itsGUIDText = ioReader.getConstString();
    if (ioReader.atEnd()) return;
    itsConnectionOption = ioReader.getBool();
}
