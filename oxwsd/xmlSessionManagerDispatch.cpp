// Request dispatch: SOAP, JSON-RPC and REST requests from body to answer.
// Placeholder until the dispatch lands: every request is answered 501 with no body.

#include "xmlSessionManager.h"

#include "protocols/oxHTTPHeaderMap.h"

bool xmlSessionManager::doRequest(const char*, int, const std::string&, const QueryMap&, int, xmlConnection&,
                                  std::string& outBody, int& ioStatus, oxHTTPHeaderMap&) {
    outBody.clear();
    ioStatus = 501;
    return true;
}
