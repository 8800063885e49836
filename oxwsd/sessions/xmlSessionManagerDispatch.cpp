// Request dispatch: one SOAP, JSON-RPC or REST request from its body to its answer. The
// request's documents are an xmlRequest; what happens between them (the session that
// carries the command, the commands answered here, the relay to the central server and
// the reshaping by the WSDL model) is one DispatchRun.

#include <fmt/format.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>

#include "base/oxCryptor.h"
#include "base/oxWSExceptions.h"
#include "central/cenNReqGetLogFile.h"
#include "central/cenNReqGetReportFile.h"
#include "central/cenNReqXMLCommand.h"
#include "central/cenNReqXMLCommandWithoutSession.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "netobjects/oxNetObjectHandler.h"
#include "protocols/oxHTTPHeaderMap.h"
#include "requests/xmlMemberIndex.h"
#include "requests/xmlParameterCheck.h"
#include "requests/xmlRefusal.h"
#include "requests/xmlRelayMarker.h"
#include "requests/xmlRequest.h"
#include "requests/xmlRequestText.h"
#include "requests/xmlSOAPAction.h"
#include "requests/xmlTreeGrowth.h"
#include "rest/restCommands.h"
#include "sessions/xmlClientIdentity.h"
#include "sessions/xmlSessionManager.h"
#include "threads/oxThread.h"
#include "util/oxLatin1.h"
#include "util/oxStringUtils.h"
#include "util/oxTimer.h"
#include "util/oxWSDL.h"
#include "util/oxXMLTinyWriter.h"
#include "util/oxXMLUtil.h"

namespace {

constexpr const char* kNamedSessionText = "Invalid or expired session specified.";
constexpr const char* kCrossSiteText =
    "Missing Session ID: the credentials that a browser adds by itself are not used for a page of another origin.";
constexpr const char* kPreLoginCommand = "web_getPreLoginInfo";
constexpr const char* kInvalidRESTCommandText = "Invalid REST command.";
constexpr const char* kRefusedMethodText = "The method is not allowed on this REST path.";
constexpr const char* kContentTypeField = "Content-Type";
// The type of a downloaded file whose type the central server does not name.
constexpr const char* kFileContentType = "application/octet-stream";
// Query parameters that steer the run and never become parameters of the command.
constexpr const char* kReservedNames[] = {"pretty", "server", "loginName", "password", "session"};
// The answer to a login from an address whose failed logins earned it a pause.
constexpr int kTooManyRequestsStatus = xmlRefusal::kPausedStatus;

// The session a request names: its own "session" parameter, else the query's. Throws 293
// when both name one and they differ: the head's look, and a filter in front of the
// daemon, may have read the query's.
std::string namedSessionId(const xmlRequest& inRequest, const xmlSessionManager::QueryMap& inQuery) {
    std::string theId;
    std::string theQueried;
    inRequest.getNamedSession(theId);
    if (!xmlSessionManager::getQueryParameter(inQuery, "session", theQueried)) return theId;
    // The query's session takes the element's place; an empty one names none.
    if (!theId.empty() && theId != theQueried) {
        throw oxException(oxErr_invalidArgument, xmlParameterCheck::kQueryBodyConflictText, 'n', "session");
    }
    return theQueried;
}

bool isReserved(const std::string& inName) {
    for (const char* theName : kReservedNames) {
        if (oxStringUtils::equalString(inName.c_str(), theName, false)) return true;
    }
    return false;
}

// The error an exception becomes in the answer, and the status of a failure of the link to
// the central server (0 for any other error).
struct AnswerError {
    oxErrorMessage error;
    int gatewayStatus = 0;
};

AnswerError answerError(const std::exception_ptr& inError, bool inJSON) {
    AnswerError theAnswer;
    oxErrorMessage& theError = theAnswer.error;
    try {
        std::rethrow_exception(inError);
    } catch (const std::exception& inException) {
        theError = oxThread::exceptionToErrorMessage(inException);
        if (const auto* theFailure = dynamic_cast<const ox::ws::GatewayFailure*>(&inException)) {
            theAnswer.gatewayStatus = theFailure->getStatus();
        }
    } catch (...) {
        theError = oxErrorMessage(oxErr_internal, kOxUnexpectedExceptionText, 'e', "unknown");
    }
    if (theError.getErrorValue() == oxErr_handlerNotRunning) {
        theError = oxErrorMessage(oxErr_netBroken, oxNetObjectHandler::kBrokenText);
        return theAnswer;
    }
    // The central server's internal error for an unknown command, told without "WSDL".
    if (inJSON && theError.getErrorValue() == oxErr_internal && theError.textEquals(kOxInternalErrorText) &&
        theError.hasParam('e') && oxStringUtils::startsWith(theError.getParam('e'), "Unknown WSDL ", false)) {
        std::string theText = theError.getParam('e');
        for (std::size_t thePos; (thePos = theText.find(" WSDL")) != std::string::npos;) theText.erase(thePos, 5);
        theError = oxErrorMessage(oxErr_internal, theText);
    }
    return theAnswer;
}

// The parameters that become elements of the command, with where each came from.
struct Parameter {
    std::string value;
    xmlRequest::parameterSource source;
};
using ParameterMap = std::map<std::string, Parameter, oxParameterName::QueryLess>;

class DispatchRun {
public:
    DispatchRun(xmlSessionManager& ioManager, xmlRequest& ioRequest, const xmlSessionManager::QueryMap& inQuery,
                xmlConnection& ioConnection, int& ioStatus, oxHTTPHeaderMap& outHeaders, xmlRelayMarker* inMarker)
        : itsManager(ioManager),
          itsRequest(ioRequest),
          itsSentQuery(inQuery),
          itsConnection(ioConnection),
          itsStatus(ioStatus),
          itsHeaders(outHeaders),
          itsMarker(inMarker) {}

    // From the named session to the reshaped answer. True when a download has become the
    // answer, which then is complete.
    bool run(int inHttpMethod, std::string& outBody, oxHTTPHeaderMap& outHeaders);

    bool replaceControlCharacters() const { return itsReplace; }
    // The status of a refused login: 403 when the login asked for it.
    int refusalStatus() const { return itsOpeningLogin && itsUnauthorizedAsForbidden ? 403 : 401; }

private:
    void nameSession();
    // Refuses a SOAP request whose head names another operation of the service than the
    // command of its Body (xmlSOAPAction), before anything of it reaches the central
    // server. Only a word of an action that could name another operation asks the model.
    void checkActions();
    void takeQueryCredentials();
    // The record carries credentials of its own (Basic or Negotiate) with name and password.
    bool hasOwnCredentials() const;
    // A session opened implicitly for the record's own credentials, which it then owns.
    // inProven: the credentials matched a stored session before.
    void openOwnSession(bool inProven);
    // Logs the record's credentials in and stores the session (xmlClientIdentity); the
    // id. An address that failed too often is refused at once (429 with the seconds to
    // wait), and a refusal of the central server counts against it. A client that proved
    // nothing before (inProven false) waits at the central server as a stranger: closed
    // for room meanwhile, it gets no session, and one that the central server opened all
    // the same is ended.
    std::string openSession(bool inReplaceControlCharacters, bool inProven);
    // A login (or a session's re-login) from an address whose failed logins earned it a
    // pause: 429 with the seconds to wait.
    void answerPause(const ox::ws::TooManyFailedLogins& inPause);
    // Writes the session the command goes with (pre-login only where the client named one).
    void writeSession();
    // The commands answered here; false for every other command.
    bool runSessionCommand();
    void login();
    void addParameters(int inHttpMethod, oxHTTPHeaderMap& outHeaders);
    void lookUpRoute(int inHttpMethod, ParameterMap& ioParameters, oxHTTPHeaderMap& outHeaders);
    // Judges the command in the form in which it goes to the central server, and puts each
    // value of the path in its place once (xmlParameterCheck). Throws 293.
    void checkRelayed(const ParameterMap& inParameters, const oxWSDL* inModel, const TiXmlElement* inDecl);
    // The input declaration of the command, found as the central server finds commands
    // (by its local name, ASCII case ignored); null without a model or such a command.
    const TiXmlElement* commandInput(const oxWSDL* inModel) const;
    // True when a download has become the answer.
    bool relay(std::string& outBody, oxHTTPHeaderMap& outHeaders);
    bool download(std::string& outBody, oxHTTPHeaderMap& outHeaders);
    void relayPreLogin();
    // Builds the request afresh for each sending: its body is written when it is built.
    using RequestBuilder = std::function<std::unique_ptr<oxNetRequest>()>;
    // Sends over the session. A session that has gone (expired, let go of, ended by a
    // refusal of its credentials) is removed and answered as one a request names (5003),
    // unless the record's own credentials can open another. The link's failures are raised
    // as the gateway's (xmlSessionManager::send) and leave the session as it is.
    void sendOverSession(const RequestBuilder& inBuild);
    // One send, marked relayed from the moment the built request goes to the central server.
    bool sendOnce(const RequestBuilder& inBuild);
    void reshapeAnswer();
    // The model of the central server that the session talks to, kept for the request once
    // asked for.
    const oxWSDL* model();
    std::shared_ptr<oxWSDL> modelOfTheSession();
    void writeAnswerElement(const char* inName, const char* inChild, const std::string& inText);

    xmlSessionManager& itsManager;
    xmlRequest& itsRequest;
    // The query as it came, and as the central server reads its texts (xmlRequestText).
    const xmlSessionManager::QueryMap& itsSentQuery;
    xmlSessionManager::QueryMap itsQuery;
    xmlConnection& itsConnection;
    int& itsStatus;
    oxHTTPHeaderMap& itsHeaders;
    xmlRelayMarker* itsMarker;
    bool itsPreLogin = false;
    bool itsNamedSession = false;    // the request named its session itself
    bool itsSessionTouched = false;  // the session it named was found valid and touched
    bool itsReplace = false;
    bool itsUnauthorizedAsForbidden = false;
    bool itsOpeningLogin = false;
    std::shared_ptr<oxWSDL> itsModel;
};

bool DispatchRun::run(int inHttpMethod, std::string& outBody, oxHTTPHeaderMap& outHeaders) {
    // Credentials whose text the central server cannot take: no login is tried with them.
    if (itsConnection.credentialsNotCarried) {
        xmlRequestText::refuse(oxLatin1::Fold::notCarried, xmlRequestText::kCredentialsField);
    }
    // A query that gives a parameter twice, in the texts the central server would read:
    // nothing of it is used.
    itsQuery = xmlRequestText::foldQuery(itsSentQuery);
    xmlParameterCheck::checkQueryOnce(itsQuery);
    itsPreLogin = itsRequest.isCommand(kPreLoginCommand);
    nameSession();
    checkActions();
    takeQueryCredentials();
    if (runSessionCommand()) return false;
    addParameters(inHttpMethod, outHeaders);
    if (relay(outBody, outHeaders)) return true;
    reshapeAnswer();
    return false;
}

void DispatchRun::nameSession() {
    const std::string theId = namedSessionId(itsRequest, itsQuery);
    itsNamedSession = !theId.empty();
    if (theId.empty() || oxStringUtils::equalString(theId, itsConnection.sessionId, false)) return;
    if (!itsRequest.isCommand("session")) {
        if (!itsManager.touchSession(theId)) throw ox::ws::InvalidOrExpiredSession(kNamedSessionText);
        itsSessionTouched = true;
    }
    itsManager.letGoOfSession(itsConnection);
    itsConnection.sessionId = theId;
}

void DispatchRun::checkActions() {
    if (!itsRequest.isSOAP()) return;
    // Not kept: the query may name another server before the command goes on.
    std::shared_ptr<oxWSDL> theModel;
    const auto theIsOperation = [&](const std::string& inWord) {
        if (!theModel) theModel = modelOfTheSession();
        std::string theName;
        return theModel->findCommandName(inWord, theName);
    };
    std::string theOperation;
    const char* const theRefusal =
        xmlSOAPAction::refusal(itsConnection.soapActions, itsRequest.getCommand(), theIsOperation, theOperation);
    if (!theRefusal) return;
    throw oxException(oxErr_invalidArgument, theRefusal, 'n', oxLatin1::shown(theOperation), 'r',
                      oxLatin1::shown(itsRequest.getCommand()));
}

void DispatchRun::takeQueryCredentials() {
    std::string theValue;
    bool theChanged = itsConnection.sessionId.empty();
    if (xmlSessionManager::getQueryParameter(itsQuery, "server", theValue) &&
        !oxStringUtils::equalString(theValue, itsConnection.server, false)) {
        itsConnection.server = theValue;
        theChanged = true;
    }
    std::string thePassword;
    const bool theHasPassword = xmlSessionManager::getQueryParameter(itsQuery, "password", thePassword);
    const bool theNewPassword = theHasPassword && !oxCryptor::equalConstantTime(thePassword, itsConnection.password);
    if (xmlSessionManager::getQueryParameter(itsQuery, "loginName", theValue) && theValue != itsConnection.loginName) {
        itsConnection.loginName = theValue;
        if (theNewPassword) itsConnection.setPassword(thePassword);
        theChanged = true;
    } else if (theNewPassword) {
        itsConnection.setPassword(thePassword);
        theChanged = true;
    }
    oxCryptor::wipe(thePassword);

    if (!theChanged && (itsSessionTouched || itsManager.touchSession(itsConnection.sessionId))) {
        if (itsConnection.loginName.empty()) {
            itsConnection.loginName = itsManager.getSessionLoginName(itsConnection.sessionId);
        }
        return;
    }
    itsManager.letGoOfSession(itsConnection);
    // A request with the connection's own credentials and no session opens one for them.
    if (hasOwnCredentials() && !itsRequest.isCommand("login") && !itsRequest.isCommand("session")) {
        openOwnSession(false);
    }
}

bool DispatchRun::hasOwnCredentials() const {
    return (itsConnection.authType == xmlSession::basic || itsConnection.authType == xmlSession::negotiate) &&
           !itsConnection.loginName.empty() && !itsConnection.password.empty();
}

void DispatchRun::openOwnSession(bool inProven) {
    itsConnection.sessionId = openSession(false, inProven);
    itsConnection.sessionBorrowed = false;
}

std::string DispatchRun::openSession(bool inReplaceControlCharacters, bool inProven) {
    try {
        return xmlClientIdentity(itsManager)
            .openSession(itsConnection, inReplaceControlCharacters, itsMarker,
                         inProven ? xmlRelayMarker::Standing::relayed : xmlRelayMarker::Standing::stranger);
    } catch (const ox::ws::TooManyFailedLogins& inPause) {
        answerPause(inPause);
        throw;
    }
}

void DispatchRun::answerPause(const ox::ws::TooManyFailedLogins& inPause) {
    itsStatus = kTooManyRequestsStatus;
    itsHeaders.set(xmlRefusal::kRetryAfterField, std::to_string(inPause.getSeconds()));
}

void DispatchRun::writeSession() {
    // A pre-login request keeps its form: it gets a session element only in place of one
    // the client sent.
    itsRequest.setSession(itsConnection.sessionId, !itsPreLogin);
    itsReplace = itsManager.getReplaceControlCharacters(itsConnection.sessionId);
}

bool DispatchRun::runSessionCommand() {
    if (itsRequest.isCommand("login")) {
        login();
        return true;
    }
    if (itsRequest.isCommand("session")) {
        if (!itsManager.touchSession(itsConnection.sessionId)) itsConnection.sessionId.clear();
        writeAnswerElement("SessionResponse", "session", itsConnection.sessionId);
        return true;
    }
    if (itsPreLogin) {
        if (!itsConnection.sessionId.empty()) writeSession();
        return false;
    }
    if (itsConnection.sessionId.empty()) {
        itsStatus = 401;
        throw ox::ws::MissingSessionID();
    }
    writeSession();
    if (itsRequest.isCommand("logout")) {
        itsManager.removeConnectionSession(itsConnection);
        writeAnswerElement("LogoutResponse", nullptr, std::string());
        return true;
    }
    if (itsRequest.isCommand("hello")) {
        itsManager.touchSession(itsConnection.sessionId);
        return true;
    }
    return false;
}

void DispatchRun::login() {
    const TiXmlElement* theCommand = itsRequest.getCommandElement();
    itsReplace = oxXMLUtil::getBool(theCommand->FirstChildElement("replaceControlCharacters"), false);
    std::string theText;
    if (oxXMLUtil::readText(theCommand->FirstChildElement("server"), theText)) itsConnection.server = theText;
    if (oxXMLUtil::getBool(theCommand->FirstChildElement("singleSignon"), false)) {
        // Only a connection that integrated authentication vouched for signs on without a password.
        if (itsConnection.authType != xmlSession::negotiate || !itsConnection.singleSignOn) {
            itsStatus = 401;
            throw ox::ws::AuthenticationNeeded();
        }
    } else {
        if (oxXMLUtil::readText(theCommand->FirstChildElement("loginName"), theText)) {
            itsConnection.loginName = theText;
        }
        if (oxXMLUtil::readText(theCommand->FirstChildElement("password"), theText)) {
            itsConnection.setPassword(theText);
            oxCryptor::wipe(theText);
        }
        itsUnauthorizedAsForbidden =
            oxXMLUtil::getBool(theCommand->FirstChildElement("unauthorizedAsForbidden"), false);
    }
    // A client that holds a session has proven who it is: its login keeps its slot.
    const bool theProven = itsManager.isValidSession(itsConnection.sessionId);
    itsManager.letGoOfSession(itsConnection);
    itsOpeningLogin = true;
    const std::string theId = openSession(itsReplace, theProven);
    itsOpeningLogin = false;
    itsConnection.sessionId = theId;

    oxXMLTinyWriter theWriter(itsRequest.getAnswerBody());
    theWriter.startElement("LoginResponse");
    xmlSessionManager::writeTextElement(theWriter, "session", theId);
    if (itsConnection.singleSignOn) xmlSessionManager::writeTextElement(theWriter, "userName", itsConnection.loginName);
}

void DispatchRun::writeAnswerElement(const char* inName, const char* inChild, const std::string& inText) {
    oxXMLTinyWriter theWriter(itsRequest.getAnswerBody());
    theWriter.startElement(inName);
    if (inChild) xmlSessionManager::writeTextElement(theWriter, inChild, inText);
}

void DispatchRun::addParameters(int inHttpMethod, oxHTTPHeaderMap& outHeaders) {
    ParameterMap theParameters;
    for (const auto& [theName, theValue] : itsQuery) {
        if (!isReserved(theName)) theParameters.emplace(theName, Parameter{theValue, xmlRequest::fromQuery});
    }
    if (itsRequest.isREST()) lookUpRoute(inHttpMethod, theParameters, outHeaders);
    xmlMemberIndex theMembers;
    for (const auto& [theName, theParameter] : theParameters) {
        itsRequest.addParameter(theName, theParameter.value, theParameter.source, theMembers);
    }
    // SOAP arrives in the central server's own form, and a pre-login request carries no
    // parameters worth a model: neither is reshaped.
    const oxWSDL* theModel = !itsRequest.isSOAP() && !itsPreLogin ? model() : nullptr;
    const TiXmlElement* theDecl = commandInput(theModel);
    if (theModel) oxWSDL::convertRequest(itsRequest.getCommandElement(), theModel, theDecl, itsRequest.getForm());
    checkRelayed(theParameters, theModel, theDecl);
}

const TiXmlElement* DispatchRun::commandInput(const oxWSDL* inModel) const {
    std::string theName;
    const std::string theLocal(oxParameterName::localName(itsRequest.getCommand()));
    return inModel && inModel->findCommandName(theLocal, theName) ? inModel->getCommandInput(theName) : nullptr;
}

void DispatchRun::checkRelayed(const ParameterMap& inParameters, const oxWSDL* inModel, const TiXmlElement* inDecl) {
    TiXmlElement& theCommand = *itsRequest.getCommandElement();
    // A SOAP command is not reshaped, but the model still names its parameters and their
    // members.
    const oxWSDL* theNaming = inModel;
    const TiXmlElement* theNamingDecl = inDecl;
    if (!theNaming && itsRequest.isSOAP() && !itsPreLogin) {
        theNaming = model();
        theNamingDecl = commandInput(theNaming);
    }
    xmlParameterCheck::checkGivenOnce(theCommand, theNaming, theNamingDecl);
    const auto theMarks = itsRequest.isSOAP()                                ? xmlParameterCheck::FormMarks::soap
                          : xmlRequestForm::isJSONForm(itsRequest.getForm()) ? xmlParameterCheck::FormMarks::jsonKinds
                                                                             : xmlParameterCheck::FormMarks::none;
    xmlParameterCheck::checkNoParameterAttributes(theCommand, theNaming, theNamingDecl, theMarks);
    const auto forEachPathValue = [&](const auto& inDo) {
        for (const auto& [theName, theParameter] : inParameters) {
            if (theParameter.source != xmlRequest::fromPath) continue;
            inDo(xmlParameterCheck::findPathPlace(theCommand, theName, inModel, inDecl), theName, theParameter.value);
        }
    };
    forEachPathValue(xmlParameterCheck::checkPathPlace);
    // Only a command that passed every check changes: each place is found again, since
    // settling one may move the elements of another.
    forEachPathValue([this](const xmlParameterCheck::PathPlace& inPlace, const std::string& inName,
                            const std::string& inValue) { itsRequest.settlePathValue(inPlace, inName, inValue); });
}

void DispatchRun::lookUpRoute(int inHttpMethod, ParameterMap& ioParameters, oxHTTPHeaderMap& outHeaders) {
    restCommands::ParameterMap theRouteValues;
    std::string theCommand;
    restCommands::MatchInfo theMatch;
    const bool theFound = restCommands::getCommand(itsRequest.getRestPath(), static_cast<httpMethod>(inHttpMethod),
                                                   theCommand, theRouteValues, &theMatch);
    if (!theFound && theMatch.refused) {
        itsStatus = 405;
        outHeaders.set("Allow", restCommands::allowedMethods(itsRequest.getRestPath()));
        throw ox::ws::InvalidCommand(kRefusedMethodText);
    }
    // A "command/" path names the command itself: it must be able to stand as an element name.
    if (!theFound || !oxXMLUtil::isXMLName(theCommand)) throw ox::ws::InvalidCommand(kInvalidRESTCommandText);
    std::string theName;
    if (const oxWSDL* theModel = model(); theModel && theModel->findCommandName(theCommand, theName)) {
        theCommand = theName;
    }
    itsRequest.setCommand(theCommand);
    for (auto& [theName, theValue] : theRouteValues) {
        const bool theFromPath = theMatch.pathValues.count(theName) != 0;
        if (theFromPath) xmlRequestText::foldUndeclared(theValue, theName);
        const auto theQueried = ioParameters.find(theName);
        if (theQueried != ioParameters.end()) {
            // A query parameter wins over a default that the route adds, but what the path
            // names stays: the query may only name it again.
            if (!theFromPath) continue;
            xmlParameterCheck::checkQueryNamesPath(theName, theQueried->second.value, theValue);
            ioParameters.erase(theQueried);
        }
        ioParameters.emplace(theName, Parameter{theValue, theFromPath ? xmlRequest::fromPath : xmlRequest::fromRoute});
    }
}

bool DispatchRun::relay(std::string& outBody, oxHTTPHeaderMap& outHeaders) {
    oxInfoLog::log(6, "xmlSessionManager::doRequest - Starting xmlrequest");
    if (restCommands::isDownload(itsRequest.getCommand())) {
        return download(outBody, outHeaders);
    }
    if (itsPreLogin && itsConnection.sessionId.empty()) {
        relayPreLogin();
    } else {
        sendOverSession([this] {
            return std::make_unique<cenNReqXMLCommand>(itsRequest.getCommandParent(), itsRequest.getAnswerBody(),
                                                       itsConnection.apiVersion);
        });
    }
    oxInfoLog::log(6, "xmlSessionManager::doRequest - xmlrequest done");
    return false;
}

bool DispatchRun::download(std::string& outBody, oxHTTPHeaderMap& outHeaders) {
    // Fields the answer has already are kept; the download's others are added. The type is
    // the file's: the central server's when it names one, else plain bytes, never the type
    // of the request's own form (which an error answer keeps).
    cenNReqXMLGetContent::HeaderMap theHeaders(outHeaders.begin(), outHeaders.end());
    theHeaders.erase(kContentTypeField);
    std::string theContent;
    const bool theReport = itsRequest.isCommand("GetReportFile");
    sendOverSession([&]() -> std::unique_ptr<oxNetRequest> {
        const TiXmlNode* theParent = itsRequest.getCommandParent();
        if (theReport) return std::make_unique<cenNReqGetReportFile>(theParent, &theHeaders, &theContent);
        return std::make_unique<cenNReqGetLogFile>(theParent, &theHeaders, &theContent);
    });
    const auto theType = theHeaders.find(kContentTypeField);
    const bool theNamed = theType != theHeaders.end() && !oxStringUtils::trim(theType->second).empty();
    // The answer has its type now: the loop below passes over the download's.
    outHeaders.set(kContentTypeField, theNamed ? theType->second : std::string(kFileContentType));
    for (const auto& [theName, theValue] : theHeaders) {
        if (!outHeaders.has(theName.c_str())) outHeaders.set(theName, theValue);
    }
    outBody = std::move(theContent);
    return true;
}

void DispatchRun::relayPreLogin() {
    std::string theChosen;
    xmlSessionManager::getQueryParameter(itsQuery, "server", theChosen);
    TiXmlElement* theBody = itsRequest.getAnswerBody();
    std::string theServer;
    try {
        theServer = itsManager.centralServerFor(theChosen);
    } catch (const oxException&) {
        // A server the client may not name: the daemon's own part alone, and no fetch.
        itsManager.addPreLoginInfo(theBody);
        return;
    }
    const uint16_t theVersion = itsConnection.apiVersion;
    // The command takes no parameters: every caller asks the same, in the same words.
    const auto theFetch = [&](TiXmlElement& ioAnswer) {
        TiXmlElement theParent("Body");
        theParent.LinkEndChild(new TiXmlElement(kPreLoginCommand));
        try {
            cenNReqXMLCommandWithoutSession theRequest(&theParent, &ioAnswer, theVersion);
            std::string theReference;
            // A step of the request that fetches it: a REST route's model fetched before it
            // took its time out of the same CentralTimeout.
            itsManager.connect(theServer, xmlSessionManager::kCentralPort, theRequest, theReference, true,
                               itsManager.requestDeadline(itsConnection));
        } catch (const oxException& inError) {
            // Once per fetch, not once per caller that shares it.
            if (inError.errorMessage.getErrorValue() != oxErr_stopped) {
                oxInfoLog::log(2, "Failed to fetch pre-login info from \"%s\": %s",
                               xmlSessionManager::canonicalServer(theServer).c_str(), inError.what());
            }
            throw;
        }
    };
    try {
        // The client has proven nothing: closed for room meanwhile, it loses nothing.
        const xmlRelayMarker::Scope theScope(itsMarker, xmlRelayMarker::Standing::stranger);
        // One entry per central server, however its name is spelt.
        itsManager.getPreLoginCache().get(
            xmlSessionManager::canonicalServer(theServer) + " " + std::to_string(theVersion), *theBody, theFetch);
    } catch (const oxException& inError) {
        if (inError.errorMessage.getErrorValue() == oxErr_stopped) throw;
        theBody->Clear();
    }
    itsManager.addPreLoginInfo(theBody);
}

void DispatchRun::sendOverSession(const RequestBuilder& inBuild) {
    // A false send has not run the command, and its session has gone: the command may go
    // again over another session.
    if (sendOnce(inBuild)) return;
    // A session the request did not name itself ended on the way (its owner let go of a
    // borrowed one, or it expired): the record's own credentials open one of its own, as
    // for a first request. They carried a session to here: they have proven themselves.
    if (!itsNamedSession && hasOwnCredentials() && !itsManager.isValidSession(itsConnection.sessionId)) {
        itsManager.letGoOfSession(itsConnection);
        openOwnSession(true);
        writeSession();
        if (sendOnce(inBuild)) return;
    }
    // Answered as any later request naming the session is (400): the session is gone, and
    // no credentials of the client's would bring it back, so no challenge goes with it.
    itsManager.removeConnectionSession(itsConnection);
    throw ox::ws::InvalidOrExpiredSession();
}

bool DispatchRun::sendOnce(const RequestBuilder& inBuild) {
    const std::unique_ptr<oxNetRequest> theRequest = inBuild();
    const xmlRelayMarker::Scope theRelay(itsMarker, xmlRelayMarker::Standing::relayed);
    try {
        return itsManager.send(itsConnection, *theRequest);
    } catch (const ox::ws::TooManyFailedLogins& inPause) {
        answerPause(inPause);  // the session's re-login came from a paused address
        throw;
    }
}

void DispatchRun::reshapeAnswer() {
    if (itsRequest.isSOAP() || itsPreLogin) return;
    if (const oxWSDL* theModel = model()) {
        oxWSDL::convertResponse(itsRequest.getAnswerBody()->FirstChildElement(), theModel,
                                theModel->getCommandOutput(itsRequest.getCommand()), itsRequest.getForm());
    }
}

const oxWSDL* DispatchRun::model() {
    if (!itsModel) itsModel = modelOfTheSession();
    return itsModel.get();
}

std::shared_ptr<oxWSDL> DispatchRun::modelOfTheSession() {
    const xmlSessionManager::SessionPtr theSession = itsManager.getSession(itsConnection.sessionId);
    return itsManager.modelFor(theSession ? theSession->getServer() : itsConnection.server,
                               itsManager.requestDeadline(itsConnection));
}

void logRequest(const std::string& inCommand, const xmlConnection& inConnection, const oxTimer& inTimer,
                std::size_t inSize) {
    if (oxInfoLog::isLevelDisabled(4)) return;
    // The log writes the control bytes of the client's texts as '.'.
    oxInfoLog::logText(4, fmt::format("Request({}) from [{}:{}] executed in {} msec. Response size {} bytes.",
                                      inCommand.empty() ? "unknown" : inCommand, inConnection.loggedLoginName(),
                                      inConnection.clientAddress, inTimer.elapsed(), inSize));
}

// The element has a child of that name with a text of its own. The text is not copied:
// it may be a password.
bool hasChildText(const TiXmlElement* inElement, const char* inName) {
    const TiXmlElement* theChild = inElement ? inElement->FirstChildElement(inName) : nullptr;
    const char* theText = theChild ? theChild->GetText() : nullptr;
    return theText && *theText;
}

// Whether the request names its session or brings its own login name and password (in
// the query, or in a login command), instead of relying on the connection's credentials.
// A login command takes the connection's name and password wherever it does not carry
// its own, so it counts only with both, whatever session it names.
bool bringsItsOwnSession(const xmlRequest& inRequest, const xmlSessionManager::QueryMap& inQuery) {
    const bool theQueryLogin = inQuery.count("loginName") != 0 && inQuery.count("password") != 0;
    if (theQueryLogin) return true;
    if (inRequest.isCommand("login")) {
        const TiXmlElement* theCommand = inRequest.getCommandElement();
        return hasChildText(theCommand, "loginName") && hasChildText(theCommand, "password");
    }
    return !namedSessionId(inRequest, inQuery).empty();
}

// Parses the request and finds its command. Credentials that a browser added by itself for
// a page of another origin run nothing: such a request passes only when it brings its own
// session, and one that cannot be read is refused alike. False when refused.
bool readRequest(xmlRequest& ioRequest, const xmlSessionManager::QueryMap& inQuery, const xmlConnection& inConnection,
                 xmlTreeGrowth& ioGrowth) {
    try {
        ioRequest.parse(ioGrowth, inConnection.contentType);
        ioRequest.startAnswer();
        ioRequest.findCommand();
    } catch (const xmlTreeGrowth::Refused&) {
        throw;
    } catch (...) {
        if (!inConnection.crossSiteCredentials) throw;
        return false;
    }
    return !inConnection.crossSiteCredentials || bringsItsOwnSession(ioRequest, inQuery);
}

}  // namespace

bool xmlSessionManager::doRequest(const char* inBody, int inHttpMethod, const std::string& inRestPath,
                                  const QueryMap& inQuery, int inResponseFormat, xmlConnection& ioConnection,
                                  std::string& outBody, int& ioStatus, oxHTTPHeaderMap& outHeaders,
                                  xmlRelayMarker* inMarker, xmlTreeGrowth* ioGrowth) {
    const oxTimer theTimer(1);
    // The request's steps at the central server go on from here, with what a login before
    // its body left of its time.
    ioConnection.centralDeadline.resumeAfterBody();
    xmlTreeGrowth::Bounded theBounded(xmlTreeGrowth::kDefaultTreeLimit);
    // Texts are kept whole in the element texts: white space inside them is data.
    oxXMLUtil::keepWhiteSpace();
    xmlRequest theRequest(inBody, inRestPath, inResponseFormat);
    if (ioConnection.clientType != clientWebApp) ioConnection.clientType = theRequest.getClientType();
    bool thePretty = false;
    oxStringUtils::toBool(getQueryParameter(inQuery, "pretty", "0").c_str(), thePretty);

    DispatchRun theRun(*this, theRequest, inQuery, ioConnection, ioStatus, outHeaders, inMarker);
    bool theFailed = false;
    bool theCrossSite = false;
    bool theGateway = false;
    try {
        if (!readRequest(theRequest, inQuery, ioConnection, ioGrowth ? *ioGrowth : theBounded)) {
            theCrossSite = true;
            // Anyone's page can have a browser send such requests: counted, not a line each.
            itsUnusedCredentials.noteForeignPage(ioConnection.clientSource(), ioConnection.clientAddress,
                                                 ioConnection.loggedLoginName());
            ioStatus = 403;
            throw ox::ws::MissingSessionID(kCrossSiteText);
        }
        if (theRun.run(inHttpMethod, outBody, outHeaders)) return true;
        theRequest.checkAnswerDepth();
        if (theRequest.isSOAP()) theRequest.qualifyAnswer();
    } catch (const xmlTreeGrowth::Refused&) {
        throw;  // the connection answers it as a request refused before its tree was built
    } catch (const xmlRelayMarker::ClientGone&) {
        throw;  // nobody is left to answer
    } catch (...) {
        theFailed = true;
        const AnswerError theAnswer = answerError(std::current_exception(), !theRequest.isSOAP());
        const uint16_t theCode = theAnswer.error.getErrorValue();
        theGateway = theAnswer.gatewayStatus != 0;
        theRequest.writeError(theAnswer.error, theGateway || ox::ws::isServerFault(theCode));
        if (ioStatus == 200) {
            if (theGateway) {
                ioStatus = theAnswer.gatewayStatus;
            } else if (theCode == oxErr_resFull) {
                ioStatus = kOutOfResourcesStatus;
            } else {
                ioStatus = oxIsLoginRefusal(theCode) ? theRun.refusalStatus() : 400;
            }
        }
    }
    theRequest.writeAnswer(theFailed, thePretty, theRun.replaceControlCharacters(), inHttpMethod, outBody, ioStatus);
    logRequest(theRequest.getCommand(), ioConnection, theTimer, outBody.size());
    // SOAP answers end with 200, faults included; a page of another origin learns its 403,
    // an address that failed too many logins its 429 (with the time to wait), and a client
    // whose command the central server's link failed its 502 or 504, as in every form.
    if (theRequest.isSOAP() && !theCrossSite && !theGateway && ioStatus != kTooManyRequestsStatus) ioStatus = 200;
    return true;
}
