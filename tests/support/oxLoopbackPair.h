#pragma once
// A listener on a free loopback port and one connection to it, both ends in hand: the
// client endpoint and the server endpoint that accept gave.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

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

}  // namespace oxtest
