/*
 * Runs one host name lookup on its own thread and leaves the addresses in a result slot that
 * caller and thread share through shared_ptr.
 */
#include "net/oxConnectLookupThread.h"

#include "net/oxIPEndpoint.h"

oxConnectLookupThread::oxConnectLookupThread(const std::string& inHostName, std::shared_ptr<Result> inResult)
    : itsHostName(inHostName), itsResult(std::move(inResult)) {
    setName("oxConnectLookupThread");
}

oxConnectLookupThread::~oxConnectLookupThread() { stopAndJoin(0); }

void oxConnectLookupThread::run() { itsResult->addresses = oxIPEndpoint::resolve(itsHostName); }
