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
        if (ioLength == 0) {
            itsRanOut = true;
            return oxErr_timeout;
        }
        std::memcpy(outBuffer, itsBytes.data() + itsHandedOut, ioLength);
        itsHandedOut += ioLength;
        return oxErr_noError;
    }

    // What the reader took: the bytes handed out less those still in its read buffer.
    size_t taken() const { return itsHandedOut - unreadInputSize(); }
    // The reader wanted more than the bytes held.
    bool ranOut() const { return itsRanOut; }

private:
    const std::string& itsBytes;
    size_t itsHandedOut = 0;
    bool itsRanOut = false;
};

// Overwrites the text before it is let go of.
void wipe(std::string& ioText) {
    std::fill(ioText.begin(), ioText.end(), '\0');
    // The writes must not be left out as dead stores.
    asm volatile("" : : "r"(ioText.data()) : "memory");
    ioText.clear();
}

}  // namespace

void oxHTTPHeadPeek::look(oxNetEndpoint& ioEndpoint, const Limits& inLimits) {
    if (itsDone) return;
    // How many wait is asked first: nothing is copied while no more came.
    const uint64_t theWaiting = ioEndpoint.waitingInputSize();
    if (theWaiting != UINT64_MAX) {
        if (theWaiting <= itsBytesSeen) return;
        // The body is copied once, when as much of it as is kept has come.
        if (itsWhole && theWaiting < itsHeadSize + bodyWanted(inLimits)) return;
    }
    const uint64_t theMost = uint64_t{inLimits.headSize} + inLimits.mostBody;
    std::string theBytes;
    // One buffer, so that no copy is let go of unwiped as it grows.
    theBytes.reserve(static_cast<size_t>(std::min(theMost, theWaiting)));
    if (ioEndpoint.peekInput(theBytes, static_cast<uint32_t>(std::min<uint64_t>(theMost, UINT32_MAX))) &&
        theBytes.size() > itsBytesSeen) {
        take(theBytes, inLimits);
    }
    wipe(theBytes);
}

void oxHTTPHeadPeek::read(const std::string& inBytes, const Limits& inLimits) { take(inBytes, inLimits); }

void oxHTTPHeadPeek::take(const std::string& inBytes, const Limits& inLimits) {
    itsBytesSeen = static_cast<uint32_t>(std::min<size_t>(inBytes.size(), UINT32_MAX));
    if (!itsWhole) {
        // Only the bytes that came since the last look are searched; the head is read when
        // its end came.
        if (!findHeadEnd(inBytes)) {
            // A head longer than the reader takes never becomes whole.
            if (itsScanned > inLimits.headSize) itsDone = true;
            return;
        }
        if (!readHead(inBytes, inLimits)) return;
    }
    if (inBytes.size() >= itsHeadSize + bodyWanted(inLimits)) takeBody(inBytes, inLimits);
}

bool oxHTTPHeadPeek::findHeadEnd(const std::string& inBytes) {
    // Lines end with LF, a CR before it dropped; empty lines before the first are skipped.
    while (itsScanned < inBytes.size()) {
        const char theByte = inBytes[itsScanned++];
        if (!itsLineBegun) {
            itsLineBegun = theByte != '\r' && theByte != '\n';
        } else if (theByte == '\n') {
            if (itsAtLineStart) return true;
            itsAtLineStart = true;
        } else if (theByte != '\r') {
            itsAtLineStart = false;
        }
    }
    return false;
}

bool oxHTTPHeadPeek::readHead(const std::string& inBytes, const Limits& inLimits) {
    CopiedBytes theCopy(inBytes);
    oxHTTP theReader(&theCopy);
    theReader.itsBufferSize = inLimits.lineSize;
    theReader.itsMaxHeadSize = inLimits.headSize;
    theReader.itsHeadTimeout = -1;
    theReader.itsQuiet = true;
    oxHTTPMessage theHead;
    try {
        theReader.readHead(theHead);
    } catch (const std::exception&) {
        // A line that only looked like the head's end: it is searched on. Any other failure
        // is a head the connection's reader would not take either.
        itsDone = !theCopy.ranOut();
        return false;
    }
    if (theHead.method == httpResponse) {
        itsDone = true;
        return false;
    }
    itsHead = std::move(theHead);
    itsWhole = true;
    itsHeadSize = static_cast<uint32_t>(theCopy.taken());
    return true;
}

uint64_t oxHTTPHeadPeek::bodyWanted(const Limits& inLimits) const {
    if (itsHead.chunked) return 0;
    return std::min<uint64_t>(itsHead.contentLength, inLimits.mostBody);
}

void oxHTTPHeadPeek::takeBody(const std::string& inBytes, const Limits& inLimits) {
    itsBody.assign(inBytes, itsHeadSize, bodyWanted(inLimits));
    itsBodyRead = true;
    itsDone = true;
}

void oxHTTPHeadPeek::forgetCredentials() {
    if (const std::string* theField = itsHead.headers.find("Authorization")) {
        wipe(const_cast<std::string&>(*theField));
        itsHead.headers.erase("Authorization");
    }
}

void oxHTTPHeadPeek::forgetBody() { wipe(itsBody); }
