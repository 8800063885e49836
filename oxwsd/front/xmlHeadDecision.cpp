#include "front/xmlHeadDecision.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "base/oxCryptor.h"
#include "base/oxWSExceptions.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "rest/restCommands.h"
#include "sessions/xmlSessionManager.h"
#include "util/oxLatin1.h"
#include "util/oxStringUtils.h"

namespace {

// Whether a Content-Encoding value (all its lines, one list) names a coding other than
// "identity" (ASCII case ignored; empty items are none).
bool namesCoding(std::string_view inValue) {
    for (const std::string_view theItem : oxStringUtils::listItems(inValue, ',', oxStringUtils::kBlanks)) {
        if (oxStringUtils::compare(theItem, "identity", false) != 0) return true;
    }
    return false;
}

constexpr const char* kBasicScheme = "Basic ";
constexpr const char* kNegotiateScheme = "Negotiate ";

}  // namespace

xmlHeadDecision::xmlHeadDecision(std::shared_ptr<const myHTTPSettings> inSettings, xmlSessionManager& ioManager,
                                 xmlRequestAdmission& ioAdmission, xmlConnection& ioConnection,
                                 uint32_t inMaxContentSize)
    : itsSettings(std::move(inSettings)),
      itsManager(ioManager),
      itsIdentity(ioManager),
      itsAdmission(ioAdmission),
      itsConnection(ioConnection),
      itsMaxContentSize(inMaxContentSize) {}

xmlHeadDecision::Decision xmlHeadDecision::decide(const Head& inHead, xmlRelayMarker& ioMarker) {
    itsChallengesBody = itsChallengesTree = itsAcceptedLately = false;
    itsKnownUpload = {};
    // A new request: its time at the central server is its own.
    itsConnection.centralDeadline.reset();
    Decision theDecision;
    // A body in a content coding is not read: nothing of it could be checked or relayed as
    // the client sent it.
    const std::string* theCodings = inHead.message.headers.find("Content-Encoding");
    if (inHead.message.announcesBody() && theCodings && namesCoding(*theCodings)) {
        theDecision.refusal = xmlRefusal::unsupportedCoding();
        return theDecision;
    }
    const oxHTTP::QueryMap theQuery = oxHTTP::parseQuery(inHead.target.query.c_str());
    Client theClient = clientOf(*itsSettings, itsManager, inHead, theQuery, itsConnection);
    const bool theChallenged = challengesTooLarge(inHead, theClient);
    // Credentials that only a login proves: their address may be paused, whatever the body;
    // before a body larger than a login needs is read they are logged in, once for the
    // request, whose command then finds the session.
    itsAcceptedLately = theClient.acceptedLately;
    if (theClient.standing == xmlClientIdentity::Standing::credentials && theClient.mayLogIn) {
        theDecision.refusal = admitCredentials(inHead, theQuery, theClient, ioMarker);
        if (theDecision.refusal) return theDecision;
    }
    if (theClient.knownToSlots()) theDecision.keepsSlot = keepSlotForBody(theClient.user);
    theDecision.user = theClient.user;
    theDecision.session = theClient.session;
    xmlRequestAdmission::Client theAdmitted;
    theAdmitted.address = inHead.client.address();
    theAdmitted.session = [theSession = theClient.session] { return theSession; };
    theAdmitted.credentials = theClient.record.authType == xmlSession::basic;
    theAdmitted.sessionInBody =
        inHead.target.route == xmlRequestTarget::Route::soap || inHead.target.route == xmlRequestTarget::Route::jsonRPC;
    itsHeadCredentials = std::move(theClient.record);
    const uint32_t theLimit = itsAdmission.admitBody(inHead.message, itsMaxContentSize, std::move(theAdmitted));
    // Only what is too large for a stranger is challenged: a body over the content limit is
    // too large for anyone.
    itsChallengesTree = theChallenged;
    itsChallengesBody =
        theChallenged && theLimit < itsMaxContentSize && inHead.message.contentLength <= itsMaxContentSize;
    theDecision.bodyLimit = theLimit;
    return theDecision;
}

xmlHeadDecision::Client xmlHeadDecision::clientOf(const myHTTPSettings& inSettings, xmlSessionManager& ioManager,
                                                  const Head& inHead, const oxHTTP::QueryMap& inQuery,
                                                  const xmlConnection& inConnection, bool inLogged) {
    Client theClient;
    theClient.record =
        credentialsOf(inSettings, inHead.message, inLogged ? &ioManager.getUnusedCredentials() : nullptr);
    if (!inHead.target.isCommandRoute() && theClient.record.authType == xmlSession::none &&
        inConnection.sessionId.empty()) {
        return theClient;  // nothing to look up
    }
    // What the command's own login would send.
    theClient.record.clientAddress = inHead.client.toText();
    if (isWebApp(inHead.message)) {
        theClient.record.clientType = clientWebApp;
    } else {
        theClient.record.clientType = inHead.target.route == xmlRequestTarget::Route::soap      ? clientSOAP
                                      : inHead.target.route == xmlRequestTarget::Route::jsonRPC ? clientJSONRPC
                                                                                                : clientREST;
    }
    theClient.mayLogIn =
        inHead.target.isCommandRoute() && inHead.message.method != httpOptions &&
        !sentByForeignPage(inSettings, inHead.message, inHead.target, theClient.record, inHead.fromProxy);
    const xmlClientIdentity theIdentity(ioManager);
    theClient.standing = theIdentity.identify(theClient.record, inQuery, inConnection, &theClient.session);
    if (theClient.standing == xmlClientIdentity::Standing::known) {
        theClient.user = ioManager.getSessionUser(theClient.session);
    } else if (theClient.standing == xmlClientIdentity::Standing::credentials) {
        theClient.user = theIdentity.acceptedUser(theClient.record, inQuery);
        theClient.acceptedLately = !theClient.user.empty();
    }
    return theClient;
}

bool xmlHeadDecision::keepSlotForBody(const std::string& inUser) {
    if (itsSettings->knownUploads) {
        itsKnownUpload = itsSettings->knownUploads->take(inUser);
        if (!itsKnownUpload.isHeld()) return false;
    }
    return true;
}

std::optional<xmlRefusal> xmlHeadDecision::admitCredentials(const Head& inHead, const oxHTTP::QueryMap& inQuery,
                                                            Client& ioClient, xmlRelayMarker& ioMarker) {
    try {
        itsIdentity.refuseIfPaused(ioClient.record);
        if (!xmlRequestAdmission::mayExceedStrangers(inHead.message, itsMaxContentSize)) return std::nullopt;
        itsIdentity.logIn(ioClient.record, inQuery, itsConnection, &ioMarker);
        // The command after the body has what the login left of the request's time.
        itsConnection.centralDeadline.pause();
        ioClient.standing = xmlClientIdentity::Standing::known;
        ioClient.session = itsConnection.sessionId;
        ioClient.user = itsManager.getSessionUser(ioClient.session);
        return std::nullopt;
    } catch (const ox::ws::TooManyFailedLogins& inPause) {
        return xmlRefusal::paused(inPause.getSeconds());
    } catch (const oxException& inError) {
        // Cut off for room or by the stop: passed on to the handler, which answers a request
        // cut for room with 503 and Retry-After (answerCutForRoom).
        const uint16_t theCode = inError.errorMessage.getErrorValue();
        if (theCode == oxErr_stopped) throw;
        // As the command's own login would have been answered.
        const int theStatus = inHead.target.route == xmlRequestTarget::Route::soap ? 200
                              : oxIsLoginRefusal(theCode)                          ? 401
                              : theCode == oxErr_resFull ? xmlSessionManager::kOutOfResourcesStatus
                                                         : 400;
        return xmlRefusal(theStatus, "", inError.errorMessage);
    }
}

bool xmlHeadDecision::challengesTooLarge(const Head& inHead, const Client& inClient) const {
    if (!itsSettings->basicEnabled || inClient.record.authType != xmlSession::none ||
        inClient.record.credentialsNotCarried || inClient.standing != xmlClientIdentity::Standing::stranger ||
        inHead.message.method == httpOptions) {
        return false;
    }
    // A SOAP or JSON-RPC request larger than a login needs is no login or pre-login request.
    const xmlRequestTarget::Route theRoute = inHead.target.route;
    return theRoute == xmlRequestTarget::Route::soap || theRoute == xmlRequestTarget::Route::jsonRPC ||
           (theRoute == xmlRequestTarget::Route::rest && restCommands::needsSession(inHead.target.restPath));
}

bool xmlHeadDecision::sentByForeignPage(const myHTTPSettings& inSettings, const oxHTTPMessage& inMessage,
                                        const xmlRequestTarget& inTarget, const xmlConnection& inRecord,
                                        bool inFromProxy) {
    // A GET of "command/..." runs whatever command it names.
    const bool theGetRunsCommands =
        inTarget.route == xmlRequestTarget::Route::rest && restCommands::isCommandPath(inTarget.restPath);
    return inRecord.authType == xmlSession::basic &&
           inSettings.allowedOrigins.isForeignSimpleRequest(
               inMessage,
               xmlOriginCheck::ownOrigin(inMessage, xmlOriginCheck::requestHost(inMessage, inFromProxy), inFromProxy),
               theGetRunsCommands);
}

bool xmlHeadDecision::isWebApp(const oxHTTPMessage& inMessage) {
    const std::string* theAgent = inMessage.headers.find("x-ox-agent");
    return theAgent && oxStringUtils::startsWith(*theAgent, kWebAppAgent, false);
}

xmlConnection xmlHeadDecision::credentialsOf(const myHTTPSettings& inSettings, const oxHTTPMessage& inMessage,
                                             xmlUnusedCredentials* ioLogged) {
    const auto log = [ioLogged](auto... inArguments) {
        if (ioLogged) oxInfoLog::log(inArguments...);
    };
    xmlConnection theRecord;
    // Read where it stands: no copy of the credentials is made to be wiped.
    const std::string* theField = inMessage.headers.find("Authorization");
    if (!theField) return theRecord;
    const std::string& theValue = *theField;
    if (oxStringUtils::startsWith(theValue, kBasicScheme, false)) {
        if (!inSettings.basicEnabled) {
            log(5, "Client asked for Basic Authorization but it is not enabled");
        } else {
            takeBasicCredentials(std::string_view(theValue).substr(std::char_traits<char>::length(kBasicScheme)),
                                 theRecord, ioLogged);
        }
    } else if (oxStringUtils::startsWith(theValue, kNegotiateScheme, false)) {
        // This platform has no integrated authentication: nothing to take even when enabled.
        if (!inSettings.negotiateEnabled) {
            log(5, "Client asked for Negotiate Authorization but it is not enabled");
        }
    } else {
        // Only the scheme word: what follows it is a credential.
        const size_t theBlank = theValue.find(' ');
        if (theBlank == std::string::npos) {
            log(5, "Client asked for an Authorization without a scheme (%zu characters)", theValue.size());
        } else {
            log(5, "Client asked for an unknown Authorization: \"%s\"", theValue.substr(0, theBlank).c_str());
        }
    }
    return theRecord;
}

void xmlHeadDecision::takeBasicCredentials(std::string_view inValue, xmlConnection& outRecord,
                                           xmlUnusedCredentials* ioLogged) {
    const auto log = [ioLogged](auto... inArguments) {
        if (ioLogged) oxInfoLog::log(inArguments...);
    };
    std::string theDecoded = oxHTTP::base64Decode(inValue.data(), inValue.size());
    const size_t theDecodedSize = theDecoded.size();
    // Basic credentials name no character set: UTF-8 when they are UTF-8, else one byte
    // per character, as the central server takes them.
    const oxLatin1::Fold theFold = oxLatin1::foldUndeclared(theDecoded);
    const size_t theColon = theDecoded.find(':');
    if (theFold != oxLatin1::Fold::carried) {
        log(4, "Basic credentials not used: they hold a character that the central server cannot take");
        outRecord.credentialsNotCarried = true;
    } else if (theColon == std::string::npos) {
        // The text may be a password sent without its name: only its length is told. Anyone
        // can send such credentials: they are counted, not a line each.
        if (ioLogged) ioLogged->noteWithoutColon(theDecoded.size());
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
