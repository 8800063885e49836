// oxwsd: the web services daemon.

#include <cstdio>
#include <string>

#include "util/oxSystemRoot.h"
#include "xmlServer.h"

int main(int argc, char** argv) {
    // OX_SYSTEM_ROOT moves the fixed system paths ("/var/run/", "/var/oxsuite/", the local
    // socket "/tmp/.oxxmlint") below a directory: unset in production, set by the tests.
    std::string theError;
    if (!oxSystemRoot::setFromEnvironment(theError)) {
        std::fprintf(stderr, "error: %s\n", theError.c_str());
        return 1;
    }
    xmlServer theServer(xmlServer::makeNames(), xmlServer::kDefaultPort, xmlServer::kMaxConnections);
    return theServer.run(argc, argv);
}
