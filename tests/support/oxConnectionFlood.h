#pragma once
// A stranger's flood: connections to a loopback port opened one after another for a
// while (or until there are inMost), each from the source address (another loopback
// address, or an IPv6 address of the namespace to ::1, binds to it first), each
// sending the bytes (when there are any) and then reset, not closed, so that no port of
// this side waits in TIME_WAIT (or closed in order, so that the bytes wait for the daemon
// to read them); or strangers from ever new IPv6 networks. And what a
// daemon's log makes of it: the lines that count events of one kind ("<what>: <n> since
// the last such line, ...") and their sum.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace oxtest {

// One connection from the source (when inSource is set; inFreeBind: an address that no
// interface holds, of a prefix routed here) to the target, sending the bytes when there
// are any, then reset (or closed in order when inReset is false). True when it connected.
inline bool connectAndEnd(const sockaddr_storage& inTarget, const sockaddr_storage* inSource, socklen_t inLength,
                          const std::string& inBytes, bool inFreeBind = false, bool inReset = true) {
    // A full accept queue holds a connect back: each waits this long at most.
    const timeval theConnectLimit{0, 200000};
    const linger theReset{1, 0};
    const int theOn = 1;
    const int theSocket = ::socket(inTarget.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (theSocket < 0) return false;
    ::setsockopt(theSocket, SOL_SOCKET, SO_SNDTIMEO, &theConnectLimit, sizeof(theConnectLimit));
    if (inReset) ::setsockopt(theSocket, SOL_SOCKET, SO_LINGER, &theReset, sizeof(theReset));
    if (inFreeBind) ::setsockopt(theSocket, SOL_IP, IP_FREEBIND, &theOn, sizeof(theOn));
    const bool theBound = !inSource || ::bind(theSocket, reinterpret_cast<const sockaddr*>(inSource), inLength) == 0;
    const bool theConnected =
        theBound && ::connect(theSocket, reinterpret_cast<const sockaddr*>(&inTarget), inLength) == 0;
    if (theConnected && !inBytes.empty()) ::send(theSocket, inBytes.data(), inBytes.size(), MSG_NOSIGNAL);
    ::close(theSocket);
    return theConnected;
}

inline size_t floodConnections(uint16_t inPort, const std::string& inSource, const std::string& inBytes,
                               std::chrono::milliseconds inFor, size_t inMost = SIZE_MAX, bool inReset = true) {
    // IPv4 from a 127.0.0.0/8 address to 127.0.0.1, IPv6 from one of the namespace's
    // addresses to ::1.
    const bool theIPv6 = inSource.find(':') != std::string::npos;
    sockaddr_storage theTarget{};
    sockaddr_storage theSource{};
    socklen_t theLength = 0;
    bool theBinds = false;
    if (theIPv6) {
        auto* theTarget6 = reinterpret_cast<sockaddr_in6*>(&theTarget);
        auto* theSource6 = reinterpret_cast<sockaddr_in6*>(&theSource);
        theTarget6->sin6_family = theSource6->sin6_family = AF_INET6;
        theTarget6->sin6_port = htons(inPort);
        theTarget6->sin6_addr = in6addr_loopback;
        theBinds = ::inet_pton(AF_INET6, inSource.c_str(), &theSource6->sin6_addr) == 1;
        theLength = sizeof(sockaddr_in6);
    } else {
        auto* theTarget4 = reinterpret_cast<sockaddr_in*>(&theTarget);
        auto* theSource4 = reinterpret_cast<sockaddr_in*>(&theSource);
        theTarget4->sin_family = theSource4->sin_family = AF_INET;
        theTarget4->sin_port = htons(inPort);
        theTarget4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::inet_pton(AF_INET, inSource.c_str(), &theSource4->sin_addr);
        theBinds = theSource4->sin_addr.s_addr != htonl(INADDR_LOOPBACK);
        theLength = sizeof(sockaddr_in);
    }
    size_t theConnected = 0;
    const auto theEnd = std::chrono::steady_clock::now() + inFor;
    while (theConnected < inMost && std::chrono::steady_clock::now() < theEnd) {
        if (connectAndEnd(theTarget, theBinds ? &theSource : nullptr, theLength, inBytes, false, inReset)) {
            ++theConnected;
        }
    }
    return theConnected;
}

// Strangers from ever new IPv6 networks, to ::1 while inGoes holds: connection n comes from
// the /64 network n of the /32 prefix (every address of which the namespace made local,
// NetworkNamespace::addLocalIPv6Prefix), n counting from inFirst by inStep (floods side
// by side start apart), each reset as soon as it is connected. The connections made.
inline size_t floodFromNewNetworks(uint16_t inPort, const std::string& inPrefix, uint32_t inFirst, uint32_t inStep,
                                   const std::atomic<bool>& inGoes) {
    sockaddr_storage theTarget{};
    sockaddr_storage theSource{};
    auto* theTarget6 = reinterpret_cast<sockaddr_in6*>(&theTarget);
    auto* theSource6 = reinterpret_cast<sockaddr_in6*>(&theSource);
    theTarget6->sin6_family = theSource6->sin6_family = AF_INET6;
    theTarget6->sin6_port = htons(inPort);
    theTarget6->sin6_addr = in6addr_loopback;
    if (::inet_pton(AF_INET6, inPrefix.c_str(), &theSource6->sin6_addr) != 1) return 0;
    theSource6->sin6_addr.s6_addr[15] = 1;
    size_t theConnected = 0;
    for (uint32_t theNetwork = inFirst; inGoes.load(); theNetwork += inStep) {
        // The network's number in the bits after the prefix: bytes 4 to 7.
        for (int i = 0; i < 4; ++i)
            theSource6->sin6_addr.s6_addr[4 + i] = static_cast<uint8_t>(theNetwork >> (8 * (3 - i)));
        if (connectAndEnd(theTarget, &theSource, sizeof(sockaddr_in6), "", true)) ++theConnected;
    }
    return theConnected;
}

// floodFromNewNetworks on inFloods threads side by side, while it lives.
class NewNetworksFlood {
public:
    NewNetworksFlood(uint16_t inPort, const std::string& inPrefix, uint32_t inFloods) {
        for (uint32_t i = 0; i < inFloods; ++i) {
            itsThreads.emplace_back([this, inPort, inPrefix, i, inFloods] {
                floodFromNewNetworks(inPort, inPrefix, i, inFloods, itsGoes);
            });
        }
    }
    ~NewNetworksFlood() {
        itsGoes = false;
        for (std::thread& theThread : itsThreads) theThread.join();
    }
    NewNetworksFlood(const NewNetworksFlood&) = delete;
    NewNetworksFlood& operator=(const NewNetworksFlood&) = delete;

private:
    std::atomic<bool> itsGoes{true};
    std::vector<std::thread> itsThreads;
};

// The counting lines of one kind in a log text.
struct CountingLines {
    size_t lines = 0;
    size_t counted = 0;
};
inline CountingLines countingLines(const std::string& inLog, const std::string& inWhat) {
    const std::string theStart = inWhat + ": ";
    CountingLines theResult;
    std::istringstream theLines(inLog);
    std::string theText;
    while (std::getline(theLines, theText)) {
        const size_t theAt = theText.find(theStart);
        const size_t theNumber = theAt + theStart.size();
        if (theAt == std::string::npos || theNumber >= theText.size() || !std::isdigit(theText[theNumber])) continue;
        size_t theDigits = 0;
        const unsigned long theCount = std::stoul(theText.substr(theNumber), &theDigits);
        if (theText.compare(theNumber + theDigits, 25, " since the last such line") != 0) continue;
        ++theResult.lines;
        theResult.counted += theCount;
    }
    return theResult;
}

}  // namespace oxtest
