// Request dispatch (xmlSessionManager::doRequest) over SOAP, JSON-RPC and REST bodies,
// against a central server played in-process (oxScriptedCentral.h): every request is
// answered at once with the input's own answer (an XML text sent as the event stream, the
// content of a download, or an error); the WSDL model has object references, property
// lists, arrays (of references too), structures, numbers and a derived type.
//
// Input: one flags byte, then four texts separated by NUL bytes: the REST path, the query
// ("a=1&b:c=2"), the request body and the central server's answer.
//   flags & 3       the form: 0 and 1 no REST path (SOAP or JSON-RPC by the body),
//                   2 REST with the path, 3 REST with the path answered as XML
//   flags >> 2 & 3  the method: GET, POST, PUT, DELETE
//   flags & 0x10    the central server answers with an error
//   flags & 0x20    the request record carries the session, else the body must name it

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "debug/oxInfoLog.h"
#include "oxScriptedCentral.h"
#include "protocols/oxHTTP.h"
#include "protocols/oxHTTPHeaderMap.h"
#include "protocols/oxHTTPMessage.h"
#include "requests/xmlTreeGrowth.h"
#include "sessions/xmlSessionManager.h"

namespace {

constexpr const char* kReference = "fuzz";
constexpr uint64_t kCopyLimit = 1 << 20;

std::shared_ptr<oxtest::ScriptedCentral>& central() {
    static auto theCentral = std::make_shared<oxtest::ScriptedCentral>();
    return theCentral;
}

xmlSessionManager& manager() {
    static xmlSessionManager* theManager = [] {
        auto* theNew = new xmlSessionManager();
        theNew->setPreferences(oxProperties(std::map<std::string, std::string>{{"DefaultCentralServer", "central"}}),
                               false);
        theNew->setConnectHook(oxtest::scriptedConnectHook(central(), kReference));
        theNew->setCurrentWSDL(oxtest::scriptedModel(), kReference);
        return theNew;
    }();
    return *theManager;
}

// The next text of the input up to a NUL (or its end).
std::string nextText(const uint8_t*& ioData, const uint8_t* inEnd) {
    const uint8_t* theStart = ioData;
    while (ioData < inEnd && *ioData != 0) ++ioData;
    std::string theText(reinterpret_cast<const char*>(theStart), static_cast<std::size_t>(ioData - theStart));
    if (ioData < inEnd) ++ioData;
    return theText;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    oxInfoLog::setDestination(oxLogDestination_none);  // the lines are still made, not written
    manager();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
    if (inSize < 1) return 0;
    const uint8_t theFlags = inData[0];
    const uint8_t* theData = inData + 1;
    const uint8_t* const theEnd = inData + inSize;
    const std::string thePath = nextText(theData, theEnd);
    const std::string theQueryText = nextText(theData, theEnd);
    const std::string theBody = nextText(theData, theEnd);
    central()->setAnswer(nextText(theData, theEnd), (theFlags & 0x10) ? 16430 : 0);

    static constexpr int kMethods[] = {httpGet, httpPost, httpPut, httpDelete};
    const int theForm = theFlags & 3;
    const int theMethod = kMethods[(theFlags >> 2) & 3];

    xmlSessionManager& theManager = manager();
    xmlConnection theLogin;
    std::string theAnswer;
    int theStatus = 200;
    oxHTTPHeaderMap theHeaders;
    const char* const theLoginBody =
        "{\"jsonrpc\":\"2.0\",\"method\":\"login\",\"params\":{\"loginName\":\"fuzz\",\"password\":\"fuzz\"}}";
    theManager.doRequest(theLoginBody, httpPost, "", {}, 0, theLogin, theAnswer, theStatus, theHeaders);

    xmlConnection theRecord;
    theRecord.apiVersion = 1;
    if (theFlags & 0x20) theRecord.sessionId = theLogin.sessionId;
    const xmlSessionManager::QueryMap theQuery = oxHTTP::parseQuery(theQueryText.c_str());
    theAnswer.clear();
    theStatus = 200;
    theHeaders.clear();
    // Multi-references may copy a little: a run stays quick whatever they would make.
    xmlTreeGrowth::Bounded theCopies(kCopyLimit);
    theManager.doRequest(theBody.c_str(), theMethod, theForm >= 2 ? (thePath.empty() ? "x" : thePath) : "", theQuery,
                         theForm == 3 ? formatXML : formatDefault, theRecord, theAnswer, theStatus, theHeaders, nullptr,
                         &theCopies);
    theManager.removeAllSessions();
    return 0;
}
