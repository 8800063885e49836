#pragma once
// Connections to a loopback port that send nothing, each on a socket of its own, and
// whether the other side has closed them.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace oxtest {

class WaitingClients {
public:
    WaitingClients(uint16_t inPort, size_t inCount) {
        sockaddr_in theAddress{};
        theAddress.sin_family = AF_INET;
        theAddress.sin_port = htons(inPort);
        theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (size_t i = 0; i < inCount; ++i) {
            const int theSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            EXPECT_EQ(::connect(theSocket, reinterpret_cast<const sockaddr*>(&theAddress), sizeof(theAddress)), 0);
            itsSockets.push_back(theSocket);
        }
    }
    ~WaitingClients() {
        for (int theSocket : itsSockets) ::close(theSocket);
    }
    WaitingClients(const WaitingClients&) = delete;
    WaitingClients& operator=(const WaitingClients&) = delete;

    // The connections the other side has closed (with or without an answer).
    size_t closed() const {
        size_t theClosed = 0;
        for (int theSocket : itsSockets) {
            // What was answered is read and dropped; the end (or a reset) follows it.
            char theBuffer[512];
            ssize_t theCount = 0;
            while ((theCount = ::recv(theSocket, theBuffer, sizeof(theBuffer), MSG_DONTWAIT)) > 0) {
            }
            if (theCount == 0 || (theCount < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ++theClosed;
        }
        return theClosed;
    }

private:
    std::vector<int> itsSockets;
};

}  // namespace oxtest
