// The update agent's upload body: type, name, arguments, signature, size and data, taken
// as it would arrive (in two pieces cut where the first byte says) and uploaded by a fresh
// manager over an empty temporary directory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include <unistd.h>

#include "messages/oxErrorMessage.h"
#include "uaUpdateManager.h"
#include "uaUploadBody.h"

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
    theSettings.localPackageDirectory = [] { return temporaryDirectory() + "/packages"; };
    uaUpdateManager theManager(theSettings);
    if (inSize == 0) return 0;
    const size_t theCut = std::min<size_t>(inData[0], inSize - 1);
    uaUploadBody theBody(theManager);
    if (theBody.take(inData + 1, static_cast<uint32_t>(theCut)) != 0) return 0;
    if (theBody.take(inData + 1 + theCut, static_cast<uint32_t>(inSize - 1 - theCut)) != 0) return 0;
    std::string theSignature;
    oxErrorMessage theError;
    try {
        theManager.uaUpdateThread(theBody, theSignature, theError);
    } catch (const std::exception&) {
    }
    return 0;
}
