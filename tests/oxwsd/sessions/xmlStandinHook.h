#pragma once
// A connect hook's way to the stand-in central server: the session manager hands its hook
// the server in its canonical form, with the central port (xmlSessionManager::
// canonicalServer), and the deadline of the request it serves; the stand-in listens on a
// port of its own, which takes the central port's place. Everything else is the production
// way of connecting (xmlSessionManager::connectToCentral).

#include <cstdint>
#include <string>

#include "sessions/xmlSessionManager.h"

namespace oxtest {

inline xmlSession::Connection connectToStandin(
    const std::string& inServer, uint16_t inStandinPort, oxNetRequest& ioRequest, std::string& outReference,
    bool inOneShot, const oxDeadline& inDeadline,
    int32_t inReceiveTimeoutMs = xmlSessionManager::kCentralReceiveTimeoutMs) {
    std::string theHost = inServer;
    uint16_t thePort = 0;
    xmlSessionManager::splitServerName(inServer, theHost, thePort);
    return xmlSessionManager::connectToCentral(theHost, inStandinPort, ioRequest, outReference, inOneShot,
                                               inReceiveTimeoutMs, inDeadline);
}

}  // namespace oxtest
