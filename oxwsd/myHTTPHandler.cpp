#include "myHTTPHandler.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxIPEndpoint.h"
#include "net/oxNetEndpoint.h"
#include "oxCryptor.h"
#include "oxWSExceptions.h"
#include "restCommands.h"
#include "util/oxIPv4.h"
#include "util/oxIPv6.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"
#include "xmlParameterCheck.h"
#include "xmlRelayMarker.h"
#include "xmlRequest.h"
#include "xmlRequestText.h"
#include "xmlSessionManager.h"

namespace {

// Paths, header names and the header values tested here compare ignoring ASCII case.
bool same(const std::string& inText, const std::string& inOther) {
    return oxStringUtils::equalString(inText, inOther, false);
}
bool begins(const std::string& inText, const std::string& inPrefix) {
    return oxStringUtils::startsWith(inText, inPrefix, false);
}

constexpr const char* kBasicScheme = "Basic ";
constexpr const char* kNegotiateScheme = "Negotiate ";
constexpr const char* kDocumentationPath = "/api/doc";
constexpr const char* kNoCache = "no-cache, no-store, must-revalidate";
// The largest header size setting (KB) that the reader takes; others keep its default.
constexpr uint32_t kMaxHeaderSizeKB = 100;
// Body bytes that the level-7 body log shows at most.
constexpr size_t kLoggedBodyLimit = 10240;


// The first row whose test holds decides the route and the default Content-Type.
myHTTPHandler::Route routeOf(const std::string& inPath, const char*& outContentType) {
    using Route = myHTTPHandler::Route;
    outContentType = myHTTPHandler::kXMLType;
    if (same(inPath, "/WSDL") || same(inPath, "/WSDLDoc") || same(inPath, "/api/swagger.json") ||
        begins(inPath, "/api/doc/") || same(inPath, kDocumentationPath)) {
        return Route::document;
    }
    if (begins(inPath, "/Soap")) return Route::soap;
    outContentType = myHTTPHandler::kJSONType;
    if (begins(inPath, "/json") || begins(inPath, "/api/json")) return Route::jsonRPC;
    if (begins(inPath, "/api/")) return Route::rest;
    outContentType = myHTTPHandler::kXMLType;
    if (begins(inPath, "/auth_cb")) return Route::authCallback;
    return Route::unrouted;
}

// A port text of 1 to 65535, else false.
// Whether the connection holds a session: its client proved its credentials (a login, its
// Basic credentials matched to a session) or named a live session on it. Only then does a
// document fetch or the callback keep the slot while the central server answers: a
// stranger's fetch is a read, which loses nothing when it is closed for room.
bool holdsSession(const xmlConnection& inConnection) { return !inConnection.sessionId.empty(); }

// The routes whose requests are commands, parsed and relayed.
bool isCommandRoute(myHTTPHandler::Route inRoute) {
    using Route = myHTTPHandler::Route;
    return inRoute == Route::soap || inRoute == Route::jsonRPC || inRoute == Route::rest;
}

// Whether the request's body is UTF-8 by its Content-Type; any other is ISO 8859-1.
bool declaresUTF8(const oxHTTPMessage& inMessage) {
    std::string theType;
    return inMessage.headers.get("Content-Type", theType) && oxHTTP::isUTF8Body(theType);
}

// Whether an answer of this status may carry a body.
bool bodyAllowed(int inStatus) { return inStatus != 204 && inStatus != 304 && inStatus >= 200; }

// The routes whose requests run a command: the legacy form whose query names no route too,
// which request dispatch reads as SOAP or JSON-RPC.
bool runsCommands(const myHTTPHandler::Target& inTarget) {
    return isCommandRoute(inTarget.route) || (inTarget.legacy && inTarget.route == myHTTPHandler::Route::unrouted);
}

constexpr const char* kAllowOrigin = "Access-Control-Allow-Origin";

// The preflight lets pages of every origin send a command: they may read its answers too,
// refusals included.
void openToPages(oxHTTPHeaderMap& ioHeaders) { ioHeaders.set(kAllowOrigin, "*"); }

// 401 with error 5002: the challenge of the settings goes with it.
xmlRefusal challenge() { return xmlRefusal(401, "", ox::ws::MissingSessionID().errorMessage); }

// What was read of a request that is refused for it: a body over its limit or without room
// in the budget, a request whose head or body stopped arriving once its path was read, a
// message malformed by HTTP's grammar (400 with error 32600 and the reader's text).
// Nothing for every other failure.
std::optional<xmlRefusal> refusalOf(const oxHTTPMessage& inMessage, const std::exception& inError) {
    if (dynamic_cast<const xmlRequestAdmission::Busy*>(&inError)) return xmlRefusal::busy();
    if (dynamic_cast<const oxHTTP::ContentTooLarge*>(&inError)) return xmlRefusal::tooLarge();
    if (const auto* theMalformed = dynamic_cast<const oxHTTP::Malformed*>(&inError)) {
        const std::string theText = theMalformed->errorMessage.getText();
        return xmlRefusal(400, theText, oxErrorMessage(oxErr_invalidRequest, theText));
    }
    std::string theText;
    if (inMessage.method != httpNone && inMessage.method != httpResponse &&
        oxHTTP::getStatusForException(inError, theText) == xmlRefusal::kTimeoutStatus) {
        return xmlRefusal::timedOut();
    }
    return std::nullopt;
}

}  // namespace

class myHTTPHandler::CentralMarker : public xmlRelayMarker {
public:
    explicit CentralMarker(myHTTPHandler& ioHandler) : itsHandler(ioHandler) {}

    void begin(Standing inStanding) override {
        if (inStanding == Standing::relayed) {
            itsRelay.emplace(itsHandler);
        } else {
            itsStranger.emplace(itsHandler);
        }
    }
    bool end() override {
        const bool theKept = !itsStranger || itsStranger->end();
        itsRelay.reset();
        itsStranger.reset();
        return theKept;
    }

private:
    myHTTPHandler& itsHandler;
    std::optional<Relay> itsRelay;
    std::optional<StrangerRelay> itsStranger;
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
      itsIdentity(ioManager),
      itsAdmission(itsSettings->requestBudget, itsSettings->maxRequestTreeBytes,
                   [&ioManager](const std::string& inId) { return ioManager.isValidSession(inId); }) {
    if (itsSettings->maxHeaderSizeKB >= 1 && itsSettings->maxHeaderSizeKB <= kMaxHeaderSizeKB) {
        itsBufferSize = itsSettings->maxHeaderSizeKB * 1024;
    }
    // A whole head holds four lines of the longest length, and never less than the default.
    itsMaxHeadSize = std::max(kDefaultMaxHeadSize, 4 * itsBufferSize);
    itsMaxContentSize = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{itsSettings->maxContentSizeKB} * 1024,
                                                                 UINT32_MAX));
    addHiddenNames(xmlSessionManager::kHiddenLogNames);
    // Every answer is written whole and flushed: it is to go out at once, not wait for the
    // client's acknowledgement of the answer before.
    if (auto* theSocket = dynamic_cast<oxIPEndpoint*>(getEndpoint())) theSocket->setNoDelay(true);
}

myHTTPHandler::~myHTTPHandler() { stopAndJoin(0); }

void myHTTPHandler::postRun() {
    itsAdmission.endRequest();
    itsKnownUpload = {};
    itsManager.letGoOfSession(itsConnection);
    oxHTTPHandler::postRun();
}

// ------------------------------------------------------------------ decisions

myHTTPHandler::Target myHTTPHandler::resolveTarget(const std::string& inRawPath, const std::string& inQuery,
                                                   const std::string& inBasePath) {
    Target theTarget;
    const std::string theDecoded = oxHTTP::urlDecode(inRawPath.c_str());
    theTarget.path = theDecoded;
    theTarget.query = inQuery;
    // Decoded bytes in front of the REST path, and where they came from: the legacy form
    // carries its path in the query, as sent.
    size_t thePrefix = 5;
    std::string_view theSent = inRawPath;
    std::string_view theRead = theDecoded;
    if (same(theTarget.path, kLegacyPath)) {
        // "?WSDL?server=x" is the path "/WSDL" with the query "server=x".
        theTarget.legacy = true;
        const size_t theMark = inQuery.find('?');
        theTarget.path.assign(1, '/').append(inQuery, 0, theMark);
        theTarget.query = theMark == std::string::npos ? std::string() : inQuery.substr(theMark + 1);
        std::replace(theTarget.query.begin(), theTarget.query.end(), '?', '&');
        theSent = theRead = theTarget.path;
    } else {
        if (!inBasePath.empty() && begins(theTarget.path, inBasePath)) {
            theTarget.path.erase(0, inBasePath.size());
            thePrefix += inBasePath.size();
        }
        if (begins(theTarget.path, "/api/v2/")) {
            theTarget.path.erase(5, 3);
            theTarget.apiVersion = 2;
            thePrefix += 3;
        }
    }
    theTarget.route = routeOf(theTarget.path, theTarget.contentType);
    if (theTarget.route != Route::rest) return theTarget;
    // The REST path as sent. A "/" of the prefix that was sent encoded is data, not a
    // separator: such a path is no REST path to a reader of the path as sent.
    const size_t theSentPrefix = oxHTTP::encodedLength(theSent, thePrefix);
    const std::string_view thePrefixSent = theSent.substr(0, theSentPrefix);
    const std::string_view thePrefixRead = theRead.substr(0, thePrefix);
    if (std::count(thePrefixSent.begin(), thePrefixSent.end(), '/') !=
        std::count(thePrefixRead.begin(), thePrefixRead.end(), '/')) {
        theTarget.route = Route::unrouted;
        theTarget.contentType = kXMLType;
        return theTarget;
    }
    theTarget.restPath.assign(theSent.substr(theSentPrefix));
    return theTarget;
}

int myHTTPHandler::chooseFormat(const oxHTTPHeaderMap& inHeaders, int32_t inMethod, Route inRoute,
                                std::string& outContentType) {
    std::string theValue;
    if (!inHeaders.get("Content-Type", theValue) && !inHeaders.get("Accept", theValue)) return formatDefault;
    if (oxStringUtils::contains(theValue, "application/json")) {
        outContentType = kJSONType;
        return formatJSON;
    }
    if (oxStringUtils::contains(theValue, "application/soap+xml")) {
        outContentType = kSOAP12Type;
        return formatXML;
    }
    if (oxStringUtils::contains(theValue, "application/xml")) {
        // A browser asks for pages and XML alike: REST answers it in JSON.
        if (inMethod == httpGet && inRoute == Route::rest && oxStringUtils::contains(theValue, "text/html")) {
            return formatDefault;
        }
        outContentType = kPlainXMLType;
        return formatXML;
    }
    return formatDefault;
}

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

std::string myHTTPHandler::requestHost(const oxHTTPMessage& inRequest, bool inFromProxy) {
    // Any other client would choose the address that the documents send other clients to.
    for (const char* theName : {"X-Forwarded-Host", "X-ORIGINAL-HOST"}) {
        std::string theHost;
        if (inFromProxy && inRequest.headers.get(theName, theHost)) return theHost;
    }
    std::string theHost;
    inRequest.headers.get("Host", theHost);
    return theHost;
}

std::string myHTTPHandler::getBaseURL(const oxHTTPMessage& inRequest, bool inLegacy, bool inFromProxy) {
    std::string theURL;
    const std::string theHost = requestHost(inRequest, inFromProxy);
    if (!theHost.empty()) theURL = "http://" + theHost;
    std::string theOriginal;
    if (inFromProxy && inRequest.headers.get("X-Original-URL", theOriginal)) {
        theURL += theOriginal.substr(0, theOriginal.find('?'));
    } else {
        theURL += inRequest.path;
    }
    if (inLegacy) theURL += "?Soap";
    oxInfoLog::log(6, "Orginal url: %s", theURL.c_str());
    return theURL;
}

// ------------------------------------------------------------------ the request

std::optional<uint32_t> myHTTPHandler::admitHead(const oxHTTPMessage& inHead, oxHTTPHeaderMap& ioResponseHeaders) {
    const Target theTarget = resolveTarget(inHead.rawPath, inHead.query, itsSettings->basePath);
    const oxHTTP::QueryMap theQuery = oxHTTP::parseQuery(theTarget.query.c_str());
    HeadClient theClient = identifyClient(inHead, theTarget, theQuery);
    itsChallenge = Challenge{};
    itsKnownUpload = {};
    const bool theChallenged = challengesTooLarge(inHead, theTarget, theClient);
    // Credentials that only a login proves: their address may be paused, whatever the body;
    // before a body larger than a login needs is read they are logged in, once for the
    // request, whose command then finds the session.
    if (theClient.standing == xmlClientIdentity::Standing::credentials && theClient.mayLogIn &&
        !admitCredentials(inHead, theTarget, theQuery, theClient, ioResponseHeaders)) {
        return std::nullopt;
    }
    if (theClient.standing == xmlClientIdentity::Standing::known) keepSlotForBody(theClient.session);
    xmlRequestAdmission::Client theAdmitted;
    theAdmitted.address = getClient(inHead).address();
    theAdmitted.session = [theSession = theClient.session] { return theSession; };
    theAdmitted.credentials = theClient.record.authType == xmlSession::basic;
    theAdmitted.sessionInBody = theTarget.route == Route::soap || theTarget.route == Route::jsonRPC;
    itsHeadCredentials = std::move(theClient.record);
    const uint32_t theLimit = itsAdmission.admitBody(inHead, itsMaxContentSize, std::move(theAdmitted));
    // Only what is too large for a stranger is challenged: a body over the content limit is
    // too large for anyone.
    itsChallenge.tree = theChallenged;
    itsChallenge.body = theChallenged && theLimit < itsMaxContentSize && inHead.contentLength <= itsMaxContentSize;
    return theLimit;
}

myHTTPHandler::HeadClient myHTTPHandler::identifyClient(const oxHTTPMessage& inHead, const Target& inTarget,
                                                         const oxHTTP::QueryMap& inQuery) {
    HeadClient theClient;
    theClient.record = readCredentials(inHead);
    if (!isCommandRoute(inTarget.route) && theClient.record.authType == xmlSession::none && itsConnection.sessionId.empty()) {
        return theClient;  // nothing to look up
    }
    const bool theFromProxy = isFromTrustedProxy();
    // What the command's own login would send.
    theClient.record.clientAddress = getClient(inHead).toText();
    std::string theAgent;
    if (inHead.headers.get("x-ox-agent", theAgent) && begins(theAgent, kWebAppAgent)) {
        theClient.record.clientType = clientWebApp;
    } else {
        theClient.record.clientType = inTarget.route == Route::soap      ? clientSOAP
                                      : inTarget.route == Route::jsonRPC ? clientJSONRPC
                                                                         : clientREST;
    }
    theClient.mayLogIn = isCommandRoute(inTarget.route) && inHead.method != httpOptions &&
                         !sentByForeignPage(inHead, inTarget, theClient.record, theFromProxy);
    theClient.standing = itsIdentity.identify(theClient.record, inQuery, itsConnection, &theClient.session);
    return theClient;
}

void myHTTPHandler::keepSlotForBody(const std::string& inSession) {
    if (itsSettings->knownUploads) {
        itsKnownUpload = itsSettings->knownUploads->take(itsManager.getSessionLoginName(inSession));
        if (!itsKnownUpload.isHeld()) return;
    }
    noteKnownClient();
}

bool myHTTPHandler::admitCredentials(const oxHTTPMessage& inHead, const Target& inTarget,
                                     const oxHTTP::QueryMap& inQuery, HeadClient& ioClient, oxHTTPHeaderMap& ioHeaders) {
    try {
        itsIdentity.refuseIfPaused(ioClient.record);
        if (!xmlRequestAdmission::mayExceedStrangers(inHead, itsMaxContentSize)) return true;
        CentralMarker theMarker(*this);
        itsIdentity.logIn(ioClient.record, inQuery, itsConnection, &theMarker);
        ioClient.standing = xmlClientIdentity::Standing::known;
        ioClient.session = itsConnection.sessionId;
        return true;
    } catch (const ox::ws::TooManyFailedLogins& inPause) {
        answerRefusal(inHead, nullptr, xmlRefusal::paused(inPause.getSeconds()), ioHeaders);
    } catch (const oxException& inError) {
        // Cut off for room or by the stop: no answer.
        const uint16_t theCode = inError.errorMessage.getErrorValue();
        if (theCode == oxErr_stopped) throw;
        // As the command's own login would have been answered.
        const int theStatus = inTarget.route == Route::soap ? 200
                              : oxIsLoginRefusal(theCode)   ? 401
                              : theCode == oxErr_resFull    ? xmlSessionManager::kOutOfResourcesStatus
                                                            : 400;
        answerRefusal(inHead, nullptr, xmlRefusal(theStatus, "", inError.errorMessage), ioHeaders);
    }
    return false;
}

bool myHTTPHandler::challengesTooLarge(const oxHTTPMessage& inHead, const Target& inTarget,
                                       const HeadClient& inClient) const {
    if (!itsSettings->basicEnabled || inClient.record.authType != xmlSession::none ||
        inClient.record.credentialsNotCarried || inClient.standing != xmlClientIdentity::Standing::stranger ||
        inHead.method == httpOptions) {
        return false;
    }
    // A SOAP or JSON-RPC request larger than a login needs is no login or pre-login request.
    return inTarget.route == Route::soap || inTarget.route == Route::jsonRPC ||
           (inTarget.route == Route::rest && restCommands::needsSession(inTarget.restPath));
}

void myHTTPHandler::reserveBody(uint64_t inBytes) { itsAdmission.reserveBody(inBytes); }

void myHTTPHandler::answerReadingFailure(const oxHTTPMessage& inMessage, const oxHTTPHeaderMap& inResponseHeaders,
                                         const std::exception& inError) {
    std::optional<xmlRefusal> theRefusal = refusalOf(inMessage, inError);
    // A stranger's body too large for it, where Basic applies: the challenge comes first.
    if (itsChallenge.body && dynamic_cast<const oxHTTP::ContentTooLarge*>(&inError)) theRefusal = challenge();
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
    itsKnownUpload = {};
    // The credentials as the head carried them (read once: the head's log lines go once).
    std::optional<xmlConnection> theHeadCredentials = std::exchange(itsHeadCredentials, std::nullopt);
    const Target theTarget = resolveTarget(inMessage.rawPath, inMessage.query, itsSettings->basePath);
    // A command's body in UTF-8, as the request dispatch reads it: a copy of it is charged
    // before it is made.
    std::string theConverted;
    const char* theBody = inBody;
    if (isCommandRoute(theTarget.route)) {
        const bool theUTF8 = declaresUTF8(inMessage);
        const xmlRequestAdmission::Verdict theCopy = itsAdmission.admitCopy(xmlRequestText::copyBytes(inBody, theUTF8));
        if (theCopy != xmlRequestAdmission::Verdict::admitted) {
            answerVerdict(theCopy, inMessage, ioResponseHeaders, inBody);
            return;
        }
        theBody = xmlRequestText::bodyText(inBody, theUTF8, theConverted);
    }
    if (!admitRequest(inMessage, theTarget, ioResponseHeaders, theBody)) return;
    std::string theContentType = theTarget.contentType;
    const int theFormat = chooseFormat(inMessage.headers, inMessage.method, theTarget.route, theContentType);
    ioResponseHeaders.set("Content-Type", theContentType);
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

    xmlConnection theRequestRecord = theHeadCredentials ? std::move(*theHeadCredentials) : readCredentials(inMessage);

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
    const bool theCrossSite = sentByForeignPage(inMessage, theTarget, theRequestRecord, theFromProxy);
    updateConnection(theRequestRecord, theQueryRepeats ? oxHTTP::QueryMap() : theQuery, theTarget.apiVersion);
    itsConnection.crossSiteCredentials = theCrossSite;
    itsConnection.clientAddress = getClient(inMessage).toText();
    std::string theAgent;
    if (inMessage.headers.get("x-ox-agent", theAgent) && begins(theAgent, kWebAppAgent)) {
        itsConnection.clientType = clientWebApp;
    }

    std::string theAnswer;
    int theStatus = 200;
    if (theTarget.route == Route::authCallback) {
        std::optional<Relay> theRelay;
        if (holdsSession(itsConnection)) theRelay.emplace(*this);
        // The callback's body goes on in one byte per character, what cannot be so dropped.
        std::string theCallbackBody = inBody;
        if (declaresUTF8(inMessage)) {
            theCallbackBody.resize(oxHTTP::utf8ToLatin1(theCallbackBody.data(),
                                                        static_cast<uint32_t>(theCallbackBody.size())));
        }
        itsManager.authCallback(theCallbackBody, theTarget.path, theQuery, itsConnection, theStatus,
                                ioResponseHeaders);
    } else {
        openToPages(ioResponseHeaders);
        // Only the dispatch knows when the request is at the central server and whether its
        // client has proven who it is (a session, credentials in the body): it marks that time.
        CentralMarker theMarker(*this);
        try {
            itsManager.doRequest(theBody, inMessage.method, theTarget.restPath, theQuery, theFormat, itsConnection,
                                 theAnswer, theStatus, ioResponseHeaders, &theMarker, &itsAdmission);
        } catch (const xmlTreeGrowth::Refused& inRefusal) {
            // Nothing was relayed: the copies of its multi-references outgrew what it may hold.
            answerVerdict(inRefusal.isBusy() ? xmlRequestAdmission::Verdict::busy
                                             : xmlRequestAdmission::Verdict::tooLarge,
                          inMessage, ioResponseHeaders, theBody);
            return;
        }
    }
    sendAnswer(inMessage, ioResponseHeaders, theStatus, theAnswer, true);
}

bool myHTTPHandler::sentByForeignPage(const oxHTTPMessage& inMessage, const Target& inTarget,
                                      const xmlConnection& inRecord, bool inFromProxy) const {
    // A GET of "command/..." runs whatever command it names.
    const bool theGetRunsCommands = inTarget.route == Route::rest && restCommands::isCommandPath(inTarget.restPath);
    return inRecord.authType == xmlSession::basic &&
           itsSettings->allowedOrigins.isForeignSimpleRequest(
               inMessage, xmlOriginCheck::ownOrigin(inMessage, requestHost(inMessage, inFromProxy), inFromProxy),
               theGetRunsCommands);
}

xmlConnection myHTTPHandler::readCredentials(const oxHTTPMessage& inMessage) const {
    xmlConnection theRecord;
    std::string theValue;
    if (!inMessage.headers.get("Authorization", theValue)) return theRecord;
    if (begins(theValue, kBasicScheme)) {
        if (!itsSettings->basicEnabled) {
            oxInfoLog::log(5, "Client asked for Basic Authorization but it is not enabled");
        } else {
            takeBasicCredentials(theValue.substr(std::char_traits<char>::length(kBasicScheme)), theRecord);
        }
    } else if (begins(theValue, kNegotiateScheme)) {
        // This platform has no integrated authentication: nothing to take even when enabled.
        if (!itsSettings->negotiateEnabled) {
            oxInfoLog::log(5, "Client asked for Negotiate Authorization but it is not enabled");
        }
    } else {
        // Only the scheme word: what follows it is a credential.
        const size_t theBlank = theValue.find(' ');
        if (theBlank == std::string::npos) {
            oxInfoLog::log(5, "Client asked for an Authorization without a scheme (%zu characters)", theValue.size());
        } else {
            oxInfoLog::log(5, "Client asked for an unknown Authorization: \"%s\"",
                           theValue.substr(0, theBlank).c_str());
        }
    }
    oxCryptor::wipe(theValue);
    return theRecord;
}

void myHTTPHandler::takeBasicCredentials(const std::string& inValue, xmlConnection& outRecord) const {
    std::string theDecoded = oxHTTP::base64Decode(inValue.data(), inValue.size());
    const size_t theDecodedSize = theDecoded.size();
    // Basic credentials name no character set: UTF-8 when they are UTF-8, else one byte
    // per character, as the central server takes them.
    const oxLatin1::Fold theFold = oxLatin1::foldUndeclared(theDecoded);
    const size_t theColon = theDecoded.find(':');
    if (theFold != oxLatin1::Fold::carried) {
        oxInfoLog::log(4, "Basic credentials not used: they hold a character that the central server cannot take");
        outRecord.credentialsNotCarried = true;
    } else if (theColon == std::string::npos) {
        // The text may be a password sent without its name: only its length is logged.
        oxInfoLog::log(2, "Basic authorization error; data of %zu characters without a colon", theDecoded.size());
    } else {
        outRecord.loginName = theDecoded.substr(0, theColon);
        std::string thePassword = theDecoded.substr(theColon + 1);
        outRecord.setPassword(thePassword);
        oxCryptor::wipe(thePassword);
        outRecord.authType = xmlSession::basic;
    }
    // The fold shortened the text where it lies: the bytes behind its end are wiped too.
    theDecoded.resize(theDecodedSize);
    oxCryptor::wipe(theDecoded);
}

void myHTTPHandler::updateConnection(xmlConnection& ioRequest, const oxHTTP::QueryMap& inQuery,
                                     uint16_t inApiVersion) {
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

bool myHTTPHandler::isFromTrustedProxy() const {
    const oxNetEndpoint* theEndpoint = getEndpoint();
    return theEndpoint && itsSettings->trustedProxies.isTrusted(theEndpoint->itsRemoteAddress);
}

xmlClientAddress myHTTPHandler::getClient(const oxHTTPMessage& inMessage) const {
    const oxNetEndpoint* theEndpoint = getEndpoint();
    if (!theEndpoint) return {};
    std::string theForwarded;
    const bool theForwards = inMessage.headers.get("X-Forwarded-For", theForwarded);
    return xmlClientAddress::find(itsSettings->trustedProxies, theEndpoint->itsRemoteAddress,
                                  formatEndpointAddress(theEndpoint), theForwards ? &theForwarded : nullptr);
}

void myHTTPHandler::serveDocument(const oxHTTPMessage& inMessage, const Target& inTarget,
                                  const oxHTTP::QueryMap& inQuery, bool inQueryRepeats, bool inFromProxy,
                                  oxHTTPHeaderMap& ioHeaders) {
    if (inMessage.method != httpGet) {
        sendError(ioHeaders, 501, "");
        return;
    }
    if (begins(inTarget.path, kDocumentationPath)) {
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
            if (!itsManager.writeSwagger(theBaseURL, inQuery, theAnswer)) {
                ioHeaders.set("Content-Type", kPlainTextType);
                theStatus = 502;
            }
        } else if (same(inTarget.path, "/WSDLDoc")) {
            ioHeaders.set("Content-Type", kHTMLType);
            itsManager.writeWSDLDoc(theBaseURL, inQuery, theAnswer);
        } else {
            itsManager.writeWSDL(theBaseURL, inQuery, theAnswer);
        }
    }
    // The writers answered a query that gives a name twice with their error (293).
    if (inQueryRepeats) theStatus = 400;
    sendAnswer(inMessage, ioHeaders, theStatus, theAnswer, false);
}

bool myHTTPHandler::admitRequest(const oxHTTPMessage& inMessage, const Target& inTarget, oxHTTPHeaderMap& ioHeaders,
                                 const char* inBody) {
    if (!isCommandRoute(inTarget.route) || inMessage.method == httpOptions) return true;
    const auto theGone = [this] { return needsToStop() || (getEndpoint() && getEndpoint()->hasPeerLeft()); };
    std::string theContentType;
    const int theForm = xmlRequest::formOf(
        inBody, !inTarget.restPath.empty(), chooseFormat(inMessage.headers, inMessage.method, inTarget.route, theContentType));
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
        if (itsChallenge.tree) {
            answerRefusal(inMessage, inBody, challenge(), ioHeaders);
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
    const Target theTarget = resolveTarget(inMessage.rawPath, inMessage.query, itsSettings->basePath);
    xmlRefusal::Request theRequest;
    theRequest.commandRoute = runsCommands(theTarget);
    theRequest.soapRoute = theTarget.route == Route::soap;
    theRequest.restPath = theTarget.restPath;
    theRequest.headers = &inMessage.headers;
    theRequest.body = inBody;
    // A body left unread ends the connection after the answer.
    if (!inBody) ioHeaders.set("Connection", "close");
    if (theRequest.commandRoute) openToPages(ioHeaders);
    std::string theAnswer = inRefusal.write(theRequest, ioHeaders);
    sendAnswer(inMessage, ioHeaders, inRefusal.getStatus(), theAnswer, true, inRefusal.getReason());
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
    if (!ioBody.empty() && (inRequest.method == httpGet || inRequest.method == httpPost)) {
        const std::string theETag = makeETag(ioBody);
        std::string theWanted;
        if (inRequest.headers.get("if-none-match", theWanted) && same(theWanted, theETag)) {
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
    completeAnswer(inMessage, itsSettings->authenticateHeader, inNoCache, inStatus, ioAnswer, ioHeaders);
    writeStatusLine(inStatus, inReason);
    writeHeaders(ioHeaders);
    writeBody(ioAnswer.data(), static_cast<uint32_t>(ioAnswer.size()));
    flush();
}
