// The web daemon's HTTP routing: the decisions of a request taken one by one (route, answer
// format, forwarded client address, ETag, base URL, answer fields), then whole requests
// through a handler on a loopback connection, answered by bytes written by hand.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "base/oxWSExceptions.h"
#include "front/myHTTPHandler.h"
#include "messages/oxErrorCodes.h"
#include "netobjects/oxNetReader.h"
#include "oxHTTPTestSupport.h"
#include "oxLogCapture.h"
#include "oxScriptedEndpoint.h"
#include "oxTestSupport.h"
#include "sessions/xmlSessionFixture.h"

namespace {

using Route = myHTTPHandler::Route;
using oxhttptest::Answer;
using oxhttptest::request;
using oxhttptest::splitAnswers;

// ------------------------------------------------------------------ route table

struct RouteCase {
    std::string path;
    std::string query;
    std::string basePath;
    Route route;
    std::string routedPath;
    std::string routedQuery;
    std::string restPath;
    uint16_t apiVersion;
    std::string contentType;
};

TEST(myHTTPHandlerRoute, PathsReachTheirRoutes) {
    const std::string kXML = "text/xml; charset=utf-8";
    const std::string kJSON = "application/json; charset=utf-8";
    const std::vector<RouteCase> theCases = {
        {"/Soap", "", "", Route::soap, "/Soap", "", "", 1, kXML},
        {"/sOAP/extra/segments", "a=1", "", Route::soap, "/sOAP/extra/segments", "a=1", "", 1, kXML},
        {"/wsdl", "", "", Route::document, "/wsdl", "", "", 1, kXML},
        {"/WSDL/more", "", "", Route::unrouted, "/WSDL/more", "", "", 1, kXML},
        {"/WSDLDoc", "", "", Route::document, "/WSDLDoc", "", "", 1, kXML},
        {"/api/swagger.json", "", "", Route::document, "/api/swagger.json", "", "", 1, kXML},
        {"/api/doc", "", "", Route::document, "/api/doc", "", "", 1, kXML},
        {"/api/doc/guide.html", "", "", Route::document, "/api/doc/guide.html", "", "", 1, kXML},
        {"/api/docs", "", "", Route::rest, "/api/docs", "", "docs", 1, kJSON},
        {"/json", "", "", Route::jsonRPC, "/json", "", "", 1, kJSON},
        {"/api/json", "", "", Route::jsonRPC, "/api/json", "", "", 1, kJSON},
        {"/api/dnszones/12", "x=1", "", Route::rest, "/api/dnszones/12", "x=1", "dnszones/12", 1, kJSON},
        {"/api/v2/dnszones", "", "", Route::rest, "/api/dnszones", "", "dnszones", 2, kJSON},
        {"/API/V2/json", "", "", Route::jsonRPC, "/API/json", "", "", 2, kJSON},
        {"/auth_cb/mfa", "", "", Route::authCallback, "/auth_cb/mfa", "", "", 1, kXML},
        {"/auth_cbX", "", "", Route::authCallback, "/auth_cbX", "", "", 1, kXML},
        {"/index.html", "", "", Route::unrouted, "/index.html", "", "", 1, kXML},
        // BasePath: taken off when the path starts with it, ignored otherwise.
        {"/oxws/Soap", "", "/oxws", Route::soap, "/Soap", "", "", 1, kXML},
        {"/OXWS/api/v2/users", "", "/oxws", Route::rest, "/api/users", "", "users", 2, kJSON},
        {"/json", "", "/oxws", Route::jsonRPC, "/json", "", "", 1, kJSON},
        // The legacy form: the query names the path, further "?" separate parameters.
        {"/_oxwebext/oxwebext.dll", "Soap", "", Route::soap, "/Soap", "", "", 1, kXML},
        {"/_OXWEBEXT/oxwebext.DLL", "WSDL?server=c1?ns=a", "", Route::document, "/WSDL", "server=c1&ns=a", "", 1, kXML},
        {"/_oxwebext/oxwebext.dll", "", "", Route::unrouted, "/", "", "", 1, kXML},
        {"/oxws/_oxwebext/oxwebext.dll", "Soap", "/oxws", Route::unrouted, "/_oxwebext/oxwebext.dll", "Soap", "", 1,
         kXML},
        {"/_oxwebext/oxwebext.dll", "api/v2/users", "/oxws", Route::rest, "/api/v2/users", "", "v2/users", 1, kJSON},
        // The path arrives as sent: routed by its decoded form, the REST path kept as sent
        // for the route lookup, which splits it before it decodes the segments. A "/" of
        // the prefix that was sent encoded is data: no REST path then.
        {"/api/dnsZones/1%2Faccess", "", "", Route::rest, "/api/dnsZones/1/access", "", "dnsZones/1%2Faccess", 1,
         kJSON},
        {"/api/v2/dnsZones/%41%2f", "", "", Route::rest, "/api/dnsZones/A/", "", "dnsZones/%41%2f", 2, kJSON},
        {"/%61pi/v%32/x", "", "", Route::rest, "/api/x", "", "x", 2, kJSON},
        {"/o%78ws/api/x%20y", "", "/oxws", Route::rest, "/api/x y", "", "x%20y", 1, kJSON},
        {"/api%2FdnsZones/1", "", "", Route::unrouted, "/api/dnsZones/1", "", "", 1, kXML},
        {"/api/v2%2Fusers", "", "", Route::unrouted, "/api/users", "", "", 2, kXML},
        {"/oxws%2Fapi/users", "", "/oxws", Route::unrouted, "/api/users", "", "", 1, kXML},
        {"/So%61p", "", "", Route::soap, "/Soap", "", "", 1, kXML},
    };
    for (const RouteCase& theCase : theCases) {
        SCOPED_TRACE(theCase.path + "?" + theCase.query + " base " + theCase.basePath);
        const myHTTPHandler::Target theTarget =
            myHTTPHandler::resolveTarget(theCase.path, theCase.query, theCase.basePath);
        EXPECT_EQ(theTarget.route, theCase.route);
        EXPECT_EQ(theTarget.path, theCase.routedPath);
        EXPECT_EQ(theTarget.query, theCase.routedQuery);
        EXPECT_EQ(theTarget.restPath, theCase.restPath);
        EXPECT_EQ(theTarget.apiVersion, theCase.apiVersion);
        EXPECT_EQ(theTarget.contentType, theCase.contentType);
        EXPECT_EQ(theTarget.legacy, oxStringUtils::equalString(theCase.path, myHTTPHandler::kLegacyPath));
    }
}

// ------------------------------------------------------------------ answer format

TEST(myHTTPHandlerRoute, ContentTypeOrElseAcceptChoosesTheAnswerFormat) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        int32_t method;
        Route route;
        int format;
        std::string contentType;  // after the preset "preset"
    };
    const std::vector<Case> theCases = {
        {{}, httpPost, Route::soap, formatDefault, "preset"},
        {{{"Content-Type", "application/JSON"}}, httpPost, Route::soap, formatJSON, myHTTPHandler::kJSONType},
        {{{"Content-Type", "application/soap+xml; charset=utf-8"}},
         httpPost,
         Route::soap,
         formatXML,
         myHTTPHandler::kSOAP12Type},
        {{{"Content-Type", "application/xml"}}, httpPost, Route::rest, formatXML, myHTTPHandler::kPlainXMLType},
        {{{"Content-Type", "text/plain"}, {"Accept", "application/json"}},
         httpPost,
         Route::rest,
         formatDefault,
         "preset"},
        {{{"Accept", "application/json"}}, httpGet, Route::rest, formatJSON, myHTTPHandler::kJSONType},
        // A browser's GET of a REST path keeps the JSON default.
        {{{"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9"}},
         httpGet,
         Route::rest,
         formatDefault,
         "preset"},
        {{{"Accept", "text/html,application/xml"}}, httpPost, Route::rest, formatXML, myHTTPHandler::kPlainXMLType},
        {{{"Accept", "text/html,application/xml"}}, httpGet, Route::soap, formatXML, myHTTPHandler::kPlainXMLType},
    };
    for (const Case& theCase : theCases) {
        oxHTTPHeaderMap theHeaders;
        std::string theTrace;
        for (const auto& [theName, theValue] : theCase.headers) {
            theHeaders.set(theName, theValue);
            theTrace += theName + ": " + theValue + "; ";
        }
        SCOPED_TRACE(theTrace);
        myHTTPHandler::Target theTarget;
        theTarget.route = theCase.route;
        theTarget.contentType = "preset";
        const xmlRequestForm theForm(theTarget, theHeaders, theCase.method);
        EXPECT_EQ(theForm.getResponseFormat(), theCase.format);
        EXPECT_EQ(std::string(theForm.getAnswerType()), theCase.contentType);
    }
}

// ------------------------------------------------------------------ client address

TEST(myHTTPHandlerRoute, EndpointAddressesKeepTheirPort) {
    oxScriptedEndpoint theEndpoint;
    theEndpoint.itsRemoteAddress = oxIPv6(192, 0, 2, 7);
    theEndpoint.itsRemotePort = 4711;
    EXPECT_EQ(myHTTPHandler::formatEndpointAddress(&theEndpoint), "192.0.2.7:4711");
    theEndpoint.itsRemoteAddress = oxIPv6("2001:db8:0:0:0:0:0:7");
    EXPECT_EQ(myHTTPHandler::formatEndpointAddress(&theEndpoint), "[2001:db8::7]:4711");
    EXPECT_EQ(myHTTPHandler::formatEndpointAddress(nullptr), "");
}

TEST(myHTTPHandlerTrustedProxies, ListsNameTheTrustedPeers) {
    const oxIPv6 kLocalSocket;
    xmlTrustedProxies theDefault;
    EXPECT_TRUE(theDefault.isTrusted(oxIPv6(127, 0, 0, 1)));
    EXPECT_TRUE(theDefault.isTrusted(oxIPv6("::1")));
    EXPECT_TRUE(theDefault.isTrusted(kLocalSocket));
    EXPECT_FALSE(theDefault.isTrusted(oxIPv6(127, 0, 0, 2)));
    EXPECT_FALSE(theDefault.isTrusted(oxIPv6(192, 0, 2, 7)));

    xmlTrustedProxies theList;
    std::vector<std::string> theRefused;
    theList.parse("10.1.0.0/16, 2001:db8::/48 ,192.0.2.9,, proxy.example, 10.0.0.0/33, ::/129, 0.0.0.0", theRefused);
    EXPECT_EQ(theRefused, (std::vector<std::string>{"proxy.example", "10.0.0.0/33", "::/129", "0.0.0.0"}));
    EXPECT_TRUE(theList.isTrusted(oxIPv6(10, 1, 255, 254)));
    EXPECT_FALSE(theList.isTrusted(oxIPv6(10, 2, 0, 1)));
    EXPECT_TRUE(theList.isTrusted(oxIPv6("2001:db8:0:ffff::1")));
    EXPECT_FALSE(theList.isTrusted(oxIPv6("2001:db8:1::1")));
    EXPECT_TRUE(theList.isTrusted(oxIPv6(192, 0, 2, 9)));
    EXPECT_FALSE(theList.isTrusted(oxIPv6(127, 0, 0, 1)));
    EXPECT_FALSE(theList.isTrusted(kLocalSocket));

    theList.parse("LOCAL", theRefused);
    EXPECT_TRUE(theList.isTrusted(kLocalSocket));
    EXPECT_FALSE(theList.isTrusted(oxIPv6(127, 0, 0, 1)));
    theList.parse("*", theRefused);
    EXPECT_TRUE(theList.isTrusted(oxIPv6(203, 0, 113, 5)));
    theList.parse("", theRefused);
    EXPECT_FALSE(theList.isTrusted(oxIPv6(127, 0, 0, 1)));
}

// ------------------------------------------------------------------ ETag, base URL, answer fields

TEST(myHTTPHandlerRoute, ETagIsTheUpperCaseMD5OfTheBody) {
    EXPECT_EQ(myHTTPHandler::makeETag(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(myHTTPHandler::makeETag("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(myHTTPHandler::makeETag(std::string("a\0b", 3)), "70350F6027BCE3713F6B76473084309B");
}

TEST(myHTTPHandlerRoute, BaseURLComesFromTheForwardedOrOwnHostAndPath) {
    EXPECT_EQ(myHTTPHandler::getBaseURL(request(httpGet, "/WSDL", {{"Host", "ws.example:8111"}}), false, true),
              "http://ws.example:8111/WSDL");
    const oxHTTPMessage theForwarded = request(
        httpGet, "/oxws/WSDL",
        {{"Host", "inner:8111"}, {"X-Forwarded-Host", "outer.example"}, {"X-Original-URL", "/public/wsdl?ns=a"}});
    EXPECT_EQ(myHTTPHandler::getBaseURL(theForwarded, false, true), "http://outer.example/public/wsdl");
    // Only a trusted proxy names another host or path: any other client would choose where
    // the documents send other clients.
    EXPECT_EQ(myHTTPHandler::getBaseURL(theForwarded, false, false), "http://inner:8111/oxws/WSDL");
    const oxHTTPMessage theOriginal =
        request(httpGet, "/WSDL", {{"x-original-host", "orig.example"}, {"Host", "inner"}});
    EXPECT_EQ(myHTTPHandler::getBaseURL(theOriginal, false, true), "http://orig.example/WSDL");
    EXPECT_EQ(myHTTPHandler::getBaseURL(theOriginal, false, false), "http://inner/WSDL");
    // A present but empty header ends the search: no host part.
    EXPECT_EQ(myHTTPHandler::getBaseURL(request(httpGet, "/WSDL", {{"X-Forwarded-Host", ""}, {"Host", "inner"}}), false,
                                        true),
              "/WSDL");
    EXPECT_EQ(myHTTPHandler::getBaseURL(request(httpGet, "/_oxwebext/oxwebext.dll", {{"Host", "h"}}), true, false),
              "http://h/_oxwebext/oxwebext.dll?Soap");
}

struct Completed {
    int status;
    std::string body;
    oxHTTPHeaderMap headers;
    std::string field(const char* inName) const {
        std::string theValue = "(none)";
        headers.get(inName, theValue);
        return theValue;
    }
};

Completed complete(const oxHTTPMessage& inRequest, int inStatus, const std::string& inBody,
                   const std::string& inChallenge = "Basic realm=\"Tavelin\"", bool inNoCache = true) {
    Completed theResult{inStatus, inBody, {}};
    myHTTPHandler::completeAnswer(inRequest, inChallenge, inNoCache, theResult.status, theResult.body,
                                  theResult.headers);
    return theResult;
}

TEST(myHTTPHandlerAnswer, ETagAndIfNoneMatchGiveA304WithoutBody) {
    const std::string kBody = "{\"result\":1}";
    const std::string kTag = myHTTPHandler::makeETag(kBody);
    Completed theFirst = complete(request(httpGet, "/api/x"), 200, kBody);
    EXPECT_EQ(theFirst.status, 200);
    EXPECT_EQ(theFirst.body, kBody);
    EXPECT_EQ(theFirst.field("ETag"), kTag);
    EXPECT_EQ(theFirst.field("Content-Length"), std::to_string(kBody.size()));

    std::string theLowerTag = oxStringUtils::toLower(kTag);
    Completed theSecond = complete(request(httpGet, "/api/x", {{"If-None-Match", theLowerTag}}), 200, kBody);
    EXPECT_EQ(theSecond.status, 304);
    EXPECT_EQ(theSecond.body, "");
    EXPECT_EQ(theSecond.field("Content-Length"), "0");
    EXPECT_EQ(theSecond.field("ETag"), kTag);

    // The tag in double quotes is another text.
    Completed theQuoted = complete(request(httpGet, "/api/x", {{"if-none-match", "\"" + kTag + "\""}}), 200, kBody);
    EXPECT_EQ(theQuoted.status, 200);
    EXPECT_EQ(theQuoted.body, kBody);

    EXPECT_EQ(complete(request(httpPost, "/json"), 200, kBody).field("ETag"), kTag);
    for (const httpMethod theMethod : {httpPut, httpDelete, httpHead}) {
        EXPECT_EQ(complete(request(theMethod, "/api/x"), 200, kBody).field("ETag"), "(none)") << theMethod;
    }
    // Nothing to tag: no ETag, even when the client names the tag of the empty text.
    const Completed theEmpty =
        complete(request(httpGet, "/api/x", {{"if-none-match", myHTTPHandler::makeETag("")}}), 204, "");
    EXPECT_EQ(theEmpty.status, 204);
    EXPECT_EQ(theEmpty.field("ETag"), "(none)");
    // A failure is no document to keep: no ETag, and one that the client names (the tag of a
    // failure it kept) leaves it the failure, never a 304.
    for (const int theStatus : {400, 502, 503, 504}) {
        const Completed theFailure =
            complete(request(httpGet, "/WSDL", {{"if-none-match", kTag}}), theStatus, kBody, "", false);
        EXPECT_EQ(theFailure.status, theStatus);
        EXPECT_EQ(theFailure.body, kBody);
        EXPECT_EQ(theFailure.field("ETag"), "(none)") << theStatus;
    }
}

TEST(myHTTPHandlerAnswer, ContentLengthAlwaysCountsTheBodyThatGoesOut) {
    const Completed theHead = complete(request(httpHead, "/api/x"), 200, "twelve bytes");
    EXPECT_EQ(theHead.field("Content-Length"), "12");
    EXPECT_EQ(theHead.body, "");
    for (int theStatus : {204, 304, 100}) {
        const Completed theEmpty = complete(request(httpDelete, "/api/x"), theStatus, "left over");
        EXPECT_EQ(theEmpty.body, "") << theStatus;
        EXPECT_EQ(theEmpty.field("Content-Length"), "0") << theStatus;
    }
    EXPECT_EQ(complete(request(httpPut, "/api/x"), 400, "error").field("Content-Length"), "5");
}

TEST(myHTTPHandlerAnswer, A401CarriesTheChallengeAndSessionAnswersAreNotCached) {
    const Completed the401 = complete(request(httpGet, "/api/x"), 401, "{}");
    EXPECT_EQ(the401.field("WWW-Authenticate"), "Basic realm=\"Tavelin\"");
    EXPECT_EQ(the401.field("Cache-Control"), "no-cache, no-store, must-revalidate");
    EXPECT_EQ(the401.field("Pragma"), "no-cache");
    EXPECT_EQ(the401.field("Expires"), "0");
    EXPECT_EQ(complete(request(httpGet, "/api/x"), 401, "{}", "").field("WWW-Authenticate"), "(none)");
    EXPECT_EQ(complete(request(httpGet, "/api/x"), 403, "{}").field("WWW-Authenticate"), "(none)");
    const Completed theDocument = complete(request(httpGet, "/WSDL"), 200, "<x/>", "", false);
    EXPECT_EQ(theDocument.field("Cache-Control"), "(none)");
    EXPECT_EQ(theDocument.field("Expires"), "(none)");
}

// ------------------------------------------------------------------ whole requests

// A handler on the server end of a loopback connection with the given settings and the
// fixture's session manager (whose connect hook opens nothing).
class myHTTPHandlerConversation : public oxtest::SessionFixture {
protected:
    using Conversation = oxhttptest::Conversation<myHTTPHandler>;

    myHTTPHandlerConversation() { itsSettings->basicEnabled = true; }

    std::unique_ptr<Conversation> converse(const std::string& inWebDirectory = "") {
        return std::make_unique<Conversation>(inWebDirectory,
                                              std::shared_ptr<const myHTTPHandler::Settings>(itsSettings), itsManager);
    }
    // The answers to the requests, sent at once on one connection; the client ends its
    // sending once the first is answered (a client that ends it before has gone).
    std::vector<Answer> exchange(const std::string& inRequests, const std::string& inWebDirectory = "") {
        auto theConversation = converse(inWebDirectory);
        return splitAnswers(theConversation->exchangeAnswered(inRequests));
    }
    // The record the connection held after the request (read once its thread has ended).
    xmlConnection recordAfter(const std::string& inRequest) {
        auto theConversation = converse();
        theConversation->exchangeAnswered(inRequest);
        theConversation->finish();
        return theConversation->handler().getConnection();
    }

    std::shared_ptr<myHTTPHandler::Settings> itsSettings = std::make_shared<myHTTPHandler::Settings>();
};

TEST_F(myHTTPHandlerConversation, PreflightOfAnyPathIsAnsweredAtOnce) {
    for (const std::string thePath : {"/json", "/api/dnszones/4", "/nowhere", "/WSDL"}) {
        const std::string theRequest =
            "OPTIONS " + thePath +
            " HTTP/1.1\r\nHost: ws.example\r\nOrigin: http://other.example\r\nAuthorization: Basic "
            "ZGVtbzpkZW1v\r\nAccess-Control-Request-Method: POST\r\n"
            "Connection: close\r\n\r\n";
        auto theConversation = converse();
        const std::string theJSON =
            thePath == "/nowhere" || thePath == "/WSDL" ? "text/xml; charset=utf-8" : "application/json; charset=utf-8";
        EXPECT_EQ(theConversation->exchange(theRequest),
                  "HTTP/1.1 200 OK\r\n"
                  "Access-Control-Allow-Headers: Content-Type, Authorization\r\n"
                  "Access-Control-Allow-Methods: OPTIONS, GET, PUT, POST, DELETE\r\n"
                  "Access-Control-Allow-Origin: *\r\n"
                  "Connection: close\r\n"
                  "Content-Length: 0\r\n"
                  "Content-Type: " +
                      theJSON +
                      "\r\n"
                      "Date: " +
                      std::string(oxhttptest::kDateText) +
                      "\r\n"
                      "Server: oxHTTPServer/1.1\r\n\r\n")
            << thePath;
    }
    // No session was asked for.
    EXPECT_TRUE(calls().empty());
}

TEST_F(myHTTPHandlerConversation, UnroutedRequestsAreStaticFilesOrRefused) {
    oxtest::TempDir theWeb;
    oxtest::writeFile(theWeb.file("app.js"), "let x = 1;");
    EXPECT_EQ(exchange("GET /app.js HTTP/1.1\r\nHost: ws.example\r\n\r\n")[0].statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(
        exchange("PUT /app.js HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 0\r\n\r\n", theWeb.str())[0].statusLine,
        "HTTP/1.1 501 Not Implemented");
    const std::vector<Answer> theAnswers = exchange(
        "GET /app.js HTTP/1.1\r\nHost: ws.example\r\n\r\nGET /%2e%2e/app.js HTTP/1.1\r\nHost: ws.example\r\n\r\n",
        theWeb.str());
    ASSERT_EQ(theAnswers.size(), 2u);
    EXPECT_EQ(theAnswers[0].statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(theAnswers[0].headers.at("Content-Type"), "application/javascript");
    EXPECT_EQ(theAnswers[0].body, "let x = 1;");
    EXPECT_EQ(theAnswers[1].statusLine, "HTTP/1.1 404 Not Found");
}

TEST_F(myHTTPHandlerConversation, DocumentationStaysInsideItsDirectory) {
    EXPECT_EQ(exchange("GET /api/doc/guide.html HTTP/1.1\r\nHost: ws.example\r\n\r\n")[0].statusLine,
              "HTTP/1.1 501 Not Implemented");

    oxtest::TempDir theData;
    const std::string theDoc = theData.file("doc");
    std::filesystem::create_directories(theDoc + "/part");
    oxtest::writeFile(theDoc + "/guide.html", "<p>guide</p>");
    oxtest::writeFile(theDoc + "/index.html", "<p>index</p>");
    oxtest::writeFile(theData.file("preferences.cfg"), "<CryptorKeyPieceA value=\"00\" />");
    std::filesystem::create_symlink(theData.file("preferences.cfg"), theDoc + "/part/prefs.html");
    itsSettings->documentationPath = theDoc;

    const std::vector<Answer> theAnswers = exchange(
        "GET /api/doc/guide.html HTTP/1.1\r\nHost: ws.example\r\n\r\n"
        "GET /api/doc HTTP/1.1\r\nHost: ws.example\r\n\r\n"
        "GET /api/doc/ HTTP/1.1\r\nHost: ws.example\r\n\r\n"
        "GET /api/doc/%2e%2e/preferences.cfg HTTP/1.1\r\nHost: ws.example\r\n\r\n"
        "GET /api/doc/part/prefs.html HTTP/1.1\r\nHost: ws.example\r\n\r\n"
        "GET /api/doc/..%5cpreferences.cfg HTTP/1.1\r\nHost: ws.example\r\n\r\n"
        "POST /api/doc/guide.html HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 0\r\n\r\n");
    ASSERT_EQ(theAnswers.size(), 7u);
    EXPECT_EQ(theAnswers[0].statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(theAnswers[0].body, "<p>guide</p>");
    EXPECT_EQ(theAnswers[1].statusLine.substr(0, 12), "HTTP/1.1 301");
    EXPECT_EQ(theAnswers[1].headers.at("Location"), "doc/");
    EXPECT_EQ(theAnswers[2].body, "<p>index</p>");
    for (size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(theAnswers[i].statusLine, "HTTP/1.1 404 Not Found") << i;
        EXPECT_EQ(theAnswers[i].body, "") << i;
    }
    EXPECT_EQ(theAnswers[6].statusLine, "HTTP/1.1 501 Not Implemented");
}

TEST_F(myHTTPHandlerConversation, ServiceDocumentsHaveTheirTypesAndNoCacheFields) {
    const std::vector<Answer> theAnswers = exchange(
        "GET /api/swagger.json HTTP/1.1\r\nHost: ws.example\r\n\r\n"
        "GET /WSDLDoc HTTP/1.1\r\nHost: ws.example\r\n\r\n"
        "POST /WSDL HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 0\r\n\r\n");
    ASSERT_EQ(theAnswers.size(), 3u);
    // The fixture's central server gives a model without commands: no description, and
    // nothing that a client or a cache may keep of the failure.
    EXPECT_EQ(theAnswers[0].statusLine, "HTTP/1.1 502 Bad Gateway");
    EXPECT_EQ(theAnswers[0].headers.at("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(theAnswers[0].headers.at("Access-Control-Allow-Methods"), "GET, POST, DELETE, PUT");
    EXPECT_EQ(theAnswers[0].headers.at("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(theAnswers[0].headers.at("Cache-Control"), "no-cache, no-store, must-revalidate");
    EXPECT_EQ(theAnswers[0].headers.count("ETag"), 0u);
    EXPECT_EQ(theAnswers[1].statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(theAnswers[1].headers.at("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(theAnswers[1].headers.count("Cache-Control"), 0u);
    EXPECT_EQ(theAnswers[2].statusLine, "HTTP/1.1 501 Not Implemented");
}

// A name that the query gives twice, in any letter case, leaves a choice of values: every
// route that reads the query refuses it, in its own form, before the central server is
// asked anything. Static files do not read it.
TEST_F(myHTTPHandlerConversation, EveryRouteThatReadsTheQueryRefusesANameGivenTwice) {
    const std::string kFault = "<errorcode>293</errorcode>";
    const std::string kCallbackFailure = "/?login_error=293&error_msg=External%20authentication%20failed.";
    const std::string kJSONRPC = "{\"jsonrpc\":\"2.0\",\"method\":\"GetDNSZones\",\"params\":{},\"id\":1}";
    const struct {
        std::string request;
        std::string status;
        std::string type;
        std::string bodyPart;  // a part of the body, or the Location of the callback
    } kRows[] = {
        {"GET /WSDL?server=a&SERVER=b HTTP/1.1\r\nHost: ws.example\r\n\r\n", "400 Bad Request",
         "text/xml; charset=utf-8", kFault},
        {"GET /_oxwebext/oxwebext.dll?WSDL?ns=a?ns=b HTTP/1.1\r\nHost: ws.example\r\n\r\n", "400 Bad Request",
         "text/xml; charset=utf-8", kFault},
        {"GET /WSDLDoc?ns=a&Ns=a HTTP/1.1\r\nHost: ws.example\r\n\r\n", "400 Bad Request", "text/html; charset=utf-8",
         kFault},
        {"GET /api/swagger.json?server=a&server=b HTTP/1.1\r\nHost: ws.example\r\n\r\n", "400 Bad Request",
         "text/plain; charset=utf-8", "The query gives \"server\" more than once."},
        {"GET /auth_cb/ok?code=a&code=b HTTP/1.1\r\nHost: ws.example\r\n\r\n", "400 Bad Request",
         "text/xml; charset=utf-8", kCallbackFailure},
        {"GET /auth_cb?state=x&STATE=y HTTP/1.1\r\nHost: ws.example\r\n\r\n", "400 Bad Request",
         "text/xml; charset=utf-8", kCallbackFailure},
        {"POST /json?server=a&server=b HTTP/1.1\r\nHost: ws.example\r\nAuthorization: Basic "
         "ZGVtbzpkZW1v\r\nContent-Length: " +
             std::to_string(kJSONRPC.size()) + "\r\n\r\n" + kJSONRPC,
         "400 Bad Request", "application/json; charset=utf-8",
         "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":293,\"message\":\"The query gives \\\"server\\\" more than once.\"},"
         "\"id\":1}"},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.request);
        const std::vector<Answer> theAnswers = exchange(theRow.request);
        ASSERT_EQ(theAnswers.size(), 1u);
        EXPECT_EQ(theAnswers[0].statusLine, "HTTP/1.1 " + theRow.status);
        EXPECT_EQ(theAnswers[0].headers.at("Content-Type"), theRow.type);
        const auto theLocation = theAnswers[0].headers.find("Location");
        const std::string& theText =
            theLocation == theAnswers[0].headers.end() ? theAnswers[0].body : theLocation->second;
        EXPECT_NE(theText.find(theRow.bodyPart), std::string::npos) << theText;
    }
    EXPECT_TRUE(calls().empty());
    // The connection's context took no server from such a query.
    EXPECT_EQ(recordAfter(kRows[6].request).server, itsManager.lookupServer(""));

    oxtest::TempDir theWeb;
    oxtest::writeFile(theWeb.file("app.js"), "let x = 1;");
    const std::vector<Answer> theFile =
        exchange("GET /app.js?v=1&v=2 HTTP/1.1\r\nHost: ws.example\r\n\r\n", theWeb.str());
    ASSERT_EQ(theFile.size(), 1u);
    EXPECT_EQ(theFile[0].statusLine, "HTTP/1.1 200 OK");
}

// Holds the exchange of requests of one name with the central server until it is opened,
// after letting the first inSkip of them pass.
class CentralGate {
public:
    explicit CentralGate(std::string inName, int inSkip = 0) : itsName(std::move(inName)), itsSkip(inSkip) {}
    // From the connect hook: waits there while the request is of the held name.
    void pass(const oxNetRequest& inRequest) {
        if (inRequest.getName() != itsName) return;
        std::unique_lock<std::mutex> theLock(itsMutex);
        if (itsSkip-- > 0) return;
        itsEntered = true;
        itsChanged.notify_all();
        itsChanged.wait(theLock, [this] { return itsOpen; });
    }
    bool waitUntilEntered() {
        std::unique_lock<std::mutex> theLock(itsMutex);
        return itsChanged.wait_for(theLock, std::chrono::seconds(30), [this] { return itsEntered; });
    }
    void open() {
        std::lock_guard<std::mutex> theLock(itsMutex);
        itsOpen = true;
        itsChanged.notify_all();
    }

private:
    const std::string itsName;
    int itsSkip;
    std::mutex itsMutex;
    std::condition_variable itsChanged;
    bool itsEntered = false;
    bool itsOpen = false;
};

// While the central server answers, only a request of a client that holds a session keeps
// its slot (it is relayed): a login, a document fetch or a callback of such a client (its
// commands are relayed over the session from the moment they go). A stranger's document
// fetch or callback is a read that loses nothing when it is closed for room, and a
// stranger's login or pre-login request waits there as a stranger's, closable too: a Basic
// header alone proves nothing, unless the central server accepted those very credentials
// lately.
TEST_F(myHTTPHandlerConversation, OnlyRequestsOfAClientWithASessionKeepTheirSlotAtTheCentralServer) {
    using Activity = oxServedConnection::Activity;
    const std::string kBasic = "Authorization: Basic ZGVtbzpkZW1v\r\n";
    const std::string kFresh = "Authorization: Basic ZnJlc2g6cHc=\r\n";  // fresh:pw, never accepted
    const std::string kHello = "{\"jsonrpc\":\"2.0\",\"method\":\"hello\",\"params\":{},\"id\":1}";
    const std::string kLogin =
        "{\"jsonrpc\":\"2.0\",\"method\":\"login\",\"params\":{\"loginName\":\"demo\",\"password\":\"demo\"},\"id\":1}";
    const std::string kPreLogin = "{\"jsonrpc\":\"2.0\",\"method\":\"web_getPreLoginInfo\",\"params\":{},\"id\":1}";
    const auto post = [](const std::string& inFields, const std::string& inBody) {
        return "POST /json HTTP/1.1\r\nHost: ws.example\r\n" + inFields +
               "Content-Length: " + std::to_string(inBody.size()) + "\r\n\r\n" + inBody;
    };
    const struct {
        std::string requests;  // the last one waits for the central server
        const char* held;      // the name of the exchange it waits in
        int skip;              // exchanges of that name that pass before
        Activity activity;
    } kRows[] = {
        {"GET /WSDL HTTP/1.1\r\nHost: ws.example\r\n\r\n", "GetWSDL", 0, Activity::answering},
        {"GET /WSDLDoc HTTP/1.1\r\nHost: ws.example\r\n\r\n", "GetWSDLDoc", 0, Activity::answering},
        {"GET /api/swagger.json HTTP/1.1\r\nHost: ws.example\r\n\r\n", "GetWSDLInstance", 0, Activity::answering},
        {"GET /auth_cb/x?code=1 HTTP/1.1\r\nHost: ws.example\r\n\r\n", "MFAUserLookup", 0, Activity::answering},
        {"GET /WSDL HTTP/1.1\r\nHost: ws.example\r\n" + kBasic + "\r\n", "GetWSDL", 0, Activity::answering},
        {"GET /auth_cb/x HTTP/1.1\r\nHost: ws.example\r\n" + kBasic + "\r\n", "MFAUserLookup", 0, Activity::answering},
        // A session opened for the Basic credentials, then a request on the same connection.
        {post(kBasic, kHello) + "GET /WSDL HTTP/1.1\r\nHost: ws.example\r\n" + kBasic + "\r\n", "GetWSDL", 0,
         Activity::relayed},
        {post(kBasic, kHello) + "GET /auth_cb/x HTTP/1.1\r\nHost: ws.example\r\n" + kBasic + "\r\n", "MFAUserLookup", 0,
         Activity::relayed},
        {post(kBasic, kHello) + post(kBasic, kLogin), "Login", 1, Activity::relayed},
        {post("", kLogin), "Login", 0, Activity::strangerRelayed},
        {post(kFresh, kHello), "Login", 0, Activity::strangerRelayed},
        // Credentials that the central server accepted lately (in the rows above), their
        // session gone: a known client's login.
        {post(kBasic, kHello), "Login", 0, Activity::relayed},
        {post("", kPreLogin), "XMLCommandWithoutSession", 0, Activity::strangerRelayed},
    };
    CentralGate* theGate = nullptr;
    itsManager.setConnectHook([&](const std::string&, uint16_t, oxNetRequest& ioRequest, std::string& outReference,
                                  bool inOneShot, const oxDeadline&) -> xmlSession::Connection {
        theGate->pass(ioRequest);
        outReference = itsReference;
        return inOneShot ? nullptr : itsHandler;
    });
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.requests);
        itsManager.removeAllSessions();
        CentralGate theRowGate(theRow.held, theRow.skip);
        theGate = &theRowGate;
        auto theConversation = converse();
        theConversation->start();
        theConversation->client().send(theRow.requests);
        ASSERT_TRUE(theRowGate.waitUntilEntered());
        myHTTPHandler& theHandler = theConversation->handler();
        const bool theRelayed = theRow.activity == Activity::relayed;
        EXPECT_EQ(theHandler.getActivity(), theRow.activity);
        EXPECT_EQ(theHandler.closeToMakeRoom(), !theRelayed);
        EXPECT_EQ(theHandler.isEnding(), !theRelayed);
        theRowGate.open();
        // Claimed for room, the connection ends by itself; a relayed one stays.
        if (!theRelayed) theConversation->client().readToClose();
        theConversation->finish();
    }
}

// An external authentication's callback of a client that holds a session keeps its slot
// while its look-up is at the central server, and the server's stop lets that look-up
// come back; the login that would follow it begins after the stop began and so never goes
// to the central server: the client hears 503 with "Connection: close", as for any login
// that begins after the stop. Without the stop the login goes, and the client is sent on
// with its new session.
TEST_F(myHTTPHandlerConversation, ACallbacksLoginAfterTheStopBeganIsNotSent) {
    const std::string kBasic = "Authorization: Basic ZGVtbzpkZW1v\r\n";
    const std::string kHello = "{\"jsonrpc\":\"2.0\",\"method\":\"hello\",\"params\":{},\"id\":1}";
    const std::string theRequests = "POST /json HTTP/1.1\r\nHost: ws.example\r\n" + kBasic +
                                    "Content-Length: " + std::to_string(kHello.size()) + "\r\n\r\n" + kHello +
                                    "GET /auth_cb/x?code=1 HTTP/1.1\r\nHost: ws.example\r\n" + kBasic + "\r\n";
    for (const bool theStop : {true, false}) {
        SCOPED_TRACE(theStop ? "the stop begins during the look-up" : "no stop");
        itsManager.removeAllSessions();
        CentralGate theGate("MFAUserLookup");
        std::atomic<bool> theLookedUp{false};
        std::atomic<int> theLoginsAfter{0};
        itsManager.setConnectHook([&](const std::string&, uint16_t, oxNetRequest& ioRequest, std::string& outReference,
                                      bool inOneShot, const oxDeadline&) -> xmlSession::Connection {
            if (theLookedUp.load() && ioRequest.getName() == "Login") ++theLoginsAfter;
            theGate.pass(ioRequest);
            if (ioRequest.getName() == "MFAUserLookup") {
                // The central server names the user who authenticated, with a password.
                const std::string theAnswer("demo\0demo\0", 10);
                oxNetReader theReader(theAnswer.data(), static_cast<uint32_t>(theAnswer.size()));
                EXPECT_EQ(ioRequest.readFromNet(theReader), oxErr_noError);
                theLookedUp.store(true);
            }
            outReference = itsReference;
            return inOneShot ? nullptr : itsHandler;
        });
        auto theConversation = converse();
        theConversation->start();
        theConversation->client().send(theRequests);
        ASSERT_TRUE(theGate.waitUntilEntered());
        myHTTPHandler& theHandler = theConversation->handler();
        EXPECT_EQ(theHandler.getActivity(), oxServedConnection::Activity::relayed);
        // What reached the central server is answered: the stop does not claim it.
        if (theStop) {
            EXPECT_FALSE(theHandler.closeForStop());
        }
        theGate.open();
        theConversation->client().endSending();
        const std::vector<Answer> theAnswers = splitAnswers(theConversation->client().readToClose());
        theConversation->finish();
        ASSERT_EQ(theAnswers.size(), 2u);
        EXPECT_TRUE(theLookedUp.load());
        if (theStop) {
            EXPECT_EQ(theAnswers[1].statusLine, "HTTP/1.1 503 Service Unavailable");
            EXPECT_EQ(theAnswers[1].headers.at("Connection"), "close");
            EXPECT_EQ(theLoginsAfter.load(), 0) << "a login went to the central server after the stop began";
        } else {
            EXPECT_EQ(theAnswers[1].statusLine, "HTTP/1.1 307 Temporary Redirect");
            EXPECT_EQ(theAnswers[1].headers.at("Location").rfind("/?session=", 0), 0u);
            EXPECT_EQ(theLoginsAfter.load(), 1);
        }
    }
}

// A command whose client has gone by the time it would be relayed (its connection closed,
// or only its sending ended, as nginx counts a client gone) is not run and not answered:
// counted, at most a line a second. A client that is still there has its command relayed.
// Empty lines after the body (some clients send CR LF there) are no request that follows
// it: they keep no client that has gone present; a request that does follow does.
TEST_F(myHTTPHandlerConversation, ACommandWhoseClientHasGoneIsNotRelayed) {
    const std::string kWrite = "{\"jsonrpc\":\"2.0\",\"method\":\"AddDNSZone\",\"params\":{},\"id\":1}";
    const std::string theRequest =
        "POST /json HTTP/1.1\r\nHost: ws.example\r\nAuthorization: Basic ZGVtbzpkZW1v\r\n"
        "Content-Length: " +
        std::to_string(kWrite.size()) + "\r\n\r\n" + kWrite;
    const std::string kPipelined = "GET /nowhere HTTP/1.1\r\nHost: ws.example\r\n\r\n";
    const std::string kCounted =
        "Requests not relayed, their clients had closed their connections: 1 since the last "
        "such line, most from [127.0.0.1] (1).";
    enum class Client { closes, endsSending, stays };
    const struct {
        const char* name;
        std::string after;  // what the client sends behind the request
        Client client;
        size_t answers;  // 0: gone, its command not relayed
    } kRows[] = {
        {"closes", "", Client::closes, 0},
        {"ends its sending", "", Client::endsSending, 0},
        {"stays", "", Client::stays, 1},
        {"closes after an empty line", "\r\n", Client::closes, 0},
        {"ends its sending after empty lines", "\r\n\n\r\n", Client::endsSending, 0},
        {"stays after an empty line", "\r\n", Client::stays, 1},
        {"ends its sending after an empty line and a pipelined request", "\r\n" + kPipelined, Client::endsSending, 2},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.name);
        oxtest::LogCapture theLog;
        itsSettings->goneClients = std::make_shared<xmlGoneClients>();
        itsManager.removeAllSessions();
        // The command's login waits at the central server while its client goes.
        CentralGate theGate("Login");
        // Logins: the command's own, and one more for each try to relay it.
        std::atomic<int> theLogins{0};
        itsManager.setConnectHook([&](const std::string&, uint16_t, oxNetRequest& ioRequest, std::string& outReference,
                                      bool inOneShot, const oxDeadline&) -> xmlSession::Connection {
            theGate.pass(ioRequest);
            if (ioRequest.getName() == "Login") ++theLogins;
            outReference = itsReference;
            return inOneShot ? nullptr : itsHandler;
        });
        auto theConversation = converse();
        theConversation->start();
        theConversation->client().send(theRequest + theRow.after);
        ASSERT_TRUE(theGate.waitUntilEntered());
        if (theRow.client == Client::closes) theConversation->closeClient();
        if (theRow.client == Client::endsSending) theConversation->client().endSending();
        theGate.open();
        if (theRow.answers > 0) {
            // Relayed: the session's connection (which never runs) is tried, and it logs in again.
            const std::string theTranscript = theRow.client == Client::stays ? theConversation->answeredThenEnd()
                                                                             : theConversation->client().readToClose();
            const std::vector<Answer> theAnswers = oxhttptest::splitAnswers(theTranscript);
            ASSERT_EQ(theAnswers.size(), theRow.answers);
            EXPECT_NE(theAnswers[0].statusLine, "HTTP/1.1 408 Request Timeout");
            if (theRow.answers == 2) {
                EXPECT_EQ(theAnswers[1].statusLine, "HTTP/1.1 404 Not Found");
            }
            EXPECT_GT(theLogins.load(), 1);
            EXPECT_FALSE(theLog.contains("Requests not relayed"));
            continue;
        }
        ASSERT_TRUE(oxtest::waitUntil([&] { return theConversation->handler().hasEnded(); }));
        if (theRow.client == Client::endsSending) {
            EXPECT_EQ(theConversation->client().readToClose(), "");
        }
        EXPECT_EQ(theLogins.load(), 1) << "only the login reached the central server";
        EXPECT_TRUE(theLog.has(2, kCounted));
    }
}

// A login beyond those its address may have under way waits for its turn as a stranger's
// request at the central server: its connection may be closed for room meanwhile, which
// ends the wait at once (its client hears 503), and nothing of it reaches the central server.
TEST_F(myHTTPHandlerConversation, ALoginWaitingForItsTurnGivesItsSlotUpAtOnce) {
    using Activity = oxServedConnection::Activity;
    const std::string kLogin =
        "{\"jsonrpc\":\"2.0\",\"method\":\"login\",\"params\":{\"loginName\":\"demo\",\"password\":\"demo\"},\"id\":1}";
    const std::string theRequest =
        "POST /json HTTP/1.1\r\nHost: ws.example\r\nContent-Length: " + std::to_string(kLogin.size()) + "\r\n\r\n" +
        kLogin;
    // Nine refusals leave the address one login under way at a time.
    itsRefusal = oxErr_loginRefused;
    for (int i = 0; i < 9; ++i) exchange(theRequest);
    itsRefusal = 0;
    CentralGate theGate("Login");
    std::atomic<int> theLogins{0};
    itsManager.setConnectHook([&](const std::string&, uint16_t, oxNetRequest& ioRequest, std::string& outReference,
                                  bool inOneShot, const oxDeadline&) -> xmlSession::Connection {
        if (ioRequest.getName() == "Login") ++theLogins;
        theGate.pass(ioRequest);
        outReference = itsReference;
        return inOneShot ? nullptr : itsHandler;
    });
    auto theFirst = converse();
    theFirst->start();
    theFirst->client().send(theRequest);
    ASSERT_TRUE(theGate.waitUntilEntered());

    auto theSecond = converse();
    theSecond->start();
    theSecond->client().send(theRequest);
    EXPECT_TRUE(oxtest::waitUntil([&] { return theSecond->handler().getActivity() == Activity::strangerRelayed; },
                                  std::chrono::seconds(30)));
    EXPECT_TRUE(theSecond->handler().closeToMakeRoom());
    // Its wait ends with its thread's stop, long before the time a request may take, and
    // its client hears when to come again, in its request's form.
    const std::vector<Answer> theCut = oxhttptest::splitAnswers(theSecond->client().readToClose());
    ASSERT_EQ(theCut.size(), 1U);
    EXPECT_EQ(theCut[0].statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(theCut[0].headers.at("Retry-After"), "1");
    EXPECT_EQ(theCut[0].headers.at("Connection"), "close");
    EXPECT_EQ(theCut[0].headers.at("Access-Control-Expose-Headers"), "Retry-After");
    EXPECT_EQ(theCut[0].body,
              "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":260,\"message\":\"The daemon is busy: no connection slot is "
              "free. Try again in 1 second.\"},\"id\":null}");
    theSecond->finish();

    theGate.open();
    EXPECT_EQ(theFirst->client().readExactly(12), "HTTP/1.1 200");
    theFirst->finish();
    // Only the first login went to the central server.
    EXPECT_EQ(theLogins, 1);
}

TEST_F(myHTTPHandlerConversation, SessionLayerAnswersAreNotCachedAndCarryTheirFormat) {
    const std::vector<Answer> theAnswers = exchange(
        "POST /Soap HTTP/1.1\r\nHost: ws.example\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"
        "GET /api/dnszones HTTP/1.1\r\nHost: ws.example\r\nAccept: application/xml\r\n\r\n");
    ASSERT_EQ(theAnswers.size(), 2u);
    for (const Answer& theAnswer : theAnswers) {
        EXPECT_EQ(theAnswer.headers.at("Cache-Control"), "no-cache, no-store, must-revalidate");
        EXPECT_EQ(theAnswer.headers.at("Pragma"), "no-cache");
        EXPECT_EQ(theAnswer.headers.at("Expires"), "0");
        EXPECT_EQ(theAnswer.headers.at("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(theAnswer.headers.at("Content-Length"), std::to_string(theAnswer.body.size()));
    }
    EXPECT_EQ(theAnswers[0].headers.at("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(theAnswers[1].headers.at("Content-Type"), "application/xml; charset=utf-8");
}

TEST_F(myHTTPHandlerConversation, BasicCredentialsReachTheRecordAndNeverTheLog) {
    oxtest::LogCapture theLog;
    // "demo:pa:ss" - the password keeps its colons.
    xmlConnection theRecord = recordAfter(
        "POST /json?server=c2 HTTP/1.1\r\nHost: ws.example\r\nAuthorization: basic ZGVtbzpwYTpzcw==\r\n"
        "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(theRecord.loginName, "demo");
    EXPECT_EQ(theRecord.password, "pa:ss");
    EXPECT_EQ(theRecord.authType, xmlSession::basic);
    EXPECT_EQ(theRecord.server, "c2");
    EXPECT_EQ(theRecord.apiVersion, 1);

    // "secretword" without a colon: no credentials; only its length is told, on a counted line.
    theRecord = recordAfter(
        "POST /json HTTP/1.1\r\nHost: ws.example\r\nAuthorization: Basic c2VjcmV0d29yZA==\r\nContent-Length: "
        "0\r\n\r\n");
    EXPECT_EQ(theRecord.authType, xmlSession::none);
    EXPECT_EQ(theRecord.loginName, "");
    EXPECT_TRUE(theLog.has(2,
                           "Basic credentials without a colon not used: 1 since the last such line; the last: "
                           "10 characters."));

    theRecord = recordAfter(
        "POST /json HTTP/1.1\r\nHost: ws.example\r\nAuthorization: Bearer tok3n.value\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(theRecord.authType, xmlSession::none);
    EXPECT_TRUE(theLog.has(5, "Client asked for an unknown Authorization: \"Bearer\""));
    theRecord =
        recordAfter("POST /json HTTP/1.1\r\nHost: ws.example\r\nAuthorization: tok3nonly\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(theLog.has(5, "Client asked for an Authorization without a scheme (9 characters)"));
    theRecord = recordAfter(
        "POST /json HTTP/1.1\r\nHost: ws.example\r\nAuthorization: Negotiate YIIB\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(theLog.has(5, "Client asked for Negotiate Authorization but it is not enabled"));

    itsSettings->basicEnabled = false;
    theRecord = recordAfter(
        "POST /json HTTP/1.1\r\nHost: ws.example\r\nAuthorization: Basic ZGVtbzpkZW1v\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(theRecord.authType, xmlSession::none);
    EXPECT_TRUE(theLog.has(5, "Client asked for Basic Authorization but it is not enabled"));

    for (const std::string theSecret : {"secretword", "tok3n", "pa:ss", "ZGVtbzpwYTpzcw", "YIIB"}) {
        EXPECT_FALSE(theLog.contains(theSecret)) << theSecret;
    }
}

TEST_F(myHTTPHandlerConversation, ForwardedForCountsOnlyFromTrustedProxies) {
    // Two lines of the field are one list: the client wrote the first item, a trusted proxy
    // the second, and the trusted proxy that is the peer added a line of its own.
    const std::string kRequest =
        "POST /json HTTP/1.1\r\nHost: ws.example\r\nX-Forwarded-For: 198.51.100.7, 192.0.2.7:4711\r\n"
        "x-ox-agent: TAVELIN WEB APP 7.2\r\nX-Forwarded-For: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
    xmlConnection theRecord = recordAfter(kRequest);
    EXPECT_EQ(theRecord.clientAddress, "192.0.2.7:4711");
    EXPECT_EQ(theRecord.clientSource(), oxIPv6(192, 0, 2, 7));
    EXPECT_EQ(theRecord.clientType, clientWebApp);

    std::vector<std::string> theRefused;
    itsSettings->trustedProxies.parse("10.0.0.1", theRefused);
    theRecord = recordAfter(kRequest);
    EXPECT_EQ(theRecord.clientAddress.rfind("127.0.0.1:", 0), 0u) << theRecord.clientAddress;
    EXPECT_NE(theRecord.clientAddress, "127.0.0.1:0");
}

TEST_F(myHTTPHandlerConversation, ForwardedHostAndURLCountOnlyFromTrustedProxies) {
    oxtest::LogCapture theLog;
    const std::string kRequest =
        "GET /WSDL HTTP/1.1\r\nHost: inner:8111\r\nX-Forwarded-Host: outer.example\r\n"
        "X-Original-URL: /public/wsdl?ns=a\r\n\r\n";
    exchange(kRequest);
    EXPECT_TRUE(theLog.has(6, "Original url: http://outer.example/public/wsdl")) << theLog.linesAt(6).size();
    std::vector<std::string> theRefused;
    itsSettings->trustedProxies.parse("10.0.0.1", theRefused);
    exchange(kRequest);
    EXPECT_TRUE(theLog.has(6, "Original url: http://inner:8111/WSDL"));
}

TEST_F(myHTTPHandlerConversation, FormPostsOfOtherOriginsGetNoUseOfBasicCredentials) {
    // A POST with the browser's Basic credentials ("demo:demo"), its other fields as given.
    const auto refused = [this](const std::string& inFields) {
        const std::string theBody = "{\"jsonrpc\":\"2.0\",\"method\":\"AddDNSZone\",\"params\":{},\"id\":1}";
        itsManager.removeAllSessions();
        const size_t theConnects = calls().size();
        const std::vector<Answer> theAnswers =
            exchange("POST /json HTTP/1.1\r\nHost: ws.example:8111\r\nAuthorization: Basic ZGVtbzpkZW1v\r\n" +
                     inFields + "Content-Length: " + std::to_string(theBody.size()) + "\r\n\r\n" + theBody);
        EXPECT_EQ(theAnswers.size(), 1u) << inFields;
        if (theAnswers.size() != 1) return false;
        const bool theRefused = theAnswers[0].statusLine == "HTTP/1.1 403 Forbidden";
        // Refused before anything went to the central server, in the request's own form.
        EXPECT_EQ(calls().size() == theConnects, theRefused) << inFields;
        EXPECT_EQ(theAnswers[0].headers.at("Access-Control-Allow-Origin"), "*");
        if (theRefused) {
            EXPECT_NE(theAnswers[0].body.find("\"code\":5002"), std::string::npos) << theAnswers[0].body;
        }
        return theRefused;
    };
    const std::string kForwarded = "X-Forwarded-Host: public.example\r\nX-Forwarded-Proto: https\r\n";
    const std::vector<std::pair<std::string, bool>> theCases = {
        {"Origin: http://evil.example\r\nContent-Type: text/plain\r\n", true},
        {"Origin: http://evil.example\r\n", true},
        {"Origin: null\r\nContent-Type: application/x-www-form-urlencoded\r\n", true},
        {"Origin: http://ws.example:8111\r\nContent-Type: text/plain\r\n", false},
        {"Origin: https://ws.example:8111\r\nContent-Type: text/plain\r\n", true},
        {"Content-Type: text/plain\r\n", false},
        {"Origin: http://evil.example\r\nContent-Type: application/json\r\n", false},
        // The loopback peer is a trusted proxy: the host and scheme it names are the daemon's.
        {"Origin: https://public.example\r\n" + kForwarded, false},
        {"Origin: http://public.example\r\nX-Forwarded-Host: public.example\r\n", false},
        {"Origin: http://public.example\r\n" + kForwarded, true},
    };
    for (const auto& [theFields, theRefused] : theCases) EXPECT_EQ(refused(theFields), theRefused) << theFields;

    std::vector<std::string> theList;
    itsSettings->trustedProxies.parse("10.0.0.1", theList);
    EXPECT_TRUE(refused("Origin: https://public.example\r\n" + kForwarded));
    EXPECT_TRUE(refused("Origin: http://public.example\r\nX-Forwarded-Host: public.example\r\n"));
    EXPECT_FALSE(refused("Origin: http://ws.example:8111\r\n"));
    itsSettings->allowedOrigins.parse("https://public.example, http://evil.example", theList);
    EXPECT_FALSE(refused("Origin: https://public.example\r\n" + kForwarded));
    EXPECT_FALSE(refused("Origin: http://evil.example\r\n"));
    EXPECT_TRUE(refused("Origin: http://evil.example:81\r\n"));
}

TEST_F(myHTTPHandlerConversation, CommandGetsOfOtherSitesGetNoUseOfBasicCredentials) {
    // A GET with the browser's Basic credentials: an image or a link of another site sends
    // one without asking, and "command/..." runs whatever command it names.
    const auto refused = [this](const std::string& inTarget, const std::string& inFields) {
        itsManager.removeAllSessions();
        const size_t theConnects = calls().size();
        const std::vector<Answer> theAnswers =
            exchange("GET " + inTarget + " HTTP/1.1\r\nHost: ws.example:8111\r\nAuthorization: Basic ZGVtbzpkZW1v\r\n" +
                     inFields + "\r\n");
        EXPECT_EQ(theAnswers.size(), 1u) << inTarget << " " << inFields;
        if (theAnswers.size() != 1) return false;
        const bool theRefused = theAnswers[0].statusLine == "HTTP/1.1 403 Forbidden";
        EXPECT_EQ(calls().size() == theConnects, theRefused) << inTarget << " " << inFields;
        return theRefused;
    };
    const std::string kCommand = "/api/command/AddDNSZone?name=x";
    const std::vector<std::tuple<std::string, std::string, bool>> theCases = {
        {kCommand, "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n", true},
        {kCommand, "Sec-Fetch-Site: same-site\r\nSec-Fetch-Mode: navigate\r\n", true},
        {"/api/v2/COMMAND/AddDNSZone", "Sec-Fetch-Site: cross-site\r\n", true},
        {kCommand, "Origin: http://evil.example\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: cors\r\n", true},
        {kCommand, "Origin: http://ws.example:8111\r\nSec-Fetch-Site: same-origin\r\n", false},
        {kCommand, "Sec-Fetch-Site: same-origin\r\n", false},
        {kCommand, "Sec-Fetch-Site: none\r\n", false},  // typed into the address bar
        {kCommand, "", false},                          // a script or curl
        // A GET of a route reads; a page of another site cannot read the answer.
        {"/api/dnsZones", "Sec-Fetch-Site: cross-site\r\n", false},
        // Logging in through the query brings its own session.
        {"/api/command/login?loginName=demo&password=demo", "Sec-Fetch-Site: cross-site\r\n", false},
    };
    for (const auto& [theTarget, theFields, theRefused] : theCases) {
        EXPECT_EQ(refused(theTarget, theFields), theRefused) << theTarget << " " << theFields;
    }
    std::vector<std::string> theList;
    itsSettings->allowedOrigins.parse("http://evil.example", theList);
    EXPECT_FALSE(refused(kCommand, "Origin: http://evil.example\r\nSec-Fetch-Site: cross-site\r\n"));
    EXPECT_TRUE(refused(kCommand, "Sec-Fetch-Site: cross-site\r\n"));  // no Origin: which site is unknown
    itsSettings->allowedOrigins.parse("*", theList);
    EXPECT_FALSE(refused(kCommand, "Sec-Fetch-Site: cross-site\r\n"));
}

TEST_F(myHTTPHandlerConversation, BodiesWithSecretsAreNotLogged) {
    oxtest::LogCapture theLog;
    const oxLogLevel theLevel = oxInfoLog::getLevel();
    oxInfoLog::setLevel(7);
    for (const std::string theBody : {"{\"params\":{\"PassWord\":\"p1\"}}", "{\"Session\":\"s1\"}", "{\"x\":\"v1\"}"}) {
        exchange("POST /json HTTP/1.1\r\nHost: ws.example\r\nContent-Length: " + std::to_string(theBody.size()) +
                 "\r\n\r\n" + theBody);
    }
    oxInfoLog::setLevel(theLevel);
    EXPECT_TRUE(theLog.has(6, "<< SENSITIVE DATA NOT LOGGED."));
    EXPECT_TRUE(theLog.has(6, "<< DATA: {\"x\":\"v1\"}"));
    EXPECT_FALSE(theLog.contains("p1"));
    EXPECT_FALSE(theLog.contains("s1"));
}

TEST_F(myHTTPHandlerConversation, RequestValuesNeverStartALogLine) {
    // Each value carries a marker behind its control bytes: the marker must reach the log
    // (so the value was logged), the control bytes never.
    oxtest::LogCapture theLog;
    const oxLogLevel theLevel = oxInfoLog::getLevel();
    oxInfoLog::setLevel(7);
    const std::string kLoginBody =
        "{\"jsonrpc\":\"2.0\",\"method\":\"login\",\"params\":{\"loginName\":"
        "\"a\\nMay 7 14:03:22 error  MARK2\",\"password\":\"x\"},\"id\":1}";
    // "b\nMARK3:pw" in Basic credentials.
    const std::string kBasicUser = "YgpNQVJLMzpwdw==";
    exchange(
        "GET /api/x%0aMay%207%2014:03:22%20error%20%20MARK1?q=%0d%0aMARK5 HTTP/1.1\r\nHost: h\r\n\r\n"
        "POST /json HTTP/1.1\r\nHost: ws.example\r\nContent-Length: " +
        std::to_string(kLoginBody.size()) + "\r\n\r\n" + kLoginBody +
        "POST /api/command/GetDNSZones HTTP/1.1\r\nHost: ws.example\r\nAuthorization: Basic " + kBasicUser +
        "\r\nContent-Length: 0\r\n\r\n");
    // Control bytes as they are in a head are refused before anything of them is logged.
    for (const std::string theHead : {"X-Note: v\x1b[2J\x0cMARK4", "Host: h\x0bMARK6", "Host: w\x7fMARK7"}) {
        const std::vector<Answer> theAnswers =
            exchange("GET /WSDL HTTP/1.1\r\nHost: ws.example\r\n" + theHead + "\r\n\r\n");
        ASSERT_EQ(theAnswers.size(), 1u);
        EXPECT_EQ(theAnswers[0].statusLine, "HTTP/1.1 400 Data incorrectly formatted.");
    }
    oxInfoLog::setLevel(theLevel);
    for (const std::string theMark : {"MARK1", "MARK2", "MARK3"}) {
        EXPECT_TRUE(theLog.contains(theMark)) << theMark;
    }
    for (const auto& [theLineLevel, theText] : theLog.lines()) {
        EXPECT_FALSE(oxStringUtils::hasControlBytes(theText)) << theLineLevel << ": " << theText;
    }
}

// ------------------------------------------------------------------ what a request may cost

const std::string kCall = "{\"jsonrpc\":\"2.0\",\"method\":\"GetDNSZones\",\"params\":{},\"id\":1}";

// A POST head with the fields and the length.
std::string postHead(const std::string& inTarget, size_t inLength, const std::string& inFields = "") {
    return "POST " + inTarget + " HTTP/1.1\r\nHost: ws.example\r\n" + inFields +
           "Content-Length: " + std::to_string(inLength) + "\r\n\r\n";
}

// A JSON-RPC call padded with blanks to the size.
std::string paddedCall(size_t inSize) { return kCall + std::string(inSize - kCall.size(), ' '); }

// A JSON-RPC call whose parameter is an array of ones, about that long.
std::string callOfOnes(size_t inSize) {
    std::string theText = "{\"jsonrpc\":\"2.0\",\"method\":\"GetDNSZones\",\"params\":{\"a\":[1";
    while (theText.size() < inSize) theText += ",1";
    return theText + "]},\"id\":1}";
}

// A stranger's body larger than a login needs is refused unread, unless its form may name
// its session in the body (SOAP, JSON-RPC): that one is read as far as the strangers' part
// of its address could hold it, and refused after the pass when it names no live session.
TEST_F(myHTTPHandlerConversation, AStrangersBodyLargerThanALoginNeedsIsRefusedUnread) {
    // Without Basic, nothing to challenge.
    itsSettings->basicEnabled = false;
    const std::string kTooLarge = "HTTP/1.1 500 Request is too large to accept.";
    itsSettings->requestBudget = std::make_shared<xmlRequestBudget>(uint64_t{512} << 20);
    const std::string theBeyondItsPart =
        "Content-Length: " + std::to_string(itsSettings->requestBudget->getAddressShare()) + "\r\n";
    const struct {
        std::string target;
        std::string framing;
    } kUnread[] = {
        {"/api/dnsZones", "Content-Length: 70000\r\n"},
        {"/api/dnsZones", "Transfer-Encoding: chunked\r\n"},
    };
    for (const auto& theRow : kUnread) {
        const std::string& theFraming = theRow.framing;
        auto theConversation = converse();
        theConversation->start();
        theConversation->client().send("POST " + theRow.target + " HTTP/1.1\r\nHost: ws.example\r\n" + theFraming +
                                       "\r\n");
        if (theFraming[0] == 'T') theConversation->client().send("10001\r\n" + std::string(0x10001, ' ') + "\r\n");
        theConversation->client().endSending();
        const std::vector<Answer> theAnswers = splitAnswers(theConversation->client().readToClose());
        ASSERT_EQ(theAnswers.size(), 1u) << theRow.target << " " << theFraming;
        EXPECT_EQ(theAnswers[0].statusLine, kTooLarge) << theRow.target << " " << theFraming;
    }
    // Beyond the part of its address: read as far as its first 64 KB, which name no session.
    for (const std::string theTarget : {"/json", "/Soap"}) {
        auto theConversation = converse();
        theConversation->start();
        theConversation->client().send("POST " + theTarget + " HTTP/1.1\r\nHost: ws.example\r\n" + theBeyondItsPart +
                                       "\r\n" + paddedCall(65536));
        const std::vector<Answer> theAnswers = splitAnswers(theConversation->client().readToClose());
        ASSERT_EQ(theAnswers.size(), 1u) << theTarget;
        EXPECT_EQ(theAnswers[0].statusLine, kTooLarge) << theTarget;
        EXPECT_NE(theAnswers[0].body.find("5032"), std::string::npos) << theAnswers[0].body;
    }
    const size_t theCalls = calls().size();
    for (const std::string theTarget : {"/json", "/Soap"}) {
        const std::string theLarge = paddedCall(70000);
        const std::vector<Answer> theAnswers = exchange(postHead(theTarget, theLarge.size()) + theLarge);
        ASSERT_EQ(theAnswers.size(), 1u) << theTarget;
        EXPECT_EQ(theAnswers[0].statusLine, kTooLarge) << theTarget;
    }
    EXPECT_EQ(calls().size(), theCalls);
    // A login's worth is read: no session, 401; padded beyond the tree of a login, too large.
    EXPECT_EQ(exchange(postHead("/json", 8000) + paddedCall(8000))[0].statusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(exchange(postHead("/json", 65536) + paddedCall(65536))[0].statusLine, kTooLarge);
}

// A body announced larger than the strangers' part of its address is a known client's when
// its first 64 KB name a live session (JSON-RPC's params.session, SOAP's session), and is read
// on and run as that session's; when they do not (a session named further on, one that does
// not live, none), it is answered with what to do (5032), with the challenge where Basic is
// enabled, after those 64 KB and nothing more, nothing run.
TEST_F(myHTTPHandlerConversation, ABodyLargerThanAStrangersPartNamesItsSessionAtItsStart) {
    // A budget of 16 MB: the strangers of one address share 512 KB of it.
    itsSettings->requestBudget = std::make_shared<xmlRequestBudget>(uint64_t{16} << 20);
    const size_t kSize = 600 * 1024;
    const std::string theSession = login("demo", "demo");
    const auto jsonCall = [](const std::string& inParams) {
        return "{\"jsonrpc\":\"2.0\",\"method\":\"hello\",\"params\":{" + inParams + "},\"id\":1}";
    };
    const auto soapCall = [](const std::string& inParams) {
        return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><hello>" + inParams +
               "</hello></s:Body></s:Envelope>";
    };
    const std::string thePad(70000, 'x');
    const std::string kRefused = "5032";
    const struct {
        const char* what;
        std::string target;
        std::string body;
        bool basic;
        std::string statusLine;
    } kRows[] = {
        {"JSON-RPC, the session at the start", "/json", jsonCall("\"session\":\"" + theSession + "\""), true,
         "HTTP/1.1 200 OK"},
        {"SOAP, the session at the start", "/Soap", soapCall("<session>" + theSession + "</session>"), true,
         "HTTP/1.1 200 OK"},
        {"JSON-RPC, the session beyond 64 KB", "/json",
         jsonCall("\"pad\":\"" + thePad + "\",\"session\":\"" + theSession + "\""), true, "HTTP/1.1 401 Unauthorized"},
        {"SOAP, the session beyond 64 KB", "/Soap",
         soapCall("<pad>" + thePad + "</pad><session>" + theSession + "</session>"), true, "HTTP/1.1 401 Unauthorized"},
        {"a session that does not live", "/json", jsonCall("\"session\":\"nosuchsession\""), true,
         "HTTP/1.1 401 Unauthorized"},
        {"without Basic: the too-large status", "/json", jsonCall(""), false,
         "HTTP/1.1 500 Request is too large to accept."},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.what);
        itsSettings->basicEnabled = theRow.basic;
        itsSettings->authenticateHeader = theRow.basic ? "Basic realm=\"Tavelin\"" : "";
        const size_t theCalls = calls().size();
        std::string theBody = theRow.body;
        theBody.resize(kSize, ' ');
        auto theConversation = converse();
        theConversation->start();
        theConversation->client().send(postHead(theRow.target, theBody.size(), "Connection: close\r\n") + theBody);
        const std::vector<Answer> theAnswers = splitAnswers(theConversation->client().readToClose());
        ASSERT_EQ(theAnswers.size(), 1u);
        EXPECT_EQ(theAnswers[0].statusLine, theRow.statusLine);
        if (theRow.statusLine == "HTTP/1.1 200 OK") continue;
        EXPECT_NE(theAnswers[0].body.find(kRefused), std::string::npos) << theAnswers[0].body;
        EXPECT_EQ(theAnswers[0].body.find("Missing Session ID."), std::string::npos) << theAnswers[0].body;
        EXPECT_EQ(theAnswers[0].headers.count("WWW-Authenticate"), theRow.basic ? 1u : 0u);
        EXPECT_EQ(calls().size(), theCalls);
    }
    EXPECT_EQ(itsSettings->requestBudget->getInUse(), 0u);
}

// A connection counts toward the share of the slots of the user whose request it carries:
// from the head of a request that names the user's session, kept alive after it, until it
// carries a stranger's request; where only the body names the session, from the request's
// relay on (whatever its head told); and no longer once it has ended.
TEST_F(myHTTPHandlerConversation, AConnectionCountsTowardTheUserWhoseRequestItCarries) {
    itsSettings->userSlots = std::make_shared<xmlUserShare>(1);
    const std::string theSession = login("demo", "demo");
    const std::string theUser = itsManager.getSessionUser(theSession);
    const auto counted = [&] { return !itsSettings->userSlots->take(theUser).isHeld(); };
    const std::string theHello = "{\"jsonrpc\":\"2.0\",\"method\":\"hello\",\"params\":{},\"id\":1}";
    const std::string theCall =
        "{\"jsonrpc\":\"2.0\",\"method\":\"GetDNSZones\",\"params\":{\"session\":\"" + theSession + "\"},\"id\":1}";
    auto theConversation = converse();
    theConversation->start();
    theConversation->client().send(postHead("/json?session=" + theSession, theHello.size()) + theHello);
    EXPECT_TRUE(oxtest::waitUntil(counted)) << "a request naming the session in its query";
    // Another client's credentials, which the central server has not accepted yet.
    theConversation->client().send(postHead("/json", theHello.size(), "Authorization: Basic ZnJlc2g6cHc=\r\n") +
                                   theHello);
    EXPECT_TRUE(oxtest::waitUntil([&] { return !counted(); })) << "a stranger's request";
    theConversation->client().send(postHead("/json", theCall.size()) + theCall);
    EXPECT_TRUE(oxtest::waitUntil(counted)) << "a session named in the body";
    theConversation->finish();
    EXPECT_FALSE(counted()) << "the connection ended";
}

// A connection that carried a known user's request stays known, kept alive after its
// answer, whatever named the session: the body (JSON-RPC, SOAP), the query, Basic credentials
// in the header, a login on the connection; a known client's newcomer then asks it to close
// after its next answer instead of closing it at once as a stranger's. One that carried a
// stranger's request idles as a stranger's.
TEST_F(myHTTPHandlerConversation, AConnectionThatCarriedAKnownUsersRequestIsKnownAfterItsAnswer) {
    using Activity = oxServedConnection::Activity;
    const std::string theSession = login("demo", "demo");
    const auto jsonCall = [](const std::string& inMethod, const std::string& inParams) {
        return "{\"jsonrpc\":\"2.0\",\"method\":\"" + inMethod + "\",\"params\":{" + inParams + "},\"id\":1}";
    };
    const std::string theSOAP =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><GetDNSZones><session>" +
        theSession + "</session></GetDNSZones></s:Body></s:Envelope>";
    const auto post = [](const std::string& inTarget, const std::string& inBody, const std::string& inFields = "") {
        return postHead(inTarget, inBody.size(), inFields) + inBody;
    };
    const struct {
        const char* what;
        std::string request;
        Activity after;
    } kRows[] = {
        {"JSON-RPC, the session in the body",
         post("/json", jsonCall("GetDNSZones", "\"session\":\"" + theSession + "\"")), Activity::knownIdle},
        {"JSON-RPC, the session in the body, answered without the central server",
         post("/json", jsonCall("hello", "\"session\":\"" + theSession + "\"")), Activity::knownIdle},
        {"SOAP, the session in the body", post("/Soap", theSOAP), Activity::knownIdle},
        {"REST, the session in the query",
         "GET /api/dnsZones?session=" + theSession + " HTTP/1.1\r\nHost: ws.example\r\n\r\n", Activity::knownIdle},
        {"Basic credentials in the header",
         "GET /api/dnsZones HTTP/1.1\r\nHost: ws.example\r\nAuthorization: Basic ZGVtbzpkZW1v\r\n\r\n",
         Activity::knownIdle},
        {"a login on the connection", post("/json", jsonCall("login", "\"loginName\":\"demo\",\"password\":\"demo\"")),
         Activity::knownIdle},
        {"a stranger's", post("/json", jsonCall("GetDNSZones", "")), Activity::idle},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.what);
        auto theConversation = converse();
        theConversation->start();
        theConversation->client().send(theRow.request);
        // The whole answer, the connection kept for the next request.
        std::string theAnswer;
        size_t theEnd = std::string::npos;
        while (theEnd == std::string::npos || theAnswer.size() < theEnd) {
            const std::string theMore = theConversation->client().readSome();
            ASSERT_FALSE(theMore.empty()) << theAnswer;
            theAnswer += theMore;
            const size_t theHeadEnd = theAnswer.find("\r\n\r\n");
            if (theHeadEnd != std::string::npos) {
                theEnd = theHeadEnd + 4 +
                         std::stoul(splitAnswers(theAnswer.substr(0, theHeadEnd + 4))[0].headers["Content-Length"]);
            }
        }
        EXPECT_EQ(splitAnswers(theAnswer)[0].headers.count("Connection"), 0u) << theAnswer;
        EXPECT_TRUE(oxtest::waitUntil([&] { return theConversation->handler().getActivity() == theRow.after; }))
            << static_cast<int>(theConversation->handler().getActivity()) << "\n"
            << theAnswer;
        theConversation->finish();
    }
}

// The answer of a request sent on a connection of its own: its head, then (unless the
// answer came first) its body, then, once answered, the client's end of sending.
Answer answerAlone(oxhttptest::Conversation<myHTTPHandler>& ioConversation, const std::string& inHead,
                   const std::string& inBody) {
    ioConversation.start();
    ioConversation.client().send(inHead);
    ioConversation.client().send(inBody);
    const std::vector<Answer> theAnswers = splitAnswers(ioConversation.answeredThenEnd());
    EXPECT_EQ(theAnswers.size(), 1u) << inHead;
    return theAnswers.empty() ? Answer() : theAnswers[0];
}

// Where Basic is enabled, a stranger's command that needs a session and is too large for a
// stranger is challenged instead (its client may then send its credentials): a REST one
// before its body is read, a SOAP or JSON-RPC one after the pass that looks for the session
// its body names, and one whose body builds a tree too large for a stranger's. A body
// too large for anyone, and a command that needs no session, get the too-large answer.
TEST_F(myHTTPHandlerConversation, AStrangersCommandTooLargeForAStrangerIsChallenged) {
    itsSettings->authenticateHeader = "Basic realm=\"Tavelin\"";
    itsSettings->maxContentSizeKB = 1024;
    const std::string kTooLarge = "HTTP/1.1 500 Request is too large to accept.";
    const std::string kChallenge = "HTTP/1.1 401 Unauthorized";
    const std::string theChunk = "10001\r\n" + paddedCall(0x10001) + "\r\n0\r\n\r\n";
    // SOAP and JSON-RPC bodies are read for the session they may name: these name none.
    const std::string theLarge = paddedCall(70000);
    const std::string theEnvelope = std::string(70000, ' ') + "<GetDNSZones/>";
    const std::string theDense = callOfOnes(60000);  // 60 KB, but a tree of some 30,000 nodes
    const struct {
        std::string head;
        std::string body;
        std::string status;
        std::string error;  // the start of the answer's body
    } kRows[] = {
        {postHead("/json", theLarge.size()), theLarge, kChallenge, "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":5002,"},
        {"POST /json HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: chunked\r\n\r\n", theChunk, kChallenge,
         "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":5002,"},
        {postHead("/Soap", theEnvelope.size()), theEnvelope, kChallenge, "<?xml"},
        {postHead("/api/dnsZones", 70000), "", kChallenge, "{\"error\":{\"code\":5002,"},
        {postHead("/json", theDense.size()), theDense, kChallenge, "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":5002,"},
        {postHead("/api/command/login", 70000), "", kTooLarge, ""},
        {postHead("/json", 2000000), "", kTooLarge, ""},
    };
    for (const auto& theRow : kRows) {
        auto theConversation = converse();
        const Answer theAnswer = answerAlone(*theConversation, theRow.head, theRow.body);
        EXPECT_EQ(theAnswer.statusLine, theRow.status) << theRow.head;
        EXPECT_EQ(theAnswer.body.substr(0, theRow.error.size()), theRow.error) << theRow.head;
        if (theRow.status == kChallenge) {
            EXPECT_EQ(theAnswer.headers.at("WWW-Authenticate"), "Basic realm=\"Tavelin\"") << theRow.head;
            // Unless its body was read whole, the connection closes after the answer.
            EXPECT_EQ(theAnswer.headers.count("Connection"), theRow.body.empty() ? 1u : 0u) << theRow.head;
        }
    }
    // Without Basic the too-large answer, unread.
    itsSettings->basicEnabled = false;
    auto theConversation = converse();
    EXPECT_EQ(answerAlone(*theConversation, postHead("/api/dnsZones", 70000), "").statusLine, kTooLarge);
    itsSettings->basicEnabled = true;
    // A login's worth is read: no session, 401.
    EXPECT_EQ(exchange(postHead("/json", 65536) + paddedCall(65536))[0].statusLine, kChallenge);
    // A client that names its session, or whose credentials are those of a session, sends more.
    const std::string theId = login("demo", "demo");
    const std::string theLarger = paddedCall(200000);
    for (const std::string& theHead : {postHead("/json?session=" + theId, theLarger.size()),
                                       postHead("/json", theLarger.size(), "Authorization: Basic ZGVtbzpkZW1v\r\n")}) {
        const std::vector<Answer> theAnswers = exchange(theHead + theLarger);
        ASSERT_EQ(theAnswers.size(), 1u) << theHead;
        EXPECT_NE(theAnswers[0].statusLine, kTooLarge) << theHead;
        EXPECT_NE(theAnswers[0].statusLine, kChallenge) << theHead;
        EXPECT_NE(theAnswers[0].body.find("\"jsonrpc\":\"2.0\""), std::string::npos) << theAnswers[0].body;
    }
}

// Basic credentials that match no session, on a request whose body may be larger than a
// login needs (announced so, or chunked), are logged in before the body is read: once for
// the request. Refused, or their address paused, they are answered at once, the body
// unread; accepted, the command runs on that session without logging in again.
TEST_F(myHTTPHandlerConversation, BasicCredentialsOfALargeBodyAreLoggedInOnceBeforeItIsRead) {
    const std::string theBody = paddedCall(100000);
    const std::string theChunked = "186A0\r\n" + theBody + "\r\n0\r\n\r\n";
    const std::string theBasic = "Authorization: Basic ZGVtbzpkZW1v\r\n";
    const std::string theChunkedHead =
        "POST /json HTTP/1.1\r\nHost: ws.example\r\n" + theBasic + "Transfer-Encoding: chunked\r\n\r\n";
    const std::string theSmallChunk = "41\r\n" + paddedCall(0x41) + "\r\n0\r\n\r\n";
    // The central server refuses them: 401 with its refusal, one login, the body unread.
    itsRefusal = oxErr_loginRefused;
    for (const auto& [theHead, theSent] :
         {std::pair{postHead("/json", theBody.size(), theBasic), theBody}, std::pair{theChunkedHead, theChunked},
          std::pair{theChunkedHead, theSmallChunk}}) {
        const size_t theCalls = calls().size();
        auto theConversation = converse();
        const Answer theAnswer = answerAlone(*theConversation, theHead, theSent);
        EXPECT_EQ(theAnswer.statusLine, "HTTP/1.1 401 Unauthorized") << theHead;
        EXPECT_EQ(theAnswer.headers.at("Connection"), "close");
        EXPECT_NE(theAnswer.body.find("\"code\":16394"), std::string::npos) << theAnswer.body;
        ASSERT_EQ(calls().size(), theCalls + 1) << theHead;
        EXPECT_EQ(calls().back().request, "Login");
    }
    // It accepts them: the body is read and the command runs on the session of that login.
    itsRefusal = 0;
    const size_t theCalls = calls().size();
    std::vector<Answer> theAnswers = exchange(theChunkedHead + theChunked);
    ASSERT_EQ(theAnswers.size(), 1u);
    EXPECT_NE(theAnswers[0].body.find("\"jsonrpc\":\"2.0\""), std::string::npos) << theAnswers[0].body;
    ASSERT_GE(calls().size(), theCalls + 2);
    EXPECT_EQ(calls()[theCalls].request, "Login");
    EXPECT_NE(calls()[theCalls + 1].request, "Login");  // the command found that session
    // Credentials that a browser added for a page of another origin are not taken anywhere.
    itsManager.removeAllSessions();
    const size_t theForeignCalls = calls().size();
    theAnswers = exchange(
        postHead("/json", theBody.size(), theBasic + "Origin: http://evil.example\r\nContent-Type: text/plain\r\n") +
        theBody);
    ASSERT_EQ(theAnswers.size(), 1u);
    EXPECT_EQ(theAnswers[0].statusLine, "HTTP/1.1 500 Request is too large to accept.");
    EXPECT_EQ(calls().size(), theForeignCalls);
}

// A stranger's limit judges the bytes the client sent, never their UTF-8 copy: a Latin-1
// SOAP command with Basic credentials on a new connection, within a stranger's 64 KB as
// sent and far beyond it once its characters above U+007F take two bytes each, is logged in
// and relayed (the fixture's central server breaks every command's connection: 514, the
// gateway's failure).
TEST_F(myHTTPHandlerConversation, ALatin1BodyIsMeasuredAsSentNotByItsUTF8Copy) {
    const std::string theBasic = "Authorization: Basic ZGVtbzpkZW1v\r\nContent-Type: text/xml; charset=iso-8859-1\r\n";
    const std::string theOpen =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<AddDNSZone><saveComment>";
    const std::string theClose = "</saveComment></AddDNSZone></soap:Body></soap:Envelope>";
    for (const auto& [theSize, theHigh] : {std::pair<size_t, size_t>{40000, 30000}, {65536, 60000}}) {
        SCOPED_TRACE(theSize);
        std::string theBody = theOpen + std::string(theHigh, '\xE9');
        theBody += std::string(theSize - theBody.size() - theClose.size(), 'a') + theClose;
        ASSERT_EQ(theBody.size(), theSize);
        const size_t theCalls = calls().size();
        const std::vector<Answer> theAnswers = exchange(postHead("/Soap", theBody.size(), theBasic) + theBody);
        ASSERT_EQ(theAnswers.size(), 1u);
        EXPECT_EQ(theAnswers[0].statusLine, "HTTP/1.1 502 Bad Gateway");
        EXPECT_NE(theAnswers[0].body.find("<errorcode>514</errorcode>"), std::string::npos) << theAnswers[0].body;
        ASSERT_GT(calls().size(), theCalls);
        EXPECT_EQ(calls()[theCalls].request, "Login");
        itsManager.removeAllSessions();
    }
}

// A paused address hears 429 with the seconds to wait, whatever the size of the request
// its credentials come with: a large one at once, its body unread.
TEST_F(myHTTPHandlerConversation, APausedAddressHears429WhateverItSends) {
    itsRefusal = oxErr_loginRefused;
    const std::string theWrong = "Authorization: Basic ZGVtbzp3cm9uZw==\r\n";
    for (int i = 0; i < 10; ++i) exchange(postHead("/json", kCall.size(), theWrong) + kCall);
    itsRefusal = 0;
    const size_t theCalls = calls().size();
    const std::string theBasic = "Authorization: Basic ZGVtbzpkZW1v\r\n";
    const std::string theLarge = paddedCall(2000000);
    for (const auto& [theHead, theBody] : {std::pair{postHead("/json", kCall.size(), theBasic), kCall},
                                           std::pair{postHead("/json", theLarge.size(), theBasic), std::string()}}) {
        auto theConversation = converse();
        const Answer theAnswer = answerAlone(*theConversation, theHead, theBody);
        EXPECT_EQ(theAnswer.statusLine, "HTTP/1.1 429 Too Many Requests") << theHead;
        EXPECT_EQ(theAnswer.headers.at("Retry-After"), "5") << theHead;
        EXPECT_NE(theAnswer.body.find("\"code\":5029"), std::string::npos) << theAnswer.body;
    }
    EXPECT_EQ(calls().size(), theCalls);
}

// A body in a content coding is refused from its head, unread, in the form of its route,
// with the coding that is read; its credentials are not logged in and nothing is relayed.
// Every line of Content-Encoding counts, "identity" in any letter case is no coding, and a
// request without a body has nothing to decode.
TEST_F(myHTTPHandlerConversation, ACodedBodyIsRefused415UnreadInTheFormOfItsRoute) {
    const std::string theBasic = "Authorization: Basic ZGVtbzpkZW1v\r\n";
    const std::string kRefused = "HTTP/1.1 415 Unsupported Media Type";
    const struct {
        std::string target;
        std::string fields;
        bool refused;
        std::string contentType;
        std::string bodyStart;
    } kCases[] = {
        {"/json", "Content-Encoding: gzip\r\n", true, "application/json; charset=utf-8",
         "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":5031,"},
        {"/api/json", "Content-Type: text/xml\r\nContent-Encoding: deflate\r\n", true,
         "application/json; charset=utf-8", "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":5031,"},
        {"/Soap", "Content-Type: text/xml; charset=utf-8\r\nContent-Encoding: gzip\r\n", true,
         "text/xml; charset=utf-8",
         "<?xml version=\"1.0\" encoding=\"utf-8\" ?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""},
        {"/Soap", "Content-Type: application/soap+xml\r\nContent-Encoding: gzip, identity\r\n", true,
         "application/soap+xml; charset=utf-8",
         "<?xml version=\"1.0\" encoding=\"utf-8\" ?><soap:Envelope "
         "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\""},
        {"/api/dnsZones", "Content-Type: application/json\r\nContent-Encoding: br\r\nContent-Encoding: identity\r\n",
         true, "application/json; charset=utf-8", "{\"error\":{\"code\":5031,"},
        {"/auth_cb", "Content-Encoding: x-gzip\r\n", true, "text/plain; charset=utf-8", "The request body"},
        {"/json", "Content-Encoding: Identity , identity\r\n", false, "", ""},
        {"/json", "Content-Encoding: \r\n", false, "", ""},
    };
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.target + " " + theCase.fields);
        const size_t theCalls = calls().size();
        auto theConversation = converse();
        const Answer theAnswer =
            answerAlone(*theConversation, postHead(theCase.target, kCall.size(), theBasic + theCase.fields), kCall);
        if (!theCase.refused) {
            EXPECT_NE(theAnswer.statusLine, kRefused);
            continue;
        }
        EXPECT_EQ(theAnswer.statusLine, kRefused);
        EXPECT_EQ(theAnswer.headers.at("Accept-Encoding"), "identity");
        EXPECT_EQ(theAnswer.headers.at("Connection"), "close");
        EXPECT_EQ(theAnswer.headers.at("Content-Type"), theCase.contentType);
        EXPECT_EQ(theAnswer.body.substr(0, theCase.bodyStart.size()), theCase.bodyStart) << theAnswer.body;
        if (theCase.target != "/auth_cb") {
            EXPECT_NE(theAnswer.body.find("5031"), std::string::npos) << theAnswer.body;
        }
        EXPECT_EQ(calls().size(), theCalls);
    }
    // A request without a body names a coding of nothing.
    const std::vector<Answer> theAnswers =
        exchange("GET /api/dnsZones HTTP/1.1\r\nHost: ws.example\r\nContent-Encoding: gzip\r\n\r\n");
    ASSERT_EQ(theAnswers.size(), 1u);
    EXPECT_NE(theAnswers[0].statusLine, kRefused);
}

TEST_F(myHTTPHandlerConversation, ATreeBeyondItsLimitGetsTheAnswerOfABodyOverTheContentLimit) {
    itsSettings->maxRequestTreeBytes = 1 << 20;
    const std::string theTarget = "/json?session=" + login("demo", "demo");
    const std::string theOnes = callOfOnes(20000);  // some 10,000 elements: about 5 MB of tree
    std::string theAttributes = "<params><a";
    for (int i = 0; i <= 64; ++i) theAttributes += " b" + std::to_string(i) + "=\"\"";
    theAttributes += "/></params>";
    const size_t theCalls = calls().size();
    // Refused after the body was read, before anything reached the central server, in the
    // form of the route and the type the request names; the connection goes on with the
    // next request.
    const std::vector<Answer> theAnswers =
        exchange(postHead(theTarget, theOnes.size()) + theOnes +
                 postHead("/api/dnsZones?session=" + theTarget.substr(14), theAttributes.size(),
                          "Content-Type: application/xml\r\n") +
                 theAttributes);
    ASSERT_EQ(theAnswers.size(), 2u);
    const std::string kText = "Request is too large to accept.";
    const std::pair<std::string, std::string> kForms[] = {
        {"application/json; charset=utf-8",
         "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":5030,\"message\":\"" + kText + "\"},\"id\":null}"},
        {"application/xml; charset=utf-8",
         "<soap:Body><error><code>5030</code><message>" + kText + "</message></error></soap:Body>"},
    };
    for (size_t i = 0; i < theAnswers.size(); ++i) {
        EXPECT_EQ(theAnswers[i].statusLine, "HTTP/1.1 500 " + kText);
        EXPECT_EQ(theAnswers[i].headers.at("Content-Type"), kForms[i].first);
        EXPECT_EQ(theAnswers[i].body, kForms[i].second);
        EXPECT_EQ(theAnswers[i].headers.count("Connection"), 0u);
    }
    EXPECT_EQ(calls().size(), theCalls);
    // Within the limit, the same call goes on.
    EXPECT_NE(exchange(postHead(theTarget, kCall.size()) + kCall)[0].statusLine,
              "HTTP/1.1 500 Request is too large to accept.");
}

TEST_F(myHTTPHandlerConversation, ABudgetWithoutRoomIsAnsweredBusyInTheRequestsForm) {
    constexpr uint64_t kBudget = uint64_t{16} << 20;
    itsSettings->requestBudget = std::make_shared<xmlRequestBudget>(kBudget);
    xmlRequestBudget::Charge theHeld = itsSettings->requestBudget->open(oxIPv6(192, 0, 2, 1));
    theHeld.becomeKnown("another session");
    ASSERT_EQ(theHeld.raiseTo(kBudget - 1000), xmlRequestBudget::Outcome::taken);
    const std::string kBusy = "The daemon is busy: the memory for requests is spent. Try again later.";
    // No room for the body: the route and the type it names decide the form, the body
    // stays unread and the connection closes. A busy daemon is no fault of its client's.
    const struct {
        std::string target;
        std::string fields;
        std::string type;
        std::string body;  // a part of it
    } kRows[] = {
        {"/json", "", "application/json; charset=utf-8",
         "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":260,\"message\":\"" + kBusy + "\"},\"id\":null}"},
        {"/api/dnsZones", "", "application/json; charset=utf-8",
         "{\"error\":{\"code\":260,\"message\":\"" + kBusy + "\"}}"},
        {"/Soap", "Content-Type: text/xml\r\n", "text/xml; charset=utf-8",
         "<faultcode>soap:Server</faultcode><faultstring>" + kBusy},
        {"/Soap", "Content-Type: application/soap+xml; charset=utf-8\r\n", "application/soap+xml; charset=utf-8",
         "<soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code>"},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.target + " " + theRow.fields);
        auto theConversation = converse();
        theConversation->start();
        theConversation->client().send(postHead(theRow.target, 2000, theRow.fields));
        theConversation->client().endSending();
        const std::vector<Answer> theAnswers = splitAnswers(theConversation->client().readToClose());
        ASSERT_EQ(theAnswers.size(), 1u);
        EXPECT_EQ(theAnswers[0].statusLine, "HTTP/1.1 503 Service Unavailable");
        EXPECT_EQ(theAnswers[0].headers.at("Retry-After"), "2");
        EXPECT_EQ(theAnswers[0].headers.at("Connection"), "close");
        EXPECT_EQ(theAnswers[0].headers.at("Content-Type"), theRow.type);
        // A page of another origin reads the answer and the time it is to wait.
        EXPECT_EQ(theAnswers[0].headers.at("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(theAnswers[0].headers.at("Access-Control-Expose-Headers"), "Retry-After");
        EXPECT_NE(theAnswers[0].body.find(theRow.body), std::string::npos) << theAnswers[0].body;
    }
    // Room for the body but not for its tree: answered after the body, the connection
    // goes on; with room again, the same request passes.
    const std::string theOnes = callOfOnes(200);
    const std::string theRequest = postHead("/json", theOnes.size()) + theOnes;
    std::vector<Answer> theAnswers = exchange(theRequest + theRequest);
    ASSERT_EQ(theAnswers.size(), 2u);
    EXPECT_EQ(theAnswers[0].statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(theAnswers[0].headers.count("Connection"), 0u);
    EXPECT_EQ(theAnswers[0].body,
              "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":260,\"message\":\"" + kBusy + "\"},\"id\":null}");
    theHeld.release();
    theAnswers = exchange(theRequest);
    ASSERT_EQ(theAnswers.size(), 1u);
    EXPECT_EQ(theAnswers[0].statusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(itsSettings->requestBudget->getInUse(), 0u);
}

// The refusals that close the connection say so, and carry their error in the request's
// form with the fields that let a page of another origin read them.
TEST_F(myHTTPHandlerConversation, RefusalsThatCloseTheConnectionSaySoInTheRequestsForm) {
    const std::string kTooLarge = "Request is too large to accept.";
    const std::string kLate = "The request did not arrive in time.";
    const std::string kMalformed = "Data incorrectly formatted.";
    const std::string kCorrupt = "Content-Length field is corrupt.";
    // Without Basic, whose challenge would come first for commands that need a session.
    itsSettings->basicEnabled = false;
    // The default budget: the strangers of one address share 16 MB of it.
    itsSettings->requestBudget = std::make_shared<xmlRequestBudget>(uint64_t{512} << 20);
    const struct {
        std::string what;
        std::string request;  // sent, then the client waits
        std::string statusLine;
        std::string type;
        std::string body;
    } kRows[] = {
        {"a stranger's body larger than its address's part, its first 64 KB naming no session",
         postHead("/json", 20000000) + paddedCall(65536), "HTTP/1.1 500 " + kTooLarge,
         "application/json; charset=utf-8",
         "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":5032,\"message\":\"" +
             ox::ws::SessionNotAtStart().errorMessage.getText() + "\"},\"id\":null}"},
        {"a body over the content limit", postHead("/api/dnsZones", 40000000, "Content-Type: application/json\r\n"),
         "HTTP/1.1 500 " + kTooLarge, "application/json; charset=utf-8",
         "{\"error\":{\"code\":5030,\"message\":\"" + kTooLarge + "\"}}"},
        {"a chunked body over the limit",
         "POST /Soap HTTP/1.1\r\nHost: ws.example\r\nContent-Type: application/soap+xml\r\nTransfer-Encoding: "
         "chunked\r\n\r\n2000000\r\n" +
             std::string(0x10001, ' '),
         "HTTP/1.1 500 " + kTooLarge, "application/soap+xml; charset=utf-8",
         "<soap:Code><soap:Value>soap:Sender</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"en\">" +
             kTooLarge + "</soap:Text>"},
        {"a head whose path came", "POST /api/dnsZones HTTP/1.1\r\nContent-Type: application/json\r\n",
         "HTTP/1.1 408 Request Timeout", "application/json; charset=utf-8",
         "{\"error\":{\"code\":258,\"message\":\"" + kLate + "\"}}"},
        {"a body that stopped", postHead("/json", 100) + "{", "HTTP/1.1 408 Request Timeout",
         "application/json; charset=utf-8",
         "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":258,\"message\":\"" + kLate + "\"},\"id\":null}"},
        // Framing that is malformed: 400 and the reader's text, in the form the whole head
        // asks for (its type may come after the fields that framed it).
        {"a malformed chunk extension",
         "POST /json HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: chunked\r\n\r\n5;a=\r\n{\"a\":\r\n",
         "HTTP/1.1 400 " + kMalformed, "application/json; charset=utf-8",
         "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":32600,\"message\":\"" + kMalformed + "\"},\"id\":null}"},
        {"a malformed trailer line",
         "POST /api/dnsZones HTTP/1.1\r\nHost: ws.example\r\nTransfer-Encoding: chunked\r\nContent-Type: "
         "application/xml\r\n\r\n1\r\n<\r\n0\r\nX y: z\r\n\r\n",
         "HTTP/1.1 400 " + kMalformed, "application/xml; charset=utf-8",
         "<error><code>32600</code><message>" + kMalformed + "</message></error>"},
        {"both lengths",
         postHead("/Soap", 5,
                  "Transfer-Encoding: chunked\r\nContent-Length: 5\r\nContent-Type: application/soap+xml\r\n"),
         "HTTP/1.1 400 " + kMalformed, "application/soap+xml; charset=utf-8",
         "<soap:Code><soap:Value>soap:Sender</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"en\">" +
             kMalformed + "</soap:Text>"},
        {"a corrupt length", postHead("/Soap", 5, "Content-Length: 6\r\nContent-Type: text/xml\r\n"),
         "HTTP/1.1 400 " + kCorrupt, "text/xml; charset=utf-8",
         "<faultcode>soap:Client</faultcode><faultstring>" + kCorrupt + "</faultstring>"},
        {"a malformed head on a REST path", "GET /api/dnsZones HTTP/1.1\r\nHost: ws.example\r\nX-Note: a\x01b\r\n\r\n",
         "HTTP/1.1 400 " + kMalformed, "application/json; charset=utf-8",
         "{\"error\":{\"code\":32600,\"message\":\"" + kMalformed + "\"}}"},
        // A head that is refused once its path came.
        {"a head without its host", "POST /api/json HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: 2\r\n\r\n{}",
         "HTTP/1.1 400 Host field missing or repeated.", "application/json; charset=utf-8",
         "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":32600,\"message\":\"Host field missing or "
         "repeated.\"},\"id\":null}"},
        {"a malformed host", "POST /Soap HTTP/1.1\r\nHost: a%zz\r\nContent-Length: 2\r\n\r\n{}",
         "HTTP/1.1 400 Host field malformed.", "text/xml; charset=utf-8",
         "<faultcode>soap:Client</faultcode><faultstring>Host field malformed.</faultstring>"},
        {"two types, the first with a SOAP action",
         postHead("/Soap", 2,
                  "Content-Type: application/soap+xml; action=\"urn:a\"\r\nContent-Type: application/soap+xml\r\n") +
             "{}",
         "HTTP/1.1 400 Content-Type field repeated.", "application/soap+xml; charset=utf-8",
         "<soap:Code><soap:Value>soap:Sender</soap:Value></soap:Code><soap:Reason><soap:Text "
         "xml:lang=\"en\">Content-Type field repeated.</soap:Text>"},
    };
    for (const auto& theRow : kRows) {
        SCOPED_TRACE(theRow.what);
        auto theConversation = converse();
        theConversation->handler().itsHeadTimeout = 300;
        theConversation->server().itsTimeout = 300;
        theConversation->start();
        theConversation->client().send(theRow.request);
        const std::vector<Answer> theAnswers = splitAnswers(theConversation->client().readToClose());
        ASSERT_EQ(theAnswers.size(), 1u);
        EXPECT_EQ(theAnswers[0].statusLine, theRow.statusLine);
        EXPECT_EQ(theAnswers[0].headers.at("Connection"), "close");
        EXPECT_EQ(theAnswers[0].headers.at("Content-Type"), theRow.type);
        EXPECT_EQ(theAnswers[0].headers.at("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(theAnswers[0].headers.count("Retry-After"), 0u);
        EXPECT_EQ(theAnswers[0].headers.count("Access-Control-Expose-Headers"), 0u);
        EXPECT_NE(theAnswers[0].body.find(theRow.body), std::string::npos) << theAnswers[0].body;
    }
    // A route that runs no command gets the text; a head whose path never came, nothing.
    auto theUnrouted = converse();
    theUnrouted->server().itsTimeout = 300;
    const std::vector<Answer> theText = splitAnswers(theUnrouted->exchange(postHead("/auth_cb", 100) + "{", false));
    ASSERT_EQ(theText.size(), 1u);
    EXPECT_EQ(theText[0].statusLine, "HTTP/1.1 408 Request Timeout");
    EXPECT_EQ(theText[0].headers.at("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(theText[0].body, kLate);
    auto theHalfLine = converse();
    theHalfLine->handler().itsHeadTimeout = 300;
    const std::vector<Answer> theBare = splitAnswers(theHalfLine->exchange("POST /json HTT", false));
    ASSERT_EQ(theBare.size(), 1u);
    EXPECT_EQ(theBare[0].statusLine, "HTTP/1.1 408 Request Timeout");
    EXPECT_EQ(theBare[0].headers.at("Connection"), "close");
    EXPECT_EQ(theBare[0].body, "");
}

// An address paused for its failed logins hears how long to wait, and so does a page of
// another origin.
TEST_F(myHTTPHandlerConversation, APausedAddressHearsItsWaitOnEveryOrigin) {
    itsRefusal = 16394;
    const std::string theLogin =
        "{\"jsonrpc\":\"2.0\",\"method\":\"login\",\"params\":{\"loginName\":\"demo\",\"password\":\"x\"},\"id\":1}";
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(exchange(postHead("/json", theLogin.size()) + theLogin)[0].statusLine, "HTTP/1.1 401 Unauthorized");
    const std::vector<Answer> theAnswers = exchange(postHead("/json", theLogin.size()) + theLogin);
    ASSERT_EQ(theAnswers.size(), 1u);
    EXPECT_EQ(theAnswers[0].statusLine, "HTTP/1.1 429 Too Many Requests");
    EXPECT_EQ(theAnswers[0].headers.count("Retry-After"), 1u);
    EXPECT_EQ(theAnswers[0].headers.at("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(theAnswers[0].headers.at("Access-Control-Expose-Headers"), "Retry-After");
    EXPECT_NE(theAnswers[0].body.find("\"code\":5029"), std::string::npos) << theAnswers[0].body;
}

// A body is charged with what its buffer holds as its bytes arrive, a step ahead of them,
// never with the length it announced: a user's connections that announce the largest
// bodies and trickle them hold little.
TEST_F(myHTTPHandlerConversation, ABodyIsChargedWithTheBytesThatArriveNotWithTheLengthItAnnounced) {
    itsSettings->requestBudget = std::make_shared<xmlRequestBudget>(uint64_t{512} << 20);
    const xmlRequestBudget& theBudget = *itsSettings->requestBudget;
    const std::string theId = login("demo", "demo");
    constexpr uint64_t kAnnounced = uint64_t{30} << 20;
    auto theConversation = converse();
    theConversation->start();
    theConversation->client().send(postHead("/json?session=" + theId, kAnnounced) + "{\"jsonrpc\":");
    ASSERT_TRUE(oxtest::waitUntil([&] { return theBudget.getInUse() > 0; }, std::chrono::seconds(10)));
    EXPECT_LE(theBudget.getInUse(), oxHTTP::kBodyStep + 1);
    EXPECT_EQ(theBudget.getHeldBy(itsManager.getSessionUser(theId)), theBudget.getInUse());
    // More bytes: the buffer grows with them, geometrically.
    const std::string theMore(600000, ' ');
    theConversation->client().send(theMore);
    ASSERT_TRUE(oxtest::waitUntil([&] { return theBudget.getInUse() > theMore.size(); }, std::chrono::seconds(10)));
    EXPECT_LE(theBudget.getInUse(), 2 * (theMore.size() + oxHTTP::kBodyStep + 12));
}

// Behind a trusted proxy, the client that the head names is the one the connection counts
// toward: for the connection slots (oxServedConnection::getClient, which the server's slot
// policy weighs) and for the strangers' parts of the request budget alike; a peer that is no
// trusted proxy names no one but itself. (The newcomer's count: xmlServerNewcomers.)
struct ForwardedCase {
    const char* what;
    const char* trusted;  // TrustedProxies
    oxIPv6 client;
    bool forwarded;
};
const ForwardedCase kForwardedCases[] = {
    {"the trusted proxy's client", "127.0.0.1", oxIPv6(192, 0, 2, 7), true},
    {"a peer that is no trusted proxy", "10.0.0.1", oxtest::kLoopback, false},
};

class ForwardedConversation : public myHTTPHandlerConversation {
protected:
    // A connection under the case's trusted proxies, once the head of a stranger's request
    // that names a client in X-Forwarded-For is read and its body begins to arrive.
    std::unique_ptr<Conversation> receiving(const ForwardedCase& inCase) {
        std::vector<std::string> theRefused;
        itsSettings->trustedProxies.parse(inCase.trusted, theRefused);
        auto theConversation = converse();
        theConversation->start();
        theConversation->client().send(postHead("/json", 1000, "X-Forwarded-For: 198.51.100.7, 192.0.2.7\r\n") + "{");
        const oxServedConnection& theConnection = theConversation->handler();
        EXPECT_TRUE(
            oxtest::waitUntil([&] { return theConnection.getActivity() == oxServedConnection::Activity::receiving; }));
        return theConversation;
    }
};

TEST_F(ForwardedConversation, AConnectionCountsTowardTheClientThatATrustedProxyNames) {
    for (const ForwardedCase& theCase : kForwardedCases) {
        SCOPED_TRACE(theCase.what);
        auto theConversation = receiving(theCase);
        const oxServedConnection& theConnection = theConversation->handler();
        EXPECT_EQ(theConnection.getClient().address, theCase.client);
        EXPECT_EQ(theConnection.getClient().forwarded, theCase.forwarded);
    }
}

TEST_F(ForwardedConversation, AStrangersBodyIsChargedToTheClientThatATrustedProxyNames) {
    itsSettings->requestBudget = std::make_shared<xmlRequestBudget>(uint64_t{512} << 20);
    const xmlRequestBudget& theBudget = *itsSettings->requestBudget;
    for (const ForwardedCase& theCase : kForwardedCases) {
        SCOPED_TRACE(theCase.what);
        auto theConversation = receiving(theCase);
        ASSERT_TRUE(oxtest::waitUntil([&] { return theBudget.getInUse() > 0; }, std::chrono::seconds(10)));
        EXPECT_EQ(theBudget.getHeldBy(theCase.client), theBudget.getInUse());
        theConversation->finish();
    }
}

TEST_F(myHTTPHandlerConversation, ARequestsMemoryGoesBackWithItsAnswerNotWithItsConnection) {
    itsSettings->requestBudget = std::make_shared<xmlRequestBudget>(uint64_t{16} << 20);
    const std::string theOnes = callOfOnes(900);
    auto theConversation = converse();
    theConversation->start();
    theConversation->client().send(postHead("/json", theOnes.size()) + theOnes);
    // Answered, the connection waits for its next request holding nothing of the budget.
    EXPECT_NE(theConversation->client().readExactly(12), "");
    EXPECT_TRUE(
        oxtest::waitUntil([&] { return itsSettings->requestBudget->getInUse() == 0; }, std::chrono::seconds(3)));
}

TEST_F(myHTTPHandlerConversation, HeaderAndContentLimitsComeFromTheSettings) {
    itsSettings->maxHeaderSizeKB = 1;
    itsSettings->maxContentSizeKB = 1;
    EXPECT_EQ(
        exchange("GET /x HTTP/1.1\r\nHost: ws.example\r\nX: " + std::string(1030, 'v') + "\r\n\r\n")[0].statusLine,
        "HTTP/1.1 500 Request Entity Too Large.");
    EXPECT_EQ(
        exchange("POST /json HTTP/1.1\r\nHost: ws.example\r\nContent-Length: 1025\r\n\r\n" + std::string(1025, 'b'))[0]
            .statusLine,
        "HTTP/1.1 500 Request is too large to accept.");
    const std::vector<Answer> theFits =
        exchange("POST /json HTTP/1.1\r\nHost: ws.example\r\nX: " + std::string(1000, 'v') +
                 "\r\nContent-Length: 1024\r\n\r\n" + std::string(1024, 'b'));
    ASSERT_EQ(theFits.size(), 1u);
    EXPECT_EQ(theFits[0].headers.at("Cache-Control"), "no-cache, no-store, must-revalidate");
    // A header setting out of range keeps the reader's 16384.
    itsSettings->maxHeaderSizeKB = 101;
    EXPECT_EQ(
        exchange("GET /x HTTP/1.1\r\nHost: ws.example\r\nX: " + std::string(16000, 'v') + "\r\n\r\n")[0].statusLine,
        "HTTP/1.1 404 Not Found");
}

}  // namespace
