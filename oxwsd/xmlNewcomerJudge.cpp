#include "xmlNewcomerJudge.h"

#include <utility>

#include "net/oxNetEndpoint.h"
#include "xmlRefusal.h"
#include "xmlSessionManager.h"

xmlNewcomerJudge::xmlNewcomerJudge(std::shared_ptr<const myHTTPSettings> inSettings, xmlSessionManager& ioManager,
                                   DescribePeer inDescribePeer)
    : itsSettings(std::move(inSettings)), itsLook(itsSettings, ioManager), itsDescribePeer(std::move(inDescribePeer)) {}

void xmlNewcomerJudge::lookAtBytes(oxWaitingNewcomers::Newcomer& ioNewcomer) {
    xmlNewcomerLook::Seen& theSeen = seenOf(ioNewcomer);
    const xmlNewcomerLook::Client& theClient = theSeen.client();
    if (itsLook.look(*ioNewcomer.endpoint, theSeen)) {
        ioNewcomer.peer = itsDescribePeer(ioNewcomer.endpoint->itsRemoteAddress);
        if (theClient.forwarded) ioNewcomer.peer = {theClient.address, false, false};
    }
    // Beyond its user's share of the slots, a known client's new connection stands as a
    // stranger's does: asked again at each look, as the user's connections come and go.
    const std::shared_ptr<xmlUserShare>& theUserSlots = itsSettings->userSlots;
    ioNewcomer.knownClient = theClient.known && (!theUserSlots || theUserSlots->hasRoom(theClient.user));
}

bool xmlNewcomerJudge::answerNoRoom(oxWaitingNewcomers::Newcomer& ioNewcomer, int64_t inRetryAfterSeconds) {
    return itsLook.answerNoRoom(*ioNewcomer.endpoint, seenOf(ioNewcomer), inRetryAfterSeconds);
}

bool xmlNewcomerJudge::answerStopping(oxWaitingNewcomers::Newcomer& ioNewcomer) {
    return itsLook.answerWith(*ioNewcomer.endpoint, seenOf(ioNewcomer), xmlRefusal::stopping());
}

xmlNewcomerLook::Seen& xmlNewcomerJudge::seenOf(oxWaitingNewcomers::Newcomer& ioNewcomer) {
    // Only this judge notes what it saw on the newcomers.
    if (!ioNewcomer.notes) ioNewcomer.notes = std::make_unique<xmlNewcomerLook::Seen>();
    return static_cast<xmlNewcomerLook::Seen&>(*ioNewcomer.notes);
}
