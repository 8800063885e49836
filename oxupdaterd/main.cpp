// oxupdaterd: the update agent daemon.

#include <cstdio>
#include <string>

#include "uaServer.h"
#include "util/oxSystemRoot.h"

int main(int argc, char** argv) {
    // OX_SYSTEM_ROOT moves every fixed system path ("/var/run/", "/var/oxsuite/",
    // "/usr/sbin/", the appliance scripts) below a directory: unset in production, set
    // by the end-to-end tests. The agent logs the move at level 1 when it starts.
    std::string theError;
    if (!oxSystemRoot::setFromEnvironment(theError)) {
        std::fprintf(stderr, "error: %s\n", theError.c_str());
        return 1;
    }
    uaServer theServer(uaServer::makeNames(), uaServer::kDefaultPort, uaServer::kMaxConnections);
    return theServer.run(argc, argv);
}
