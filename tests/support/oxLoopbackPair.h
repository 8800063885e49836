#pragma once
// A listener on a free loopback port and one connection to it, both ends in hand: the
// client endpoint and the server endpoint that accept gave.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>

#include "messages/oxErrorCodes.h"
#include "net/oxTCPEndpoint.h"

namespace oxtest {

inline const oxIPv6 kLoopback(127, 0, 0, 1);

struct LoopbackPair {
    explicit LoopbackPair(oxEvent* inCancel = nullptr, int32_t inTimeout = 5000)
        : listener(inCancel, inTimeout), client(inCancel, inTimeout) {
        EXPECT_EQ(listener.startListen(0, kLoopback), oxErr_noError);
        port = listener.getListenPort();
        EXPECT_EQ(client.connect(kLoopback, port), oxErr_noError);  // completes in the backlog
        server = listener.accept();
        EXPECT_NE(server, nullptr);
    }
    oxTCPEndpoint listener;
    oxTCPEndpoint client;
    std::unique_ptr<oxNetEndpoint> server;
    uint16_t port = 0;
};

// What a client reads on its socket until the other side ends its sending (or resets, then
// outReset), waiting 30 s at most for each piece.
inline std::string readToEnd(int inSocket, bool& outReset) {
    std::string theBytes;
    char theBuffer[4096];
    outReset = false;
    for (;;) {
        pollfd theItem{inSocket, POLLIN, 0};
        if (::poll(&theItem, 1, 30000) <= 0) break;
        const ssize_t theCount = ::recv(inSocket, theBuffer, sizeof(theBuffer), 0);
        if (theCount < 0) outReset = true;
        if (theCount <= 0) break;
        theBytes.append(theBuffer, static_cast<size_t>(theCount));
    }
    return theBytes;
}

}  // namespace oxtest
