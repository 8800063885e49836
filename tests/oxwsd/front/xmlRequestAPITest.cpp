// The request API as an embedding host calls it, against the stand-in central server
// (tests/peer/central_standin.py): SOAP and JSON-RPC requests, a single-sign-on login, the
// WSDL and its documentation, and the answers' registry, every answer freed (the test build
// runs under AddressSanitizer, which reports an answer read after it was freed).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "front/xmlRequestAPI.h"
#include "oxCentralStandin.h"
#include "oxTestThread.h"
#include "sessions/xmlSessionManager.h"
#include "sessions/xmlStandinHook.h"
#include "util/oxProperties.h"
#include "util/oxXMLUtil.h"

namespace {

// One answer of the API, freed when it goes.
class Answer {
public:
    Answer() = default;
    ~Answer() { xmlFreeResult(itsText); }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    const char** text() { return &itsText; }
    size_t* length() { return &itsLength; }
    std::string str() const { return itsText ? std::string(itsText, itsLength) : std::string("(none)"); }

private:
    const char* itsText = nullptr;
    size_t itsLength = 0;
};

// The text of the first element of that name anywhere in the document, prefixes ignored.
std::string find(const std::string& inXML, const std::string& inName) {
    TiXmlDocument theDocument;
    theDocument.Parse(inXML.c_str());
    std::vector<const TiXmlElement*> thePending;
    if (theDocument.RootElement()) thePending.push_back(theDocument.RootElement());
    while (!thePending.empty()) {
        const TiXmlElement* theElement = thePending.back();
        thePending.pop_back();
        const std::string& theTag = theElement->ValueStr();
        const std::size_t theColon = theTag.find(':');
        if ((theColon == std::string::npos ? theTag : theTag.substr(theColon + 1)) == inName)
            return oxXMLUtil::getText(theElement, "");
        for (const TiXmlElement* theChild = theElement->LastChild() ? theElement->LastChild()->ToElement() : nullptr;
             theChild; theChild = theChild->PreviousSibling() ? theChild->PreviousSibling()->ToElement() : nullptr)
            thePending.push_back(theChild);
    }
    return "(missing " + inName + ")";
}

std::string soap(const std::string& inCommand) {
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" + inCommand +
           "</soap:Body></soap:Envelope>";
}

// The process's session manager reaches the stand-in in place of the central port.
class xmlRequestAPI : public ::testing::Test {
protected:
    xmlRequestAPI() {
        xmlSessionManager& theManager = xmlSessionManager::instance();
        theManager.setPreferences(
            oxProperties(std::map<std::string, std::string>{{"DefaultCentralServer", "127.0.0.1"}}), false);
        theManager.setConnectHook([this](const std::string& inServer, uint16_t, oxNetRequest& ioRequest,
                                         std::string& outReference, bool inOneShot, const oxDeadline& inDeadline) {
            return oxtest::connectToStandin(inServer, itsStandin.port(), ioRequest, outReference, inOneShot,
                                            inDeadline);
        });
    }
    ~xmlRequestAPI() override {
        xmlSessionManager& theManager = xmlSessionManager::instance();
        theManager.removeAllSessions();
        theManager.setConnectHook(nullptr);
        theManager.setPreferences(oxProperties(), false);
    }

    std::string run(const std::string& inBody) {
        Answer theAnswer;
        EXPECT_EQ(xmlRunRequest(inBody.c_str(), theAnswer.text(), theAnswer.length()), 0);
        return theAnswer.str();
    }

    oxtest::CentralStandin itsStandin;
};

TEST_F(xmlRequestAPI, soapRequestsRunOverTheSessionTheyName) {
    const std::string theLogin = run(soap("<Login><loginName>demo</loginName><password>demo</password></Login>"));
    const std::string theSession = find(theLogin, "session");
    ASSERT_EQ(theSession.size(), xmlSessionManager::kSessionIdLength) << theLogin;

    const std::string theZones = run(soap("<GetDNSZones><session>" + theSession + "</session></GetDNSZones>"));
    EXPECT_EQ(find(theZones, "totalResults"), "2") << theZones;
    const std::vector<std::string> theNames = itsStandin.requestNames();
    EXPECT_EQ(std::count(theNames.begin(), theNames.end(), "Login"), 1);

    // Without a session the command is refused.
    const std::string theRefused = run(soap("<GetDNSZones/>"));
    EXPECT_EQ(find(theRefused, "errorcode"), "5002") << theRefused;
}

TEST_F(xmlRequestAPI, jsonRequests) {
    const std::string theLogin =
        run(R"({"jsonrpc":"2.0","method":"Login","params":{"loginName":"demo","password":"demo"},"id":7})");
    TiXmlElement theRoot("answer");
    ASSERT_TRUE(oxXMLUtil::jsonToXML(theLogin.c_str(), &theRoot, true, false)) << theLogin;
    const std::string theSession = oxXMLUtil::getTextAtPath(&theRoot, "result/session", "");
    ASSERT_EQ(theSession.size(), xmlSessionManager::kSessionIdLength) << theLogin;
    EXPECT_EQ(oxXMLUtil::getTextAtPath(&theRoot, "id", ""), "7");

    const std::string theZones =
        run(R"({"jsonrpc":"2.0","method":"GetDNSZones","params":{"session":")" + theSession + R"("},"id":8})");
    EXPECT_NE(theZones.find(R"("totalResults":2)"), std::string::npos) << theZones;
    EXPECT_EQ(theZones.rfind(R"({"jsonrpc":"2.0","result":{)", 0), 0u) << theZones;
}

TEST_F(xmlRequestAPI, singleSignOnLoginForTheHostsUser) {
    Answer theAnswer;
    ASSERT_EQ(xmlLogin("host token", "sso-user", "127.0.0.1", theAnswer.text(), theAnswer.length()), 0);
    EXPECT_EQ(find(theAnswer.str(), "session").size(), xmlSessionManager::kSessionIdLength) << theAnswer.str();
    EXPECT_EQ(find(theAnswer.str(), "userName"), "sso-user");
    // At the central server: the name, no password, and the single-sign-on byte set.
    const std::string theLogin = itsStandin.lastBody("Login");
    EXPECT_EQ(theLogin.substr(0, 10), std::string("sso-user\0\0", 10));
    ASSERT_GE(theLogin.size(), 23u);
    EXPECT_EQ(theLogin[22], '\1');

    // A server the session manager may not reach is refused in the answer.
    xmlSessionManager::instance().setPreferences(
        oxProperties(std::map<std::string, std::string>{{"DefaultCentralServer", "127.0.0.1"},
                                                        {"AllowedCentralServers", "127.0.0.1"}}),
        false);
    Answer theRefused;
    ASSERT_EQ(xmlLogin("host token", "sso-user", "evil.example", theRefused.text(), theRefused.length()), 0);
    EXPECT_EQ(find(theRefused.str(), "errorcode"), "1028") << theRefused.str();
}

TEST_F(xmlRequestAPI, wsdlAndItsDocumentation) {
    Answer theWSDL;
    ASSERT_EQ(xmlGetWSDL("?ns=ox?server=127.0.0.1", "http://host.example/oxws/wsdl", theWSDL.text(), theWSDL.length()),
              0);
    EXPECT_EQ(std::string(*theWSDL.text()).size(), *theWSDL.length());
    EXPECT_NE(theWSDL.str().find("<soap:address location=\"http://host.example/oxws/soap\" />"), std::string::npos);
    EXPECT_EQ(itsStandin.lastBody("GetWSDL"), std::string("\0\0\0\1ox\0", 7));
    // Every "?" separates parameters: the empty server name after the second one is read.
    Answer theFault;
    ASSERT_EQ(xmlGetWSDL("?ns=ox?server=", "http://host.example/oxws/wsdl", theFault.text(), theFault.length()), 0);
    EXPECT_EQ(find(theFault.str(), "errorcode"), "518") << theFault.str();

    Answer theDoc;
    ASSERT_EQ(xmlGetWSDLDoc("", "", theDoc.text(), theDoc.length()), 0);
    EXPECT_EQ(theDoc.str().rfind("<!DOCTYPE HTML PUBLIC ", 0), 0u);
    EXPECT_EQ(itsStandin.lastBody("GetWSDLDoc"), std::string("\0\0\0\0", 4));
}

TEST_F(xmlRequestAPI, answersLiveUntilFreedOnce) {
    xmlSetSessionTimeout(0);
    EXPECT_EQ(xmlSessionManager::instance().getSessionTimeout(), 1u);
    xmlSetSessionTimeout(1200);

    // Every answer is its own; freeing one leaves the others, and a second free, an
    // address never handed out or null do nothing.
    const char* theFirst = nullptr;
    const char* theSecond = nullptr;
    size_t theLength = 0;
    ASSERT_EQ(xmlRunRequest(soap("<GetDNSZones/>").c_str(), &theFirst, &theLength), 0);
    ASSERT_EQ(xmlRunRequest(R"({"jsonrpc":"2.0","method":"GetDNSZones","params":{},"id":1})", &theSecond, &theLength),
              0);
    EXPECT_NE(theFirst, theSecond);
    const std::string theCopy(theSecond, theLength);
    xmlFreeResult(theFirst);
    xmlFreeResult(theFirst);
    xmlFreeResult(nullptr);
    xmlFreeResult(theCopy.c_str());
    EXPECT_EQ(std::string(theSecond, theLength), theCopy);
    EXPECT_NE(theCopy.find("5002"), std::string::npos) << theCopy;
    xmlFreeResult(theSecond);

    // Nowhere to put the answer: nothing is run or kept.
    EXPECT_EQ(xmlRunRequest("", nullptr, &theLength), -1);
    EXPECT_EQ(xmlGetWSDL(nullptr, nullptr, &theFirst, nullptr), -1);
    // A null body is an empty one, which is taken as JSON-RPC and does not parse.
    Answer theEmpty;
    ASSERT_EQ(xmlRunRequest(nullptr, theEmpty.text(), theEmpty.length()), 0);
    EXPECT_EQ(theEmpty.str(), R"({"jsonrpc":"2.0","error":{"code":32700,"message":"Parse error."},"id":null})");
}

TEST_F(xmlRequestAPI, manyHostThreadsAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 25;
    std::vector<std::unique_ptr<oxTestThread>> theThreads;
    std::vector<int> theFaults(kThreads, 0);
    for (int theIndex = 0; theIndex < kThreads; ++theIndex) {
        theThreads.push_back(std::make_unique<oxTestThread>([&theFaults, theIndex] {
            for (int theRound = 0; theRound < kRounds; ++theRound) {
                const char* theText = nullptr;
                size_t theLength = 0;
                xmlRunRequest(soap("<GetDNSZones/>").c_str(), &theText, &theLength);
                if (theText && std::string(theText, theLength).find("5002") != std::string::npos)
                    ++theFaults[static_cast<size_t>(theIndex)];
                xmlFreeResult(theText);
            }
        }));
    }
    for (auto& theThread : theThreads) theThread->start();
    theThreads.clear();  // joins every thread
    for (int theCount : theFaults) EXPECT_EQ(theCount, kRounds);
}

}  // namespace
