/*
 * Wraps one connect attempt in its own thread. run connects to the stored address and keeps the
 * resulting handler, which the caller then takes or leaves for the destructor to stop.
 */
#include "netobjects/oxMultiConnector.h"

#include "netobjects/oxNetObjectHandler.h"

oxMultiConnector::oxMultiConnector(const oxIPv6& inAddress, uint16_t inPort, const std::string& inServerName,
                                   uint16_t inProtocolVersion, bool inCompression, const oxDeadline& inDeadline)
    : itsAddress(inAddress),
      itsPort(inPort),
      itsServerName(inServerName),
      itsProtocolVersion(inProtocolVersion),
      itsCompression(inCompression),
      itsDeadline(inDeadline) {
    setName("oxMultiConnector");
}

oxMultiConnector::~oxMultiConnector() {
    // The thread is joined first, so run can no longer set the handler while it is being stopped
    // and released here.
    stopAndJoin(0);
    if (itsHandler) itsHandler->stopAndJoin(0);
    itsHandler.reset();
}

void oxMultiConnector::run() {
    // The connector's own stop event is passed in, so stopping this thread ends a connect that is
    // still under way.
    itsHandler = oxNetObjectHandler::connectToServer(std::string(), itsAddress, itsPort, itsServerName, getStopEvent(),
                                                     itsProtocolVersion, itsServerInfo, itsCompression, itsDeadline);
}

std::unique_ptr<oxNetObjectHandler> oxMultiConnector::takeHandler() { return std::move(itsHandler); }
