#include "front/xmlNewcomerLook.h"

#include <exception>
#include <utility>

#include "admission/xmlClientAddress.h"
#include "admission/xmlRequestAdmission.h"
#include "front/myHTTPHandler.h"
#include "front/xmlHeadDecision.h"
#include "messages/oxErrorCodes.h"
#include "net/oxMemoryEndpoint.h"
#include "net/oxNetEndpoint.h"
#include "protocols/oxHTTP.h"
#include "protocols/oxHTTPHandler.h"
#include "requests/xmlBodySession.h"
#include "requests/xmlRefusal.h"
#include "requests/xmlRequestForm.h"
#include "requests/xmlRequestTarget.h"
#include "sessions/xmlSessionManager.h"

namespace {

// The bytes of an answer as they would be sent, gathered in memory.
class AnswerBytes : public oxMemoryEndpoint {
public:
    uint16_t netWrite(const void* inData, uint32_t inLength) override {
        itsBytes.append(static_cast<const char*>(inData), inLength);
        return oxErr_noError;
    }
    uint16_t netRead(void*, uint32_t& ioLength) override {
        ioLength = 0;
        return oxErr_notSupported;
    }

    const std::string& bytes() const { return itsBytes; }

private:
    std::string itsBytes;
};

bool namesSessionInBody(const xmlRequestTarget& inTarget) {
    return inTarget.route == xmlRequestTarget::Route::soap || inTarget.route == xmlRequestTarget::Route::jsonRPC;
}

}  // namespace

xmlNewcomerLook::xmlNewcomerLook(std::shared_ptr<const myHTTPSettings> inSettings, xmlSessionManager& ioManager)
    : itsSettings(std::move(inSettings)), itsManager(ioManager) {}

oxHTTPHeadPeek::Limits xmlNewcomerLook::limits() const {
    return {itsSettings->lineSize(), itsSettings->headSize(), xmlRequestAdmission::kStrangerContentSize};
}

bool xmlNewcomerLook::look(oxNetEndpoint& ioEndpoint, Seen& ioSeen) const {
    ioSeen.itsPeek.look(ioEndpoint, limits());
    bool theNews = false;
    if (ioSeen.itsPeek.isWhole() && !ioSeen.itsHeadTold) {
        ioSeen.itsHeadTold = theNews = true;
        ioSeen.itsClient = clientOfHead(ioEndpoint.itsRemoteAddress, myHTTPHandler::formatEndpointAddress(&ioEndpoint),
                                        ioSeen.itsPeek.head());
        ioSeen.itsPeek.forgetCredentials();
    }
    if (ioSeen.itsPeek.bodyRead() && !ioSeen.itsBodyTold) {
        ioSeen.itsBodyTold = theNews = true;
        if (!ioSeen.itsClient.known) takeBodySession(ioSeen.itsClient, ioSeen.itsPeek);
        ioSeen.itsPeek.forgetBody();
    }
    return theNews;
}

xmlNewcomerLook::Client xmlNewcomerLook::identify(const oxIPv6& inPeer, const std::string& inPeerText,
                                                  const oxHTTPHeadPeek& inPeek) const {
    if (!inPeek.isWhole()) return Client{inPeer, false, false, {}};
    Client theClient = clientOfHead(inPeer, inPeerText, inPeek.head());
    if (!theClient.known && inPeek.bodyRead()) takeBodySession(theClient, inPeek);
    return theClient;
}

xmlNewcomerLook::Client xmlNewcomerLook::clientOfHead(const oxIPv6& inPeer, const std::string& inPeerText,
                                                      const oxHTTPMessage& inHead) const {
    Client theClient{inPeer, false, false, {}};
    const xmlClientAddress theAddress =
        xmlClientAddress::find(itsSettings->trustedProxies, inPeer, inPeerText, inHead.headers.find("X-Forwarded-For"));
    if (theAddress.address() != inPeer) {
        theClient.address = theAddress.address();
        theClient.forwarded = true;
    }
    const xmlRequestTarget theTarget = xmlRequestTarget::resolve(inHead.rawPath, inHead.query, itsSettings->basePath);
    const oxHTTP::QueryMap theQuery = oxHTTP::parseQuery(theTarget.query.c_str());
    const xmlHeadDecision::Head theHead{inHead, theTarget, theAddress, itsSettings->trustedProxies.isTrusted(inPeer)};
    // A connection that holds nothing yet: only what the request carries counts.
    const xmlHeadDecision::Client theOfHead =
        xmlHeadDecision::clientOf(*itsSettings, itsManager, theHead, theQuery, xmlConnection(), false);
    theClient.known = theOfHead.knownToSlots();
    theClient.user = theOfHead.user;
    return theClient;
}

void xmlNewcomerLook::takeBodySession(Client& ioClient, const oxHTTPHeadPeek& inPeek) const {
    ioClient.user = userOfBodySession(inPeek);
    ioClient.known = !ioClient.user.empty();
}

std::string xmlNewcomerLook::userOfBodySession(const oxHTTPHeadPeek& inPeek) const {
    const oxHTTPMessage& theHead = inPeek.head();
    if (inPeek.body().empty() ||
        !namesSessionInBody(xmlRequestTarget::resolve(theHead.rawPath, theHead.query, itsSettings->basePath))) {
        return std::string();
    }
    const std::string theSession = xmlRequestAdmission::sessionAtStart(inPeek.body());
    return theSession.empty() ? std::string() : itsManager.getSessionUser(theSession);
}

bool xmlNewcomerLook::answerNoRoom(oxNetEndpoint& ioEndpoint, Seen& ioSeen, int64_t inRetryAfterSeconds) const {
    return answerWith(ioEndpoint, ioSeen, xmlRefusal::noRoom(inRetryAfterSeconds));
}

bool xmlNewcomerLook::answerWith(oxNetEndpoint& ioEndpoint, Seen& ioSeen, const xmlRefusal& inRefusal) const {
    look(ioEndpoint, ioSeen);
    if (!ioSeen.itsPeek.isWhole()) return false;
    AnswerBytes theAnswer;
    oxHTTP theWriter(&theAnswer);
    oxHTTPHeaderMap theHeaders = oxHTTPHandler::makeResponseHeaders();
    try {
        myHTTPHandler::writeRefusal(theWriter, ioSeen.itsPeek.head(), nullptr, inRefusal, *itsSettings, theHeaders);
        theAnswer.flush();
    } catch (const std::exception&) {
        return false;
    }
    // A few hundred bytes into the empty send buffer of a new connection: no waiting. What
    // went out of it is all that the client gets.
    auto theSent = static_cast<uint32_t>(theAnswer.bytes().size());
    ioEndpoint.netWriteSome(theAnswer.bytes().data(), theSent);
    return theSent > 0;
}
