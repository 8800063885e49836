#pragma once
// The web daemon's judge of the newcomers that the server frame holds without a thread
// (oxNewcomerJudge), in the HTTP mode: what a newcomer's first bytes tell (xmlNewcomerLook):
// behind a trusted proxy it counts as the client its request's head names, and a known
// client's request goes first while its user's connections hold fewer slots than its share
// (myHTTPSettings::userSlots); a newcomer that gets no slot hears 503 with Retry-After in its
// request's form once its head is whole (xmlRefusal::noRoom), one that waits when the server
// stops hears 503 for the stop (xmlRefusal::stopping).

#include <cstdint>
#include <functional>
#include <memory>

#include "myHTTPSettings.h"
#include "netobjects/server/oxNewcomerJudge.h"
#include "netobjects/server/oxSlotPolicy.h"
#include "xmlNewcomerLook.h"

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

private:
    // What the looks at the newcomer's bytes learnt (made at the first).
    static xmlNewcomerLook::Seen& seenOf(oxWaitingNewcomers::Newcomer& ioNewcomer);

    const std::shared_ptr<const myHTTPSettings> itsSettings;
    const xmlNewcomerLook itsLook;
    const DescribePeer itsDescribePeer;
};
