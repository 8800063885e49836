// The answers to refused requests: the form each takes from what was read of the request
// (the route, Content-Type and Accept before the body, the body after it), written as the
// bytes that JSON-RPC 2.0, SOAP 1.1, SOAP 1.2 and the REST error object define, with
// their Content-Type and Retry-After.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/oxHTTP.h"
#include "requests/xmlRefusal.h"
#include "requests/xmlRequestForm.h"
#include "requests/xmlRequestTarget.h"

namespace {

// The helpers below splice these texts into JSON and XML exactly as given, with no escaping, so
// each expected answer stays well formed only while the texts hold no quote, backslash, '<' or
// '&'.
const std::string kBusy = "The daemon is busy: the memory for requests is spent. Try again later.";
const std::string kTooLarge = "Request is too large to accept.";
const std::string kStopping = "The daemon is stopping: the request was not run. Try again later.";
const std::string kCoded = "The request body has a content coding that is not read: send it without one.";
// Each Content-Type is compared as a whole string with the one the refusal writes, parameters and
// spacing included; SOAP 1.1 answers take text/xml and SOAP 1.2 answers take application/soap+xml.
const std::string kJSONType = "application/json; charset=utf-8";
const std::string kSOAP11Type = "text/xml; charset=utf-8";
const std::string kSOAP12Type = "application/soap+xml; charset=utf-8";

// The expected JSON-RPC 2.0 error object, whose id is null in every case, even where the body read
// carries an id; jsonRPCError(260, kBusy) gives
// {"jsonrpc":"2.0","error":{"code":260,"message":"The daemon is busy: ..."},"id":null}.
std::string jsonRPCError(int inCode, const std::string& inText) {
    return "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":" + std::to_string(inCode) + ",\"message\":\"" + inText +
           "\"},\"id\":null}";
}

// The REST form is the bare error object, with no jsonrpc or id member; restError(5029, ...) gives
// {"error":{"code":5029,"message":"..."}}.
std::string restError(int inCode, const std::string& inText) {
    return "{\"error\":{\"code\":" + std::to_string(inCode) + ",\"message\":\"" + inText + "\"}}";
}

// inParty follows the fixed "soap:" prefix in faultcode: the table passes Client for the too-large
// and coding refusals and Server for busy. The text appears twice, as the faultstring and as the
// message in detail, beside the code as errorcode.
std::string soap11Fault(const std::string& inParty, int inCode, const std::string& inText) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<soap:Body><soap:Fault><faultcode>soap:" +
           inParty + "</faultcode><faultstring>" + inText + "</faultstring><detail><oxfaultdetails><message>" + inText +
           "</message><errorcode>" + std::to_string(inCode) +
           "</errorcode></oxfaultdetails></detail></soap:Fault></soap:Body></soap:Envelope>";
}

// The SOAP 1.2 fault keeps the same detail block, but the party goes in Code/Value (Sender or
// Receiver, where SOAP 1.1 would use Client or Server) and the text goes in Reason/Text, tagged
// xml:lang="en".
std::string soap12Fault(const std::string& inParty, int inCode, const std::string& inText) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><soap:Envelope "
           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<soap:Body><soap:Fault><soap:Code><soap:Value>soap:" +
           inParty + "</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"en\">" + inText +
           "</soap:Text></soap:Reason><soap:Detail><oxfaultdetails><message>" + inText + "</message><errorcode>" +
           std::to_string(inCode) +
           "</errorcode></oxfaultdetails></soap:Detail></soap:Fault></soap:Body>"
           "</soap:Envelope>";
}

// Each route maps to one request path in the loop below; other stands for a path that runs no
// command, whose answer is the plain text.
enum class Route { soap, jsonRPC, rest, other };

// One row of the table: the refusal and what was read of the request, then the Content-Type and
// the exact bytes the refusal must write.
struct Case {
    std::string what;
    // A refusal made with a wait, as paused(n) is, carries a Retry-After that the loop checks
    // against getRetryAfter().
    xmlRefusal refusal;
    Route route;
    std::vector<std::pair<std::string, std::string>> fields;  // of the request
    const char* body;                                         // null: not read
    // The whole Content-Type field expected on the answer, not the media type the request named.
    std::string contentType;
    std::string answer;
};

// The rows run in order: answers written before the body, then ones where the route overrides the
// named media type, then ones after the body, then coded bodies, the stop, and a route without a
// command.
TEST(xmlRefusal, EachRefusalIsWrittenInTheRequestsForm) {
    // In the REST rows the media type comes from Content-Type or Accept (application/xml gives an
    // XML error), while on the SOAP route Content-Type picks only the SOAP version, falling back
    // to SOAP 1.1 when there is none.
    const std::vector<Case> theCases = {
        // Before the body: the route, then the media type the request names.
        {"busy JSON-RPC", xmlRefusal::busy(), Route::jsonRPC, {}, nullptr, kJSONType, jsonRPCError(260, kBusy)},
        {"busy SOAP 1.1",
         xmlRefusal::busy(),
         Route::soap,
         {{"Content-Type", "text/xml; charset=utf-8"}},
         nullptr,
         kSOAP11Type,
         soap11Fault("Server", 260, kBusy)},
        {"busy SOAP 1.2",
         xmlRefusal::busy(),
         Route::soap,
         {{"Content-Type", "application/soap+xml; charset=utf-8; action=\"urn:x\""}},
         nullptr,
         kSOAP12Type,
         soap12Fault("Receiver", 260, kBusy)},
        {"too large SOAP 1.2",
         xmlRefusal::tooLarge(),
         Route::soap,
         {{"Content-Type", "Application/SOAP+XML"}},
         nullptr,
         kSOAP12Type,
         soap12Fault("Sender", 5030, kTooLarge)},
        {"too large SOAP 1.1 without a type",
         xmlRefusal::tooLarge(),
         Route::soap,
         {},
         nullptr,
         kSOAP11Type,
         soap11Fault("Client", 5030, kTooLarge)},
        // The route decides the form, whatever the request names.
        {"JSON to the SOAP route",
         xmlRefusal::tooLarge(),
         Route::soap,
         {{"Content-Type", "application/json"}},
         nullptr,
         kSOAP11Type,
         soap11Fault("Client", 5030, kTooLarge)},
        {"SOAP to the JSON-RPC route",
         xmlRefusal::tooLarge(),
         Route::jsonRPC,
         {{"Content-Type", "text/xml"}},
         nullptr,
         kJSONType,
         jsonRPCError(5030, kTooLarge)},
        {"SOAP 1.2 to the JSON-RPC route",
         xmlRefusal::tooLarge(),
         Route::jsonRPC,
         {{"Content-Type", "application/soap+xml"}},
         nullptr,
         kJSONType,
         jsonRPCError(5030, kTooLarge)},
        {"too large REST",
         xmlRefusal::tooLarge(),
         Route::rest,
         {{"Content-Type", "application/json"}},
         nullptr,
         kJSONType,
         restError(5030, kTooLarge)},
        {"too large REST XML",
         xmlRefusal::tooLarge(),
         Route::rest,
         {{"Content-Type", "application/xml"}},
         nullptr,
         "application/xml; charset=utf-8",
         "<soap:Body><error><code>5030</code><message>" + kTooLarge + "</message></error></soap:Body>"},
        {"REST asking for XML",
         xmlRefusal::timedOut(),
         Route::rest,
         {{"Accept", "application/xml"}},
         nullptr,
         "application/xml; charset=utf-8",
         "<soap:Body><error><code>258</code><message>The request did not arrive in time.</message></error>"
         "</soap:Body>"},
        {"paused a second",
         xmlRefusal::paused(1),
         Route::jsonRPC,
         {},
         nullptr,
         kJSONType,
         jsonRPCError(5029, "Too many failed logins from this address. Try again in 1 second.")},
        {"paused REST",
         xmlRefusal::paused(40),
         Route::rest,
         {},
         nullptr,
         kJSONType,
         restError(5029, "Too many failed logins from this address. Try again in 40 seconds.")},
        // After the body: the route still decides, whatever the body holds.
        {"a JSON-RPC body on the SOAP route",
         xmlRefusal::busy(),
         Route::soap,
         {},
         " {\"jsonrpc\":\"2.0\",\"id\":7}",
         kSOAP11Type,
         soap11Fault("Server", 260, kBusy)},
        {"a batch", xmlRefusal::tooLarge(), Route::jsonRPC, {}, "[{}]", kJSONType, jsonRPCError(5030, kTooLarge)},
        {"an envelope on the JSON-RPC route",
         xmlRefusal::busy(),
         Route::jsonRPC,
         {{"Content-Type", "application/soap+xml"}},
         "<e:Envelope/>",
         kJSONType,
         jsonRPCError(260, kBusy)},
        {"an XML body on a REST path",
         xmlRefusal::busy(),
         Route::rest,
         {},
         "<dnsZone/>",
         kJSONType,
         restError(260, kBusy)},
        // A body in a content coding, as PHP's SoapClient sends it with compression.
        {"gzip SOAP 1.1",
         xmlRefusal::unsupportedCoding(),
         Route::soap,
         {{"Content-Type", "text/xml; charset=utf-8"}, {"Content-Encoding", "gzip"}},
         "\x1f\x8b\x08",
         kSOAP11Type,
         soap11Fault("Client", 5031, kCoded)},
        {"gzip SOAP 1.2",
         xmlRefusal::unsupportedCoding(),
         Route::soap,
         {{"Content-Type", "application/soap+xml; charset=utf-8"}},
         nullptr,
         kSOAP12Type,
         soap12Fault("Sender", 5031, kCoded)},
        {"gzip JSON-RPC",
         xmlRefusal::unsupportedCoding(),
         Route::jsonRPC,
         {{"Content-Type", "application/json"}},
         "\x1f\x8b\x08",
         kJSONType,
         jsonRPCError(5031, kCoded)},
        {"gzip REST",
         xmlRefusal::unsupportedCoding(),
         Route::rest,
         {{"Content-Type", "application/json"}},
         nullptr,
         kJSONType,
         restError(5031, kCoded)},
        // The daemon's stop is its own fault, and names no wait.
        {"stopping SOAP 1.2",
         xmlRefusal::stopping(),
         Route::soap,
         {{"Content-Type", "application/soap+xml"}},
         nullptr,
         kSOAP12Type,
         soap12Fault("Receiver", 260, kStopping)},
        {"stopping REST", xmlRefusal::stopping(), Route::rest, {}, "{}", kJSONType, restError(260, kStopping)},
        // A route that runs no command gets the text.
        {"a callback",
         xmlRefusal::busy(),
         Route::other,
         {{"Content-Type", "application/json"}},
         nullptr,
         "text/plain; charset=utf-8",
         kBusy},
    };
    for (const Case& theCase : theCases) {
        // Every row runs inside this one test, so the trace names the row behind any expectation
        // that fails.
        SCOPED_TRACE(theCase.what);
        oxHTTPHeaderMap theFields;
        // Each row names a field at most once, so set is enough to build the request's head.
        for (const auto& [theName, theValue] : theCase.fields) theFields.set(theName, theValue);
        // Each path stands for one route; any route not matched here, that is other, gets the
        // callback path.
        const char* thePath = theCase.route == Route::soap      ? "/Soap"
                              : theCase.route == Route::jsonRPC ? "/json"
                              : theCase.route == Route::rest    ? "/api/dnsZones"
                                                                : "/auth_cb";
        // The form is built from the resolved path, the request's fields and the POST method,
        // before any body is read; write then chooses the answer's form from this form, together
        // with the body where one was read.
        const xmlRequestForm theForm(xmlRequestTarget::resolve(thePath, "", ""), theFields, httpPost);
        oxHTTPHeaderMap theAnswerFields;
        // write returns the answer body and sets the answer's header fields in theAnswerFields;
        // the body passed is null in the rows answered before reading and the bytes read in the
        // others.
        EXPECT_EQ(theCase.refusal.write(theForm, theCase.body, theAnswerFields), theCase.answer);
        std::string theValue;
        // Every row, the plain-text one included, must carry a Content-Type.
        EXPECT_TRUE(theAnswerFields.get("Content-Type", theValue));
        EXPECT_EQ(theValue, theCase.contentType);
        // Retry-After must be present exactly when the wait is positive, and absent for a refusal
        // with a wait of zero; paused(40), for example, must write "40".
        const bool theWaits = theCase.refusal.getRetryAfter() > 0;
        EXPECT_EQ(theAnswerFields.get("Retry-After", theValue), theWaits);
        if (theWaits) {
            EXPECT_EQ(theValue, std::to_string(theCase.refusal.getRetryAfter()));
        }
        // A coding refused names the one that is read.
        const bool theCoded = theCase.refusal.getStatus() == 415;
        EXPECT_EQ(theAnswerFields.get("Accept-Encoding", theValue), theCoded);
        if (theCoded) {
            EXPECT_EQ(theValue, "identity");
        }
    }
}

}  // namespace
