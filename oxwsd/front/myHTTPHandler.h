#pragma once
// The thread that serves one HTTP connection of the web services daemon. The HTTP layer
// (oxHTTPHandler) reads each request; handleRequest decides what it is (SOAP, JSON-RPC,
// REST, a service document, the external-authentication callback, a CORS preflight or a
// static file), takes the client's Basic credentials, address and kind into the
// connection's request context, calls the session manager or the static-file service and
// writes the whole answer with its ETag, cache and authentication headers.
//
// The connection keeps one request context for its whole life, so that requests with the
// same credentials reuse one session; a session opened for the connection's own
// credentials is removed when the credentials stop coming or the connection ends.
//
// Once a request's head is whole, before any byte of its body is read, one unit decides
// on it (xmlHeadDecision): who the client is, whether Basic credentials are logged in
// before a large body, how far the body may be read, and where the challenge comes in
// place of the answer of a body too large. The form of a request (SOAP 1.1 or 1.2,
// JSON-RPC, REST) is chosen once from its route and head (xmlRequestForm), for the
// answers of request dispatch and for the handler's refusals (answerRefusal) alike.
//
// The server's settings reach the handler at construction (Settings, shared and never
// changed once the server has started); the session manager is the process-wide one
// unless a test hands in another.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "admission/xmlClientAddress.h"
#include "admission/xmlRequestAdmission.h"
#include "front/myHTTPSettings.h"
#include "front/xmlHeadDecision.h"
#include "protocols/oxHTTPHandler.h"
#include "requests/xmlRefusal.h"
#include "requests/xmlRequestForm.h"
#include "requests/xmlRequestTarget.h"
#include "sessions/xmlConnection.h"

class oxErrorMessage;
class xmlSessionManager;

class myHTTPHandler : public oxHTTPHandler {
public:
    // What the server decided at start-up and every connection reads.
    using Settings = myHTTPSettings;
    // What a request path asks for.
    using Route = xmlRequestTarget::Route;
    using Target = xmlRequestTarget;

    static constexpr const char* kLegacyPath = xmlRequestTarget::kLegacyPath;
    static constexpr const char* kXMLType = xmlRequestForm::kSOAP11Type;
    static constexpr const char* kJSONType = xmlRequestForm::kJSONType;
    static constexpr const char* kSOAP12Type = xmlRequestForm::kSOAP12Type;
    static constexpr const char* kPlainXMLType = xmlRequestForm::kPlainXMLType;
    static constexpr const char* kHTMLType = "text/html; charset=utf-8";
    static constexpr const char* kPlainTextType = xmlRequestForm::kPlainTextType;
    static constexpr const char* kAllowHeaders = "Content-Type, Authorization";
    static constexpr const char* kAllowMethods = "OPTIONS, GET, PUT, POST, DELETE";
    static constexpr const char* kSwaggerAllowMethods = "GET, POST, DELETE, PUT";
    static constexpr const char* kWebAppAgent = xmlHeadDecision::kWebAppAgent;
    static constexpr const char* kSensitiveDataText = "<< SENSITIVE DATA NOT LOGGED.";

    // Takes over the endpoint (not when the thread cannot be made: see oxHTTPHandler); the
    // line and body limits of the reader come from the settings.
    myHTTPHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint>&& inEndpoint, const std::string& inWebDirectory,
                  std::shared_ptr<const Settings> inSettings);
    // The same with another session manager than the process-wide one.
    myHTTPHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint>&& inEndpoint, const std::string& inWebDirectory,
                  std::shared_ptr<const Settings> inSettings, xmlSessionManager& ioManager);
    ~myHTTPHandler() override;

    void handleRequest(const oxHTTPMessage& inMessage, oxHTTPHeaderMap& ioResponseHeaders, const char* inBody) override;
    // Lets go of the connection's session, then closes the connection.
    void postRun() override;

    const xmlConnection& getConnection() const { return itsConnection; }
    // Who the request comes from: the peer, or behind trusted proxies the hop they saw
    // (xmlClientAddress::find); no address without a connection.
    xmlClientAddress getClient(const oxHTTPMessage& inMessage) const;

protected:
    // Who the client is and how far its body may be read, from the head alone
    // (xmlHeadDecision); the answers given without reading the body (a refused or paused
    // login).
    std::optional<uint32_t> admitHead(const oxHTTPMessage& inHead, oxHTTPHeaderMap& ioResponseHeaders) override;
    // The request budget's question as the body's buffer grows, and the answers in the
    // request's form to a body that finds no room, is too large or stops arriving
    // (xmlRefusal).
    void reserveBody(uint64_t inBytes, std::string_view inRead) override;
    void answerReadingFailure(const oxHTTPMessage& inMessage, const oxHTTPHeaderMap& inResponseHeaders,
                              const std::exception& inError) override;
    // A request cut off for room hears 503 with Retry-After in its form (xmlRefusal::noRoom).
    void answerCutForRoom(const oxHTTPMessage& inHead, oxHTTPHeaderMap& ioHeaders,
                          int64_t inRetryAfterSeconds) override;
    // A request that the daemon's stop cut off before it reached the central server hears
    // 503 in its form (xmlRefusal::stopping).
    void answerStopped(const oxHTTPMessage& inHead, oxHTTPHeaderMap& ioHeaders) override;
    // Behind a trusted proxy, the client that the head names when it is not the proxy itself.
    std::optional<oxIPv6> forwardedClientOf(const oxHTTPMessage& inHead) const override;

public:
    // --- The decisions of a request, free of the connection --------------------------------
    // The route of a request path and query, both as sent (xmlRequestTarget::resolve).
    static Target resolveTarget(const std::string& inRawPath, const std::string& inQuery,
                                const std::string& inBasePath) {
        return xmlRequestTarget::resolve(inRawPath, inQuery, inBasePath);
    }
    // Peer address and port, "a.b.c.d:port" or "[v6]:port"; empty for no endpoint.
    static std::string formatEndpointAddress(const oxNetEndpoint* inEndpoint);
    // The place in its user's share of the slots that the look at the connection's first
    // request took (xmlNewcomerJudge::lookAtBytes), before the thread runs: the connection
    // counts toward the user from then on, not only once its thread has read the head.
    void holdUserPlace(xmlUserShare::Ticket&& inPlace) { itsUserSlot = std::move(inPlace); }
    // The MD5 digest of the body as 32 upper-case hexadecimal digits.
    static std::string makeETag(const std::string& inBody);
    // The address under which the service documents describe this service; a trusted
    // proxy's "X-Original-URL" names its path.
    static std::string getBaseURL(const oxHTTPMessage& inRequest, bool inLegacy, bool inFromProxy);
    // Status, fields and body of an answer of the session layer or of a service document:
    // the ETag of a successful (2xx) GET or POST body and 304 when the request's
    // "if-none-match" names it,
    // the challenge of a 401, the no-cache fields, and a Content-Length that is the body's.
    // No body for 1xx, 204 and 304; for HEAD the length of the body left out. An answer
    // that pages of other origins may read shows them its "Retry-After".
    static void completeAnswer(const oxHTTPMessage& inRequest, const std::string& inAuthenticateHeader, bool inNoCache,
                               int& ioStatus, std::string& ioBody, oxHTTPHeaderMap& ioHeaders);
    // Writes the refusal of a request in its form (xmlRequestForm, xmlRefusal), with the
    // fields of its route's answers, through ioWriter: the connection's own, or one that the
    // server's accept loop holds for a connection without a thread. inBody null when the
    // body was not read (the connection then closes).
    static void writeRefusal(oxHTTP& ioWriter, const oxHTTPMessage& inMessage, const char* inBody,
                             const xmlRefusal& inRefusal, const Settings& inSettings, oxHTTPHeaderMap& ioHeaders);

private:
    // Marks the time a request of the session layer spends at the central server on the
    // connection (Relay or PreSessionRelay).
    class CentralMarker;
    // Marks the steps of an external authentication's callback at the central server.
    class CallbackMarker;

    // The connection carries a request of the user (empty: a stranger's), and counts toward
    // its share of the slots (Settings::userSlots) until it carries another's or ends.
    void noteUser(const std::string& inUser);
    // The request runs under the connection's live session, whatever named it (the query,
    // the body, Basic credentials, a login on the connection): from now on, and kept alive
    // after its answer, the connection carries its user's request, a known client's, for the
    // slot order (noteKnownClient) and its user's share (noteUser). Nothing without a session.
    void noteSessionRequest();
    // Moves the connection's context to the request's credentials.
    void updateConnection(xmlConnection& ioRequest, const oxHTTP::QueryMap& inQuery, uint16_t inApiVersion);
    // Whether the peer is a trusted proxy, whose forwarding headers are believed.
    bool isFromTrustedProxy() const;
    // Whether the client has ended its side of the connection (a client that only ends its
    // sending counts too, as nginx counts it) or the connection broke: one look, which
    // waits for nothing, past what the connection has read but not yet taken. Line ends
    // after the request (empty lines, a lone CR) are no request that follows it, up to the
    // bytes a head may hold and beyond (oxHTTP::hasPeerGone).
    bool clientHasGone();
    // inQueryRepeats: the query gives a name twice, which the writers refuse (400);
    // inFromProxy: the peer is a trusted proxy.
    void serveDocument(const oxHTTPMessage& inMessage, const Target& inTarget, const oxHTTP::QueryMap& inQuery,
                       bool inQueryRepeats, bool inFromProxy, oxHTTPHeaderMap& ioHeaders);
    void logBody(const char* inBody) const;
    // The tree that a command's body (inBody, as it came) will build, measured before it is
    // built: false when the request was answered (too large, busy) or its client has gone.
    bool admitRequest(const oxHTTPMessage& inMessage, const Target& inTarget, const xmlRequestForm& inForm,
                      oxHTTPHeaderMap& ioHeaders, const char* inBody);
    // The answer of a request that its admission refused (nothing for a client gone).
    void answerVerdict(xmlRequestAdmission::Verdict inVerdict, const oxHTTPMessage& inMessage,
                       oxHTTPHeaderMap& ioHeaders, const char* inBody);
    // Answers the refusal in the request's form (xmlRequestForm, xmlRefusal), with the fields
    // of its route's answers; inBody null when the body was not read (the connection then
    // closes). Every refusal of the connection's requests goes out here.
    void answerRefusal(const oxHTTPMessage& inMessage, const char* inBody, const xmlRefusal& inRefusal,
                       oxHTTPHeaderMap& ioHeaders);
    // completeAnswer, then status line (with inReason, or the status's own phrase when it
    // is empty), fields and body.
    void sendAnswer(const oxHTTPMessage& inMessage, oxHTTPHeaderMap& ioHeaders, int inStatus, std::string& ioAnswer,
                    bool inNoCache, const std::string& inReason = std::string());

    std::string itsWebDirectory;
    xmlConnection itsConnection;
    std::shared_ptr<const Settings> itsSettings;
    xmlSessionManager& itsManager;
    xmlRequestAdmission itsAdmission;
    // What the head of the request being served decided, and what it carried.
    xmlHeadDecision itsHead;
    // Held while the connection carries a known client's request, or kept alive after one.
    xmlUserShare::Ticket itsUserSlot;
    // The session whose user the request was last counted for, and that user (empty: none):
    // a command under the same session needs no second look-up of its user.
    std::string itsUserSession;
    std::string itsSessionUser;
    // The peer's address and port as logged (formatEndpointAddress): written once for the
    // connection, not for each of its requests.
    const std::string itsPeerText;
};
