#include "front/xmlNewcomerJudge.h"

#include <utility>

#include "net/oxNetEndpoint.h"
#include "requests/xmlRefusal.h"
#include "sessions/xmlSessionManager.h"

xmlNewcomerJudge::xmlNewcomerJudge(std::shared_ptr<const myHTTPSettings> inSettings, xmlSessionManager& ioManager)
    : itsSettings(std::move(inSettings)), itsLook(itsSettings, ioManager) {}

void xmlNewcomerJudge::lookAtBytes(oxWaitingNewcomers::Newcomer& ioNewcomer) {
    xmlNewcomerLook::Seen& theSeen = seenOf(ioNewcomer);
    const xmlNewcomerLook::Client& theClient = theSeen.client();
    // Behind a trusted proxy it counts as the client its head names, as that client's own
    // connection would; else as the frame described its peer.
    if (itsLook.look(*ioNewcomer.endpoint, theSeen) && theClient.forwarded) {
        ioNewcomer.peer = {theClient.address, false, false};
    }
    // Beyond its user's share of the slots, a known client's new connection stands as a
    // stranger's does: asked again at each look, as the user's connections come and go. One
    // that goes first holds its place in the share from this look on: newcomers looked at
    // together (a round's, those that wait) and connections whose threads have not read
    // their requests yet count as their user's, so that a burst goes first only within it.
    const std::shared_ptr<xmlUserShare>& theUserSlots = itsSettings->userSlots;
    xmlUserShare::Ticket& thePlace = theSeen.userPlace();
    thePlace = {};
    ioNewcomer.peer.known = theClient.known;
    if (!theClient.known || !theUserSlots || theClient.user.empty()) return;
    thePlace = theUserSlots->take(theClient.user);
    ioNewcomer.peer.known = thePlace.isHeld();
}

xmlUserShare::Ticket xmlNewcomerJudge::takeUserPlace(oxWaitingNewcomers::Newcomer& ioNewcomer) {
    if (!ioNewcomer.notes) return {};
    return std::move(seenOf(ioNewcomer).userPlace());
}

bool xmlNewcomerJudge::answerNoRoom(oxWaitingNewcomers::Newcomer& ioNewcomer, int64_t inRetryAfterSeconds) {
    return answerWith(ioNewcomer, xmlRefusal::noRoom(inRetryAfterSeconds));
}

bool xmlNewcomerJudge::answerStopping(oxWaitingNewcomers::Newcomer& ioNewcomer) {
    return answerWith(ioNewcomer, xmlRefusal::stopping());
}

bool xmlNewcomerJudge::answerWith(oxWaitingNewcomers::Newcomer& ioNewcomer, const xmlRefusal& inRefusal) {
    xmlNewcomerLook::Seen& theSeen = seenOf(ioNewcomer);
    if (!itsLook.answerWith(*ioNewcomer.endpoint, theSeen, inRefusal)) return false;
    // Its client sends the whole of its request before it reads the answer: the connection
    // takes that much as it lingers.
    ioNewcomer.requestBytes = theSeen.peek().requestBytes();
    return true;
}

xmlNewcomerLook::Seen& xmlNewcomerJudge::seenOf(oxWaitingNewcomers::Newcomer& ioNewcomer) {
    // Only this judge notes what it saw on the newcomers.
    if (!ioNewcomer.notes) ioNewcomer.notes = std::make_unique<xmlNewcomerLook::Seen>();
    return static_cast<xmlNewcomerLook::Seen&>(*ioNewcomer.notes);
}
