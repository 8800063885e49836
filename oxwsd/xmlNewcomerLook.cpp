/*
 * Reads what a waiting connection's peeked head tells, and answers it when it gets no slot.
 * identify starts from the peer. It takes another address only when xmlClientAddress finds one
 * behind the trusted proxies. It then marks the client known by the head's credentials and query,
 * or by a live session that the peeked body names. answerNoRoom peeks again with the same limits,
 * so a head that is not whole yet gets no answer and stays waiting.
 */
#include "xmlNewcomerLook.h"

#include <exception>
#include <utility>

#include "messages/oxErrorCodes.h"
#include "myHTTPHandler.h"
#include "net/oxNetEndpoint.h"
#include "protocols/oxHTTP.h"
#include "protocols/oxHTTPHandler.h"
#include "util/oxXMLShape.h"
#include "xmlClientAddress.h"
#include "xmlBodySession.h"
#include "xmlClientIdentity.h"
#include "xmlHeadDecision.h"
#include "xmlRefusal.h"
#include "xmlRequestAdmission.h"
#include "xmlRequestForm.h"
#include "xmlRequestTarget.h"
#include "xmlSessionManager.h"

xmlNewcomerLook::xmlNewcomerLook(std::shared_ptr<const myHTTPSettings> inSettings, xmlSessionManager& ioManager)
    : itsSettings(std::move(inSettings)), itsManager(ioManager) {}

oxHTTPHeadPeek::Limits xmlNewcomerLook::limits() const {
    // The body that came with the head is read at most up to a stranger's size, whoever the client
    // turns out to be.
    return {itsSettings->lineSize(), itsSettings->headSize(), xmlRequestAdmission::kStrangerContentSize};
}

xmlNewcomerLook::Client xmlNewcomerLook::identify(const oxIPv6& inPeer, const std::string& inPeerText,
                                                  const oxHTTPHeadPeek& inPeek) const {
    Client theClient{inPeer};
    // A partial head leaves the client as the bare peer: not forwarded, not known.
    if (!inPeek.isWhole()) return theClient;
    const oxHTTPMessage& theHead = inPeek.head();
    std::string theForwardedFor;
    const bool theForwards = theHead.headers.get("X-Forwarded-For", theForwardedFor);
    const xmlClientAddress theAddress =
        xmlClientAddress::find(itsSettings->trustedProxies, inPeer, inPeerText, theForwards ? &theForwardedFor : nullptr);
    // Only an address other than the peer counts as forwarded, so a proxy that names the peer
    // itself leaves forwarded false.
    if (theAddress.address() != inPeer) {
        theClient.address = theAddress.address();
        theClient.forwarded = true;
    }
    const xmlRequestTarget theTarget = xmlRequestTarget::resolve(theHead.rawPath, theHead.query, itsSettings->basePath);
    const oxHTTP::QueryMap theQuery = oxHTTP::parseQuery(theTarget.query.c_str());
    xmlConnection theRecord = xmlHeadDecision::credentialsOf(*itsSettings, theHead, false);
    // The record carries the address the client counts under, not the proxy's.
    theRecord.clientAddress = theAddress.toText();
    // A connection that holds nothing yet: only what the request carries counts.
    theClient.known =
        xmlClientIdentity(itsManager).identify(theRecord, theQuery, xmlConnection()) == xmlClientIdentity::Standing::known ||
        namesLiveSession(inPeek, theTarget.route == xmlRequestTarget::Route::soap ||
                                     theTarget.route == xmlRequestTarget::Route::jsonRPC);
    return theClient;
}

bool xmlNewcomerLook::namesLiveSession(const oxHTTPHeadPeek& inPeek, bool inSessionInBody) const {
    // Returns false without parsing when there is no body or the route cannot carry a session in
    // it.
    if (!inSessionInBody || inPeek.body().empty()) return false;
    const char* theText = xmlRequestForm::skipLeadingSpace(inPeek.body().c_str());
    const xmlRequestForm::requestForm theForm = xmlRequestForm::ofBody(theText, false, formatDefault);
    // Found as the connection's reader finds it, in the pass that measures the body.
    xmlBodySession theNamed(theForm);
    oxXMLShape::Limits theLimits;
    // Caps the measuring pass at a stranger's tree, so the look costs no more than a stranger's
    // request would.
    theLimits.treeBytes = xmlRequestAdmission::kStrangerTreeSize;
    theLimits.observer = &theNamed;
    if (xmlRequestForm::isJSONForm(theForm)) {
        oxXMLShape::ofJSON(theText, theLimits);
    } else {
        oxXMLShape::ofXML(theText, theLimits);
    }
    // An empty session name is never looked up in the manager.
    return !theNamed.session().empty() && itsManager.isValidSession(theNamed.session());
}

bool xmlNewcomerLook::answerNoRoom(oxNetEndpoint& ioEndpoint, int64_t inRetryAfterSeconds) const {
    oxHTTPHeadPeek thePeek;
    thePeek.look(ioEndpoint, limits());
    // Without a whole head the answer's form cannot be chosen, so nothing is written.
    if (!thePeek.isWhole()) return false;
    ioEndpoint.setCancelEvent(nullptr);
    // A few hundred bytes into the empty send buffer of a new connection: no waiting.
    ioEndpoint.itsSendTimeout = 0;
    oxHTTP theWriter(&ioEndpoint);
    oxHTTPHeaderMap theHeaders = oxHTTPHandler::makeResponseHeaders();
    try {
        myHTTPHandler::writeRefusal(theWriter, thePeek.head(), nullptr, xmlRefusal::noRoom(inRetryAfterSeconds),
                                    *itsSettings, theHeaders);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
