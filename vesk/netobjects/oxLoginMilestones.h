#pragma once
// The steps of a served net object connection toward its login, each counted once: its
// secure handshake done, its Connect answered, its Login received. Each first step moves
// the connection's traffic clock, which before the login is the measure of its progress
// when a slot must be freed (oxLoginSlotChoice); a step taken again, and every other
// packet (keep-alives, packets the handler drops, requests of other types), moves
// nothing: a peer cannot keep its connection young with packets that cost it nothing.
// The connection's handler thread alone uses it.

#include <cstdint>

class oxTrafficClock;

class oxLoginMilestones {
public:
    enum class Milestone : uint8_t {
        handshakeDone = 1,
        connectAnswered = 2,
        loginReceived = 4,
    };

    explicit oxLoginMilestones(oxTrafficClock& ioClock) : itsClock(ioClock) {}

    // The connection took the step: the clock moves the first time only.
    void reach(Milestone inMilestone);
    bool hasReached(Milestone inMilestone) const { return (itsReached & static_cast<uint8_t>(inMilestone)) != 0; }

private:
    oxTrafficClock& itsClock;
    uint8_t itsReached = 0;
};
