#pragma once
// Sets an endpoint's traffic clock aside while it lives: what the endpoint reads then moves
// nothing (the bytes of a head still arriving, what a client sends after its answer).

#include "net/oxNetEndpoint.h"
#include "net/oxTrafficClock.h"

class oxQuietTraffic {
public:
    explicit oxQuietTraffic(oxNetEndpoint& ioEndpoint)
        : itsEndpoint(ioEndpoint), itsClock(ioEndpoint.getTrafficClock()) {
        itsEndpoint.setTrafficClock(nullptr);
    }
    ~oxQuietTraffic() { itsEndpoint.setTrafficClock(itsClock); }
    oxQuietTraffic(const oxQuietTraffic&) = delete;
    oxQuietTraffic& operator=(const oxQuietTraffic&) = delete;

private:
    oxNetEndpoint& itsEndpoint;
    oxTrafficClock* const itsClock;
};
