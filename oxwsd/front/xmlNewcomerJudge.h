#pragma once
// The web daemon's judge of the newcomers that the server frame holds without a thread
// (oxNewcomerJudge), in the HTTP mode: what a newcomer's first bytes tell (xmlNewcomerLook):
// behind a trusted proxy it counts as the client its request's head names, and a known
// client's request goes first while its user's connections hold fewer slots than its share
// (myHTTPSettings::userSlots), holding its place there until its connection thread takes it
// (takeUserPlace); a newcomer that gets no slot hears 503 with Retry-After in its
// request's form once its head is whole (xmlRefusal::noRoom), one that waits when the server
// stops hears 503 for the stop (xmlRefusal::stopping).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "admission/xmlUserShare.h"
#include "front/myHTTPSettings.h"
#include "front/xmlNewcomerLook.h"
#include "netobjects/server/oxNewcomerJudge.h"
#include "netobjects/server/oxSlotPolicy.h"

class xmlSessionManager;

class xmlNewcomerJudge : public oxNewcomerJudge {
public:
    // A peer as the slots see it by its own address (the server's describePeer).
    using DescribePeer = std::function<oxSlotPolicy::Peer(const oxIPv6& inPeer)>;

    xmlNewcomerJudge(std::shared_ptr<const myHTTPSettings> inSettings, xmlSessionManager& ioManager,
                     DescribePeer inDescribePeer);

    void lookAtBytes(oxWaitingNewcomers::Newcomer& ioNewcomer) override;
    bool answersNoRoom() const override { return true; }
    bool answerNoRoom(oxWaitingNewcomers::Newcomer& ioNewcomer, int64_t inRetryAfterSeconds) override;
    bool answerStopping(oxWaitingNewcomers::Newcomer& ioNewcomer) override;

    // The place in its user's share that the newcomer of the endpoint holds, taken off it for
    // the connection thread made for it; an empty ticket when it holds none.
    xmlUserShare::Ticket takeUserPlace(const oxNetEndpoint& inEndpoint);

private:
    // What the looks at the newcomer's bytes learnt (made at the first).
    static xmlNewcomerLook::Seen& seenOf(oxWaitingNewcomers::Newcomer& ioNewcomer);

    const std::shared_ptr<const myHTTPSettings> itsSettings;
    const xmlNewcomerLook itsLook;
    const DescribePeer itsDescribePeer;
    // The places in their users' shares that known clients' newcomers hold (Seen::userPlace),
    // by endpoint, for the connection threads made for them to take over; only the accept
    // loop looks at newcomers and makes their threads. An entry whose newcomer went without
    // a thread has expired, and goes at the next prune.
    std::map<const oxNetEndpoint*, std::weak_ptr<xmlUserShare::Ticket>> itsUserPlaces;
};
