/*
 * Finds loopback ports the kernel reports free and starts daemons on them, retrying when the port
 * was taken in between. pickFreePort binds to port 0, reads back the port the kernel chose, and
 * closes the socket. startOnFreePort asks for a new port on each of at most five attempts, and
 * retries only on portTaken. awaitListening produces that verdict by polling every 20 ms.
 */
#include "oxFreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "oxTimeScale.h"

namespace oxtest {

namespace {

constexpr int kStartAttempts = 5;
constexpr std::chrono::milliseconds kPollInterval{20};

}  // namespace

uint16_t pickFreePort() {
    const int theSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // 0 is the failure value that startOnFreePort checks for.
    if (theSocket < 0) return 0;
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t theLength = sizeof(theAddress);
    uint16_t thePort = 0;
    if (::bind(theSocket, reinterpret_cast<sockaddr*>(&theAddress), sizeof(theAddress)) == 0 &&
        ::getsockname(theSocket, reinterpret_cast<sockaddr*>(&theAddress), &theLength) == 0) {
        thePort = ntohs(theAddress.sin_port);
    }
    ::close(theSocket);
    return thePort;
}

uint16_t startOnFreePort(const std::function<PortStart(uint16_t inPort)>& inStart) {
    for (int theAttempt = 0; theAttempt < kStartAttempts; ++theAttempt) {
        const uint16_t thePort = pickFreePort();
        // A port that cannot be picked still uses up one of the five attempts.
        if (thePort == 0) continue;
        switch (inStart(thePort)) {
            case PortStart::listening:
                return thePort;
            case PortStart::portTaken:
                continue;
            // Any other failure stops at once, without trying another port.
            case PortStart::failed:
                return 0;
        }
    }
    return 0;
}

PortStart awaitListening(const std::function<bool()>& inListening, const std::function<bool()>& inEnded,
                         const std::function<std::string()>& inLog, std::chrono::milliseconds inPatience) {
    const auto theEnd = std::chrono::steady_clock::now() + TimeScale::scaled(inPatience);
    while (std::chrono::steady_clock::now() < theEnd) {
        // Listening is checked before ending, so a daemon that listens counts as started even if
        // it ends right after.
        if (inListening()) return PortStart::listening;
        if (inEnded()) {
            return inLog().find(kPortInUseText) != std::string::npos ? PortStart::portTaken : PortStart::failed;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return PortStart::failed;
}

}  // namespace oxtest
