// Service documents (the WSDL, its HTML documentation, the Swagger description) and the
// external-authentication callback. The WSDL and its documentation are fetched from the
// central server on every request over a one-shot connection; the Swagger text is kept per
// model and base URL while its model lives, as a published model never changes.

#include <cctype>
#include <exception>
#include <memory>
#include <string_view>

#include "base/oxWSExceptions.h"
#include "central/cenNReqGetWSDL.h"
#include "central/cenNReqGetWSDLDoc.h"
#include "central/cenNReqMFAUserLookup.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxErrorMessage.h"
#include "messages/oxException.h"
#include "messages/oxExceptions.h"
#include "protocols/oxHTTP.h"
#include "protocols/oxHTTPHeaderMap.h"
#include "requests/xmlParameterCheck.h"
#include "requests/xmlRelayMarker.h"
#include "rest/restCommands.h"
#include "sessions/xmlSessionManager.h"
#include "threads/oxThread.h"
#include "util/oxDeadline.h"
#include "util/oxStringUtils.h"
#include "util/oxWSDL.h"
#include "util/oxXMLUtil.h"

namespace {

constexpr const char* kHTMLDocumentType =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">";
constexpr const char* kAuthCallbackPath = "/auth_cb";
constexpr const char* kAuthFailedText = "External authentication failed.";
constexpr const char* kLocationField = "Location";
constexpr const char* kNoCommandsText = "The central server's service model lists no commands.";

// The address that the WSDL's ports name for a document served under inBaseURL.
std::string serviceAddress(const std::string& inBaseURL) {
    if (oxStringUtils::endsWith(inBaseURL, "/wsdl", false)) return inBaseURL.substr(0, inBaseURL.size() - 4) + "soap";
    if (oxStringUtils::endsWith(inBaseURL, "/oxwebext.dll", false)) return inBaseURL + "?Soap";
    return inBaseURL;
}

// Every port of the document's service located at inAddress.
void relocatePorts(TiXmlDocument& ioDocument, const std::string& inAddress) {
    TiXmlElement* theDefinitions = ioDocument.FirstChildElement("wsdl:definitions");
    TiXmlElement* theService = theDefinitions ? theDefinitions->FirstChildElement("wsdl:service") : nullptr;
    if (!theService) return;
    for (TiXmlElement* thePort = theService->FirstChildElement("wsdl:port"); thePort;
         thePort = thePort->NextSiblingElement("wsdl:port")) {
        if (TiXmlElement* theAddress = thePort->FirstChildElement()) theAddress->SetAttribute("location", inAddress);
    }
}

// A location that the central server names, fit for a header field: the characters that
// a URI reference may hold stay (a "%" only when it begins a well-formed escape), every
// other byte (blanks, controls, line breaks, bytes from 0x80 up) is percent-encoded.
std::string encodeLocation(const std::string& inLocation) {
    static constexpr std::string_view kKept = "-._~:/?#[]@!$&'()*+,;=";
    std::string theResult;
    theResult.reserve(inLocation.size());
    for (std::size_t theIndex = 0; theIndex < inLocation.size(); ++theIndex) {
        const char theChar = inLocation[theIndex];
        const auto theByte = static_cast<unsigned char>(theChar);
        const bool theEscape = theChar == '%' && theIndex + 2 < inLocation.size() &&
                               oxStringUtils::isHexDigit(inLocation[theIndex + 1]) &&
                               oxStringUtils::isHexDigit(inLocation[theIndex + 2]);
        if (theEscape || (theByte < 0x80 && (std::isalnum(theByte) || kKept.find(theChar) != std::string_view::npos)))
            theResult += theChar;
        else
            oxStringUtils::appendHex(theResult, &theByte, 1, "%", true);
    }
    return theResult;
}

std::string failureLocation(uint16_t inCode, std::string inText) {
    return "/?login_error=" + std::to_string(inCode) + "&error_msg=" + oxHTTP::urlEncode(inText);
}

// The status of a service document that could not be had; never 200, since a fault or an
// error text is no description of the service: the link's failures 502 or 504 as on every
// route, a query that gives a name twice 400 as any request's, and every other failure 502,
// the central server not having delivered the document.
int documentFailureStatus(const std::exception& inError) {
    if (const auto* theFailure = dynamic_cast<const ox::ws::GatewayFailure*>(&inError)) return theFailure->getStatus();
    const auto* theError = dynamic_cast<const oxException*>(&inError);
    if (theError && theError->errorMessage.getErrorValue() == oxErr_invalidArgument) return 400;
    return ox::ws::GatewayFailure::kBadGatewayStatus;
}

}  // namespace

void xmlSessionManager::getServerAndNamespaces(const QueryMap& inQuery, std::string& ioServer,
                                               std::set<std::string>& outNamespaces) {
    xmlParameterCheck::checkQueryOnce(inQuery);
    ioServer = getDefaultServer();
    getQueryParameter(inQuery, "server", ioServer);
    outNamespaces.clear();
    std::string theNamespaces;
    if (getQueryParameter(inQuery, "ns", theNamespaces)) oxStringUtils::splitToSet(theNamespaces, outNamespaces, ',');
}

std::string xmlSessionManager::documentServer(const QueryMap& inQuery, std::set<std::string>& outNamespaces) {
    std::string theServer;
    getServerAndNamespaces(inQuery, theServer, outNamespaces);
    // "server=" names no server: it has no address, unless the server is fixed anyway.
    if (theServer.empty() && !isFixedCentralServer()) throw ox::ex::UnableToLocateServer(theServer);
    return theServer;
}

int xmlSessionManager::fetchDocument(const QueryMap& inQuery, bool inDocumentation, TiXmlDocument& outDocument) {
    try {
        std::set<std::string> theNamespaces;
        const std::string theServer = documentServer(inQuery, theNamespaces);
        // A fetch the central server refused unrun (1037) goes once more over a new
        // connection, as a relayed command does after its re-login, within the same time.
        const oxDeadline theDeadline = startDeadline();
        for (int theTry = 1;; ++theTry) {
            std::unique_ptr<cenNReqGetWSDL> theRequest =
                inDocumentation ? std::make_unique<cenNReqGetWSDLDoc>(theNamespaces, &outDocument)
                                : std::make_unique<cenNReqGetWSDL>(theNamespaces, &outDocument);
            std::string theReference;
            try {
                connect(theServer, kCentralPort, *theRequest, theReference, true, theDeadline);
                return 200;
            } catch (const oxException& inError) {
                if (theTry > 1 || inError.errorMessage.getErrorValue() != oxErr_incomingDisabled) throw;
                outDocument.Clear();
            }
        }
    } catch (const std::exception& inError) {
        // Part of a document is no document: the answer is the fault alone.
        const int theStatus = documentFailureStatus(inError);
        writeFaultDocument(outDocument, oxThread::exceptionToErrorMessage(inError), theStatus >= 500);
        return theStatus;
    }
}

void xmlSessionManager::writeFaultDocument(TiXmlDocument& ioDocument, const oxErrorMessage& inError) {
    writeFaultDocument(ioDocument, inError, ox::ws::isServerFault(inError.getErrorValue()));
}

void xmlSessionManager::writeFaultDocument(TiXmlDocument& ioDocument, const oxErrorMessage& inError,
                                           bool inServersFault) {
    ioDocument.Clear();
    writeEnvelope(&ioDocument, "soap", kSOAPEnvelopeNamespace, 0);
    writeFault(&ioDocument, inError, "soap", 0, inServersFault);
}

bool xmlSessionManager::writeWSDL(const std::string& inBaseURL, const QueryMap& inQuery, std::string& outAnswer,
                                  int* outStatus) {
    TiXmlDocument theDocument;
    const int theStatus = fetchDocument(inQuery, false, theDocument);
    if (outStatus) *outStatus = theStatus;
    relocatePorts(theDocument, serviceAddress(inBaseURL));
    outAnswer.clear();
    oxXMLUtil::print(&theDocument, outAnswer, false, false, false);
    return true;
}

bool xmlSessionManager::writeWSDLDoc(const std::string&, const QueryMap& inQuery, std::string& outAnswer,
                                     int* outStatus) {
    TiXmlDocument theDocument;
    const int theStatus = fetchDocument(inQuery, true, theDocument);
    if (outStatus) *outStatus = theStatus;
    outAnswer += kHTMLDocumentType;
    oxXMLUtil::print(&theDocument, outAnswer, false, false, false);
    return true;
}

bool xmlSessionManager::writeSwagger(const std::string& inBaseURL, const QueryMap& inQuery, std::string& outAnswer,
                                     int* outStatus) {
    if (outStatus) *outStatus = 200;
    try {
        std::string theServer;
        std::set<std::string> theNamespaces;
        getServerAndNamespaces(inQuery, theServer, theNamespaces);
        // A description without the central server's operations would pass for an empty
        // API: a server that cannot be reached, or one that lists no command, is an error.
        const std::shared_ptr<oxWSDL> theModel = fetchWSDL(theServer);
        if (theModel->getCommands().empty()) throw oxException(oxErr_internal, kNoCommandsText);
        const std::shared_ptr<const std::string> theText = swaggerText(theModel, inBaseURL);
        outAnswer += *theText;
        return true;
    } catch (const std::exception& inError) {
        outAnswer = oxThread::exceptionToErrorMessage(inError).getText();
        if (outStatus) *outStatus = documentFailureStatus(inError);
        return false;
    }
}

std::shared_ptr<const std::string> xmlSessionManager::swaggerText(const std::shared_ptr<oxWSDL>& inModel,
                                                                  const std::string& inBaseURL) {
    {
        std::lock_guard<std::mutex> theLock(itsSwaggerMutex);
        for (const SwaggerText& theEntry : itsSwaggerTexts) {
            if (theEntry.baseURL == inBaseURL && theEntry.model.lock() == inModel) return theEntry.text;
        }
    }
    TiXmlDocument theDocument;
    restCommands::getSwagger(*inModel, inBaseURL.c_str(), theDocument);
    auto theText = std::make_shared<std::string>();
    if (!oxXMLUtil::xmlToJSON(theDocument.RootElement(), *theText, 0)) oxXMLUtil::throwNestingTooDeep();

    std::lock_guard<std::mutex> theLock(itsSwaggerMutex);
    std::erase_if(itsSwaggerTexts, [&](const SwaggerText& inEntry) {
        return inEntry.model.expired() || (inEntry.baseURL == inBaseURL && inEntry.model.lock() == inModel);
    });
    if (itsSwaggerTexts.size() >= kMaxSwaggerTexts) itsSwaggerTexts.erase(itsSwaggerTexts.begin());
    itsSwaggerTexts.push_back({inModel, inBaseURL, theText});
    return theText;
}

void xmlSessionManager::authCallback(const std::string& inBody, const std::string& inPath, const QueryMap& inQuery,
                                     xmlConnection& ioConnection, int& outStatus, oxHTTPHeaderMap& outHeaders,
                                     xmlRelayMarker* inMarker) {
    std::string theText = kAuthFailedText;
    outStatus = 307;
    const std::size_t thePrefix = oxStringUtils::startsWith(inPath, std::string(kAuthCallbackPath) + "/", false)
                                      ? std::char_traits<char>::length(kAuthCallbackPath) + 1
                                      : std::char_traits<char>::length(kAuthCallbackPath);
    const std::string theCallbackPath = inPath.size() > thePrefix ? inPath.substr(thePrefix) : std::string();
    const std::string theServer = ioConnection.server.empty() ? getDefaultServer() : ioConnection.server;
    ioConnection.clientType = clientWebApp;
    // The look-up and the login after it are steps of one request, within its time.
    ioConnection.centralDeadline.resumeAfterBody();
    // The look-up and the login each go to the central server marked on their own: the
    // login after the look-up may go only while the connection may still send one (not once
    // the server's stop has begun). A client that holds a session keeps its slot meanwhile.
    const auto theStanding =
        ioConnection.sessionId.empty() ? xmlRelayMarker::Standing::stranger : xmlRelayMarker::Standing::relayed;

    uint16_t theCode = oxErr_authentication;
    try {
        // A name given twice: the central server would read one of its values, or both
        // spellings of it.
        if (!xmlParameterCheck::repeatedName(inQuery).empty()) outStatus = 400;
        xmlParameterCheck::checkQueryOnce(inQuery);
        cenNReqMFAUserLookup theLookup(theCallbackPath, {inQuery.begin(), inQuery.end()}, inBody, clientWebApp,
                                       ioConnection.clientAddress);
        {
            const xmlRelayMarker::Scope theScope(inMarker, theStanding);
            std::string theReference;
            // The login after the look-up is a step of the same request, by the same deadline.
            connect(theServer, kCentralPort, theLookup, theReference, true, requestDeadline(ioConnection));
        }
        if (!theLookup.isAuthenticated()) {
            outHeaders.set(kLocationField, encodeLocation(theLookup.getRedirectLocation()));
            return;
        }
        letGoOfSession(ioConnection);
        ioConnection.loginName = theLookup.getUserName();
        ioConnection.setPassword(theLookup.getPassword());
        ioConnection.singleSignOn = false;
        ioConnection.authType = xmlSession::basic;
        {
            const xmlRelayMarker::Scope theScope(inMarker, theStanding);
            ioConnection.sessionId = addSession(theServer, kCentralPort, ioConnection, false);
        }
        if (!ioConnection.sessionId.empty()) {
            std::string theId = ioConnection.sessionId;
            outHeaders.set(kLocationField, "/?session=" + oxHTTP::urlEncode(theId));
            return;
        }
    } catch (const std::exception& inError) {
        const oxErrorMessage theError = oxThread::exceptionToErrorMessage(inError);
        // Cut off on the way (its connection claimed for room or by the stop): its connection
        // answers for it, not a redirect.
        if (theError.getErrorValue() == oxErr_stopped) throw;
        oxInfoLog::log(4, "External authentication callback failed: \"%s\"", inError.what());
        theCode = theError.getErrorValue();
        if (theCode == oxErr_centralNotice || theCode == oxErr_accessNotAllowed) theText = theError.getText();
    }
    outHeaders.set(kLocationField, failureLocation(theCode, theText));
}
