#include "front/xmlNewcomerJudge.h"

#include <utility>

#include "net/oxNetEndpoint.h"
#include "requests/xmlRefusal.h"
#include "sessions/xmlSessionManager.h"

namespace {

// How many places of known clients' newcomers are kept before those of newcomers gone
// without a thread are pruned.
constexpr size_t kUserPlacesPruned = 1024;

}  // namespace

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
    // stranger's does: asked again at each look, as the user's connections come and go. One
    // that goes first holds its place in the share from this look on: newcomers looked at
    // together (a round's, those that wait) and connections whose threads have not read
    // their requests yet count as their user's, so that a burst goes first only within it.
    const std::shared_ptr<xmlUserShare>& theUserSlots = itsSettings->userSlots;
    xmlUserShare::Ticket& thePlace = *theSeen.userPlace();
    thePlace = {};
    ioNewcomer.knownClient = theClient.known;
    if (!theClient.known || !theUserSlots || theClient.user.empty()) return;
    thePlace = theUserSlots->take(theClient.user);
    ioNewcomer.knownClient = thePlace.isHeld();
    if (!thePlace.isHeld()) return;
    // Entries of newcomers that went without a thread go once they are many: as many live
    // at once as newcomers are held, a few hundred at most.
    if (itsUserPlaces.size() >= kUserPlacesPruned) {
        std::erase_if(itsUserPlaces, [](const auto& inEntry) { return inEntry.second.expired(); });
    }
    itsUserPlaces[ioNewcomer.endpoint.get()] = theSeen.userPlace();
}

xmlUserShare::Ticket xmlNewcomerJudge::takeUserPlace(const oxNetEndpoint& inEndpoint) {
    xmlUserShare::Ticket thePlace;
    const auto theEntry = itsUserPlaces.find(&inEndpoint);
    if (theEntry == itsUserPlaces.end()) return thePlace;
    if (const std::shared_ptr<xmlUserShare::Ticket> theHeld = theEntry->second.lock()) thePlace = std::move(*theHeld);
    itsUserPlaces.erase(theEntry);
    return thePlace;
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
