/*
 * Implements a socket endpoint for TCP, UDP, raw ICMP and Unix-domain stream or datagram sockets
 * on POSIX calls. It connects by numeric address, by numeric host with a zone or by looked-up
 * name, listens with one socket per address candidate, accepts connections, and reads and writes
 * with MSG_DONTWAIT. Every blocking moment goes through waitForSockets, which selects on the
 * sockets together with the thread's wake descriptor, so that the cancel event ends the wait.
 * Accepting keeps state between calls: beginRound polls the listeners once and queues the ready
 * ones in itsRoundListeners, and acceptReady drains them in turns counted by itsTurnTaken. Failed
 * system calls leave their errno in itsLastError through takeErrno, and the listening socket and
 * bind calls and the name resolver can be replaced process-wide.
 */
#include "net/oxIPEndpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "messages/oxResourceError.h"
#include "net/oxConnectLookupThread.h"
#include "net/oxSSLUtils.h"
#include "threads/oxMultiEvent.h"
#include "threads/oxProcess.h"
#include "threads/oxThread.h"
#include "threads/oxThreadHooks.h"
#include "util/oxStringUtils.h"

namespace {

// The longest path accepted. toLocalSockAddr copies the path with its terminating null, so a
// 107-character path fills 108 bytes of sun_path, the size that field has on Linux.
constexpr size_t kLocalPathMax = 107;
// Mode of a local socket file: every local user may connect (the web daemon's local
// clients run under other users).
constexpr mode_t kLocalSocketMode = 0777;

// Raised by startNetworkLibrary and lowered by stopNetworkLibrary; networkLibraryUseCount reads
// it, and nothing else in this file depends on its value.
std::atomic<int> gNetworkUseCount{0};

// The network layer plugs itself into the layers below before main: the process frame
// starts and stops it around the work, and every thread releases the TLS layer's state
// when it ends.
[[maybe_unused]] const bool gPluggedIn = [] {
    // The lambda runs during static initialisation of this file's objects. The bool exists only so
    // that the lambda runs, which is why it is marked maybe_unused.
    oxProcess::setNetworkLayer(&oxIPEndpoint::startNetworkLibrary, &oxIPEndpoint::stopNetworkLibrary);
    oxThreadHooks::add(oxThreadHooks::Moment::threadEnd, &oxSSLUtils::cleanupThread);
    oxThreadHooks::add(oxThreadHooks::Moment::mainThreadEnd, &oxSSLUtils::cleanupMainThread);
    return true;
}();

// Guards installedResolver: setResolver writes it and resolve copies it under this lock.
// Function-local statics are built on first use, so both exist whenever either function first
// runs, whatever the order of static initialisation.
std::mutex& resolverMutex() {
    static std::mutex theMutex;
    return theMutex;
}
// The resolver set by setResolver; an empty one means that resolve asks getaddrinfo.
oxIPEndpoint::Resolver& installedResolver() {
    static oxIPEndpoint::Resolver theResolver;
    return theResolver;
}

// The C library's text for an errno value, used in log lines and failure texts.
std::string errorText(int inError) { return std::strerror(inError); }

// Shuts a socket down for writing and closes it.
void closeSocket(int inSocket) {
    // Negative means no socket, so a holder that released its descriptor (-1) closes nothing.
    if (inSocket < 0) return;
    ::shutdown(inSocket, SHUT_WR);
    ::close(inSocket);
}

// Owns a socket until it is released into an endpoint.
class SocketHolder {
public:
    // Every early return in the connect and listen paths leaves through this destructor, which
    // closes the socket; release hands the descriptor over and leaves -1 behind.
    explicit SocketHolder(int inSocket) : itsSocket(inSocket) {}
    ~SocketHolder() { closeSocket(itsSocket); }
    SocketHolder(const SocketHolder&) = delete;
    SocketHolder& operator=(const SocketHolder&) = delete;
    int get() const { return itsSocket; }
    // Ownership passes to the caller, and the holder's destructor then does nothing.
    int release() { return std::exchange(itsSocket, -1); }

private:
    int itsSocket;
};

// Address and port of a socket address; a local-socket peer gives the zero address.
void fromSockAddr(const sockaddr* inAddress, oxIPv6& outAddress, uint16_t& outPort) {
    // Both IP branches convert the port from network to host byte order; an IPv4 peer becomes an
    // oxIPv6 built from its four address bytes.
    if (inAddress->sa_family == AF_INET) {
        const auto* theIn = reinterpret_cast<const sockaddr_in*>(inAddress);
        const auto* theBytes = reinterpret_cast<const uint8_t*>(&theIn->sin_addr);
        outAddress = oxIPv6(theBytes[0], theBytes[1], theBytes[2], theBytes[3]);
        outPort = ntohs(theIn->sin_port);
    } else if (inAddress->sa_family == AF_INET6) {
        const auto* theIn6 = reinterpret_cast<const sockaddr_in6*>(inAddress);
        oxIPv6::Bytes theBytes{};
        std::memcpy(theBytes.data(), &theIn6->sin6_addr, theBytes.size());
        outAddress = oxIPv6(theBytes);
        outPort = ntohs(theIn6->sin6_port);
    } else {
        // Any other family reaches only the assertion; resolve, readNumericHost and
        // getAllLocalIPAddresses pass IP families alone.
        OX_ASSERT(inAddress->sa_family == AF_UNIX);
        outAddress = oxIPv6();
        outPort = 0;
    }
}

// The socket address of an address: AF_INET for a mapped one, AF_INET6 for another legal one.
bool toSockAddr(const oxIPv6& inAddress, uint16_t inPort, sockaddr_storage& outAddress, socklen_t& outLength) {
    // Zeroed first, so the fields not set below, such as the IPv6 flow information and scope id,
    // are 0. An IPv4 address takes bytes 12 to 15 of the 16-byte form. An address that is neither
    // IPv4 nor legal gives false, with outAddress zeroed and outLength untouched.
    outAddress = sockaddr_storage{};
    const auto& theBytes = inAddress.getBytes();
    if (inAddress.isIPv4()) {
        auto* theIn = reinterpret_cast<sockaddr_in*>(&outAddress);
        theIn->sin_family = AF_INET;
        theIn->sin_port = htons(inPort);
        std::memcpy(&theIn->sin_addr, theBytes.data() + 12, 4);
        outLength = sizeof(sockaddr_in);
        return true;
    }
    if (!inAddress.isLegal()) return false;
    auto* theIn6 = reinterpret_cast<sockaddr_in6*>(&outAddress);
    theIn6->sin6_family = AF_INET6;
    theIn6->sin6_port = htons(inPort);
    std::memcpy(&theIn6->sin6_addr, theBytes.data(), theBytes.size());
    outLength = sizeof(sockaddr_in6);
    return true;
}

// A Unix-domain address for the path; 0 for a path longer than the address holds, which
// is refused whole: a cut path would name another file (that listening would unlink).
socklen_t toLocalSockAddr(const char* inPath, sockaddr_un& outAddress) {
    outAddress = sockaddr_un{};
    outAddress.sun_family = AF_UNIX;
    const size_t theLength = std::strlen(inPath);
    // Example: "/tmp/x" has 6 characters, so 7 bytes with the null are copied and the length
    // returned is the offset of sun_path plus 7; a 108-character path is refused with 0.
    if (theLength > kLocalPathMax) {
        oxInfoLog::log(0, "The local socket path \"%s\" is longer than %zu characters.", inPath, kLocalPathMax);
        return 0;
    }
    std::memcpy(outAddress.sun_path, inPath, theLength + 1);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + theLength + 1);
}

// Only IPv4 and IPv6 candidates pass. A preference of 0 takes both; otherwise the family must
// match, so AF_INET6 as the preference skips every AF_INET candidate.
bool familyAccepted(int inFamily, int32_t inPreference) {
    if (inFamily != AF_INET && inFamily != AF_INET6) return false;
    return inPreference == 0 || inFamily == inPreference;
}

// The listening calls in use; constant-initialised with the system's.
std::atomic<decltype(oxIPEndpoint::ListenCalls::makeSocket)> gMakeSocket{&::socket};
std::atomic<decltype(oxIPEndpoint::ListenCalls::bindSocket)> gBindSocket{&::bind};

// Each pointer is loaded with acquire to pair with the release stores of setListenCalls; listenOn
// calls this once for each socket it makes.
oxIPEndpoint::ListenCalls listenCalls() {
    return {gMakeSocket.load(std::memory_order_acquire), gBindSocket.load(std::memory_order_acquire)};
}

// Families other than IPv4 and IPv6 are left as they are.
void setSockAddrPort(sockaddr_storage& ioAddress, uint16_t inPort) {
    if (ioAddress.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&ioAddress)->sin_port = htons(inPort);
    if (ioAddress.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(&ioAddress)->sin6_port = htons(inPort);
}

// The address of an IPv4 or IPv6 socket address as text, without the port.
std::string sockAddrText(const sockaddr_storage& inAddress) {
    // Any family other than AF_INET is read as IPv6. inet_ntop fails for a family it does not
    // know, and the result is then the empty string.
    char theText[INET6_ADDRSTRLEN] = {};
    const void* theBytes =
        inAddress.ss_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&inAddress)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&inAddress)->sin6_addr);
    return ::inet_ntop(inAddress.ss_family, theBytes, theText, sizeof(theText)) ? std::string(theText) : std::string();
}

// Whether listening on every address failed only because the host lacks the address's
// family: no such socket family in the kernel, or no IPv6 address at all to bind "::" to.
bool isFamilyMissing(const sockaddr_storage& inAddress, int inError) {
    // EAFNOSUPPORT counts for any address. EADDRNOTAVAIL counts only for the IPv6 unspecified
    // address "::"; for any other address it stays a real failure for startListen.
    if (inError == EAFNOSUPPORT) return true;
    return inError == EADDRNOTAVAIL && inAddress.ss_family == AF_INET6 &&
           IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(&inAddress)->sin6_addr);
}

// Whether a failed accept speaks of the connection it would have taken, not of the
// listener: Linux hands a new connection's pending network error to accept, and such a
// connection is gone while the listener is as good as before. EOPNOTSUPP is left out: it
// also says that the listener is no stream socket, which no retry mends.
bool isTakenConnectionsError(int inError) {
    // Each listed error makes acceptReady go on to the next connection instead of ending the
    // accept with a failure.
    switch (inError) {
        case ECONNABORTED:
        case ENETDOWN:
        case EPROTO:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case ENETUNREACH:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The cancel event and time-out are kept by oxNetEndpoint.
oxIPEndpoint::oxIPEndpoint(oxEvent* inCancelEvent, int32_t inTimeoutMs) : oxNetEndpoint(inCancelEvent, inTimeoutMs) {}

// The qualified name calls this class's close directly, without a virtual call. It flushes, closes
// the socket, unlinks a local socket file and closes the listeners.
oxIPEndpoint::~oxIPEndpoint() { oxIPEndpoint::close(); }

// Must run right after the failing call, before anything else can change errno. errno is reset to
// 0 so that later tests of errno in this file do not see a stale value.
int oxIPEndpoint::takeErrno() {
    itsLastError = errno;
    errno = 0;
    return itsLastError;
}

// An endpoint without a cancel event is never cancelled.
bool oxIPEndpoint::isCancelled() const { return itsCancelEvent && itsCancelEvent->isSet(); }

// --- Waiting -------------------------------------------------------------------------

uint16_t oxIPEndpoint::waitForSockets(const std::vector<int>& inSockets, uint16_t inWanted, int32_t inTimeoutMs) {
    // One result slot per socket. The slots are filled only when the wait ends with an event, so
    // they stay 0 on the stop, failure and time-out returns.
    itsSocketEvents.assign(inSockets.size(), 0);
    OX_ASSERT(!inSockets.empty());
    oxThread* theThread = oxThread::getWaitingThread();
    // A cancel event that is already set ends the wait before the thread is registered with it.
    if (isCancelled()) return oxErr_stopped;
    // An earlier event that woke the thread leaves it unregistered: prepare again.
    while (oxThread::prepareWait(theThread, itsCancelEvent)) {
        if (isCancelled()) return oxErr_stopped;
    }

    // The wake descriptor goes last: the loop below finds it with theItems.back() and checks every
    // item before it as a socket. kExceptional is asked for on each socket so that an error there
    // ends the wait.
    std::vector<oxThread::SelectItem> theItems;
    theItems.reserve(inSockets.size() + 1);
    for (int theSocket : inSockets)
        theItems.push_back({theSocket, static_cast<uint16_t>(inWanted | oxThread::kExceptional), 0});
    theItems.push_back({theThread->getWakeDescriptor(), oxThread::kReadable, 0});

    // Measures the whole wait, so wake-ups that only took the wake descriptor do not restart the
    // time-out.
    const oxTimer theTimer(1);
    uint16_t theUnion = 0;
    for (;;) {
        // The time left: a time-out of 500 ms with 120 ms gone gives 380, and it never goes below
        // 0. Time-outs of 0 or less go to select unchanged.
        int32_t theLeft = inTimeoutMs;
        if (inTimeoutMs > 0)
            theLeft = static_cast<int32_t>(std::max<int64_t>(0, int64_t{inTimeoutMs} - theTimer.elapsed()));
        theUnion = oxThread::select(theItems, theLeft);
        // A select result of exactly 1 is handled as a failure below; a set cancel event wins over
        // any socket event.
        if (theUnion == 1 || isCancelled()) break;
        // A wake-up without the cancel event (some earlier event) only takes the wake-up back.
        const bool theOnlyWake = (theUnion != 0) && theItems.back().result &&
                                 std::none_of(theItems.begin(), theItems.end() - 1,
                                              [](const oxThread::SelectItem& inItem) { return inItem.result != 0; });
        // A socket event, or a select that returned 0, ends the loop; only a wake-up alone loops
        // again.
        if (!theOnlyWake) break;
        // Emptied so that the descriptor does not report readable again on the next select.
        theThread->drainWakeDescriptor();
        // Time is up after a wake-up alone, which is reported as a time-out. With a negative
        // time-out this test never holds and the loop waits on.
        if (inTimeoutMs >= 0 && theTimer.elapsed() >= static_cast<uint32_t>(inTimeoutMs)) {
            theUnion = 0;
            break;
        }
    }
    // Undoes prepareWait on every way out of the loop.
    oxThread::finishWait(theThread, itsCancelEvent);
    if (isCancelled()) return oxErr_stopped;
    if (theUnion == 1) return oxErr_netFailure;

    // itsWaitResult is the union of the socket events alone; the wake descriptor's result is left
    // out.
    itsWaitResult = 0;
    for (size_t i = 0; i < inSockets.size(); ++i) {
        itsSocketEvents[i] = theItems[i].result;
        itsWaitResult |= theItems[i].result;
    }
    // An exceptional event on any socket fails the wait even if another socket is readable; no
    // event at all is a time-out.
    if (itsWaitResult & oxThread::kExceptional) return oxErr_netFailure;
    return itsWaitResult ? oxErr_noError : oxErr_timeout;
}

// --- Reading and writing ---------------------------------------------------------------

bool oxIPEndpoint::netPeerLeft() {
    // Datagram and ICMP sockets have no peer to leave.
    if (!isOpen() || itsKind == kKindUDP || itsKind == kKindICMP) return false;
    char theByte = 0;
    const ssize_t theCount = ::recv(itsSocket, &theByte, 1, MSG_PEEK | MSG_DONTWAIT);
    // A peek of 0 bytes is the orderly end with nothing before it, so true. A waiting byte gives
    // false even when the peer closed after sending it; netPeerEnded sees that case.
    if (theCount >= 0) return theCount == 0;
    // Any error other than having nothing to read counts as a broken connection. errno is cleared
    // without going into itsLastError.
    const bool theBroken = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    errno = 0;
    return theBroken;
}

bool oxIPEndpoint::netPeerEnded() {
    if (!isOpen() || itsKind == kKindUDP || itsKind == kKindICMP) return false;
    // A look at the byte stream (recv) sees its end only once every byte before it is
    // taken; the socket's state has it as soon as it came.
    pollfd theLook{itsSocket, POLLRDHUP, 0};
    // A zero time-out makes poll only a look; no event or a failed poll gives false. POLLHUP and
    // POLLERR are reported even though only POLLRDHUP is asked for.
    if (::poll(&theLook, 1, 0) != 1) return false;
    return (theLook.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool oxIPEndpoint::netBroken() {
    if (!isOpen() || itsKind == kKindUDP || itsKind == kKindICMP) return false;
    // A reset closes both directions (a hang-up) and leaves its error on the socket, while
    // the bytes that came before it stay readable; a peer's end of its sending is neither.
    pollfd theLook{itsSocket, 0, 0};
    // With no events asked for, poll reports only conditions such as POLLHUP and POLLERR.
    if (::poll(&theLook, 1, 0) != 1) return false;
    return (theLook.revents & (POLLHUP | POLLERR)) != 0;
}

bool oxIPEndpoint::netHasInput() {
    if (!isOpen() || itsKind == kKindUDP || itsKind == kKindICMP) return false;
    char theByte = 0;
    // True only when a byte waits; an end, an error or an empty queue gives false, and errno is
    // cleared in each case.
    const bool theHas = ::recv(itsSocket, &theByte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    errno = 0;
    return theHas;
}

// ioLength is 0 on every return except a successful peek. Nothing to read is no error with length
// 0; other errors go into itsLastError and give oxErr_netBroken.
uint16_t oxIPEndpoint::netPeek(void* outBuffer, uint32_t& ioLength) {
    const uint32_t theWanted = ioLength;
    ioLength = 0;
    if (!isOpen() || itsKind == kKindUDP || itsKind == kKindICMP) return oxErr_notSupported;
    const ssize_t theCount = ::recv(itsSocket, outBuffer, theWanted, MSG_PEEK | MSG_DONTWAIT);
    if (theCount >= 0) {
        ioLength = static_cast<uint32_t>(theCount);
        return oxErr_noError;
    }
    const bool theWaits = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    takeErrno();
    return theWaits ? oxErr_noError : oxErr_netBroken;
}

// UINT32_MAX stands for an unknown count: a closed, datagram or ICMP socket, or an ioctl that
// fails or gives a negative count.
uint32_t oxIPEndpoint::queuedBytes(unsigned long inRequest) {
    if (!isOpen() || itsKind == kKindUDP || itsKind == kKindICMP) return UINT32_MAX;
    int theCount = 0;
    if (::ioctl(itsSocket, inRequest, &theCount) != 0 || theCount < 0) {
        errno = 0;
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(theCount);
}

// Bytes waiting to be read.
uint32_t oxIPEndpoint::netInputSize() { return queuedBytes(FIONREAD); }

// Bytes still in the socket's send queue, as TIOCOUTQ counts them.
uint32_t oxIPEndpoint::netUnsentSize() { return queuedBytes(TIOCOUTQ); }

uint16_t oxIPEndpoint::netRead(void* outBuffer, uint32_t& ioLength) {
    const uint32_t theWanted = ioLength;
    ioLength = 0;
    if (!isOpen()) return oxErr_netConnect;
    if (isCancelled()) return oxErr_stopped;
    // Bytes that are there already are taken without a wait: the wait (a poll and the
    // thread's registration with its cancel event) comes only when the socket has nothing.
    for (bool theFirst = true;; theFirst = false) {
        // Later passes wait. A wait that ends without the socket readable is reported as a
        // time-out.
        if (!theFirst) {
            const uint16_t theWait = waitForSockets({itsSocket}, oxThread::kReadable, itsTimeout);
            if (theWait != oxErr_noError) return theWait;
            if (!(itsSocketEvents[0] & oxThread::kReadable)) return oxErr_timeout;
        }

        ssize_t theCount = 0;
        // TCP reads need no sender. For a datagram socket the sender of each datagram becomes
        // itsRemoteAddress; its port is not kept, and itsRemoteSockAddr is left unchanged.
        if (itsKind == kKindTCP) {
            theCount = ::recv(itsSocket, outBuffer, theWanted, MSG_DONTWAIT);
        } else {
            sockaddr_storage theSender{};
            socklen_t theLength = sizeof(theSender);
            theCount = ::recvfrom(itsSocket, outBuffer, theWanted, MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&theSender), &theLength);
            if (theCount > 0) {
                uint16_t thePort = 0;
                fromSockAddr(reinterpret_cast<const sockaddr*>(&theSender), itsRemoteAddress, thePort);
            }
        }
        if (theCount > 0) {
            ioLength = static_cast<uint32_t>(theCount);
            // noteReceived runs once for each read that took bytes.
            noteReceived();
            return oxErr_noError;
        }
        // Nothing to take yet, or readable but nothing to take (a spurious wake-up): wait.
        if (theCount < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !isCancelled()) {
            errno = 0;
            continue;
        }
        if (isCancelled()) return oxErr_stopped;
        // A return of 0 is the peer's end on TCP and carries no errno, hence error 0 and the
        // peer-closed text.
        const int theError = theCount == 0 ? 0 : takeErrno();
        logFormat(6, "oxIPEndpoint::netRead({}) failed reading; error 0x{:04X} <{}>", itsSocket, theError,
                  errorText(theError));
        setFailure(theCount == 0 ? std::string("the peer closed the connection") : errorText(theError));
        return oxErr_netBroken;
    }
}

// Sends every byte or fails. Partial sends advance theSent, and a full send buffer waits for room
// within itsSendTimeout, measured over the whole call. Example: a limit of 1000 ms with 300 ms
// gone waits at most 700 ms; once 1000 ms are gone the result is a time-out, and the count already
// sent is not returned. A negative limit is passed to the wait unchanged.
uint16_t oxIPEndpoint::sendAll(const uint8_t* inData, uint32_t inLength) {
    const oxTimer theTimer(1);
    uint32_t theSent = 0;
    while (theSent < inLength) {
        ssize_t theCount = 0;
        if (itsKind == kKindTCP) {
            // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; the error comes
            // back as EPIPE instead. Datagram sockets send to itsRemoteSockAddr.
            theCount = ::send(itsSocket, inData + theSent, inLength - theSent, MSG_DONTWAIT | MSG_NOSIGNAL);
        } else {
            theCount = ::sendto(itsSocket, inData + theSent, inLength - theSent, MSG_DONTWAIT | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&itsRemoteSockAddr), itsRemoteSockAddrLength);
        }
        if (theCount >= 0) {
            theSent += static_cast<uint32_t>(theCount);
            if (theCount > 0) noteSent();
            continue;
        }
        // Only a lack of room, a connect in progress or an interruption leads to a wait; every
        // other error ends the send.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINPROGRESS && errno != EINTR) {
            const int theError = takeErrno();
            logFormat(6, "oxIPEndpoint::netWrite({}) failed writing; error 0x{:04X} <{}>", itsSocket, theError,
                      errorText(theError));
            setFailure(errorText(theError));
            return oxErr_netBroken;
        }
        errno = 0;
        // The peer does not take data: wait for room, but never longer than the send limit.
        int32_t theLeft = itsSendTimeout;
        if (itsSendTimeout >= 0) {
            const uint32_t theElapsed = theTimer.elapsed();
            if (theElapsed >= static_cast<uint32_t>(itsSendTimeout)) return oxErr_timeout;
            theLeft = itsSendTimeout - static_cast<int32_t>(theElapsed);
        }
        const uint16_t theWait = waitForSockets({itsSocket}, oxThread::kWritable, theLeft);
        if (theWait != oxErr_noError) return theWait;
    }
    return oxErr_noError;
}

// Never waits: it takes what the send buffer will hold and reports that in ioLength. Example: with
// 10000 bytes asked and 6000 taken before EAGAIN, the result is oxErr_noError with ioLength 6000;
// a buffer full from the start gives ioLength 0, still with no error.
uint16_t oxIPEndpoint::netWriteSome(const void* inData, uint32_t& ioLength) {
    const uint32_t theWanted = ioLength;
    ioLength = 0;
    if (!isOpen()) return oxErr_netConnect;
    if (itsKind != kKindTCP) return oxErr_notSupported;
    const auto* theData = static_cast<const uint8_t*>(inData);
    while (ioLength < theWanted) {
        const ssize_t theCount =
            ::send(itsSocket, theData + ioLength, theWanted - ioLength, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (theCount > 0) {
            ioLength += static_cast<uint32_t>(theCount);
            noteSent();
            continue;
        }
        if (theCount == 0) return oxErr_noError;
        // An interrupted send is tried again at once.
        if (errno == EINTR) continue;
        const bool theFull = errno == EAGAIN || errno == EWOULDBLOCK;
        const int theError = takeErrno();
        if (theFull) return oxErr_noError;
        setFailure(errorText(theError));
        return oxErr_netBroken;
    }
    return oxErr_noError;
}

uint16_t oxIPEndpoint::netWrite(const void* inData, uint32_t inLength) {
    if (!isOpen()) return oxErr_netConnect;
    // Once the endpoint is open, a zero length succeeds without touching the socket.
    if (inLength == 0) return oxErr_noError;
    return sendAll(static_cast<const uint8_t*>(inData), inLength);
}

// --- Connecting --------------------------------------------------------------------------

addrinfo oxIPEndpoint::makeHints(const oxIPv6& inAddress, bool inPassive) {
    addrinfo theHints{};
    // AI_NUMERICHOST keeps getaddrinfo from any name lookup, so the node must be a literal.
    // AI_PASSIVE, set for listening or ICMP, makes a null node give the wildcard address.
    theHints.ai_flags = AI_NUMERICHOST | ((inPassive || itsKind == kKindICMP) ? AI_PASSIVE : 0);
    if (itsKind == kKindUDP) {
        theHints.ai_socktype = SOCK_DGRAM;
        theHints.ai_protocol = IPPROTO_UDP;
    } else if (itsKind == kKindTCP) {
        theHints.ai_socktype = SOCK_STREAM;
        theHints.ai_protocol = IPPROTO_TCP;
    } else {
        // A raw ICMP socket takes ICMP or ICMPv6 according to the address's family, so the address
        // must be legal.
        OX_ASSERT(inAddress.isLegal());
        theHints.ai_socktype = SOCK_RAW;
        theHints.ai_protocol = inAddress.isIPv4() ? int{IPPROTO_ICMP} : int{IPPROTO_ICMPV6};
    }
    // itsAddressFamily wins. Without it the family follows the address, and an address that is
    // neither IPv4 nor legal leaves 0, so getaddrinfo may return both families.
    theHints.ai_family = itsAddressFamily;
    if (theHints.ai_family == 0) {
        if (inAddress.isIPv4()) {
            theHints.ai_family = AF_INET;
        } else if (inAddress.isLegal()) {
            theHints.ai_family = AF_INET6;
        }
    }
    return theHints;
}

uint16_t oxIPEndpoint::connectCandidate(const addrinfo& inCandidate, int& outSocket) {
    // Makes one socket for one getaddrinfo candidate and readies it. TCP connects; ICMP is bound
    // to its family's wildcard address; UDP stays unconnected because sendAll names the peer in
    // each sendto. The socket reaches outSocket only on success, and otherwise the holder closes
    // it.
    SocketHolder theSocket(
        ::socket(inCandidate.ai_family, inCandidate.ai_socktype | SOCK_CLOEXEC, inCandidate.ai_protocol));
    if (theSocket.get() < 0) {
        const int theError = takeErrno();
        logFormat(6, "oxIPEndpoint::connect: error creating socket (0x{:04X}, <{}>)", theError, errorText(theError));
        // A shortage of descriptors gives oxErr_resFull, on which connect stops instead of trying
        // the next candidate.
        return oxResourceError::isDescriptorShortage(theError) ? oxErr_resFull : oxErr_netConnect;
    }
    if (itsKind == kKindTCP) {
        // The connect is non-blocking so that the wait below can honour itsTimeout and the cancel
        // event.
        if (!setIOBlocking(theSocket.get(), false)) return oxErr_netConnect;
        if (::connect(theSocket.get(), inCandidate.ai_addr, inCandidate.ai_addrlen) != 0) {
            if (errno != EAGAIN && errno != EINPROGRESS) {
                const int theError = takeErrno();
                logFormat(6, "oxIPEndpoint::connect({}) failed waiting for connect; error 0x{:04X} <{}>",
                          theSocket.get(), theError, errorText(theError));
                return oxErr_netConnect;
            }
            errno = 0;
            const uint16_t theWait = waitForSockets({theSocket.get()}, oxThread::kWritable, itsTimeout);
            // A failed wait is a connect failure unless the endpoint was cancelled; SO_ERROR is
            // not read in that case.
            if (theWait != oxErr_noError) return isCancelled() ? oxErr_stopped : oxErr_netConnect;
        }
        // The socket is made blocking again, while reads and writes still pass MSG_DONTWAIT.
        // SO_ERROR is read also after an immediate connect: writability marks a failed connect
        // too, and the pending error tells which it was.
        if (!setIOBlocking(theSocket.get(), true)) return oxErr_netConnect;
        int theError = 0;
        socklen_t theLength = sizeof(theError);
        if (::getsockopt(theSocket.get(), SOL_SOCKET, SO_ERROR, &theError, &theLength) != 0 || theError != 0) {
            itsLastError = theError;
            return oxErr_netConnect;
        }
    } else if (itsKind == kKindICMP) {
        // A zeroed address with only the family set is that family's wildcard with port 0.
        sockaddr_storage theWildcard{};
        theWildcard.ss_family = static_cast<sa_family_t>(inCandidate.ai_family);
        const socklen_t theLength = inCandidate.ai_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (::bind(theSocket.get(), reinterpret_cast<sockaddr*>(&theWildcard), theLength) != 0) {
            const int theError = takeErrno();
            logFormat(6, "oxIPEndpoint::connect({}) failed binding socket; error 0x{:04X} <{}>", theSocket.get(),
                      theError, errorText(theError));
            return oxErr_netConnect;
        }
    }
    outSocket = theSocket.release();
    return oxErr_noError;
}

uint16_t oxIPEndpoint::connect(const oxIPv6& inAddress, uint16_t inPort) {
    OX_ASSERT(!isOpen());
    // Stored before any attempt, so they hold the target even when the connect fails.
    itsRemoteAddress = inAddress;
    itsRemotePort = inPort;
    const addrinfo theHints = makeHints(inAddress, false);
    const std::string theNode = inAddress.toString(true);
    const std::string thePort = std::to_string(inPort);
    addrinfo* theRawList = nullptr;
    // Port 0 passes no service, so every candidate has port 0.
    const int theStatus = ::getaddrinfo(theNode.c_str(), inPort ? thePort.c_str() : nullptr, &theHints, &theRawList);
    const AddrInfoList theList(theRawList);
    if (theStatus != 0) {
        logFormat(6, "oxIPEndpoint::connect: error getting address info (0x{:04X}, <{}>)", theStatus,
                  ::gai_strerror(theStatus));
        return oxErr_netConnect;
    }
    // Candidates come in getaddrinfo's order; the first that connects wins and the rest are left
    // untried.
    for (const addrinfo* theCandidate = theList.get(); theCandidate; theCandidate = theCandidate->ai_next) {
        if (!familyAccepted(theCandidate->ai_family, itsAddressFamily)) continue;
        // For a link-local IPv6 target the scope id comes from itsRemoteZone, which connect(const
        // char*, uint16_t) sets or clears.
        if (theCandidate->ai_family == AF_INET6 && inAddress.isLinkLocal()) {
            reinterpret_cast<sockaddr_in6*>(theCandidate->ai_addr)->sin6_scope_id = itsRemoteZone;
        }
        int theSocket = -1;
        const uint16_t theResult = connectCandidate(*theCandidate, theSocket);
        // No other address can be had without a descriptor either.
        if (theResult == oxErr_stopped || theResult == oxErr_resFull) return theResult;
        if (theResult != oxErr_noError) continue;
        itsSocket = theSocket;
        // The copy is bounded by the storage size; sendAll, setTTL, setNoDelay and remoteText read
        // it later.
        std::memcpy(&itsRemoteSockAddr, theCandidate->ai_addr,
                    std::min<size_t>(theCandidate->ai_addrlen, sizeof(itsRemoteSockAddr)));
        itsRemoteSockAddrLength = theCandidate->ai_addrlen;
        clearBuffers();
        return oxErr_noError;
    }
    logFormat(6, "oxIPEndpoint::connect: unable to connect to host {} port {}", theNode, inPort);
    return oxErr_netConnect;
}

uint16_t oxIPEndpoint::connect(const char* inHostName, uint16_t inPort) {
    const std::string theHost(inHostName);  // a null name is the caller's fault, as for std::string
    // Port 0 is refused here, while connect(const oxIPv6&, uint16_t) accepts it.
    if (inPort == 0) return oxErr_netConnect;
    // Cleared so that a link from an earlier call does not carry over to this one.
    itsRemoteZone = 0;
    oxIPv6 theAddress;
    // Text that oxIPv6 reads as a legal address connects at once. Otherwise getaddrinfo's numeric
    // reading is used when it yields a nonzero zone, as a link-local address with a zone suffix
    // does. Anything else, numeric or not, is looked up by name.
    if (theAddress.fromString(theHost) && theAddress.isLegal()) return connect(theAddress, inPort);
    // The zone of a link-local address is no name: the address is reached through its link.
    uint32_t theZone = 0;
    if (readNumericHost(theHost, theAddress, theZone) && theZone != 0) {
        itsRemoteZone = theZone;
        return connect(theAddress, inPort);
    }
    return connectByName(theHost.c_str(), inPort);
}

uint16_t oxIPEndpoint::lookUp(const std::string& inHost, int32_t inTimeoutMs, oxEvent* inCancelEvent,
                              std::vector<oxIPv6>& outAddresses) {
    outAddresses.clear();
    // The lookup runs on its own oxConnectLookupThread so that the caller can give up on a
    // time-out or cancel while the lookup still runs; the result slot is a shared_ptr held by both
    // this call and that thread.
    auto theSlot = std::make_shared<oxConnectLookupThread::Result>();
    oxConnectLookupThread theLookup(inHost, theSlot);
    // Wakes on the lookup's finish or on the caller's cancel event, whichever comes first.
    oxMultiEvent theEvents(theLookup.getFinishedEvent(), inCancelEvent);
    theLookup.start();
    // A true return from waitUntilSet is handled as the time-out: the thread is terminated and no
    // addresses are returned.
    if (oxThread::waitUntilSet(inTimeoutMs, &theEvents)) {
        theLookup.terminate();
        return oxErr_timeout;
    }
    // A stopped thread has finished, and any error it left is logged and returned. Otherwise the
    // lookup is still running; it is terminated and the slot is read as it stands.
    if (theLookup.getThreadState() == oxThread::State::stopped) {
        theLookup.join(false);
        const oxErrorMessage& theError = theLookup.getErrorMessage();
        if (theError.getErrorValue() != oxErr_noError) {
            oxInfoLog::logText(1, theError.getText());
            return theError.getErrorValue();
        }
    } else {
        logFormat(2, "oxIPEndpoint::Resolver did not complete when resolving address for \"{}\"", inHost);
        theLookup.terminate();
    }
    if (inCancelEvent && inCancelEvent->isSet()) return oxErr_stopped;
    // No address, with neither an error nor a cancel, is oxErr_hostNotFound.
    if (theSlot->addresses.empty()) {
        logFormat(2, "oxIPEndpoint::Failed to resolve address for \"{}\"", inHost);
        return oxErr_hostNotFound;
    }
    outAddresses = std::move(theSlot->addresses);
    return oxErr_noError;
}

uint16_t oxIPEndpoint::connectByName(const char* inHostName, uint16_t inPort) {
    std::vector<oxIPv6> theAddresses;
    if (const uint16_t theFound = lookUp(inHostName, itsTimeout, itsCancelEvent, theAddresses);
        theFound != oxErr_noError) {
        return theFound;
    }
    uint16_t theResult = oxErr_netConnect;
    // Addresses are tried in the order the lookup gave. The first that connects ends the loop, and
    // so do a stop or a descriptor shortage; otherwise the last address's failure is returned.
    // Example: with two addresses, the first refused and the second accepting, the second gives
    // oxErr_noError. An empty list cannot reach here, because lookUp fails it.
    for (const oxIPv6& theAddress : theAddresses) {
        theResult = theAddress.isLegal() ? connect(theAddress, inPort) : oxErr_netConnect;
        if (theResult == oxErr_noError || theResult == oxErr_stopped || theResult == oxErr_resFull) break;
    }
    return theResult;
}

uint16_t oxIPEndpoint::connect(const char* inLocalPath) {
    OX_ASSERT(!isOpen());
    itsRemoteAddress = oxIPv6(127, 0, 0, 1);
    itsRemotePort = 0;
    sockaddr_un theAddress{};
    // A null path is read as the empty string; a path longer than kLocalPathMax gives
    // oxErr_invalidArgument.
    const socklen_t theLength = toLocalSockAddr(inLocalPath ? inLocalPath : "", theAddress);
    if (theLength == 0) return oxErr_invalidArgument;
    SocketHolder theSocket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (theSocket.get() < 0) {
        return oxResourceError::isDescriptorShortage(takeErrno()) ? oxErr_resFull : oxErr_netConnect;
    }
    // With a negative time-out the connect blocks and ignores the cancel event. Otherwise it is
    // non-blocking, waits up to itsTimeout and reads SO_ERROR, as connectCandidate does for TCP.
    // Failures after the socket exists give oxErr_netFailure.
    if (itsTimeout < 0) {
        if (::connect(theSocket.get(), reinterpret_cast<sockaddr*>(&theAddress), theLength) != 0) {
            takeErrno();
            return oxErr_netFailure;
        }
    } else {
        if (!setIOBlocking(theSocket.get(), false)) return oxErr_netFailure;
        if (::connect(theSocket.get(), reinterpret_cast<sockaddr*>(&theAddress), theLength) != 0) {
            if (errno != EAGAIN && errno != EINPROGRESS) {
                takeErrno();
                return oxErr_netFailure;
            }
            errno = 0;
            if (waitForSockets({theSocket.get()}, oxThread::kWritable, itsTimeout) != oxErr_noError)
                return oxErr_netFailure;
            int theError = 0;
            socklen_t theErrorLength = sizeof(theError);
            if (::getsockopt(theSocket.get(), SOL_SOCKET, SO_ERROR, &theError, &theErrorLength) != 0 || theError) {
                itsLastError = theError;
                return oxErr_netFailure;
            }
        }
        if (!setIOBlocking(theSocket.get(), true)) return oxErr_netFailure;
    }
    itsSocket = theSocket.release();
    clearBuffers();
    return oxErr_noError;
}

// --- Listening and accepting -------------------------------------------------------------

uint16_t oxIPEndpoint::listenOn(const addrinfo& inCandidate, const sockaddr* inAddress) {
    const ListenCalls theCalls = listenCalls();
    // A TCP listener does not block: accept takes what waits on each listener in turn
    // (acceptReady).
    const int theFlags = SOCK_CLOEXEC | (itsKind == kKindTCP ? SOCK_NONBLOCK : 0);
    SocketHolder theSocket(
        theCalls.makeSocket(inCandidate.ai_family, inCandidate.ai_socktype | theFlags, inCandidate.ai_protocol));
    if (theSocket.get() < 0) {
        takeErrno();
        return oxErr_netConnect;
    }
    const int theOn = 1;
    // IPV6_V6ONLY keeps an IPv6 listener from also taking IPv4 connections, so the IPv4 wildcard
    // candidate can bind the same port. A failure here is only logged, and listening goes on.
    if (itsKind == kKindTCP && inCandidate.ai_family == AF_INET6 &&
        ::setsockopt(theSocket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &theOn, sizeof(theOn)) != 0) {
        const int theError = takeErrno();
        logFormat(6, "oxIPEndpoint::startListen({}) error setsockopt IPPROTO_IPV6 (0x{:04X}, <{}>)", theSocket.get(),
                  theError, errorText(theError));
    }
    // SO_REUSEADDR lets the port be bound again while connections of an earlier listener linger in
    // TIME_WAIT. Any failure in the chain leaves errno in itsLastError, which startListen reads,
    // and the holder closes the socket. UDP sockets are bound but never listened on.
    if (::setsockopt(theSocket.get(), SOL_SOCKET, SO_REUSEADDR, &theOn, sizeof(theOn)) != 0 ||
        theCalls.bindSocket(theSocket.get(), inAddress, inCandidate.ai_addrlen) != 0 ||
        (itsKind == kKindTCP && ::listen(theSocket.get(), itsListenBacklog) != 0)) {
        takeErrno();
        return oxErr_netFailure;
    }
    // Only a socket that got through every step joins itsListenSockets.
    itsListenSockets.push_back(theSocket.release());
    return oxErr_noError;
}

uint16_t oxIPEndpoint::startListen(uint16_t inPort, const oxIPv6& inAddress) {
    OX_ASSERT(!isOpen());
    itsLocalPort = inPort;
    addrinfo theHints = makeHints(inAddress, true);
    // A node is named only for a legal address whose family is known. An address that is not legal
    // listens on every local address: only the family preference goes to getaddrinfo, and with a
    // null node and AI_PASSIVE it returns the wildcard of each family.
    const bool theUseNode = theHints.ai_family != 0 && inAddress.isLegal();
    const bool theEveryAddress = !inAddress.isLegal();
    if (theEveryAddress) theHints.ai_family = itsAddressFamily;  // every local address of the family
    const std::string theNode = theUseNode ? inAddress.toString(true) : std::string();
    const std::string thePort = std::to_string(inPort);
    addrinfo* theRawList = nullptr;
    const int theStatus =
        ::getaddrinfo(theUseNode ? theNode.c_str() : nullptr, thePort.c_str(), &theHints, &theRawList);
    const AddrInfoList theList(theRawList);
    if (theStatus != 0) {
        oxInfoLog::log(0, "Unable to listen on port [%u]: the address \"%s\" cannot be used (%s).",
                       static_cast<unsigned>(inPort), theNode.c_str(), ::gai_strerror(theStatus));
        return oxErr_netConnect;
    }
    // One port for every address: after port 0, the one the system chose for the first.
    uint16_t theChosenPort = inPort;
    for (const addrinfo* theCandidate = theList.get(); theCandidate; theCandidate = theCandidate->ai_next) {
        if (!familyAccepted(theCandidate->ai_family, itsAddressFamily)) continue;
        sockaddr_storage theAddress{};
        std::memcpy(&theAddress, theCandidate->ai_addr, std::min<size_t>(theCandidate->ai_addrlen, sizeof(theAddress)));
        setSockAddrPort(theAddress, theChosenPort);
        const uint16_t theResult = listenOn(*theCandidate, reinterpret_cast<const sockaddr*>(&theAddress));
        if (theResult == oxErr_noError) {
            // Example: port 0 with two candidates. The first bind gets a port from the system, say
            // 40000, which getListenPort reads back, and the second candidate is then bound to
            // 40000 too.
            if (theChosenPort == 0) theChosenPort = getListenPort();
            continue;
        }
        const std::string theText = sockAddrText(theAddress);
        const std::string theError = errorText(itsLastError);
        // On the every-address route, a family the host lacks is skipped with a level-1 line. Any
        // other failure closes every listener opened so far and returns that failure.
        if (theEveryAddress && isFamilyMissing(theAddress, itsLastError)) {
            oxInfoLog::log(1, "Not listening on [%s] port [%u]: the host lacks its address family (%s).",
                           theText.c_str(), static_cast<unsigned>(theChosenPort), theError.c_str());
            continue;
        }
        oxInfoLog::log(0, "Unable to listen on [%s] port [%u]: %s.", theText.c_str(),
                       static_cast<unsigned>(theChosenPort), theError.c_str());
        closeListenSockets();
        return theResult;
    }
    // Every candidate was skipped or failed familyAccepted, so nothing listens.
    if (!itsListenSockets.empty()) return oxErr_noError;
    oxInfoLog::log(0, "Unable to listen on port [%u]: the host has no address of the family asked for.",
                   static_cast<unsigned>(inPort));
    return oxErr_netConnect;
}

uint16_t oxIPEndpoint::startListen(const char* inLocalPath) {
    if (isOpen() || !inLocalPath || !*inLocalPath) {
        OX_ASSERT(!isOpen() && inLocalPath && *inLocalPath);
        // Null and empty paths are refused with oxErr_netConnect.
        if (!inLocalPath || !*inLocalPath) return oxErr_netConnect;
    }
    sockaddr_un theAddress{};
    const socklen_t theLength = toLocalSockAddr(inLocalPath, theAddress);
    if (theLength == 0) return oxErr_invalidArgument;
    // Set before the socket is made, so from here on close unlinks this path whatever happens
    // below. Any file at the path is unlinked before bind, since bind fails on a path that already
    // exists.
    itsLocalName = inLocalPath;
    SocketHolder theSocket(
        ::socket(AF_UNIX, (itsKind == kKindUDP ? SOCK_DGRAM : SOCK_STREAM | SOCK_NONBLOCK) | SOCK_CLOEXEC, 0));
    if (theSocket.get() < 0) {
        takeErrno();
        return oxErr_netConnect;
    }
    ::unlink(theAddress.sun_path);
    // Bound first, then given its mode: the process umask stays untouched for other threads.
    if (::bind(theSocket.get(), reinterpret_cast<sockaddr*>(&theAddress), theLength) != 0 ||
        ::chmod(theAddress.sun_path, kLocalSocketMode) != 0) {
        takeErrno();
        return oxErr_netConnect;
    }
    // Local datagram sockets take no listen.
    if (itsKind != kKindUDP && ::listen(theSocket.get(), itsListenBacklog) != 0) {
        takeErrno();
        return oxErr_netConnect;
    }
    itsListenSockets.push_back(theSocket.release());
    return oxErr_noError;
}

std::unique_ptr<oxNetEndpoint> oxIPEndpoint::newEndpoint(oxEvent* inCancelEvent, int32_t inTimeoutMs) {
    // Each accepted connection gets a fresh endpoint of the same kind, with the listener's cancel
    // event and time-out; acceptReady requires the result to be an oxIPEndpoint.
    auto theEndpoint = std::make_unique<oxIPEndpoint>(inCancelEvent, inTimeoutMs);
    theEndpoint->itsKind = itsKind;
    return theEndpoint;
}

void oxIPEndpoint::adoptSocket(int inSocket, const sockaddr_storage& inPeer) {
    itsSocket = inSocket;
    itsRemoteSockAddr = inPeer;
    // The length recorded is sizeof(sockaddr_storage) whatever the family; the remote address and
    // port are read from the peer address.
    itsRemoteSockAddrLength = sizeof(inPeer);
    fromSockAddr(reinterpret_cast<const sockaddr*>(&inPeer), itsRemoteAddress, itsRemotePort);
    clearBuffers();
}

std::unique_ptr<oxNetEndpoint> oxIPEndpoint::accept() {
    // Reset so that on a null return a nonzero itsLastError marks a failure, and 0 means a
    // time-out, a cancel or nothing to take.
    itsLastError = 0;
    if (itsListenSockets.empty()) {
        oxInfoLog::logText(6, "oxIPEndpoint::accept error no sockets to listen to...");
        return nullptr;
    }
    const oxTimer theTimer(1);
    // The time left of itsTimeout. A value of 0 or below is returned unchanged, so a negative
    // time-out never ends the loop by time; a positive one counts down, so 1000 ms with 400 gone
    // gives 600.
    const auto theLeft = [&]() -> int32_t {
        if (itsTimeout <= 0) return itsTimeout;
        return static_cast<int32_t>(std::max<int64_t>(0, int64_t{itsTimeout} - theTimer.elapsed()));
    };
    // Whether this call began a round of its own: one that does not wait (a time-out of 0)
    // ends once such a round found nothing to take.
    bool theLooked = false;
    // Trace with a time-out of 0 and a round left over from the last call: if the screen turns
    // away all its connections, theLooked is still false, so one fresh round begins. If that round
    // also yields nothing, the call returns null.
    for (;;) {
        if (isCancelled()) return nullptr;
        // A round goes on where the last call left it.
        if (itsRoundListeners.empty()) {
            theLooked = true;
            if (!beginRound()) {
                // Nothing waits on any listener: wait for the first connection.
                const int32_t theWaitMs = theLeft();
                // A time-out of 0, or one whose time is used up, ends the call without waiting.
                if (theWaitMs == 0) return nullptr;
                const uint16_t theWait = waitForSockets(itsListenSockets, oxThread::kReadable, theWaitMs);
                if (theWait != oxErr_noError) {
                    logFormat(6, "oxIPEndpoint::accept we had an error while waiting 0x{:04X}", theWait);
                    // A wait that failed is the accept's failure; one whose time was up or that
                    // was cancelled is none.
                    if (theWait == oxErr_netFailure && takeErrno() == 0) itsLastError = EIO;
                    return nullptr;
                }
                // Something became readable, so the next pass begins a round over it.
                continue;
            }
        }
        if (std::unique_ptr<oxNetEndpoint> theEndpoint = acceptReady()) return theEndpoint;
        // acceptReady hit an accept failure and left its errno in itsLastError.
        if (itsLastError != 0) return nullptr;
        // The round is over, and the screen turned away every connection it took.
        if (theLeft() == 0 && (itsTimeout != 0 || theLooked)) return nullptr;
    }
}

// Polls every listener once without waiting, retrying only on EINTR, and queues the indexes of
// those with any event. Example: with three listeners and the second and third ready, the round is
// {1, 2}. Returns false, with nothing queued, when no listener has an event or the poll fails.
bool oxIPEndpoint::beginRound() {
    std::vector<pollfd> theLook;
    theLook.reserve(itsListenSockets.size());
    for (const int theSocket : itsListenSockets) theLook.push_back({theSocket, POLLIN, 0});
    int theCount = 0;
    do {
        theCount = ::poll(theLook.data(), theLook.size(), 0);
    } while (theCount < 0 && errno == EINTR);
    if (theCount <= 0) {
        errno = 0;
        return false;
    }
    // A new round starts every listener's turn at 0.
    itsTurnTaken = 0;
    for (size_t i = 0; i < theLook.size(); ++i) {
        if (theLook[i].revents == 0) continue;
        // A listener that reports anything else takes its turn all the same: its accept
        // says what is wrong, rather than a wait that would end at once again and again.
        if (!(theLook[i].revents & POLLIN))
            logFormat(6, "oxIPEndpoint::accept({}) event reported!!!! 0x{:04X}", theLook[i].fd, theLook[i].revents);
        itsRoundListeners.push_back(i);
    }
    return true;
}

void oxIPEndpoint::endTurn() {
    // The front listener's turn is over: it leaves the round, and the count starts again for the
    // next listener.
    itsRoundListeners.erase(itsRoundListeners.begin());
    itsTurnTaken = 0;
}

std::unique_ptr<oxNetEndpoint> oxIPEndpoint::acceptReady() {
    while (!itsRoundListeners.empty()) {
        const int theListener = itsListenSockets[itsRoundListeners.front()];
        sockaddr_storage thePeer{};
        socklen_t thePeerLength = sizeof(thePeer);
        // Only SOCK_CLOEXEC is passed, so the accepted socket is blocking, because Linux does not
        // pass the listener's O_NONBLOCK on; reads and writes use MSG_DONTWAIT.
        const int theSocket =
            ::accept4(theListener, reinterpret_cast<sockaddr*>(&thePeer), &thePeerLength, SOCK_CLOEXEC);
        // errno is read at once, before logging can change it.
        const int theError = theSocket < 0 ? errno : 0;
        // Whatever the accept gave counts toward the turn: connections that the screen
        // turns away at once take their share too, so a flood of them on one listener
        // never keeps another's connections waiting. A listener whose queue ran dry, or
        // whose accept failed, is done for this round.
        const bool theDry = theError == EAGAIN || theError == EWOULDBLOCK;
        const bool theGone = theError == EINTR || isTakenConnectionsError(theError);
        const bool theFailed = theSocket < 0 && !theDry && !theGone;
        // A listener gives kAcceptTurn results (taken, gone, interrupted or turned away), and then
        // the next listener in the round has its turn; a dry queue or a failed accept ends the
        // turn at once.
        if (theDry || theFailed || ++itsTurnTaken >= kAcceptTurn) endTurn();
        if (theSocket < 0) {
            if (theError != EINTR && !theDry)
                logFormat(6, "oxIPEndpoint::accept({}) failed 0x{:04X} <{}>", theListener, theError,
                          errorText(theError));
            // A connection that went before it was taken: the next one.
            if (!theFailed) {
                errno = 0;
                continue;
            }
            takeErrno();
            return nullptr;
        }
        // A peer of a family other than itsAddressFamily is closed at once; it has already counted
        // toward the turn.
        if (itsAddressFamily != 0 && itsAddressFamily != thePeer.ss_family) {
            logFormat(6, "oxIPEndpoint::accept rejecting connection from protocol {}, incorrect protocol family {}.",
                      "TCP", thePeer.ss_family == AF_INET ? "PF_INET" : "PF_INET6");
            ::close(theSocket);
            continue;
        }
        oxIPv6 theAddress;
        uint16_t thePort = 0;
        fromSockAddr(reinterpret_cast<const sockaddr*>(&thePeer), theAddress, thePort);
        // The screen sees the peer's address before any endpoint exists.
        if (itsAcceptScreen && !itsAcceptScreen(theAddress)) {
            // Closed at once: no endpoint, no further call.
            ::close(theSocket);
            continue;
        }
        SocketHolder theHolder(theSocket);
        std::unique_ptr<oxNetEndpoint> theEndpoint = newEndpoint(itsCancelEvent, itsTimeout);
        auto* theIPEndpoint = dynamic_cast<oxIPEndpoint*>(theEndpoint.get());
        // An endpoint of another type is dropped. Leaving this pass of the loop destroys
        // theHolder, which closes the socket.
        if (!theIPEndpoint) {
            logFormat(6, "oxIPEndpoint::accept({}) error creating new socket", theListener);
            continue;
        }
        theIPEndpoint->adoptSocket(theHolder.release(), thePeer);
        return theEndpoint;
    }
    // The round is used up without a connection, and itsLastError stays as it was.
    return nullptr;
}

uint16_t oxIPEndpoint::close() {
    // Flushes first so that buffered output goes out before the socket closes. The flush result is
    // not returned, and close always gives oxErr_noError. A local listener's socket file is
    // unlinked here.
    flush();
    if (itsSocket >= 0) closeSocket(std::exchange(itsSocket, -1));
    if (!itsLocalName.empty()) {
        ::unlink(itsLocalName.c_str());
        itsLocalName.clear();
    }
    closeListenSockets();
    return oxErr_noError;
}

void oxIPEndpoint::closeListenSockets() {
    // Shuts every listener down in both directions before closing it. The round state is cleared
    // along with them, because itsRoundListeners holds indexes into itsListenSockets.
    for (int theSocket : itsListenSockets) {
        ::shutdown(theSocket, SHUT_RDWR);
        ::close(theSocket);
    }
    itsListenSockets.clear();
    itsRoundListeners.clear();
    itsTurnTaken = 0;
}

uint16_t oxIPEndpoint::shutdownWrite() {
    // Buffered bytes are flushed before sending is shut down, so they go out ahead of the end; a
    // flush error is returned without a shutdown.
    const uint16_t theResult = flush();
    if (theResult != oxErr_noError) return theResult;
    if (itsSocket < 0) return oxErr_netConnect;
    if (::shutdown(itsSocket, SHUT_WR) != 0) {
        takeErrno();
        return oxErr_netBroken;
    }
    return oxErr_noError;
}

// --- Addresses and options ---------------------------------------------------------------

bool oxIPEndpoint::setRemoteAddress(const oxIPv6& inAddress) {
    // A TCP peer is fixed by its connection, so only datagram and ICMP endpoints take a new one;
    // the socket address is built with the stored itsRemotePort.
    if (itsKind == kKindTCP) return false;
    itsRemoteAddress = inAddress;
    toSockAddr(inAddress, itsRemotePort, itsRemoteSockAddr, itsRemoteSockAddrLength);
    return true;
}

oxIPv6 oxIPEndpoint::getLocalAddress() {
    // Uses the socket's own view of its local address when that is a legal IP address. A closed or
    // local socket, or a failed lookup, falls back to itsLocalAddress.
    if (isOpen()) {
        sockaddr_storage theAddress{};
        socklen_t theLength = sizeof(theAddress);
        if (::getsockname(itsSocket, reinterpret_cast<sockaddr*>(&theAddress), &theLength) == 0 &&
            (theAddress.ss_family == AF_INET || theAddress.ss_family == AF_INET6)) {
            oxIPv6 theLocal;
            uint16_t thePort = 0;
            fromSockAddr(reinterpret_cast<const sockaddr*>(&theAddress), theLocal, thePort);
            if (theLocal.isLegal()) return theLocal;
        }
    }
    return itsLocalAddress;
}

uint16_t oxIPEndpoint::getListenPort() const {
    // Reads the port of the first listener only, since startListen binds every listener to one
    // port. Returns 0 when nothing listens, the lookup fails or the listener is a local socket.
    if (itsListenSockets.empty()) return 0;
    sockaddr_storage theAddress{};
    socklen_t theLength = sizeof(theAddress);
    if (::getsockname(itsListenSockets.front(), reinterpret_cast<sockaddr*>(&theAddress), &theLength) != 0) return 0;
    if (theAddress.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&theAddress)->sin_port);
    if (theAddress.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&theAddress)->sin6_port);
    return 0;
}

std::vector<std::string> oxIPEndpoint::getListenAddresses() const {
    // A local listener is named by its path. Otherwise there is one address text, without a port,
    // for each listener, and a listener whose getsockname fails is skipped.
    if (!itsLocalName.empty()) return {itsLocalName};
    std::vector<std::string> theAddresses;
    for (const int theSocket : itsListenSockets) {
        sockaddr_storage theAddress{};
        socklen_t theLength = sizeof(theAddress);
        if (::getsockname(theSocket, reinterpret_cast<sockaddr*>(&theAddress), &theLength) == 0) {
            theAddresses.push_back(sockAddrText(theAddress));
        }
    }
    return theAddresses;
}

uint16_t oxIPEndpoint::setTTL(uint16_t inTTL) {
    if (!isOpen()) return oxErr_netConnect;
    const int theValue = inTTL;
    // The option follows the family of itsRemoteSockAddr: IP_TTL for IPv4 and IPV6_UNICAST_HOPS
    // for any other family.
    const bool theIsIPv4 = itsRemoteSockAddr.ss_family == AF_INET;
    if (::setsockopt(itsSocket, theIsIPv4 ? IPPROTO_IP : IPPROTO_IPV6, theIsIPv4 ? IP_TTL : IPV6_UNICAST_HOPS,
                     &theValue, sizeof(theValue)) != 0) {
        const int theError = takeErrno();
        logFormat(6, "oxIPEndpoint::setTTL({}) error 0x{:04X} <{}>", itsSocket, theError, errorText(theError));
        return oxErr_netFailure;
    }
    return oxErr_noError;
}

uint16_t oxIPEndpoint::setNoDelay(bool inOn) {
    if (!isOpen()) return oxErr_netConnect;
    const sa_family_t theFamily = itsRemoteSockAddr.ss_family;
    // TCP_NODELAY is set only for IP peers; any other family in itsRemoteSockAddr gives
    // oxErr_notSupported.
    if (theFamily != AF_INET && theFamily != AF_INET6) return oxErr_notSupported;
    const int theValue = inOn ? 1 : 0;
    if (::setsockopt(itsSocket, IPPROTO_TCP, TCP_NODELAY, &theValue, sizeof(theValue)) != 0) {
        const int theError = takeErrno();
        logFormat(6, "oxIPEndpoint::setNoDelay({}) error 0x{:04X} <{}>", itsSocket, theError, errorText(theError));
        return oxErr_netFailure;
    }
    return oxErr_noError;
}

uint16_t oxIPEndpoint::getTTL(uint16_t& outTTL) {
    if (!isOpen()) return oxErr_netConnect;
    int theValue = 0;
    socklen_t theLength = sizeof(theValue);
    // Reads the same option that setTTL writes; the int is cut to 16 bits.
    const bool theIsIPv4 = itsRemoteSockAddr.ss_family == AF_INET;
    if (::getsockopt(itsSocket, theIsIPv4 ? IPPROTO_IP : IPPROTO_IPV6, theIsIPv4 ? IP_TTL : IPV6_UNICAST_HOPS,
                     &theValue, &theLength) != 0) {
        const int theError = takeErrno();
        logFormat(6, "oxIPEndpoint::getTTL({}) error 0x{:04X} <{}>", itsSocket, theError, errorText(theError));
        return oxErr_netFailure;
    }
    outTTL = static_cast<uint16_t>(theValue);
    return oxErr_noError;
}

bool oxIPEndpoint::setIOBlocking(int inSocket, bool inBlocking) {
    // Changes only O_NONBLOCK and keeps the other status flags. A failure clears errno and leaves
    // itsLastError alone.
    const int theFlags = ::fcntl(inSocket, F_GETFL, 0);
    if (theFlags < 0 ||
        ::fcntl(inSocket, F_SETFL, inBlocking ? (theFlags & ~O_NONBLOCK) : (theFlags | O_NONBLOCK)) != 0) {
        const int theError = errno;
        errno = 0;
        logFormat(6, "oxIPEndpoint::setIOBlocking: error setting socket option; error 0x{:04X} <{}>", theError,
                  errorText(theError));
        return false;
    }
    return true;
}

// --- Name service --------------------------------------------------------------------------

oxIPEndpoint::AddrInfoList oxIPEndpoint::getAddressInfo(const char* inHost) {
    // A null or empty host throws oxErr_netConnect. A failed or empty lookup throws
    // oxErr_hostNotFound, with the getaddrinfo status and the errno text in the message.
    if (!inHost || !*inHost) throw oxException(oxErr_netConnect, "oxIPEndpoint::getAddressInfo: No hostname provided");
    addrinfo theHints{};
    theHints.ai_family = AF_UNSPEC;
    // The SOCK_STREAM hint makes getaddrinfo return each address once rather than once for each
    // socket type.
    theHints.ai_socktype = SOCK_STREAM;
    theHints.ai_protocol = IPPROTO_TCP;
    addrinfo* theRawList = nullptr;
    const int theStatus = ::getaddrinfo(inHost, nullptr, &theHints, &theRawList);
    AddrInfoList theList(theRawList);
    if (theStatus != 0 || !theList) {
        const int theError = errno;
        errno = 0;
        throw oxException(oxErr_hostNotFound, "oxIPEndpoint::getAddressInfo: error " + std::to_string(theStatus) +
                                                  " getting address info for " + inHost + " (" +
                                                  std::to_string(theError) + ", <" + errorText(theError) + ">)");
    }
    return theList;
}

std::vector<oxIPv6> oxIPEndpoint::resolve(const std::string& inHost) {
    // The resolver is copied under the lock and called after the lock is released, so a slow
    // resolver holds no lock and setResolver may replace it meanwhile. An installed resolver
    // replaces getaddrinfo entirely; otherwise the addresses keep getaddrinfo's order, and its
    // exceptions pass to the caller.
    Resolver theResolver;
    {
        const std::lock_guard<std::mutex> theLock(resolverMutex());
        theResolver = installedResolver();
    }
    if (theResolver) return theResolver(inHost);
    const AddrInfoList theList = getAddressInfo(inHost.c_str());
    std::vector<oxIPv6> theAddresses;
    for (const addrinfo* theEntry = theList.get(); theEntry; theEntry = theEntry->ai_next) {
        if (theEntry->ai_family != AF_INET && theEntry->ai_family != AF_INET6) continue;
        oxIPv6 theAddress;
        uint16_t thePort = 0;
        fromSockAddr(theEntry->ai_addr, theAddress, thePort);
        theAddresses.push_back(theAddress);
    }
    return theAddresses;
}

bool oxIPEndpoint::readNumericHost(const std::string& inHost, oxIPv6& outAddress) {
    // For callers that do not need the zone.
    uint32_t theZone = 0;
    return readNumericHost(inHost, outAddress, theZone);
}

bool oxIPEndpoint::readNumericHost(const std::string& inHost, oxIPv6& outAddress, uint32_t& outZone) {
    outZone = 0;
    if (inHost.empty()) return false;
    addrinfo theHints{};
    theHints.ai_family = AF_UNSPEC;
    theHints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST keeps this from any name service, so only a literal address is read, and only
    // the first entry counts.
    theHints.ai_flags = AI_NUMERICHOST;
    addrinfo* theRawList = nullptr;
    const int theStatus = ::getaddrinfo(inHost.c_str(), nullptr, &theHints, &theRawList);
    const AddrInfoList theList(theRawList);
    if (theStatus != 0 || !theList) return false;
    if (theList->ai_family != AF_INET && theList->ai_family != AF_INET6) return false;
    uint16_t thePort = 0;
    fromSockAddr(theList->ai_addr, outAddress, thePort);
    // The zone is set only for a link-local IPv6 address and is 0 otherwise.
    if (theList->ai_family == AF_INET6 && outAddress.isLinkLocal()) {
        outZone = reinterpret_cast<const sockaddr_in6*>(theList->ai_addr)->sin6_scope_id;
    }
    return true;
}

std::string oxIPEndpoint::remoteText() const {
    // The link of a connection is the one its socket address names, whichever side made it.
    uint32_t theZone = 0;
    // Example: for a link-local peer whose socket address names scope 3, with no interface of that
    // index, the result is the address in brackets with %3 after it, followed by the port.
    if (itsRemoteSockAddr.ss_family == AF_INET6 && itsRemoteAddress.isLinkLocal()) {
        theZone = reinterpret_cast<const sockaddr_in6*>(&itsRemoteSockAddr)->sin6_scope_id;
    }
    if (theZone == 0) return itsRemoteAddress.toStringWithPort(itsRemotePort);
    return '[' + itsRemoteAddress.toString(true) + "%" + zoneText(theZone) + "]:" + std::to_string(itsRemotePort);
}

std::string oxIPEndpoint::zoneText(uint32_t inZone) {
    char theName[IF_NAMESIZE] = {};
    // The interface name for the index, or the index as decimal text when no interface has it; the
    // failed lookup's errno is cleared.
    if (::if_indextoname(inZone, theName) != nullptr) return theName;
    errno = 0;
    return std::to_string(inZone);
}

void oxIPEndpoint::setResolver(Resolver inResolver) {
    // An empty Resolver brings back the getaddrinfo lookup, since resolve tests the resolver
    // before using it.
    const std::lock_guard<std::mutex> theLock(resolverMutex());
    installedResolver() = std::move(inResolver);
}

void oxIPEndpoint::setListenCalls(const ListenCalls& inCalls) {
    // A null member restores the matching system call, so an empty ListenCalls undoes an earlier
    // replacement.
    gMakeSocket.store(inCalls.makeSocket ? inCalls.makeSocket : &::socket, std::memory_order_release);
    gBindSocket.store(inCalls.bindSocket ? inCalls.bindSocket : &::bind, std::memory_order_release);
}

uint16_t oxIPEndpoint::getAddresses(const char* inHost, std::vector<oxIPv6>& outAddresses) {
    try {
        // A null host becomes the empty string, which getAddressInfo refuses with
        // oxErr_netConnect. Only oxException is caught: its error value is returned, and a host
        // not found is also logged at level 1.
        outAddresses = resolve(inHost ? inHost : "");
        return oxErr_noError;
    } catch (const oxException& theError) {
        if (theError.errorMessage.getErrorValue() == oxErr_hostNotFound)
            oxInfoLog::logText(1, std::string(theError.what()));
        return theError.errorMessage.getErrorValue();
    }
}

bool oxIPEndpoint::startNetworkLibrary() {
    // Only counts; there is no library to start, and the result is always true.
    ++gNetworkUseCount;
    return true;
}

bool oxIPEndpoint::stopNetworkLibrary() {
    --gNetworkUseCount;
    return true;
}

int oxIPEndpoint::networkLibraryUseCount() { return gNetworkUseCount.load(); }

void oxIPEndpoint::getAllLocalIPAddresses(std::vector<oxIPv6>& outAddresses, bool inIPv4Only) {
    ifaddrs* theRawList = nullptr;
    // Appends to outAddresses without clearing it. A failing getifaddrs adds nothing; interfaces
    // that are down, not running or loopback are skipped, and so are entries that are not IP.
    if (::getifaddrs(&theRawList) != 0) return;
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> theList(theRawList, ::freeifaddrs);
    for (const ifaddrs* theEntry = theList.get(); theEntry; theEntry = theEntry->ifa_next) {
        if (!theEntry->ifa_addr) continue;
        const unsigned theFlags = theEntry->ifa_flags;
        if (!(theFlags & IFF_UP) || !(theFlags & IFF_RUNNING) || (theFlags & IFF_LOOPBACK)) continue;
        const int theFamily = theEntry->ifa_addr->sa_family;
        if (theFamily != AF_INET && theFamily != AF_INET6) continue;
        oxIPv6 theAddress;
        uint16_t thePort = 0;
        fromSockAddr(theEntry->ifa_addr, theAddress, thePort);
        if (inIPv4Only && !theAddress.isIPv4()) continue;
        logFormat(6, "oxIPEndpoint::getAllLocalIPAddresses: found address <{}:{}>", theAddress.toString(), thePort);
        outAddresses.push_back(theAddress);
    }
}

void oxIPEndpoint::getHostName(const oxIPv6& inAddress, std::string& ioName) {
    sockaddr_storage theAddress{};
    socklen_t theLength = 0;
    // A reverse lookup. getnameinfo gives the numeric form when no name is found, so ioName
    // changes only when the name differs from the address text. An address that toSockAddr refuses
    // leaves ioName untouched.
    if (!toSockAddr(inAddress, 0, theAddress, theLength)) return;
    char theName[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&theAddress), theLength, theName, sizeof(theName), nullptr, 0,
                      NI_NUMERICSERV) != 0)
        return;
    if (inAddress.toString() != theName) ioName = theName;
}

bool oxIPEndpoint::isTeredoName(const std::string& inText) {
    // Only a text test: true when the text contains "Teredo" according to oxStringUtils::contains.
    return oxStringUtils::contains(inText, std::string("Teredo"));
}
