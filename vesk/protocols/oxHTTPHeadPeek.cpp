#include "protocols/oxHTTPHeadPeek.h"

#include <algorithm>
#include <cstring>

#include "messages/oxErrorCodes.h"
#include "net/oxMemoryEndpoint.h"
#include "net/oxNetEndpoint.h"
#include "protocols/oxHTTP.h"

namespace {

// The copied bytes as an endpoint that hands them out one read at a time and never reads
// ahead, so that what the reader left unread is where it stopped; at their end a read
// times out, as one on a connection whose peer sent no more yet.
class CopiedBytes : public oxMemoryEndpoint {
public:
    explicit CopiedBytes(const std::string& inBytes) : itsBytes(inBytes) {}

    uint16_t netWrite(const void*, uint32_t) override { return oxErr_notSupported; }
    uint16_t netRead(void* outBuffer, uint32_t& ioLength) override {
        ioLength = static_cast<uint32_t>(std::min<size_t>(ioLength, itsBytes.size() - itsTaken));
        if (ioLength == 0) return oxErr_timeout;
        std::memcpy(outBuffer, itsBytes.data() + itsTaken, ioLength);
        itsTaken += ioLength;
        return oxErr_noError;
    }

    size_t taken() const { return itsTaken; }

private:
    const std::string& itsBytes;
    size_t itsTaken = 0;
};

}  // namespace

void oxHTTPHeadPeek::look(oxNetEndpoint& ioEndpoint, const Limits& inLimits) {
    std::string theBytes;
    const uint64_t theMost = uint64_t{inLimits.headSize} + inLimits.mostBody;
    if (!ioEndpoint.peekInput(theBytes, static_cast<uint32_t>(std::min<uint64_t>(theMost, UINT32_MAX)))) return;
    if (theBytes.size() <= itsBytesSeen) return;
    itsBytesSeen = static_cast<uint32_t>(theBytes.size());
    read(theBytes, inLimits);
}

void oxHTTPHeadPeek::read(const std::string& inBytes, const Limits& inLimits) {
    itsWhole = false;
    itsBody.clear();
    CopiedBytes theCopy(inBytes);
    oxHTTP theReader(&theCopy);
    theReader.itsBufferSize = inLimits.lineSize;
    theReader.itsMaxHeadSize = inLimits.headSize;
    theReader.itsHeadTimeout = -1;
    oxHTTPMessage theHead;
    try {
        theReader.readHead(theHead);
    } catch (const std::exception&) {
        return;  // not whole yet, or no head the connection's reader would take
    }
    if (theHead.method == httpResponse) return;
    itsHead = std::move(theHead);
    itsWhole = true;
    const size_t theRest = inBytes.size() - theCopy.taken();
    itsBody.assign(inBytes, theCopy.taken(), std::min<size_t>({theRest, itsHead.contentLength, inLimits.mostBody}));
}
