#pragma once
// The socket endpoint: TCP, UDP, ICMP and local (Unix-domain) sockets, connect by address
// or host name, listening on several sockets at once, accept, millisecond time-outs and a
// cancel event that ends every wait. Every wait runs through the calling thread's poll
// wait together with its wake descriptor, so setting the cancel event from another thread
// ends a blocked read, connect, accept or send at once with 257.

#include <netdb.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/oxNetEndpoint.h"

class oxIPEndpoint : public oxNetEndpoint {
public:
    static constexpr int kDefaultListenBacklog = 16;
    // The largest queue a listener asks for: the system gives what net.core.somaxconn allows.
    static constexpr int kLargestListenBacklog = 65535;
    // Connections one listener gives in a row (those the screen refuses counted) before
    // the other listeners of the round are asked.
    static constexpr uint32_t kAcceptTurn = 8;
    // The name service: host name to addresses in resolver order (IPv4 mapped). Throws
    // oxException 515 (no name) or 518 (not resolved).
    using Resolver = std::function<std::vector<oxIPv6>(const std::string& inHost)>;
    struct AddrInfoDeleter {
        void operator()(addrinfo* inList) const { ::freeaddrinfo(inList); }
    };
    using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;
    // The two calls that make and bind a listening socket. The system's own unless a test
    // plays a host that lacks a family (socket() failing with EAFNOSUPPORT, a bind of "::"
    // with EADDRNOTAVAIL) or refuses an address.
    struct ListenCalls {
        int (*makeSocket)(int inFamily, int inType, int inProtocol) = nullptr;
        int (*bindSocket)(int inSocket, const sockaddr* inAddress, socklen_t inLength) = nullptr;
    };

    // Kind ICMP until the owner sets itsKind (oxTCPEndpoint sets TCP).
    oxIPEndpoint(oxEvent* inCancelEvent, int32_t inTimeoutMs);
    ~oxIPEndpoint() override;

    // A link-local address is reached through the link itsRemoteZone names.
    uint16_t connect(const oxIPv6& inAddress, uint16_t inPort) override;
    // A literal address connects at once, a link-local one with its zone ("fe80::1%eth0",
    // "fe80::1%2") through that link; a name is resolved on a lookup thread while this
    // thread waits (itsTimeout, cancel event), then its addresses are tried in order.
    uint16_t connect(const char* inHostName, uint16_t inPort) override;
    // A local socket path longer than 107 characters is refused with 293 (local forms).
    uint16_t connect(const char* inLocalPath) override;
    // Listens on the address, or with the zero address on every address of each family the
    // host has (itsAddressFamily: of that family alone), all on one port (the one chosen for
    // the first when inPort is 0). Each address must bind: any failure (the port in use,
    // no permission) closes what listened already, logs a level-0 line that names address,
    // port and error, and gives 515 or 516. Only a family that the host lacks is skipped on
    // every address, with a level-1 line; when nothing is left to listen on, the start fails.
    uint16_t startListen(uint16_t inPort, const oxIPv6& inAddress) override;
    uint16_t startListen(const char* inLocalPath) override;
    // The listeners are taken in rounds: each round begins with a look at every listening
    // socket, without waiting, and each one found ready gives up to kAcceptTurn connections
    // in its turn; only when none is ready does accept wait. A listener whose queue never
    // runs dry so never keeps another's connections waiting. Null with getLastError() 0
    // when the wait ended without a connection (its time was up, it was cancelled, the
    // screen turned every waiting one away); with the failure's errno when the wait or an
    // accept failed.
    std::unique_ptr<oxNetEndpoint> accept() override;
    uint16_t close() override;
    uint16_t shutdownWrite() override;
    bool setRemoteAddress(const oxIPv6& inAddress) override;
    // The remote end in one form, as log lines name a peer: "127.0.0.1:1231",
    // "[2001:db8::7]:1231", and a link-local address with the link it is reached on
    // ("[fe80::1%eth0]:1231", the zone as zoneText writes it): the same address on two links
    // is two peers.
    std::string remoteText() const;
    oxIPv6 getLocalAddress() override;
    bool isOpen() const override { return itsSocket >= 0; }
    // An endpoint of the same kind.
    std::unique_ptr<oxNetEndpoint> newEndpoint(oxEvent* inCancelEvent, int32_t inTimeoutMs) override;
    uint16_t netWrite(const void* inData, uint32_t inLength) override;
    uint16_t netRead(void* outBuffer, uint32_t& ioLength) override;
    // A connected stream socket whose peer sent its end, or that broke.
    bool netPeerLeft() override;
    // A connected stream socket whose peer's end or break has come, bytes before it unread or not.
    bool netPeerEnded() override;
    // A connected stream socket that its peer reset, or that broke.
    bool netBroken() override;
    // A connected stream socket with bytes of the peer's that were not read yet.
    bool netHasInput() override;
    uint16_t netPeek(void* outBuffer, uint32_t& ioLength) override;
    uint32_t netInputSize() override;
    uint16_t netWriteSome(const void* inData, uint32_t& ioLength) override;
    uint32_t netUnsentSize() override;

    // Judges a connection by its peer's address as it is accepted, before an endpoint is
    // made for it: false closes it at once, and accept goes on with the next. Called on
    // the accepting thread; none by default.
    using AcceptScreen = std::function<bool(const oxIPv6& inPeer)>;
    void setAcceptScreen(AcceptScreen inScreen) { itsAcceptScreen = std::move(inScreen); }

    uint16_t setTTL(uint16_t inTTL);
    // TCP_NODELAY on a connected TCP socket: what is written goes out at once instead of
    // waiting for the peer's acknowledgement of the last piece (517 for other sockets).
    uint16_t setNoDelay(bool inOn);
    uint16_t getTTL(uint16_t& outTTL);

    // The port that the first listening socket is bound to (the chosen one after port 0).
    uint16_t getListenPort() const;
    // The addresses the sockets listen on, as text ("0.0.0.0", "::", "127.0.0.1"), or the
    // local socket's path.
    std::vector<std::string> getListenAddresses() const;
    const std::vector<int>& getListenSockets() const { return itsListenSockets; }
    int getSocket() const { return itsSocket; }
    int32_t getLastError() const { return itsLastError; }

    static bool setIOBlocking(int inSocket, bool inBlocking);
    // The resolver's list for a host (AF_UNSPEC, TCP); throws oxException 515 or 518.
    static AddrInfoList getAddressInfo(const char* inHost);
    // The host's addresses through the installed resolver; 0 or the error code.
    static uint16_t getAddresses(const char* inHost, std::vector<oxIPv6>& outAddresses);
    // The installed resolver's answer (getAddressInfo unless another one is installed).
    static std::vector<oxIPv6> resolve(const std::string& inHost);
    // The installed resolver's answer, asked on a thread of its own while the caller waits
    // at most inTimeoutMs (negative: no bound) and until the cancel event (may be null) is
    // set: 0 with the addresses, the resolver's error (515, 518; no address: 518),
    // oxErr_timeout when the time ended first, oxErr_stopped when the event was set. The
    // resolver's thread is cancelled when the wait ends before it.
    static uint16_t lookUp(const std::string& inHost, int32_t inTimeoutMs, oxEvent* inCancelEvent,
                           std::vector<oxIPv6>& outAddresses);
    // The address that the system's resolver reads a host text as without asking any name
    // service (getaddrinfo with AI_NUMERICHOST), or false for a text that is no address to
    // it: besides the dotted quad and IPv6 text the forms inet_aton takes ("127.1",
    // "0x7f.1", "2130706433", "0177.0.0.1", "127.00.0.1"). An IPv6 scope is dropped, as
    // resolve drops it.
    static bool readNumericHost(const std::string& inHost, oxIPv6& outAddress);
    // The same, with the zone of a link-local address: the index of the interface it names
    // ("fe80::1%eth0", "fe80::1%2"), 0 where it names none.
    static bool readNumericHost(const std::string& inHost, oxIPv6& outAddress, uint32_t& outZone);
    // A zone as it is written behind an address: the name of the interface with that index,
    // or the number where no interface has it now.
    static std::string zoneText(uint32_t inZone);
    // Replaces the name service; an empty function restores the system resolver.
    static void setResolver(Resolver inResolver);
    // Replaces the listening calls; a null member restores the system's call.
    static void setListenCalls(const ListenCalls& inCalls);

    // Use count of the network layer; both always succeed.
    static bool startNetworkLibrary();
    static bool stopNetworkLibrary();
    static int networkLibraryUseCount();

    // Addresses of interfaces that are up, running and not loopback.
    static void getAllLocalIPAddresses(std::vector<oxIPv6>& outAddresses, bool inIPv4Only);
    // The name of the address when the name service knows one other than its text.
    static void getHostName(const oxIPv6& inAddress, std::string& ioName);
    static bool isTeredoName(const std::string& inText);

    // Address family preference for listen and connect: 0 any, AF_INET, AF_INET6.
    int32_t itsAddressFamily = 0;
    // The link (interface index) through which a link-local remote address is reached; a
    // connect by a text sets it from the text's zone (0: none).
    uint32_t itsRemoteZone = 0;
    // Connections the system completes and keeps for accept; set before listening.
    int itsListenBacklog = kDefaultListenBacklog;

protected:
    // Waits until one of the sockets is ready for inWanted (kReadable, kWritable) or the
    // time runs out: 0 ready, 257 cancelled, 258 time-out, 516 error condition.
    uint16_t waitForSockets(const std::vector<int>& inSockets, uint16_t inWanted, int32_t inTimeoutMs);
    // Takes over a connected socket with its peer address (accept).
    void adoptSocket(int inSocket, const sockaddr_storage& inPeer);
    // The next connection of the round's listeners, past those the screen refuses; null
    // when the round is over (each listener's queue ran dry or its turn was used), or when
    // an accept failed (itsLastError).
    std::unique_ptr<oxNetEndpoint> acceptReady();
    // Takes errno into itsLastError and clears it; returns the value.
    int takeErrno();
    bool isCancelled() const;

private:
    // The bytes a stream socket's queue holds by the ioctl request (FIONREAD: to read,
    // TIOCOUTQ: not yet acknowledged by the peer); UINT32_MAX when it cannot tell.
    uint32_t queuedBytes(unsigned long inRequest);

    addrinfo makeHints(const oxIPv6& inAddress, bool inPassive);
    // Connects one resolver candidate; 0, or the code that ends the whole connect (257),
    // or 515 to try the next candidate.
    uint16_t connectCandidate(const addrinfo& inCandidate, int& outSocket);
    // Makes, binds and opens one listening socket for the socket address; 0 or the code,
    // with the failing call's errno in itsLastError.
    uint16_t listenOn(const addrinfo& inCandidate, const sockaddr* inAddress);
    // Closes every listening socket.
    void closeListenSockets();
    // Begins a round: looks at every listening socket without waiting and lists those
    // that hold something; false when none does.
    bool beginRound();
    // Ends the turn of the round's current listener.
    void endTurn();
    uint16_t connectByName(const char* inHostName, uint16_t inPort);
    // Sends what the socket takes, waiting for room within itsSendTimeout.
    uint16_t sendAll(const uint8_t* inData, uint32_t inLength);

    int itsSocket = -1;
    sockaddr_storage itsRemoteSockAddr{};
    socklen_t itsRemoteSockAddrLength = 0;
    int32_t itsLastError = 0;
    std::string itsLocalName;
    uint16_t itsWaitResult = 0;
    std::vector<uint16_t> itsSocketEvents;
    std::vector<int> itsListenSockets;
    // The listeners (their places in itsListenSockets) whose turn in this round is still
    // to come, the current one first, and the accepts its turn has taken.
    std::vector<size_t> itsRoundListeners;
    uint32_t itsTurnTaken = 0;
    AcceptScreen itsAcceptScreen;
};
