/*
 * Sends an empty body and reads the answer: a C string copied into the caller's path, then a
 * uint32 date-time into the caller's time. A short answer throws std::out_of_range from the
 * reader, and nothing here catches it.
 */
#include "netobjects/oxNetReqCrashDump.h"

#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetObjectHeader.h"
#include "netobjects/oxNetReader.h"
#include "util/oxDateTime.h"

oxNetReqCrashDump::oxNetReqCrashDump(std::string& outPath, oxDateTime& outTime) : itsPath(outPath), itsTime(outTime) {}

uint16_t oxNetReqCrashDump::getType() const { return oxNOT_CrashDump; }

std::string oxNetReqCrashDump::getTypeName() const { return "oxNOT_CrashDump"; }

std::string oxNetReqCrashDump::getName() const { return "CrashDump"; }

uint16_t oxNetReqCrashDump::readFromNet(oxNetReader& ioReader) {
    itsPath = ioReader.getConstString();
    itsTime = ioReader.getDateTime();
    return oxErr_noError;
}
