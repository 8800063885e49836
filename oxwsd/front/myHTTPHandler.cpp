#include "front/myHTTPHandler.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxIPEndpoint.h"
#include "net/oxNetEndpoint.h"
#include "requests/xmlParameterCheck.h"
#include "requests/xmlRelayMarker.h"
#include "requests/xmlRequest.h"
#include "requests/xmlSOAPAction.h"
#include "sessions/xmlSessionManager.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"

namespace {

// Paths, header names and the header values tested here compare ignoring ASCII case.
bool same(const std::string& inText, const std::string& inOther) {
    return oxStringUtils::equalString(inText, inOther, false);
}

constexpr const char* kDocumentationPath = "/api/doc";
constexpr const char* kNoCache = "no-cache, no-store, must-revalidate";
// Body bytes that the level-7 body log shows at most.
constexpr size_t kLoggedBodyLimit = 10240;

// Whether the connection holds a session: its client proved its credentials (a login, its
// Basic credentials matched to a session) or named a live session on it. Only then does a
// document fetch or the callback keep the slot while the central server answers: a
// stranger's fetch is a read, which loses nothing when it is closed for room.
bool holdsSession(const xmlConnection& inConnection) { return !inConnection.sessionId.empty(); }

// Whether the request's body is UTF-8 by its Content-Type; any other is ISO 8859-1.
bool declaresUTF8(const oxHTTPMessage& inMessage) {
    const std::string* theType = inMessage.headers.find("Content-Type");
    return theType && oxHTTP::isUTF8Body(*theType);
}

// Whether the body holds a NUL byte before its end: it reaches its readers as a C string.
bool holdsNul(const oxHTTPMessage& inMessage, const char* inBody) {
    return inMessage.body == inBody && std::memchr(inBody, '\0', inMessage.contentLength) != nullptr;
}

// The largest body of a request, in bytes.
uint32_t maxContentSizeOf(const myHTTPSettings& inSettings) {
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{inSettings.maxContentSizeKB} * 1024, UINT32_MAX));
}

// Whether an answer of this status may carry a body.
bool bodyAllowed(int inStatus) { return inStatus != 204 && inStatus != 304 && inStatus >= 200; }

constexpr const char* kAllowOrigin = "Access-Control-Allow-Origin";

// The preflight lets pages of every origin send a command: they may read its answers too,
// refusals included.
void openToPages(oxHTTPHeaderMap& ioHeaders) { ioHeaders.set(kAllowOrigin, "*"); }

// What was read of a request that is refused for it: a body over its limit or without room
// in the budget, a request whose head or body stopped arriving, or whose head or framing was
// refused (a client's error: 4xx; a message malformed by HTTP's grammar is 400 with the
// reader's text), once its path was read. Nothing for every other failure.
std::optional<xmlRefusal> refusalOf(const oxHTTPMessage& inMessage, const std::exception& inError) {
    if (dynamic_cast<const xmlRequestAdmission::Busy*>(&inError)) return xmlRefusal::busy();
    if (dynamic_cast<const oxHTTP::ContentTooLarge*>(&inError)) return xmlRefusal::tooLarge();
    if (inMessage.method == httpNone || inMessage.method == httpResponse) return std::nullopt;
    std::string theText;
    const int theStatus = oxHTTP::getStatusForException(inError, theText);
    if (theStatus == xmlRefusal::kTimeoutStatus) return xmlRefusal::timedOut();
    // The status line keeps the reader's text.
    if (theStatus >= 400 && theStatus < 500) {
        return xmlRefusal(theStatus, theText, oxErrorMessage(oxErr_invalidRequest, theText));
    }
    return std::nullopt;
}

}  // namespace

class myHTTPHandler::CentralMarker : public xmlRelayMarker {
public:
    explicit CentralMarker(myHTTPHandler& ioHandler) : itsHandler(ioHandler) {}

    void begin(Standing inStanding) override {
        if (inStanding == Standing::relayed) {
            // A command whose client has gone is not run: it may have waited long (in the
            // listening queue, for a slot, for its login) and its client given up on it.
            if (itsHandler.clientHasGone()) throw ClientGone();
            // The session the request runs under (one that only the body named, too)
            // decides whose it is from now on.
            itsHandler.noteSessionRequest();
            itsRelay.emplace(itsHandler);
        } else if (itsHandler.itsHead.isAcceptedLately()) {
            // Credentials that the central server accepted lately are a known client's:
            // their login keeps its slot too, though the stop cuts it as a stranger's.
            itsPreSession.emplace(itsHandler, PreSessionRelay::Peer::knownLogin);
        } else {
            itsPreSession.emplace(itsHandler);
        }
    }
    bool end() override {
        const bool theKept = !itsPreSession || itsPreSession->end();
        itsRelay.reset();
        itsPreSession.reset();
        return theKept;
    }

private:
    myHTTPHandler& itsHandler;
    std::optional<Relay> itsRelay;
    std::optional<PreSessionRelay> itsPreSession;
};

// Marks an external authentication's steps at the central server: a relayed one (of a client
// that holds a session) keeps the connection's slot and goes only while the connection may
// still send one; a stranger's leaves the connection answering, which room and the stop may
// claim, as they could before the callback's steps were marked.
class myHTTPHandler::CallbackMarker : public xmlRelayMarker {
public:
    explicit CallbackMarker(myHTTPHandler& ioHandler) : itsHandler(ioHandler) {}

    void begin(Standing inStanding) override {
        if (inStanding == Standing::relayed) itsRelay.emplace(itsHandler);
    }
    bool end() override {
        itsRelay.reset();
        return true;
    }

private:
    myHTTPHandler& itsHandler;
    std::optional<Relay> itsRelay;
};

myHTTPHandler::myHTTPHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint>&& inEndpoint,
                             const std::string& inWebDirectory, std::shared_ptr<const Settings> inSettings)
    : myHTTPHandler(inParent, std::move(inEndpoint), inWebDirectory, std::move(inSettings),
                    xmlSessionManager::instance()) {}

myHTTPHandler::myHTTPHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint>&& inEndpoint,
                             const std::string& inWebDirectory, std::shared_ptr<const Settings> inSettings,
                             xmlSessionManager& ioManager)
    : oxHTTPHandler(inParent, std::move(inEndpoint)),
      itsWebDirectory(inWebDirectory),
      itsSettings(inSettings ? std::move(inSettings) : std::make_shared<const Settings>()),
      itsManager(ioManager),
      itsAdmission(itsSettings->requestBudget, itsSettings->maxRequestTreeBytes,
                   [&ioManager](const std::string& inId) { return ioManager.getSessionUser(inId); }),
      itsHead(itsSettings, ioManager, itsAdmission, itsConnection, maxContentSizeOf(*itsSettings)),
      itsPeerText(formatEndpointAddress(getEndpoint())) {
    itsBufferSize = itsSettings->lineSize();
    itsMaxHeadSize = itsSettings->headSize();
    itsMaxContentSize = maxContentSizeOf(*itsSettings);
    addHiddenNames(xmlSessionManager::kHiddenLogNames);
    // Every answer is written whole and flushed: it is to go out at once, not wait for the
    // client's acknowledgement of the answer before.
    if (auto* theSocket = dynamic_cast<oxIPEndpoint*>(getEndpoint())) theSocket->setNoDelay(true);
}

myHTTPHandler::~myHTTPHandler() { stopAndJoin(0); }

void myHTTPHandler::postRun() {
    itsAdmission.endRequest();
    itsHead.bodyDone();
    itsUserSlot = {};
    itsManager.letGoOfSession(itsConnection);
    oxHTTPHandler::postRun();
}

// ------------------------------------------------------------------ decisions

std::string myHTTPHandler::formatEndpointAddress(const oxNetEndpoint* inEndpoint) {
    return inEndpoint ? inEndpoint->itsRemoteAddress.toStringWithPort(inEndpoint->itsRemotePort) : std::string();
}

std::string myHTTPHandler::makeETag(const std::string& inBody) {
    CryptoPP::Weak::MD5 theDigest;
    CryptoPP::byte theHash[CryptoPP::Weak::MD5::DIGESTSIZE];
    theDigest.CalculateDigest(theHash, reinterpret_cast<const CryptoPP::byte*>(inBody.data()), inBody.size());
    // Every answer gets one: plain hex digits, without a filter chain built per answer.
    std::string theText;
    theText.reserve(2 * sizeof(theHash));
    oxStringUtils::appendHex(theText, theHash, sizeof(theHash), "", true);
    return theText;
}

std::string myHTTPHandler::getBaseURL(const oxHTTPMessage& inRequest, bool inLegacy, bool inFromProxy) {
    std::string theURL;
    const std::string theHost = xmlOriginCheck::requestHost(inRequest, inFromProxy);
    if (!theHost.empty()) theURL = "http://" + theHost;
    const std::string* theOriginal = inFromProxy ? inRequest.headers.find("X-Original-URL") : nullptr;
    if (theOriginal) {
        theURL.append(*theOriginal, 0, theOriginal->find('?'));
    } else {
        theURL += inRequest.path;
    }
    if (inLegacy) theURL += "?Soap";
    oxInfoLog::log(6, "Original url: %s", theURL.c_str());
    return theURL;
}

// ------------------------------------------------------------------ the request

std::optional<uint32_t> myHTTPHandler::admitHead(const oxHTTPMessage& inHead, oxHTTPHeaderMap& ioResponseHeaders) {
    const Target theTarget = resolveTarget(inHead.rawPath, inHead.query, itsSettings->basePath);
    const xmlClientAddress theClient = getClient(inHead);
    CentralMarker theMarker(*this);
    const xmlHeadDecision::Decision theDecision =
        itsHead.decide({inHead, theTarget, theClient, isFromTrustedProxy()}, theMarker);
    noteUser(theDecision.user);
    itsUserSession = theDecision.session;
    itsSessionUser = theDecision.user;
    if (theDecision.refusal) {
        answerRefusal(inHead, nullptr, *theDecision.refusal, ioResponseHeaders);
        return std::nullopt;
    }
    if (theDecision.keepsSlot) noteKnownClient();
    return theDecision.bodyLimit;
}

void myHTTPHandler::noteUser(const std::string& inUser) {
    if (!itsSettings->userSlots || inUser == itsUserSlot.user()) return;
    itsUserSlot = itsSettings->userSlots->hold(inUser);
}

void myHTTPHandler::noteSessionRequest() {
    const std::string& theSession = itsConnection.sessionId;
    if (theSession.empty()) return;
    // Looked up once for the session, not for each of its requests.
    if (theSession != itsUserSession) {
        itsSessionUser = itsManager.getSessionUser(theSession);
        itsUserSession = theSession;
        if (!itsSessionUser.empty()) noteUser(itsSessionUser);
    }
    if (!itsSessionUser.empty()) noteKnownClient();
}

void myHTTPHandler::reserveBody(uint64_t inBytes, std::string_view inRead) {
    itsAdmission.reserveBody(inBytes, inRead);
}

void myHTTPHandler::answerReadingFailure(const oxHTTPMessage& inMessage, const oxHTTPHeaderMap& inResponseHeaders,
                                         const std::exception& inError) {
    std::optional<xmlRefusal> theRefusal = refusalOf(inMessage, inError);
    // A stranger's body too large for it, where Basic applies: the challenge comes first.
    if (itsHead.challengesBody() && dynamic_cast<const oxHTTP::ContentTooLarge*>(&inError)) {
        theRefusal = xmlRefusal::challenge();
    }
    // A large body whose start names no session: where to name it, with the challenge where
    // Basic applies.
    if (dynamic_cast<const xmlRequestAdmission::SessionNotAtStart*>(&inError)) {
        theRefusal = xmlRefusal::sessionNotAtStart(itsHead.challengesTree());
    }
    if (!theRefusal) {
        oxHTTPHandler::answerReadingFailure(inMessage, inResponseHeaders, inError);
        return;
    }
    // The rest of the request stays unread: the connection closes after the answer, once
    // the client has sent what it announced.
    oxHTTPHeaderMap theHeaders = inResponseHeaders;
    answerRefusal(inMessage, nullptr, *theRefusal, theHeaders);
    drainInput(inMessage.contentLength);
}

void myHTTPHandler::handleRequest(const oxHTTPMessage& inMessage, oxHTTPHeaderMap& ioResponseHeaders,
                                  const char* inBody) {
    const xmlRequestAdmission::Scope theRequestMemory(itsAdmission);
    // The body is whole: it keeps no slot of its user's share.
    itsHead.bodyDone();
    // The credentials as the head carried them (read once: the head's log lines go once).
    std::optional<xmlConnection> theHeadCredentials = itsHead.takeHeadCredentials();
    const Target theTarget = resolveTarget(inMessage.rawPath, inMessage.query, itsSettings->basePath);
    const xmlRequestForm theForm(theTarget, inMessage.headers, inMessage.method);
    if (holdsNul(inMessage, inBody) && (theTarget.runsCommands() || theTarget.route == Route::authCallback)) {
        answerRefusal(inMessage, inBody, xmlRefusal::nulInBody(), ioResponseHeaders);
        return;
    }
    if (!admitRequest(inMessage, theTarget, theForm, ioResponseHeaders, inBody)) return;
    const int theFormat = theForm.getResponseFormat();
    ioResponseHeaders.set("Content-Type", theForm.getAnswerType());
    ioResponseHeaders.set("Content-Length", "0");

    if (inMessage.method == httpOptions) {
        ioResponseHeaders.set("Access-Control-Allow-Headers", kAllowHeaders);
        ioResponseHeaders.set("Access-Control-Allow-Methods", kAllowMethods);
        ioResponseHeaders.set("Access-Control-Allow-Origin", "*");
        writeStatusLine(200, "");
        writeHeaders(ioResponseHeaders);
        flush();
        return;
    }

    xmlConnection theRequestRecord =
        theHeadCredentials ? std::move(*theHeadCredentials) : itsHead.credentialsOf(inMessage);

    if (theTarget.route == Route::unrouted && !theTarget.legacy) {
        if (inMessage.method != httpGet) {
            sendError(ioResponseHeaders, 501, "");
        } else if (itsWebDirectory.empty()) {
            sendError(ioResponseHeaders, 404, "");
        } else {
            sendStaticFile(inMessage, ioResponseHeaders, itsWebDirectory);
        }
        return;
    }
    // Every route from here on reads the query. One that gives a name twice (ASCII case
    // ignored) leaves a choice between values: each route refuses it in its own form, and
    // the connection's context takes nothing from it meanwhile.
    const oxHTTP::QueryMap theQuery = oxHTTP::parseQuery(theTarget.query.c_str());
    const bool theQueryRepeats = !xmlParameterCheck::repeatedName(theQuery).empty();
    const bool theFromProxy = isFromTrustedProxy();
    if (theTarget.route == Route::document) {
        serveDocument(inMessage, theTarget, theQuery, theQueryRepeats, theFromProxy, ioResponseHeaders);
        return;
    }

    logBody(inBody);
    const bool theCrossSite = itsHead.sentByForeignPage(inMessage, theTarget, theRequestRecord, theFromProxy);
    updateConnection(theRequestRecord, theQueryRepeats ? oxHTTP::QueryMap() : theQuery, theTarget.apiVersion);
    itsConnection.crossSiteCredentials = theCrossSite;
    itsConnection.soapActions = xmlSOAPAction::ofHead(inMessage.headers);
    const std::string* theType = inMessage.headers.find("Content-Type");
    itsConnection.contentType = theType ? *theType : std::string();
    itsConnection.clientAddress = getClient(inMessage).toText();
    if (xmlHeadDecision::isWebApp(inMessage)) itsConnection.clientType = clientWebApp;

    std::string theAnswer;
    int theStatus = 200;
    if (theTarget.route == Route::authCallback) {
        CallbackMarker theMarker(*this);
        // The callback's body goes on in one byte per character, what cannot be so dropped.
        std::string theCallbackBody = inBody;
        if (declaresUTF8(inMessage)) {
            theCallbackBody.resize(
                oxHTTP::utf8ToLatin1(theCallbackBody.data(), static_cast<uint32_t>(theCallbackBody.size())));
        }
        itsManager.authCallback(theCallbackBody, theTarget.path, theQuery, itsConnection, theStatus, ioResponseHeaders,
                                &theMarker);
        noteSessionRequest();
    } else {
        openToPages(ioResponseHeaders);
        // Only the dispatch knows when the request is at the central server and whether its
        // client has proven who it is (a session, credentials in the body): it marks that time.
        CentralMarker theMarker(*this);
        try {
            itsManager.doRequest(inBody, inMessage.method, theTarget.restPath, theQuery, theFormat, itsConnection,
                                 theAnswer, theStatus, ioResponseHeaders, &theMarker, &itsAdmission);
        } catch (const xmlRelayMarker::ClientGone&) {
            // Nothing of it ran, and nobody is left to hear so: counted, not a line each.
            if (itsSettings->goneClients) itsSettings->goneClients->note(getClient(inMessage).address());
            return;
        } catch (const xmlTreeGrowth::Refused& inRefusal) {
            // Nothing was relayed: the copies of its multi-references outgrew what it may hold.
            answerVerdict(
                inRefusal.isBusy() ? xmlRequestAdmission::Verdict::busy : xmlRequestAdmission::Verdict::tooLarge,
                inMessage, ioResponseHeaders, inBody);
            return;
        }
        // A request of a live session, whatever named it, or a login that opened one.
        noteSessionRequest();
    }
    sendAnswer(inMessage, ioResponseHeaders, theStatus, theAnswer, true);
}

void myHTTPHandler::updateConnection(xmlConnection& ioRequest, const oxHTTP::QueryMap& inQuery, uint16_t inApiVersion) {
    if (ioRequest.authType == xmlSession::basic || ioRequest.authType == xmlSession::negotiate) {
        const auto theServer = inQuery.find("server");
        if (ioRequest.server.empty() && theServer != inQuery.end()) ioRequest.server = theServer->second;
        // Compared under the server the lookup completed the held record with.
        ioRequest.server = itsManager.lookupServer(ioRequest.server);
        if (!itsConnection.sameCredentials(ioRequest)) {
            // The session of the old credentials stays in the manager until it expires.
            itsConnection = ioRequest;
            itsManager.findSession(itsConnection);
        }
    } else {
        itsManager.letGoOfSession(itsConnection);
        itsConnection = ioRequest;
    }
    itsConnection.apiVersion = inApiVersion;
}

bool myHTTPHandler::clientHasGone() { return getEndpoint() && hasPeerGone(); }

bool myHTTPHandler::isFromTrustedProxy() const {
    const oxNetEndpoint* theEndpoint = getEndpoint();
    return theEndpoint && itsSettings->trustedProxies.isTrusted(theEndpoint->itsRemoteAddress);
}

xmlClientAddress myHTTPHandler::getClient(const oxHTTPMessage& inMessage) const {
    const oxNetEndpoint* theEndpoint = getEndpoint();
    if (!theEndpoint) return {};
    return xmlClientAddress::find(itsSettings->trustedProxies, theEndpoint->itsRemoteAddress, itsPeerText,
                                  inMessage.headers.find("X-Forwarded-For"));
}

void myHTTPHandler::serveDocument(const oxHTTPMessage& inMessage, const Target& inTarget,
                                  const oxHTTP::QueryMap& inQuery, bool inQueryRepeats, bool inFromProxy,
                                  oxHTTPHeaderMap& ioHeaders) {
    if (inMessage.method != httpGet) {
        sendError(ioHeaders, 501, "");
        return;
    }
    if (oxStringUtils::startsWith(inTarget.path, kDocumentationPath, false)) {
        const std::string& theDirectory = itsSettings->documentationPath;
        if (theDirectory.empty()) {
            sendError(ioHeaders, 501, "");
            return;
        }
        // The rest of the path stays inside the directory, as static files do; a refused
        // path is answered like a missing file.
        const std::string theRest = inTarget.path.substr(std::char_traits<char>::length(kDocumentationPath));
        std::string theFile;
        if (isSafeRequestPath(theRest)) {
            theFile = theRest.empty() ? theDirectory : oxStream::joinPath(theDirectory, theRest);
        }
        sendFile(theFile, inMessage, ioHeaders, theDirectory);
        return;
    }
    const std::string theBaseURL = getBaseURL(inMessage, inTarget.legacy, inFromProxy);
    std::string theAnswer;
    int theStatus = 200;
    {
        // The documents come from the central server's model, which may have to be fetched.
        std::optional<Relay> theRelay;
        if (holdsSession(itsConnection)) theRelay.emplace(*this);
        if (same(inTarget.path, "/api/swagger.json")) {
            ioHeaders.set("Content-Type", kJSONType);
            ioHeaders.set("Access-Control-Allow-Headers", kAllowHeaders);
            ioHeaders.set("Access-Control-Allow-Methods", kSwaggerAllowMethods);
            ioHeaders.set("Access-Control-Allow-Origin", "*");
            // Without a model there is no description: the error text must not pass for one.
            if (!itsManager.writeSwagger(theBaseURL, inQuery, theAnswer, &theStatus)) {
                ioHeaders.set("Content-Type", kPlainTextType);
            }
        } else if (same(inTarget.path, "/WSDLDoc")) {
            ioHeaders.set("Content-Type", kHTMLType);
            itsManager.writeWSDLDoc(theBaseURL, inQuery, theAnswer, &theStatus);
        } else {
            itsManager.writeWSDL(theBaseURL, inQuery, theAnswer, &theStatus);
        }
    }
    // The writers answered a query that gives a name twice with their error (293).
    if (inQueryRepeats) theStatus = 400;
    // A document that could not be had is kept by no client or cache in between: the
    // next fetch asks the central server again.
    sendAnswer(inMessage, ioHeaders, theStatus, theAnswer, theStatus != 200);
}

bool myHTTPHandler::admitRequest(const oxHTTPMessage& inMessage, const Target& inTarget, const xmlRequestForm& inForm,
                                 oxHTTPHeaderMap& ioHeaders, const char* inBody) {
    if (!inTarget.isCommandRoute() || inMessage.method == httpOptions) return true;
    const auto theGone = [this] { return needsToStop() || clientHasGone(); };
    const int theForm = xmlRequestForm::ofBody(inBody, !inTarget.restPath.empty(), inForm.getResponseFormat());
    const xmlRequestAdmission::Verdict theVerdict = itsAdmission.admitTree(inBody, theForm, theGone);
    if (theVerdict == xmlRequestAdmission::Verdict::admitted) return true;
    answerVerdict(theVerdict, inMessage, ioHeaders, inBody);
    return false;
}

void myHTTPHandler::answerVerdict(xmlRequestAdmission::Verdict inVerdict, const oxHTTPMessage& inMessage,
                                  oxHTTPHeaderMap& ioHeaders, const char* inBody) {
    switch (inVerdict) {
        case xmlRequestAdmission::Verdict::admitted:
            break;
        case xmlRequestAdmission::Verdict::strangerTooLarge:
            if (itsHead.challengesTree()) {
                answerRefusal(inMessage, inBody, xmlRefusal::challenge(), ioHeaders);
                break;
            }
            [[fallthrough]];
        case xmlRequestAdmission::Verdict::tooLarge:
            answerRefusal(inMessage, inBody, xmlRefusal::tooLarge(), ioHeaders);
            break;
        case xmlRequestAdmission::Verdict::busy:
            answerRefusal(inMessage, inBody, xmlRefusal::busy(), ioHeaders);
            break;
        case xmlRequestAdmission::Verdict::clientGone:
            break;  // nobody is left to answer
    }
}

void myHTTPHandler::answerRefusal(const oxHTTPMessage& inMessage, const char* inBody, const xmlRefusal& inRefusal,
                                  oxHTTPHeaderMap& ioHeaders) {
    // Closed to make room or stopped meanwhile: the connection ends as endCutOff says.
    if (isEnding()) throw oxException(oxErr_stopped);
    writeRefusal(*this, inMessage, inBody, inRefusal, *itsSettings, ioHeaders);
}

void myHTTPHandler::writeRefusal(oxHTTP& ioWriter, const oxHTTPMessage& inMessage, const char* inBody,
                                 const xmlRefusal& inRefusal, const Settings& inSettings, oxHTTPHeaderMap& ioHeaders) {
    const Target theTarget = resolveTarget(inMessage.rawPath, inMessage.query, inSettings.basePath);
    // A body left unread ends the connection after the answer.
    if (!inBody) ioHeaders.set("Connection", "close");
    if (theTarget.runsCommands()) openToPages(ioHeaders);
    std::string theAnswer =
        inRefusal.write(xmlRequestForm(theTarget, inMessage.headers, inMessage.method), inBody, ioHeaders);
    int theStatus = inRefusal.getStatus();
    completeAnswer(inMessage, inSettings.authenticateHeader, true, theStatus, theAnswer, ioHeaders);
    ioWriter.writeStatusLine(theStatus, inRefusal.getReason());
    ioWriter.writeHeaders(ioHeaders);
    ioWriter.writeBody(theAnswer.data(), static_cast<uint32_t>(theAnswer.size()));
    ioWriter.flush();
}

void myHTTPHandler::answerCutForRoom(const oxHTTPMessage& inHead, oxHTTPHeaderMap& ioHeaders,
                                     int64_t inRetryAfterSeconds) {
    writeRefusal(*this, inHead, nullptr, xmlRefusal::noRoom(inRetryAfterSeconds), *itsSettings, ioHeaders);
}

void myHTTPHandler::answerStopped(const oxHTTPMessage& inHead, oxHTTPHeaderMap& ioHeaders) {
    writeRefusal(*this, inHead, nullptr, xmlRefusal::stopping(), *itsSettings, ioHeaders);
}

std::optional<oxIPv6> myHTTPHandler::forwardedClientOf(const oxHTTPMessage& inHead) const {
    if (!isFromTrustedProxy()) return std::nullopt;
    const xmlClientAddress theClient = getClient(inHead);
    const oxNetEndpoint* theEndpoint = getEndpoint();
    if (!theEndpoint || theClient.address() == theEndpoint->itsRemoteAddress) return std::nullopt;
    return theClient.address();
}

void myHTTPHandler::logBody(const char* inBody) const {
    if (!inBody || !*inBody || oxInfoLog::isLevelDisabled(7)) return;
    const std::string theBody(inBody);
    if (getLoggableText(theBody) != theBody) {
        oxInfoLog::log(6, "%s", kSensitiveDataText);
        return;
    }
    const std::string theShown =
        theBody.size() > kLoggedBodyLimit ? theBody.substr(0, kLoggedBodyLimit) + "..." : theBody;
    oxInfoLog::log(6, "<< DATA: %s", theShown.c_str());
}

void myHTTPHandler::completeAnswer(const oxHTTPMessage& inRequest, const std::string& inAuthenticateHeader,
                                   bool inNoCache, int& ioStatus, std::string& ioBody, oxHTTPHeaderMap& ioHeaders) {
    // Only a success is tagged: a failure (an error, a fault served in place of a document)
    // is nothing a client may keep and ask for again with If-None-Match.
    const bool theSuccess = ioStatus >= 200 && ioStatus < 300;
    if (theSuccess && !ioBody.empty() && (inRequest.method == httpGet || inRequest.method == httpPost)) {
        const std::string theETag = makeETag(ioBody);
        const std::string* theWanted = inRequest.headers.find("if-none-match");
        if (theWanted && same(*theWanted, theETag)) {
            ioBody.clear();
            ioStatus = 304;
        }
        ioHeaders.set("ETag", theETag);
    }
    // No body where HTTP allows none: a client would read it as the start of the next
    // answer. A HEAD answer keeps the length of the body it leaves out.
    if (!bodyAllowed(ioStatus)) ioBody.clear();
    ioHeaders.set("Content-Length", std::to_string(ioBody.size()));
    if (inRequest.method == httpHead) ioBody.clear();
    if (ioStatus == 401 && !inAuthenticateHeader.empty()) ioHeaders.set("WWW-Authenticate", inAuthenticateHeader);
    // A page's script reads no field that the answer does not expose to it.
    if (ioHeaders.has(kAllowOrigin) && ioHeaders.has(xmlRefusal::kRetryAfterField)) {
        ioHeaders.set("Access-Control-Expose-Headers", xmlRefusal::kRetryAfterField);
    }
    if (inNoCache) {
        ioHeaders.set("Cache-Control", kNoCache);
        ioHeaders.set("Pragma", "no-cache");
        ioHeaders.set("Expires", "0");
    }
}

void myHTTPHandler::sendAnswer(const oxHTTPMessage& inMessage, oxHTTPHeaderMap& ioHeaders, int inStatus,
                               std::string& ioAnswer, bool inNoCache, const std::string& inReason) {
    // Closed to make room or stopped while the central server answered: the connection
    // ends without a word (a send would still go out while the socket takes it).
    if (isEnding()) throw oxException(oxErr_stopped);
    closeAfterAnswerWhenStopping();
    completeAnswer(inMessage, itsSettings->authenticateHeader, inNoCache, inStatus, ioAnswer, ioHeaders);
    writeStatusLine(inStatus, inReason);
    writeHeaders(ioHeaders);
    writeBody(ioAnswer.data(), static_cast<uint32_t>(ioAnswer.size()));
    flush();
}
