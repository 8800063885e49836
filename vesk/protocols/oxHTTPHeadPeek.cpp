#include "protocols/oxHTTPHeadPeek.h"

#include <algorithm>
#include <cstring>

#include "messages/oxErrorCodes.h"
#include "net/oxMemoryEndpoint.h"
#include "net/oxNetEndpoint.h"
#include "protocols/oxHTTP.h"

namespace {

// The copied bytes as an endpoint that hands them out a block at a time; at their end a
// read times out, as one on a connection whose peer sent no more yet. The reader takes a
// head a block at a time, not a byte at a time: a look at a large head costs its bytes once.
class CopiedBytes : public oxMemoryEndpoint {
public:
    static constexpr uint32_t kBlockSize = 16384;

    explicit CopiedBytes(const std::string& inBytes) : itsBytes(inBytes) { setBufferSize(kBlockSize); }

    uint16_t netWrite(const void*, uint32_t) override { return oxErr_notSupported; }
    uint16_t netRead(void* outBuffer, uint32_t& ioLength) override {
        ioLength = static_cast<uint32_t>(std::min<size_t>(ioLength, itsBytes.size() - itsHandedOut));
        if (ioLength == 0) return oxErr_timeout;
        std::memcpy(outBuffer, itsBytes.data() + itsHandedOut, ioLength);
        itsHandedOut += ioLength;
        return oxErr_noError;
    }

    // What the reader took: the bytes handed out less those still in its read buffer.
    size_t taken() const { return itsHandedOut - unreadInputSize(); }

private:
    const std::string& itsBytes;
    size_t itsHandedOut = 0;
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
