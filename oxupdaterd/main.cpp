// oxupdaterd: the update agent daemon.

#include <cstdlib>

#include "uaServer.h"
#include "util/oxSystemRoot.h"

int main(int argc, char** argv) {
    // The root of the fixed system paths; unset in production.
    if (const char* theRoot = std::getenv("OX_SYSTEM_ROOT")) oxSystemRoot::setPrefix(theRoot);
    uaServer theServer(uaServer::makeNames(), uaServer::kDefaultPort, uaServer::kMaxConnections);
    return theServer.run(argc, argv);
}
