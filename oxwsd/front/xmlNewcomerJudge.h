#pragma once
// The web daemon's judge of the newcomers that the server frame holds without a thread
// (oxNewcomerJudge), in the HTTP mode: what a newcomer's first bytes tell (xmlNewcomerLook):
// behind a trusted proxy it counts as the client its request's head names, and a known
// client's request goes first while its user's connections hold fewer slots than its share
// (myHTTPSettings::userSlots), holding its place there, noted on the newcomer, until the
// connection thread made for it takes it (takeUserPlace); a newcomer that gets no slot hears
// 503 with Retry-After in its request's form once its head is whole (xmlRefusal::noRoom), one
// that waits when the server stops hears 503 for the stop (xmlRefusal::stopping). It holds
// nothing of the server that hands it to the frame.

#include <cstdint>
#include <memory>

#include "admission/xmlUserShare.h"
#include "front/myHTTPSettings.h"
#include "front/xmlNewcomerLook.h"
#include "netobjects/server/oxNewcomerJudge.h"

class xmlRefusal;
class xmlSessionManager;

class xmlNewcomerJudge : public oxNewcomerJudge {
public:
    xmlNewcomerJudge(std::shared_ptr<const myHTTPSettings> inSettings, xmlSessionManager& ioManager);

    void lookAtBytes(oxWaitingNewcomers::Newcomer& ioNewcomer) override;
    bool answerNoRoom(oxWaitingNewcomers::Newcomer& ioNewcomer, int64_t inRetryAfterSeconds) override;
    bool answerStopping(oxWaitingNewcomers::Newcomer& ioNewcomer) override;

    // The place in its user's share that the newcomer holds (lookAtBytes noted it), taken off
    // it for the connection thread made for it; an empty ticket when it holds none.
    static xmlUserShare::Ticket takeUserPlace(oxWaitingNewcomers::Newcomer& ioNewcomer);

private:
    // Answers the newcomer with the refusal, as far as its connection takes it at once, and
    // notes the bytes of its request for its linger: true when any of the answer went out.
    bool answerWith(oxWaitingNewcomers::Newcomer& ioNewcomer, const xmlRefusal& inRefusal);
    // What the looks at the newcomer's bytes learnt (made at the first).
    static xmlNewcomerLook::Seen& seenOf(oxWaitingNewcomers::Newcomer& ioNewcomer);

    const std::shared_ptr<const myHTTPSettings> itsSettings;
    const xmlNewcomerLook itsLook;
};
