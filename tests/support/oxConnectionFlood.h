#pragma once
// A stranger's flood: connections to a loopback port opened one after another for a
// while (or until there are inMost), each from the source address (another loopback
// address, or an IPv6 address of the namespace to ::1, binds to it first), each
// sending the bytes (when there are any) and then reset, not closed, so that no port of
// this side waits in TIME_WAIT. And what a daemon's log makes of it: the lines that count
// events of one kind ("<what>: <n> since the last such line, ...") and their sum.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

namespace oxtest {

inline size_t floodConnections(uint16_t inPort, const std::string& inSource, const std::string& inBytes,
                               std::chrono::milliseconds inFor, size_t inMost = SIZE_MAX) {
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
    // A full accept queue holds a connect back: each waits this long at most.
    const timeval theConnectLimit{0, 200000};
    const linger theReset{1, 0};
    size_t theConnected = 0;
    const auto theEnd = std::chrono::steady_clock::now() + inFor;
    while (theConnected < inMost && std::chrono::steady_clock::now() < theEnd) {
        const int theSocket = ::socket(theTarget.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (theSocket < 0) break;
        ::setsockopt(theSocket, SOL_SOCKET, SO_SNDTIMEO, &theConnectLimit, sizeof(theConnectLimit));
        ::setsockopt(theSocket, SOL_SOCKET, SO_LINGER, &theReset, sizeof(theReset));
        const bool theBound =
            !theBinds || ::bind(theSocket, reinterpret_cast<const sockaddr*>(&theSource), theLength) == 0;
        if (theBound && ::connect(theSocket, reinterpret_cast<const sockaddr*>(&theTarget), theLength) == 0) {
            ++theConnected;
            if (!inBytes.empty()) ::send(theSocket, inBytes.data(), inBytes.size(), MSG_NOSIGNAL);
        }
        ::close(theSocket);
    }
    return theConnected;
}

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
