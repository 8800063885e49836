// Which requests carry Basic credentials that a browser added for a page of another origin:
// the origin texts compared, the requests a browser sends without a preflight, and the
// daemon's own origin behind a proxy.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/xmlOriginCheck.h"
#include "oxHTTPTestSupport.h"
#include "protocols/oxHTTPMessage.h"

namespace {

// A request of the method to the JSON-RPC path with the header fields.
oxHTTPMessage request(httpMethod inMethod, const std::vector<std::pair<std::string, std::string>>& inHeaders) {
    // Every request in these tests goes to the JSON-RPC path, so only the method and the header
    // fields vary from case to case.
    return oxhttptest::request(inMethod, "/json", inHeaders);
}

TEST(xmlOriginCheck, OriginsCompareInOneForm) {
    const std::vector<std::pair<std::string, std::string>> theCases = {
        {"http://ws.example:8111", "http://ws.example:8111"},
        {"HTTP://WS.Example", "http://ws.example:80"},
        {"https://ws.example/", "https://ws.example:443"},
        {"https://ws.example:0443", "https://ws.example:443"},
        {" http://127.0.0.1:8111 ", "http://127.0.0.1:8111"},
        {"http://[::1]:8111", "http://[::1]:8111"},
        {"http://[2001:DB8::7]", "http://[2001:db8::7]:80"},
        {"chrome-extension://abcdef", "chrome-extension://abcdef"},
        // Nothing that names no origin.
        {"null", ""},
        {"", ""},
        {"ws.example", ""},
        {"http://", ""},
        {"http://ws.example/app", ""},
        {"http://user@ws.example", ""},
        {"http://ws.example:0", ""},
        {"http://ws.example:65536", ""},
        {"http://ws.example:", ""},
        {"http://ws example", ""},
        {"http://[::1", ""},
        {"http://::1:80", ""},
        {"1http://ws.example", ""},
        {"http://ws.example, http://other.example", ""},
    };
    for (const auto& [theText, theExpected] : theCases) {
        std::string theOrigin;
        // The result must be true exactly where an origin is expected, and a refused text must
        // leave the output empty.
        EXPECT_EQ(xmlOriginCheck::normalize(theText, theOrigin), !theExpected.empty()) << theText;
        EXPECT_EQ(theOrigin, theExpected) << theText;
    }
}

// Only a POST counts as sent without a preflight, and only when its Content-Type is absent or
// empty, or its media type before any ';' is text/plain, form-urlencoded or multipart/form-data,
// with case ignored. The "x=application/json" parameter does not change this.
TEST(xmlOriginCheck, OnlyFormPostsGoOutWithoutAPreflight) {
    struct Case {
        httpMethod method;
        std::vector<std::pair<std::string, std::string>> headers;
        bool simple;
    };
    const std::vector<Case> theCases = {
        {httpPost, {}, true},
        {httpPost, {{"Content-Type", ""}}, true},
        {httpPost, {{"Content-Type", "text/plain"}}, true},
        {httpPost, {{"Content-Type", "Text/Plain;charset=UTF-8"}}, true},
        {httpPost, {{"Content-Type", "text/plain; x=application/json"}}, true},
        {httpPost, {{"Content-Type", "application/x-www-form-urlencoded"}}, true},
        {httpPost, {{"Content-Type", "multipart/form-data; boundary=----x"}}, true},
        {httpPost, {{"Content-Type", "application/json"}}, false},
        {httpPost, {{"Content-Type", "text/xml; charset=utf-8"}}, false},
        {httpPost, {{"Content-Type", "application/soap+xml"}}, false},
        {httpPut, {{"Content-Type", "text/plain"}}, false},
        {httpDelete, {}, false},
        {httpGet, {}, false},
        {httpHead, {}, false},
    };
    for (const Case& theCase : theCases) {
        // The type text is only a label for a failing expectation.
        const std::string theType = theCase.headers.empty() ? "(none)" : theCase.headers[0].second;
        EXPECT_EQ(xmlOriginCheck::isSentWithoutPreflight(request(theCase.method, theCase.headers)), theCase.simple)
            << theCase.method << " " << theType;
    }
    // Where a GET runs a command, every GET and HEAD goes out without asking.
    for (const httpMethod theMethod : {httpGet, httpHead}) {
        // With the second argument true, GET and HEAD also count as simple, but PUT still does
        // not.
        EXPECT_TRUE(xmlOriginCheck::isSentWithoutPreflight(request(theMethod, {}), true)) << theMethod;
    }
    EXPECT_FALSE(xmlOriginCheck::isSentWithoutPreflight(request(httpPut, {{"Content-Type", "text/plain"}}), true));
}

// parse reports each entry that is not an origin in the refused list, here "app.example" and
// "null". It skips empty entries without a word and accepts a trailing slash.
TEST(xmlOriginCheck, ForeignAreOriginsThatAreNeitherOwnNorListed) {
    xmlOriginCheck theCheck;
    std::vector<std::string> theRefused;
    theCheck.parse("https://app.example, , http://10.1.2.3:8080/, app.example, null", theRefused);
    EXPECT_EQ(theRefused, (std::vector<std::string>{"app.example", "null"}));

    // The lambda defaults to a simple POST, so only the Origin varies. The text "(none)" leaves
    // the Origin field out.
    const std::string kOwn = "http://ws.example:8111";
    const auto foreign = [&](const std::string& inOrigin, httpMethod inMethod = httpPost,
                             const std::string& inType = "text/plain") {
        std::vector<std::pair<std::string, std::string>> theHeaders = {{"Content-Type", inType}};
        if (inOrigin != "(none)") theHeaders.emplace_back("Origin", inOrigin);
        return theCheck.isForeignSimpleRequest(request(inMethod, theHeaders), kOwn);
    };
    EXPECT_TRUE(foreign("http://evil.example"));
    EXPECT_TRUE(foreign("null"));
    // Origins are compared in their normalized form, so scheme and port count but host case does
    // not.
    EXPECT_TRUE(foreign("https://ws.example:8111"));  // another scheme is another origin
    EXPECT_TRUE(foreign("http://ws.example"));        // and so is another port
    EXPECT_FALSE(foreign("http://WS.example:8111"));
    EXPECT_FALSE(foreign("https://app.example:443"));
    EXPECT_FALSE(foreign("http://10.1.2.3:8080"));
    EXPECT_FALSE(foreign("(none)"));
    // A request that a browser would preflight is never the foreign kind, whatever its Origin.
    EXPECT_FALSE(foreign("http://evil.example", httpPost, "application/json"));
    EXPECT_FALSE(foreign("http://evil.example", httpPut));
    // Without a host of its own the daemon has no origin: only listed ones pass.
    EXPECT_TRUE(theCheck.isForeignSimpleRequest(request(httpPost, {{"Origin", "http://ws.example:80"}}), "http://"));

    // Without an Origin, what the browser says of the sending page decides.
    const auto fetched = [&](const std::string& inSite) {
        // Passing true treats GET as simple. Without an Origin, the Sec-Fetch-Site value decides
        // after trimming and case folding: "cross-site" and "same-site" are foreign, while
        // "same-origin" and "none" are not.
        return theCheck.isForeignSimpleRequest(request(httpGet, {{"Sec-Fetch-Site", inSite}}), kOwn, true);
    };
    EXPECT_TRUE(fetched("cross-site"));
    EXPECT_TRUE(fetched(" Same-Site "));
    EXPECT_FALSE(fetched("same-origin"));
    EXPECT_FALSE(fetched("none"));
    // With the flag false, a GET is not simple, so it is not foreign even when it is cross-site.
    EXPECT_FALSE(theCheck.isForeignSimpleRequest(request(httpGet, {{"Sec-Fetch-Site", "cross-site"}}), kOwn, false));
    EXPECT_TRUE(theCheck.isForeignSimpleRequest(request(httpGet, {{"Origin", "http://evil.example"}}), kOwn, true));

    // A "*" entry accepts every origin, including "null" and a cross-site fetch.
    theCheck.parse("https://app.example, *", theRefused);
    EXPECT_FALSE(fetched("cross-site"));
    EXPECT_FALSE(foreign("http://evil.example"));
    EXPECT_FALSE(foreign("null"));
    // parse replaces the list rather than adding to it, so after an empty list the formerly listed
    // origin is foreign again.
    theCheck.parse("", theRefused);
    EXPECT_TRUE(foreign("https://app.example"));
}

// ownOrigin uses the first X-Forwarded-Proto entry, trimmed and lowercased, only when the third
// argument is true, and otherwise uses http. The host is kept as given, with no default port
// added.
TEST(xmlOriginCheck, OwnOriginTakesTheSchemeOnlyFromATrustedProxy) {
    const oxHTTPMessage theRequest = request(httpPost, {{"X-Forwarded-Proto", " HTTPS , http"}});
    EXPECT_EQ(xmlOriginCheck::ownOrigin(theRequest, "ws.example", true), "https://ws.example");
    EXPECT_EQ(xmlOriginCheck::ownOrigin(theRequest, "ws.example", false), "http://ws.example");
    EXPECT_EQ(xmlOriginCheck::ownOrigin(request(httpPost, {{"X-Forwarded-Proto", "http"}}), "h:1", true), "http://h:1");
    EXPECT_EQ(xmlOriginCheck::ownOrigin(request(httpPost, {}), "h:1", true), "http://h:1");
}

}  // namespace
