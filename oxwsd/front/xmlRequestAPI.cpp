#include "front/xmlRequestAPI.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/oxCryptor.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxErrorMessage.h"
#include "net/oxIPEndpoint.h"
#include "protocols/oxHTTP.h"
#include "protocols/oxHTTPHeaderMap.h"
#include "protocols/oxNegotiateAuth.h"
#include "sessions/xmlConnection.h"
#include "sessions/xmlSessionManager.h"
#include "threads/oxMemMutex.h"
#include "threads/oxStMutex.h"
#include "threads/oxThread.h"
#include "util/oxXMLTinyWriter.h"
#include "util/oxXMLUtil.h"

namespace {

// The answers handed out, by the address of their first character. Never destroyed, so
// that a host thread may still free an answer while the process ends.
struct ResultRegistry {
    oxMemMutex mutex;
    std::map<const char*, std::unique_ptr<std::string>> answers;
};

ResultRegistry& registry() {
    static ResultRegistry* theRegistry = new ResultRegistry;
    return *theRegistry;
}

std::string text(const char* inText) { return inText ? std::string(inText) : std::string(); }

// What every request function does first: the network layer and the signal thread (whose
// blocked signals the session layer's threads inherit) are started once.
void startOnce() {
    static std::once_flag theStarted;
    std::call_once(theStarted, [] {
        oxIPEndpoint::startNetworkLibrary();
        oxThread::startSignalThread();
    });
}

// Keeps the answer until the host frees it; an address already registered gets the new one.
void xmlRegisterResult(std::unique_ptr<std::string> inAnswer) {
    const char* theAddress = inAnswer->c_str();
    ResultRegistry& theRegistry = registry();
    oxStMutex theLock(theRegistry.mutex);
    theRegistry.answers[theAddress] = std::move(inAnswer);
}

// The answer of a call that raised: the fault alone.
std::string faultAnswer(const oxErrorMessage& inError) {
    TiXmlDocument theDocument;
    xmlSessionManager::writeFaultDocument(theDocument, inError);
    std::string theAnswer;
    oxXMLUtil::print(&theDocument, theAnswer, false, false, false);
    return theAnswer;
}

// Runs the call with a fresh answer and hands the answer out. Nothing is raised across the
// host's boundary: a call that raises answers the fault of its error.
template <typename Call>
int32_t answer(const char** outAnswer, size_t* outLength, Call&& inCall) {
    if (!outAnswer || !outLength) return -1;
    auto theAnswer = std::make_unique<std::string>();
    try {
        startOnce();
        inCall(*theAnswer);
    } catch (const std::exception& inError) {
        *theAnswer = faultAnswer(oxThread::exceptionToErrorMessage(inError));
    } catch (...) {
        *theAnswer = faultAnswer(oxErrorMessage(oxErr_internal, kOxUnexpectedExceptionText, 'e', "unknown"));
    }
    *outAnswer = theAnswer->c_str();
    *outLength = theAnswer->size();
    xmlRegisterResult(std::move(theAnswer));
    return 0;
}

// A request through the dispatch, as a POST without HTTP: status and header fields stay here.
void runRequest(const std::string& inBody, xmlConnection& ioConnection, std::string& outAnswer) {
    int theStatus = 200;
    oxHTTPHeaderMap theHeaders;
    xmlSessionManager::instance().doRequest(inBody.c_str(), httpPost, std::string(), xmlSessionManager::QueryMap(),
                                            formatDefault, ioConnection, outAnswer, theStatus, theHeaders);
}

xmlSessionManager::QueryMap queryOf(const char* inQuery) {
    std::string theQuery = text(inQuery);
    for (char& theChar : theQuery) {
        if (theChar == '?') theChar = '&';
    }
    return oxHTTP::parseQuery(theQuery.c_str());
}

// The SOAP Login request of a single-sign-on login.
std::string loginRequest(const std::string& inServer, const std::string& inLoginName, const std::string& inPassword,
                         const std::string& inAuthentication) {
    TiXmlDocument theDocument;
    oxXMLTinyWriter theWriter(&theDocument);
    theWriter.startElement("soap:Envelope");
    theWriter.writeAttribute("xmlns:soap", xmlSessionManager::kSOAPEnvelopeNamespace);
    theWriter.startElement("soap:Body");
    theWriter.startElement("Login");
    xmlSessionManager::writeTextElement(theWriter, "server", inServer);
    xmlSessionManager::writeTextElement(theWriter, "loginName", inLoginName);
    xmlSessionManager::writeTextElement(theWriter, "password", inPassword);
    xmlSessionManager::writeTextElement(theWriter, "authentication", inAuthentication);
    xmlSessionManager::writeTextElement(theWriter, "replaceControlCharacters", "1");
    std::string theBody;
    oxXMLUtil::print(&theDocument, theBody, false, false, false);
    // The tree's copy of the password is overwritten in place before the tree goes.
    if (TiXmlElement* thePassword = oxXMLUtil::findElement(theDocument.RootElement(), "soap:Body/Login/password"))
        oxXMLUtil::setText(thePassword, std::string(inPassword.size(), '\0'));
    return theBody;
}

}  // namespace

extern "C" {

void xmlSetSessionTimeout(int32_t inSeconds) { xmlSessionManager::instance().setSessionTimeout(inSeconds); }

int32_t xmlRunRequest(const char* inBody, const char** outAnswer, size_t* outLength) {
    return answer(outAnswer, outLength, [&](std::string& outText) {
        xmlConnection theConnection;
        runRequest(text(inBody), theConnection, outText);
    });
}

int32_t xmlGetWSDL(const char* inQuery, const char* inBaseURL, const char** outAnswer, size_t* outLength) {
    return answer(outAnswer, outLength, [&](std::string& outText) {
        xmlSessionManager::instance().writeWSDL(text(inBaseURL), queryOf(inQuery), outText);
    });
}

int32_t xmlGetWSDLDoc(const char* inQuery, const char* inBaseURL, const char** outAnswer, size_t* outLength) {
    return answer(outAnswer, outLength, [&](std::string& outText) {
        xmlSessionManager::instance().writeWSDLDoc(text(inBaseURL), queryOf(inQuery), outText);
    });
}

int32_t xmlLogin(const char* inAuthentication, const char* inLoginName, const char* inServer, const char** outAnswer,
                 size_t* outLength) {
    return answer(outAnswer, outLength, [&](std::string& outText) {
        const std::string theAuthentication = text(inAuthentication);
        const std::string theLoginName = text(inLoginName);
        // The platform's credential for an identity the host vouches for, where it has one.
        std::string thePassword;
        if (!theAuthentication.empty() && !theLoginName.empty()) {
            std::string theCredential;
            std::string theDomain;
            if (oxNegotiateAuth::getLoginPassword(theLoginName, theCredential, theDomain)) thePassword = theCredential;
            oxCryptor::wipe(theCredential);
        }
        xmlConnection theConnection;
        theConnection.loginName = theLoginName;
        theConnection.setPassword(thePassword);
        theConnection.authType = xmlSession::negotiate;
        theConnection.singleSignOn = true;
        std::string theBody = loginRequest(text(inServer), theLoginName, thePassword, theAuthentication);
        oxCryptor::wipe(thePassword);
        runRequest(theBody, theConnection, outText);
        oxCryptor::wipe(theBody);
    });
}

void xmlFreeResult(const char* inAnswer) {
    if (!inAnswer) return;
    std::unique_ptr<std::string> theAnswer;
    {
        ResultRegistry& theRegistry = registry();
        oxStMutex theLock(theRegistry.mutex);
        const auto theEntry = theRegistry.answers.find(inAnswer);
        if (theEntry == theRegistry.answers.end()) return;
        theAnswer = std::move(theEntry->second);
        theRegistry.answers.erase(theEntry);
    }
}
}
