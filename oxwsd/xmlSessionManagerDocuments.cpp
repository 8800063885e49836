// Service documents (WSDL, its HTML documentation, the Swagger description) and the
// external-authentication callback.
// Placeholder until the service documents land: nothing is written, the callback answers 501.

#include "xmlSessionManager.h"

#include "protocols/oxHTTPHeaderMap.h"

bool xmlSessionManager::writeWSDL(const std::string&, const QueryMap&, std::string& outAnswer) {
    outAnswer.clear();
    return false;
}

bool xmlSessionManager::writeWSDLDoc(const std::string&, const QueryMap&, std::string& outAnswer) {
    outAnswer.clear();
    return false;
}

bool xmlSessionManager::writeSwagger(const std::string&, const QueryMap&, std::string& outAnswer) {
    outAnswer.clear();
    return false;
}

void xmlSessionManager::authCallback(const std::string&, const std::string&, const QueryMap&, xmlConnection&,
                                     int& outStatus, oxHTTPHeaderMap&) {
    outStatus = 501;
}

void xmlSessionManager::getServerAndNamespaces(const QueryMap&, std::string&, std::set<std::string>& outNamespaces) {
    outNamespaces.clear();
}
