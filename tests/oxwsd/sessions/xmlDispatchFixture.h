#pragma once
// Request dispatch against the stand-in central server (tests/peer/central_standin.py):
// a session manager whose central port is the stand-in's, one request record that lives
// across calls as an HTTP connection's does, and the answers of doRequest with status and
// header fields.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "oxCentralStandin.h"
#include "oxJSONCheck.h"
#include "protocols/oxHTTPHeaderMap.h"
#include "protocols/oxHTTPMessage.h"
#include "sessions/xmlSessionManager.h"
#include "sessions/xmlStandinHook.h"
#include "util/oxProperties.h"
#include "util/oxXMLUtil.h"

namespace oxtest {

// A JSON-RPC request text.
inline std::string jsonRPC(const std::string& inMethod, const std::string& inParams, const std::string& inId = "1") {
    return "{\"jsonrpc\":\"2.0\",\"method\":\"" + inMethod + "\",\"params\":{" + inParams + "},\"id\":" + inId + "}";
}
// A SOAP 1.1 request text with the command element and its children.
inline std::string soap(const std::string& inCommand, const std::string& inChildren,
                        const std::string& inPrefix = "soap") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><" + inPrefix + ":Envelope xmlns:" + inPrefix +
           "=\"http://schemas.xmlsoap.org/soap/envelope/\"><" + inPrefix + ":Body><" + inCommand +
           " xmlns=\"http://www.kestrane.com/webservices/\">" + inChildren + "</" + inCommand + "></" + inPrefix +
           ":Body></" + inPrefix + ":Envelope>";
}

class DispatchFixture : public ::testing::Test {
protected:
    struct Answer {
        std::string body;
        int status = 200;
        oxHTTPHeaderMap headers;
    };
    using Query = xmlSessionManager::QueryMap;

    explicit DispatchFixture(const std::vector<std::string>& inStandinArguments = {}) : itsStandin(inStandinArguments) {
        setPreferences({});
        itsManager.setConnectHook([this](const std::string& inServer, uint16_t, oxNetRequest& ioRequest,
                                         std::string& outReference, bool inOneShot, const oxDeadline& inDeadline) {
            return oxtest::connectToStandin(inServer, itsStandin.port(), ioRequest, outReference, inOneShot, inDeadline,
                                            itsManager.getCentralTimeoutMs());
        });
        itsRecord.clientAddress = "192.0.2.7";
        itsRecord.apiVersion = 1;
    }
    ~DispatchFixture() override { itsManager.removeAllSessions(); }

    // Every JSON answer of the test goes through the strict parser.
    void TearDown() override {
        if (!itsJSONAnswers.empty()) expectValidJSON(itsJSONAnswers);
    }

    // The stand-in is the default central server, besides the given keys.
    void setPreferences(std::map<std::string, std::string> inPreferences) {
        inPreferences.emplace("DefaultCentralServer", "127.0.0.1");
        itsManager.setPreferences(oxProperties(inPreferences), false);
    }

    Answer call(const std::string& inBody, const Query& inQuery = {}, const std::string& inRestPath = "",
                int inMethod = httpPost, int inFormat = formatDefault) {
        return callWith(itsRecord, inBody, inQuery, inRestPath, inMethod, inFormat);
    }
    Answer callWith(xmlConnection& ioRecord, const std::string& inBody, const Query& inQuery = {},
                    const std::string& inRestPath = "", int inMethod = httpPost, int inFormat = formatDefault) {
        Answer theAnswer = raw(ioRecord, inBody, inQuery, inRestPath, inMethod, inFormat);
        const std::size_t theStart = inBody.find_first_not_of("\t\r\n ");
        const bool theJSONBody = theStart == std::string::npos || inBody[theStart] == '{';
        const bool theJSON =
            inRestPath.empty() ? theJSONBody : theJSONBody && (theStart != std::string::npos || inFormat != formatXML);
        if (theJSON && !theAnswer.body.empty()) itsJSONAnswers.push_back(theAnswer.body);
        return theAnswer;
    }
    // The answer as doRequest gives it, not held to any form (downloads).
    Answer raw(xmlConnection& ioRecord, const std::string& inBody, const Query& inQuery = {},
               const std::string& inRestPath = "", int inMethod = httpPost, int inFormat = formatDefault) {
        Answer theAnswer;
        EXPECT_TRUE(itsManager.doRequest(inBody.c_str(), inMethod, inRestPath, inQuery, inFormat, ioRecord,
                                         theAnswer.body, theAnswer.status, theAnswer.headers));
        return theAnswer;
    }

    // The record carries Basic credentials, as the HTTP handler fills it.
    void useBasic(const std::string& inLogin, const std::string& inPassword) {
        itsRecord.loginName = inLogin;
        itsRecord.setPassword(inPassword);
        itsRecord.authType = xmlSession::basic;
    }

    // A record of the demo user's Basic credentials from the record's client address.
    xmlConnection basicDemo() const {
        xmlConnection theBasic;
        theBasic.clientAddress = itsRecord.clientAddress;
        theBasic.loginName = "demo";
        theBasic.setPassword("demo");
        theBasic.authType = xmlSession::basic;
        return theBasic;
    }

    // Logs the demo user in over JSON-RPC and gives the session id.
    std::string loginDemo() {
        const Answer theAnswer = call(jsonRPC("login", "\"loginName\":\"demo\",\"password\":\"demo\""));
        return sessionOf(theAnswer.body);
    }
    // The text of the "session" member or element in an answer.
    static std::string sessionOf(const std::string& inAnswer) {
        for (const char* theMark : {"\"session\":\"", "<session>"}) {
            const std::size_t theStart = inAnswer.find(theMark);
            if (theStart == std::string::npos) continue;
            const std::size_t theFrom = theStart + std::string(theMark).size();
            return inAnswer.substr(theFrom, xmlSessionManager::kSessionIdLength);
        }
        ADD_FAILURE() << "no session in " << inAnswer;
        return std::string();
    }
    // The command the stand-in received last under that request name ("XMLCommand"), as
    // the stand-in reads it: the document whose root is the command element.
    void lastCommand(const std::string& inName, TiXmlDocument& outCommand) {
        TiXmlDocument theAnswer;
        itsStandin.controlXML("requests", theAnswer);
        std::string theXML;
        for (const TiXmlElement* theItem :
             oxXMLUtil::getChildElements(oxXMLUtil::findElement(theAnswer.RootElement(), "requests"), "item")) {
            if (oxXMLUtil::getText(theItem->FirstChildElement("name"), "") == inName &&
                oxXMLUtil::getText(theItem->FirstChildElement("event"), "") == "request") {
                theXML = oxXMLUtil::getTextAtPath(theItem, "fields/xml", "");
            }
        }
        outCommand.Clear();
        outCommand.Parse(theXML.c_str(), nullptr, TIXML_ENCODING_UTF8);
        EXPECT_FALSE(outCommand.Error()) << theXML;
    }
    // How many requests of that name the stand-in received.
    std::size_t count(const std::string& inName) {
        std::size_t theCount = 0;
        for (const std::string& theName : itsStandin.requestNames()) theCount += theName == inName ? 1 : 0;
        return theCount;
    }

    CentralStandin itsStandin;
    xmlSessionManager itsManager;
    xmlConnection itsRecord;
    std::vector<std::string> itsJSONAnswers;
};

}  // namespace oxtest
