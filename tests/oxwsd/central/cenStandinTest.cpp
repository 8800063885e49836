// Every request to the central server over a real secure channel against the independent
// stand-in central server (tests/peer/central_standin.py): what arrives there, byte for
// byte, and how its answers, refusals and faults come back.

#include <gtest/gtest.h>

#include <tinyxml.h>

#include "central/cenNReqGetLogFile.h"
#include "central/cenNReqGetReportFile.h"
#include "central/cenNReqGetWSDL.h"
#include "central/cenNReqGetWSDLDoc.h"
#include "central/cenNReqGetWSDLInstance.h"
#include "central/cenNReqLogin.h"
#include "central/cenNReqMFAUserLookup.h"
#include "central/cenNReqXMLCommand.h"
#include "central/cenNReqXMLCommandWithoutSession.h"
#include "central/cenNetObjectTypes.h"
#include "central/ewNResMessage.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "netobjects/oxDynamicNetWriter.h"
#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxServerInfo.h"
#include "oxCentralStandin.h"
#include "oxCentralStandinModel.h"
#include "oxLogCapture.h"
#include "oxTestSupport.h"
#include "util/oxWSDL.h"
#include "util/oxXMLUtil.h"

namespace {

// Builds the expected wire form of one string field in a recorded body: its bytes followed by a
// single zero byte, so text("demo") is the five bytes d, e, m, o, 0.
std::string text(const std::string& inText) { return inText + std::string(1, '\0'); }

// A connection whose pushed messages are taken by ewNResMessage.
std::unique_ptr<oxNetObjectHandler> connectWithMessages(oxtest::CentralStandin& ioStandin) {
    // Every connection made this way registers only cenNOT_Message in its factory table, so
    // objects of that type that the server pushes are built as ewNResMessage; the type number
    // passed to the factory is ignored.
    auto theHandler = ioStandin.connect();
    oxNetObjectFactoryTable theTable;
    theTable[cenNOT_Message] = [](uint16_t) -> oxNetObject* { return new ewNResMessage(); };
    theHandler->setFactoryTable(theTable);
    return theHandler;
}

void login(oxNetObjectHandler& ioHandler, const std::string& inName, const std::string& inPassword) {
    // The extra login arguments are fixed here; executeRequest throws oxException on a refusal,
    // which this helper does not catch, so a refused login ends the calling test with that
    // exception.
    cenNReqLogin theLogin(inName, inPassword, 4, "192.0.2.1", false);
    ioHandler.executeRequest(&theLogin);
}

// Returns the error value of the oxException that the request threw, or 0 when it ran without one;
// exceptions of other types pass through, and outText is only written on failure.
uint16_t errorOf(oxNetObjectHandler& ioHandler, oxNetRequest& ioRequest, std::string* outText = nullptr) {
    try {
        ioHandler.executeRequest(&ioRequest);
    } catch (const oxException& theError) {
        if (outText) *outText = theError.what();
        return theError.errorMessage.getErrorValue();
    }
    return 0;
}

// Prints each child of the node in stream mode and joins the results, so the node's own tag is
// left out and substring searches run over the whole printed content.
std::string printed(const TiXmlNode& inNode) {
    std::string theText;
    for (const TiXmlNode* theChild = inNode.FirstChild(); theChild; theChild = theChild->NextSibling()) {
        TiXmlPrinter thePrinter;
        thePrinter.SetStreamPrinting();
        theChild->Accept(&thePrinter);
        theText += thePrinter.CStr();
    }
    return theText;
}

class CentralRequests : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& theHandler : itsHandlers) oxNetObjectHandler::disconnect(theHandler.get());
    }
    oxNetObjectHandler& connect() {
        itsHandlers.push_back(connectWithMessages(itsStandin));
        return *itsHandlers.back();
    }
    oxNetObjectHandler& loggedIn() {
        oxNetObjectHandler& theHandler = connect();
        login(theHandler, "demo", "demo");
        return theHandler;
    }

    oxtest::CentralStandin itsStandin;
    std::vector<std::unique_ptr<oxNetObjectHandler>> itsHandlers;
};

}  // namespace

TEST_F(CentralRequests, ConnectAndLoginBodies) {
    oxServerInfo theInfo;
    itsHandlers.push_back(itsStandin.connect(&theInfo));
    oxNetObjectHandler& theHandler = *itsHandlers.back();
    EXPECT_EQ(theInfo.itsSecondFlag, false);
    EXPECT_EQ(theInfo.itsVersionText, "10.5.7");
    EXPECT_EQ(theInfo.itsGUIDText, "{6b0d3c52-8f4e-4b8e-9a51-0c1d2e3f4a5b}");

    // The 13 fixed bytes of the expected body follow from these settings: 00 00 00 06 carries the
    // 6 passed to the login, 00 00 30 39 is 12345 (0x3039) big-endian, 01 02 03 04 is the receive
    // timeout as set, and the final 01 matches the true flag; name, password and address are
    // zero-terminated.
    theHandler.setKeepAliveInterval(12345);
    theHandler.setReceiveTimeout(0x01020304);
    cenNReqLogin theLogin("demo", "demo", 6, "2001:db8::7", true);
    theHandler.executeRequest(&theLogin);
    EXPECT_EQ(itsStandin.lastBody("Login"), text("demo") + text("demo") +
                                                std::string("\0\0\0\x06\0\0\x30\x39\x01\x02\x03\x04\x01", 13) +
                                                text("2001:db8::7"));
}

TEST_F(CentralRequests, LoginRefusalsCarryTheCentralServersCodes) {
    const struct {
        const char* name;
        const char* password;
        uint16_t code;
    } theCases[] = {
        {"demo", "wrong", 16394},      {"nobody", "demo", 16394},   {"locked", "locked", 16395},
        {"expired", "expired", 16396}, {"denied", "denied", 16397},
    };
    // One connection serves every case, so a refused login leaves the connection usable for the
    // next attempt.
    oxNetObjectHandler& theHandler = connect();
    for (const auto& theCase : theCases) {
        cenNReqLogin theLogin(theCase.name, theCase.password, 4, "a", false);
        EXPECT_EQ(errorOf(theHandler, theLogin), theCase.code) << theCase.name;
    }
    // A login with an empty password and the flag set succeeds here, where the earlier password
    // cases are refused.
    cenNReqLogin theSSO("sso-user", "", 3, "a", true);
    EXPECT_EQ(errorOf(theHandler, theSSO), 0);
}

TEST_F(CentralRequests, XMLCommandsWithAndWithoutSession) {
    TiXmlDocument theCommand;
    theCommand.Parse(
        "<Body><GetDNSRecords><session>s1</session><dnsZoneRef>{#4-#1}</dnsZoneRef></GetDNSRecords></Body>");

    // Before any login the plain XML command is refused with oxErr_invalidAuthority, while the
    // variant without a session is answered on the same anonymous connection.
    oxNetObjectHandler& theAnonymous = connect();
    TiXmlElement theRefused("Body");
    cenNReqXMLCommand theEarly(theCommand.RootElement(), &theRefused, 2);
    EXPECT_EQ(errorOf(theAnonymous, theEarly), oxErr_invalidAuthority);

    TiXmlDocument thePreLogin;
    thePreLogin.Parse("<Body><web_getPreLoginInfo/></Body>");
    TiXmlElement thePreAnswer("Body");
    cenNReqXMLCommandWithoutSession theInfo(thePreLogin.RootElement(), &thePreAnswer, 0);
    theAnonymous.executeRequest(&theInfo);
    EXPECT_EQ(oxXMLUtil::getTextAtPath(&thePreAnswer, "web_getPreLoginInfoResponse/signInOptions/saml", ""),
              "Corporate sign-in");

    oxNetObjectHandler& theHandler = loggedIn();
    TiXmlElement theAnswer("Body");
    cenNReqXMLCommand theRequest(theCommand.RootElement(), &theAnswer, 2);
    theHandler.executeRequest(&theRequest);
    const std::string theBody = itsStandin.lastBody("XMLCommand");
    ASSERT_GE(theBody.size(), 3u);
    // The request's last constructor argument, 2, appears as the body's last three bytes 00 00 02.
    EXPECT_EQ(theBody.substr(theBody.size() - 3), std::string("\0\0\x02", 3));
    const TiXmlElement* theRecords = oxXMLUtil::findElement(&theAnswer, "GetDNSRecordsResponse/dnsRecords");
    ASSERT_NE(theRecords, nullptr);
    const std::vector<TiXmlElement*> theItems = oxXMLUtil::getChildElements(theRecords, "dnsRecord");
    ASSERT_EQ(theItems.size(), 2u);
    EXPECT_STREQ(theItems[1]->Attribute("xsi:type"), "DNSRecordWithAging");

    TiXmlDocument theUnknown;
    theUnknown.Parse("<Body><NoSuchCommand/></Body>");
    cenNReqXMLCommand theWrong(theUnknown.RootElement(), &theAnswer, 0);
    std::string theText;
    EXPECT_EQ(errorOf(theHandler, theWrong, &theText), oxErr_internal);
    EXPECT_NE(theText.find("Unknown WSDL command"), std::string::npos) << theText;
}

TEST_F(CentralRequests, DownloadsFillHeadersAndContent) {
    oxNetObjectHandler& theHandler = loggedIn();
    TiXmlDocument theCommand;
    theCommand.Parse("<Body><GetReportFile><ref>{#34-#1}</ref></GetReportFile></Body>");
    cenNReqXMLGetContent::HeaderMap theHeaders;
    std::string theContent;
    cenNReqGetReportFile theReport(theCommand.RootElement(), &theHeaders, &theContent);
    theHandler.executeRequest(&theReport);
    EXPECT_EQ(theContent, "name,type\nexample.com.,Master\n2.0.192.in-addr.arpa.,Slave\n");
    EXPECT_EQ(theHeaders["content-type"], "text/csv");
    // Content-Length must equal the size of the content actually delivered, so a header and body
    // that disagree fail here.
    EXPECT_EQ(theHeaders["Content-Length"], std::to_string(theContent.size()));

    cenNReqXMLGetContent::HeaderMap theLogHeaders;
    std::string theLog;
    // The log-file request is built from the report command's XML; only the recorded request name
    // and a non-empty result are checked for it.
    cenNReqGetLogFile theLogFile(theCommand.RootElement(), &theLogHeaders, &theLog);
    theHandler.executeRequest(&theLogFile);
    EXPECT_EQ(theLogHeaders["Content-Type"], "text/plain");
    EXPECT_FALSE(theLog.empty());
    const std::vector<std::string> theNames = itsStandin.requestNames();
    ASSERT_FALSE(theNames.empty());
    EXPECT_EQ(theNames.back(), "GetLogFile");
}

TEST_F(CentralRequests, WSDLAndDocumentationForAskedNamespaces) {
    oxNetObjectHandler& theHandler = connect();
    TiXmlDocument theWSDL;
    cenNReqGetWSDL theRequest({"ox"}, &theWSDL);
    theHandler.executeRequest(&theRequest);
    // The namespace list is sent as a 4-byte big-endian count followed by each name
    // zero-terminated: for {"ox"} that is 00 00 00 01, o, x, 00, seven bytes.
    EXPECT_EQ(itsStandin.lastBody("GetWSDL"), std::string("\0\0\0\x01ox\0", 7));
    const TiXmlElement* theDefinitions = theWSDL.FirstChildElement("wsdl:definitions");
    ASSERT_NE(theDefinitions, nullptr);
    const TiXmlElement* theService = theDefinitions->FirstChildElement("wsdl:service");
    ASSERT_NE(theService, nullptr);
    EXPECT_EQ(oxXMLUtil::getChildElements(theService, "wsdl:port").size(), 2u);
    EXPECT_NE(printed(theWSDL).find("ox_GetSystemInfoSoapIn"), std::string::npos);

    TiXmlDocument theDoc;
    cenNReqGetWSDLDoc theDocRequest({}, &theDoc);
    theHandler.executeRequest(&theDocRequest);
    // An empty namespace list sends only the zero count, and the documentation then lacks the ox
    // command that the WSDL for "ox" contained.
    EXPECT_EQ(itsStandin.lastBody("GetWSDLDoc"), std::string(4, '\0'));
    ASSERT_NE(theDoc.FirstChildElement("html"), nullptr);
    EXPECT_EQ(printed(theDoc).find("ox_GetSystemInfo"), std::string::npos);
}

// Started with the WSDL and the documentation that the builders make of its model, the
// stand-in serves those documents as they were written.
TEST(CentralStandinDocuments, BuilderMadeWSDLAndDocumentationAreServed) {
    oxtest::CentralStandinModel theModel;
    oxtest::TempDir theDirectory;
    const std::string theWSDLText = oxWSDL::toString(theModel.wsdl());
    const std::string theDocText = oxWSDL::toHTML(theModel.wsdl(), {});
    oxtest::writeFile(theDirectory.file("service.wsdl"), theWSDLText);
    oxtest::writeFile(theDirectory.file("service.html"), theDocText);
    oxtest::CentralStandin theStandin(
        {"--wsdl-file", theDirectory.file("service.wsdl"), "--wsdl-doc-file", theDirectory.file("service.html")});
    auto theHandler = theStandin.connect();

    TiXmlDocument theWSDL;
    cenNReqGetWSDL theRequest({"ox"}, &theWSDL);
    theHandler->executeRequest(&theRequest);
    std::string theText;
    EXPECT_TRUE(oxXMLUtil::printDocument(&theWSDL, theText));
    // Printing the received document must reproduce the written file byte for byte, so any change
    // in parsing or printing shows up as a difference.
    EXPECT_EQ(theText, theWSDLText);

    TiXmlDocument theDoc;
    cenNReqGetWSDLDoc theDocRequest({}, &theDoc);
    theHandler->executeRequest(&theDocRequest);
    // The HTML printer starts at the html element, so the doctype line is prefixed before
    // comparing with the written page.
    std::string thePage = "<!DOCTYPE html>\n";
    EXPECT_TRUE(oxXMLUtil::printHTML(theDoc.FirstChildElement("html"), thePage));
    EXPECT_EQ(thePage, theDocText);
    oxNetObjectHandler::disconnect(theHandler.get());
}

TEST_F(CentralRequests, ModelIsReadFromTheStandInsBytesAndWrittenBackAlike) {
    oxNetObjectHandler& theHandler = connect();
    auto theModel = std::make_shared<oxWSDL>();
    cenNReqGetWSDLInstance theRequest(theModel, 1);
    theHandler.executeRequest(&theRequest);
    // The version argument 1 is sent as the single byte 01.
    EXPECT_EQ(itsStandin.lastBody("GetWSDLInstance"), std::string(1, '\x01'));

    TiXmlDocument theAnswer;
    itsStandin.controlXML("model", theAnswer);
    const std::string theSent = oxtest::fromHex(oxXMLUtil::getTextAtPath(theAnswer.RootElement(), "hex", ""));
    oxDynamicNetWriter theWriter(1024);
    theWriter << *theModel;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(theWriter.getBuffer()), theWriter.count()), theSent);

    std::string theName;
    // Command names are looked up without regard to case and returned in the model's spelling.
    EXPECT_TRUE(theModel->findCommandName("getdnszones", theName));
    EXPECT_EQ(theName, "GetDNSZones");
    EXPECT_EQ(theModel->getCommands().at("ox_GetSystemInfo").nameSpace, "ox");
    ASSERT_NE(theModel->getCommandOutput("GetDNSZones"), nullptr);
    EXPECT_STREQ(theModel->getCommandOutput("GetDNSZones")->Attribute("name"), "GetDNSZonesResponse");
    ASSERT_NE(theModel->findComplexType("DNSRecordWithAging", true), nullptr);
    EXPECT_STREQ(theModel->findType("tns:DNSZone")->Attribute("description"), "A DNS zone.");
}

TEST_F(CentralRequests, UserLookup) {
    oxNetObjectHandler& theHandler = connect();
    cenNReqMFAUserLookup theOk("ok", {{"state", "x"}, {"code", "1"}}, "body", 3, "192.0.2.9");
    theHandler.executeRequest(&theOk);
    EXPECT_TRUE(theOk.isAuthenticated());
    EXPECT_EQ(theOk.getUserName(), "demo");
    EXPECT_EQ(theOk.getPassword(), "demo");
    const std::string theBody = itsStandin.lastBody("MFAUserLookup");
    // Only the first 24 bytes are compared: "ok" plus a zero (3), the parameters sorted by name as
    // "code=1&state=x&" plus a zero (16), and "body" plus a zero (5); the parameters were given
    // state first but are sent code first.
    EXPECT_EQ(theBody.substr(0, 24), text("ok") + text("code=1&state=x&") + text("body"));

    cenNReqMFAUserLookup thePending("pending", {}, "", 3, "");
    theHandler.executeRequest(&thePending);
    EXPECT_FALSE(thePending.isAuthenticated());
    EXPECT_EQ(thePending.getRedirectLocation(), "https://idp.example.com/step2");
    cenNReqMFAUserLookup theLegacy("legacy", {}, "", 3, "");
    theHandler.executeRequest(&theLegacy);
    EXPECT_TRUE(theLegacy.isAuthenticated());
    cenNReqMFAUserLookup theNobody("nobody", {}, "", 3, "");
    EXPECT_EQ(errorOf(theHandler, theNobody), 1027);
}

TEST_F(CentralRequests, PushedMessagesAreAnswered) {
    // The capture is created before the login so the log line written when the pushed message is
    // handled is caught.
    oxtest::LogCapture theLog;
    loggedIn();
    TiXmlDocument theAnswer;
    itsStandin.controlXML("push Maintenance at noon", theAnswer);
    EXPECT_EQ(oxXMLUtil::getTextAtPath(theAnswer.RootElement(), "pushed", ""), "1");
    EXPECT_EQ(oxXMLUtil::getTextAtPath(theAnswer.RootElement(), "answers/item", ""), "0");
    EXPECT_TRUE(theLog.has(5, "Message executed in"));
}

TEST_F(CentralRequests, FaultsOfTheCentralServerReachTheCaller) {
    oxNetObjectHandler& theHandler = loggedIn();
    TiXmlDocument theCommand;
    theCommand.Parse("<Body><GetDNSZones/></Body>");
    TiXmlElement theAnswer("Body");

    // The injected failure applies to a single request: the next command on the same connection
    // succeeds.
    itsStandin.control("fail 1037");
    cenNReqXMLCommand theDisabled(theCommand.RootElement(), &theAnswer, 0);
    EXPECT_EQ(errorOf(theHandler, theDisabled), oxErr_incomingDisabled);
    cenNReqXMLCommand theAfter(theCommand.RootElement(), &theAnswer, 0);
    EXPECT_EQ(errorOf(theHandler, theAfter), 0);

    itsStandin.control("drop 0");
    cenNReqXMLCommand theDropped(theCommand.RootElement(), &theAnswer, 0);
    EXPECT_EQ(errorOf(theHandler, theDropped), oxErr_netBroken);
    EXPECT_EQ(itsStandin.control("wait-connections 0 30000"), "{\"ok\": true, \"open\": 0}");

    oxNetObjectHandler& theSecond = loggedIn();
    // Cutting the connection breaks the request in flight with the same oxErr_netBroken as a drop;
    // the broken handlers stay in itsHandlers and are disconnected in TearDown.
    itsStandin.control("cut");
    cenNReqXMLCommand theCut(theCommand.RootElement(), &theAnswer, 0);
    EXPECT_EQ(errorOf(theSecond, theCut), oxErr_netBroken);
}
