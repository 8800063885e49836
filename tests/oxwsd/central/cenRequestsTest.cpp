// The bodies of the requests to the central server, written from their wire definitions,
// and the readers of their answers fed with hand-made bytes.

#include <gtest/gtest.h>

#include <tinyxml.h>

#include "base/oxWSExceptions.h"
#include "central/cenNReqGetLogFile.h"
#include "central/cenNReqGetReportFile.h"
#include "central/cenNReqGetWSDL.h"
#include "central/cenNReqGetWSDLDoc.h"
#include "central/cenNReqGetWSDLInstance.h"
#include "central/cenNReqLogin.h"
#include "central/cenNReqMFAUserLookup.h"
#include "central/cenNReqXMLCommand.h"
#include "central/cenNReqXMLCommandWithoutSession.h"
#include "central/ewNResMessage.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "netobjects/oxNetReader.h"
#include "oxAssertCapture.h"
#include "util/oxWSDL.h"

namespace {

// Raw bytes from int values. Values above 127, such as 0xFF, are narrowed into char by the cast.
std::string bytes(std::initializer_list<int> inBytes) {
    std::string theText;
    for (int theByte : inBytes) theText.push_back(static_cast<char>(theByte));
    return theText;
}

// A string as it appears on the wire: its characters followed by one NUL.
std::string text(const std::string& inText) { return inText + std::string(1, '\0'); }

// The body as the request hands it to the connection.
std::string bodyOf(oxNetObject& ioObject) {
    // startSending has to come first. The body is then pulled in 4096-byte packets and appended in
    // order until fillPacket reports the last one.
    ioObject.startSending();
    std::string theBody;
    bool theLast = false;
    while (!theLast) {
        uint8_t theBuffer[4096];
        uint16_t theError = 0;
        const uint32_t theCount = ioObject.fillPacket(theBuffer, sizeof(theBuffer), theError, theLast);
        theBody.append(reinterpret_cast<const char*>(theBuffer), theCount);
    }
    return theBody;
}

uint16_t readAnswer(oxNetObject& ioObject, const std::string& inData) {
    // Wraps the bytes in a reader and returns readFromNet's code. Exceptions it raises pass on to
    // the caller, which some tests catch.
    oxNetReader theReader(inData.data(), static_cast<uint32_t>(inData.size()));
    return ioObject.readFromNet(theReader);
}

}  // namespace

TEST(cenRequests, TypesTagsAndNames) {
    // The node, headers and content are declared before the rows, so they outlive the requests
    // that hold pointers to them.
    TiXmlElement theNode("x");
    cenNReqXMLGetContent::HeaderMap theHeaders;
    std::string theContent;
    struct Row {
        std::unique_ptr<oxNetObject> object;
        uint16_t type;
        const char* tag;
        const char* name;
    };
    // cenNReqXMLGetContent shares XMLCommand's type 10, tag and name. Of these rows, only the
    // pushed message, type 8372, is not a request.
    Row theRows[] = {
        {std::make_unique<cenNReqLogin>("u", "p", 4, "a", false), 1, "oxNOT_Login", "Login"},
        {std::make_unique<cenNReqXMLCommandWithoutSession>(&theNode, &theNode, 0), 9, "oxNOT_XMLCommandWithoutSession",
         "XMLCommandWithoutSession"},
        {std::make_unique<cenNReqXMLCommand>(&theNode, &theNode, 0), 10, "oxNOT_XMLCommand", "XMLCommand"},
        {std::make_unique<cenNReqXMLGetContent>(&theNode, &theHeaders, &theContent), 10, "oxNOT_XMLCommand",
         "XMLCommand"},
        {std::make_unique<cenNReqGetReportFile>(&theNode, &theHeaders, &theContent), 8435, "cenNOT_GetReportFile",
         "GetReportFile"},
        {std::make_unique<cenNReqGetLogFile>(&theNode, &theHeaders, &theContent), 8436, "cenNOT_GetLogFile",
         "GetLogFile"},
        {std::make_unique<cenNReqGetWSDL>(std::set<std::string>{}, &theNode), 11, "oxNOT_GetWSDL", "GetWSDL"},
        {std::make_unique<cenNReqGetWSDLDoc>(std::set<std::string>{}, &theNode), 12, "oxNOT_GetWSDLDoc", "GetWSDLDoc"},
        {std::make_unique<cenNReqGetWSDLInstance>(nullptr, 1), 13, "oxNOT_GetWSDLInstance", "GetWSDLInstance"},
        {std::make_unique<cenNReqMFAUserLookup>("", std::map<std::string, std::string>{}, "", 3, ""), 16,
         "oxNOT_MFAUserLookup", "MFAUserLookup"},
        {std::make_unique<ewNResMessage>(), 8372, "pexNOT_Message", "Message"},
    };
    for (const Row& theRow : theRows) {
        SCOPED_TRACE(theRow.name);
        EXPECT_EQ(theRow.object->getType(), theRow.type);
        EXPECT_EQ(theRow.object->getTypeName(), theRow.tag);
        EXPECT_EQ(theRow.object->getName(), theRow.name);
        EXPECT_EQ(theRow.object->isRequest(), theRow.type != 8372);
    }
}

TEST(cenRequests, BodiesAsWritten) {
    TiXmlDocument theCommand;
    theCommand.Parse("<Body><GetZones a=\"1\"><session>s</session></GetZones></Body>");
    // The command is serialised from the Body root's children, so the stream begins at GetZones
    // and the Body element itself never appears.
    const std::string theStream = bytes({4}) + text("GetZones") + bytes({6}) + text("a") + text("1") + bytes({4}) +
                                  text("session") + bytes({7, 0}) + text("s") + bytes({5, 5, 0});
    TiXmlElement theAnswer("answer");
    cenNReqXMLCommand theXML(theCommand.RootElement(), &theAnswer, 2);
    // XMLCommand follows the stream with its API version as two bytes. The session-less form given
    // version 0 ends in two zero bytes.
    EXPECT_EQ(bodyOf(theXML), theStream + bytes({0, 2}));
    cenNReqXMLCommandWithoutSession theAnonymous(theCommand.RootElement(), &theAnswer, 0);
    EXPECT_EQ(bodyOf(theAnonymous), theStream + bytes({0, 0}));
    cenNReqXMLCommand theEmpty(nullptr, &theAnswer, 2);
    EXPECT_EQ(bodyOf(theEmpty), bytes({0, 0, 2}));  // end of document, then API version 2

    cenNReqXMLGetContent::HeaderMap theHeaders;
    std::string theContent;
    cenNReqGetReportFile theReport(theCommand.RootElement(), &theHeaders, &theContent);
    // A content request sends only the stream, with no version after it.
    EXPECT_EQ(bodyOf(theReport), theStream);  // no API version

    cenNReqGetWSDL theNone(std::set<std::string>{}, &theAnswer);
    // WSDL requests send a four-byte big-endian count and then each name as a text. The std::set
    // orders "b","a" as a, b.
    EXPECT_EQ(bodyOf(theNone), bytes({0, 0, 0, 0}));
    cenNReqGetWSDLDoc theTwo(std::set<std::string>{"b", "a"}, &theAnswer);
    EXPECT_EQ(bodyOf(theTwo), bytes({0, 0, 0, 2, 'a', 0, 'b', 0}));

    cenNReqGetWSDLInstance theInstance(std::make_shared<oxWSDL>(), 1);
    EXPECT_EQ(bodyOf(theInstance), bytes({1}));

    // Without a handler the connection defaults stand in for its keep-alive values.
    cenNReqLogin theLogin("jo", "pw", 6, "10.1.2.3", true);
    // The user and password go as texts and 6 as four big-endian bytes, followed by the fixed
    // bytes and the address as a text.
    EXPECT_EQ(bodyOf(theLogin),
              text("jo") + text("pw") + bytes({0, 0, 0, 6, 0, 0, 0x75, 0x30, 0, 3, 0xA9, 0x80, 1}) + text("10.1.2.3"));
    cenNReqMFAUserLookup theLookup("mfa/step2", {{"state", "x"}, {"code", "1"}}, "{}", -1, "::1");
    // Query pairs are written in std::map order (code before state), each as name=value followed
    // by '&', the last one included. The -1 becomes four 0xFF bytes of two's complement.
    EXPECT_EQ(bodyOf(theLookup), text("mfa/step2") + text("code=1&state=x&") + text("{}") +
                                     bytes({0, 0, 0x75, 0x30, 0, 3, 0xA9, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}) + text("::1"));
    cenNReqMFAUserLookup theNoQuery("", {}, "", 3, "");
    // An empty path and an empty query each still write their NUL, and so does the empty JSON
    // text: three zero bytes.
    EXPECT_EQ(bodyOf(theNoQuery).substr(0, 3), bytes({0, 0, 0}));
}

TEST(cenRequests, ABodyWrittenWhenSentIsRebuiltEachTime) {
    cenNReqLogin theLogin("jo", "pw", 6, "a", false);
    const std::string theFirst = bodyOf(theLogin);
    // After resetState the second send yields identical bytes, so writing the body did not consume
    // the request's fields.
    theLogin.resetState();
    EXPECT_EQ(bodyOf(theLogin), theFirst);
}

TEST(cenRequests, ContentAnswers) {
    const auto theAnswer = [](std::initializer_list<std::pair<std::string, std::string>> inHeaders,
                              const std::string& inContent) {
        // Answer layout: a four-byte big-endian header count, name and value texts for each
        // header, then the content as a text.
        std::string theData = bytes({0, 0, 0, static_cast<int>(inHeaders.size())});
        for (const auto& [theName, theValue] : inHeaders) theData += text(theName) + text(theValue);
        return theData + text(inContent);
    };
    const std::string theTwelve = "0123456789AB";
    struct Case {
        const char* title;
        std::string data;
        uint16_t code;  // 0: read; otherwise the error raised
        std::map<std::string, std::string> headers;
    };
    const Case theCases[] = {
        {"length kept when the content is longer",
         theAnswer({{"Content-Length", "10"}}, theTwelve),
         0,
         {{"Content-Length", "10"}, {"X-Old", "kept"}}},
        {"length added when absent",
         theAnswer({{"Content-Type", "text/csv"}}, theTwelve),
         0,
         {{"Content-Length", "12"}, {"Content-Type", "text/csv"}, {"X-Old", "kept"}}},
        {"first value of a repeated name",
         theAnswer({{"A", "1"}, {"A", "2"}}, ""),
         0,
         {{"A", "1"}, {"Content-Length", "0"}, {"X-Old", "kept"}}},
        {"existing entry wins over another case",
         theAnswer({{"x-old", "new"}}, "z"),
         0,
         {{"Content-Length", "1"}, {"X-Old", "kept"}}},
        {"headers with line breaks dropped",
         theAnswer({{"Bad\r\nName", "v"}, {"Set", "a\nb"}, {"Ok", "1"}}, ""),
         0,
         {{"Content-Length", "0"}, {"Ok", "1"}, {"X-Old", "kept"}}},
        {"content shorter than its length", theAnswer({{"Content-Length", "10"}}, "01234567"), 5050, {}},
        {"content cut at a NUL", theAnswer({{"Content-Length", "4"}}, std::string("ab\0cd", 5)), 5050, {}},
        {"a count the bytes cannot hold", bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0}), oxErr_unexpectedData, {}},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.title);
        // Each case starts from a map already holding X-Old. The expectations show that read
        // headers merge into it rather than replace it.
        cenNReqXMLGetContent::HeaderMap theHeaders{{"X-Old", "kept"}};
        std::string theContent;
        TiXmlElement theNode("Body");
        cenNReqGetLogFile theRequest(&theNode, &theHeaders, &theContent);
        uint16_t theCode = 0;
        try {
            // An error may be returned or raised; both paths end in theCode, so one comparison
            // covers them.
            theCode = readAnswer(theRequest, theCase.data);
        } catch (const oxException& theError) {
            theCode = theError.errorMessage.getErrorValue();
            if (theCode == 5050) {
                EXPECT_STREQ(theError.what(), "Download failed: invalid content.");
            }
        }
        EXPECT_EQ(theCode, theCase.code);
        // Headers are compared only after a successful read, since a failed read leaves no defined
        // result.
        if (theCase.code != 0) continue;
        // Copying into a std::map compares the headers by content alone, whatever the order or
        // comparison HeaderMap uses.
        const std::map<std::string, std::string> theResult(theHeaders.begin(), theHeaders.end());
        EXPECT_EQ(theResult, theCase.headers);
    }
}

TEST(cenRequests, UserAnswers) {
    struct Case {
        std::string data;
        uint16_t code;
        bool authenticated;
        std::string user;
        std::string redirect;
    };
    // Both names filled means authenticated. A 0 byte with a redirect text gives a redirect and no
    // authentication, even with a user name. A 1 byte returns 1027 and keeps the authenticated
    // flag.
    const Case theCases[] = {
        {text("jo") + text("pw"), 0, true, "jo", ""},
        {text("") + text(""), 0, false, "", ""},
        {text("jo") + text("pw") + bytes({0}) + text("https://idp/next"), 0, false, "jo", "https://idp/next"},
        {text("") + text("") + bytes({0}) + text("https://idp/login"), 0, false, "", "https://idp/login"},
        {text("") + text("") + bytes({1}) + text(""), 1027, true, "", ""},
    };
    for (const Case& theCase : theCases) {
        cenNReqMFAUserLookup theLookup("", {}, "", 3, "");
        EXPECT_EQ(readAnswer(theLookup, theCase.data), theCase.code);
        EXPECT_EQ(theLookup.isAuthenticated(), theCase.authenticated);
        EXPECT_EQ(theLookup.getUserName(), theCase.user);
        EXPECT_EQ(theLookup.getRedirectLocation(), theCase.redirect);
    }
    cenNReqMFAUserLookup theShort("", {}, "", 3, "");
    // An answer cut off after the user name raises std::out_of_range from the reader, which passes
    // through readFromNet.
    EXPECT_THROW(readAnswer(theShort, text("jo")), std::out_of_range);
}

TEST(cenRequests, XMLAnswersAreAppendedToTheAnswerNode) {
    TiXmlElement theBody("Body");
    theBody.LinkEndChild(new TiXmlElement("before"));
    cenNReqXMLCommand theCommand(nullptr, &theBody, 0);
    const std::string theData = bytes({4}) + text("R") + bytes({7, 0}) + text("v") + bytes({5, 0});
    // The answer's elements are appended after the node's existing children, so "before" stays
    // first.
    EXPECT_EQ(readAnswer(theCommand, theData), 0);
    ASSERT_NE(theBody.FirstChildElement("R"), nullptr);
    EXPECT_STREQ(theBody.FirstChildElement("R")->GetText(), "v");
    EXPECT_EQ(theBody.FirstChildElement()->ValueStr(), "before");
}

TEST(cenRequests, PushedMessageIsReadAndLeftOverDataOnlyReported) {
    oxtest::AssertCapture theAsserts;
    ewNResMessage theMessage;
    EXPECT_FALSE(theMessage.needsAuthority());
    // A message that consumes every byte reads cleanly. Leftover bytes after the text still return
    // 0 but add one captured assertion line.
    EXPECT_EQ(readAnswer(theMessage, text("hello")), 0);
    EXPECT_TRUE(theAsserts.lines().empty());
    ewNResMessage theLonger;
    EXPECT_EQ(readAnswer(theLonger, text("hello") + "zz"), 0);
    EXPECT_EQ(theAsserts.lines().size(), 1u);
}
