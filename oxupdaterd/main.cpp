// oxupdaterd: the update agent daemon.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "uaServer.h"
#include "util/oxStream.h"
#include "util/oxSystemRoot.h"

int main(int argc, char** argv) {
    // OX_SYSTEM_ROOT moves every fixed system path ("/var/run/", "/var/oxsuite/",
    // "/usr/sbin/", the appliance scripts) below a directory: unset in production, set
    // by the end-to-end tests. The agent logs the move at level 1 when it starts.
    if (const char* theRoot = std::getenv(uaServer::kSystemRootVariable); theRoot != nullptr && *theRoot != '\0') {
        if (!oxStream::isAbsolute(theRoot)) {
            std::fprintf(stderr, "error: %s must name an absolute directory, not \"%s\".\n",
                         uaServer::kSystemRootVariable, theRoot);
            return 1;
        }
        oxSystemRoot::setPrefix(theRoot);
    }
    uaServer theServer(uaServer::makeNames(), uaServer::kDefaultPort, uaServer::kMaxConnections);
    return theServer.run(argc, argv);
}
