// The update agent's upload body: type, name, arguments, signature, size and data, read
// by a fresh manager over an empty temporary directory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include <unistd.h>

#include "messages/oxErrorMessage.h"
#include "netobjects/oxNetReader.h"
#include "uaUpdateManager.h"

namespace {
char gDirectory[] = "/tmp/ox_fuzz_upload_XXXXXX";

std::string temporaryDirectory() {
    static const bool theMade = [] {
        if (::mkdtemp(gDirectory) == nullptr) std::abort();
        // Gone at exit when the uploads left it empty.
        std::atexit([] { ::rmdir(gDirectory); });
        return true;
    }();
    (void)theMade;
    return gDirectory;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    uaUpdateManager::Settings theSettings;
    theSettings.tempDirectory = temporaryDirectory();
    theSettings.localPackageDirectory = [] { return temporaryDirectory() + "/packages"; };
    uaUpdateManager theManager(theSettings);
    oxNetReader theReader(inData, static_cast<uint32_t>(inSize));
    std::string theSignature;
    oxErrorMessage theError;
    try {
        theManager.uaUpdateThread(theReader, theSignature, theError);
    } catch (const std::exception&) {
    }
    return 0;
}
