// oxwsd: the web services daemon.

#include <malloc.h>

#include <cstdio>
#include <string>

#include "util/oxSystemRoot.h"
#include "xmlServer.h"

namespace {

// What a request frees stays with the allocator for the next one, up to this much per arena,
// instead of going back to the system after every request to be faulted in again by the
// next: that cost came with every page of a request's tree, not with its bytes, and made a
// stranger's request of many small elements cost four times a plain one of its size.
constexpr int kKeptFreeBytes = 4 << 20;
// Blocks from this size on (bodies, long texts) are mapped of their own and handed back
// when freed.
constexpr int kMappedBlockBytes = 1 << 20;

void keepFreedMemoryForTheNextRequest() {
    mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
    mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
}

}  // namespace

int main(int argc, char** argv) {
    keepFreedMemoryForTheNextRequest();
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
