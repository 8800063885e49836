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
// Once a request's head is whole, before any byte of its body is read, the handler asks
// the session layer who the client is (xmlClientIdentity) and the request budget how far
// the body may be read (xmlRequestAdmission). A body larger than a login needs is read only
// from a known client: Basic credentials that match no session are logged in first, once
// for the request (its command then runs on that session and logs in no more), and their
// refusal, or the pause of their address, is answered at once, the body unread. Where
// Basic is enabled, a command that needs a session and comes without credentials or a live
// session is answered with the challenge (401, "WWW-Authenticate") wherever it would get
// the answer of a body too large: before a body announced too large is read, as its body
// grows too large, or when its tree is measured too large.
//
// The server's settings reach the handler at construction (Settings, shared and never
// changed once the server has started); the session manager is the process-wide one
// unless a test hands in another.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "protocols/oxHTTPHandler.h"
#include "xmlClientAddress.h"
#include "xmlClientIdentity.h"
#include "xmlConnection.h"
#include "xmlOriginCheck.h"
#include "xmlRefusal.h"
#include "xmlKnownUploads.h"
#include "xmlRequestAdmission.h"
#include "xmlTrustedProxies.h"

class oxErrorMessage;
class xmlSessionManager;

class myHTTPHandler : public oxHTTPHandler {
public:
    // What the server decided at start-up and every connection reads.
    struct Settings {
        std::string basePath;            // "BasePath", without its last "/"
        bool basicEnabled = false;       // "AuthorizationMethods" names Basic
        bool negotiateEnabled = false;   // integrated authentication (never on this platform)
        std::string documentationPath;   // "doc" in the data directory, empty when missing
        std::string authenticateHeader;  // the "WWW-Authenticate" value of a 401 answer
        uint32_t maxHeaderSizeKB = 16;
        uint32_t maxContentSizeKB = 30720;
        xmlTrustedProxies trustedProxies;  // peers whose forwarding headers are believed
        xmlOriginCheck allowedOrigins;     // pages of other origins that may use Basic credentials
        // The memory of all requests' bodies and trees at once (null: not counted), and the
        // largest tree of one known client's request.
        std::shared_ptr<xmlRequestBudget> requestBudget;
        uint64_t maxRequestTreeBytes = uint64_t{xmlRequestAdmission::kDefaultMaxTreeMB} << 20;
        // The known clients' bodies to come that keep their slots, a share per user (null:
        // no share).
        std::shared_ptr<xmlKnownUploads> knownUploads;
    };

    // What a request path asks for.
    enum class Route { document, soap, jsonRPC, rest, authCallback, unrouted };
    struct Target {
        Route route = Route::unrouted;
        std::string path;      // after the legacy form, BasePath and "/api/v2/" are applied
        std::string query;     // raw
        std::string restPath;  // the path after "/api/" for REST, as sent; else empty
        uint16_t apiVersion = 1;
        bool legacy = false;   // "/_oxwebext/oxwebext.dll?..."
        const char* contentType = kXMLType;  // the answer's default Content-Type
    };

    static constexpr const char* kLegacyPath = "/_oxwebext/oxwebext.dll";
    static constexpr const char* kXMLType = "text/xml; charset=utf-8";
    static constexpr const char* kJSONType = "application/json; charset=utf-8";
    static constexpr const char* kSOAP12Type = "application/soap+xml; charset=utf-8";
    static constexpr const char* kPlainXMLType = "application/xml; charset=utf-8";
    static constexpr const char* kHTMLType = "text/html; charset=utf-8";
    static constexpr const char* kPlainTextType = "text/plain; charset=utf-8";
    static constexpr const char* kAllowHeaders = "Content-Type, Authorization";
    static constexpr const char* kAllowMethods = "OPTIONS, GET, PUT, POST, DELETE";
    static constexpr const char* kSwaggerAllowMethods = "GET, POST, DELETE, PUT";
    static constexpr const char* kWebAppAgent = "Tavelin Web App";
    static constexpr const char* kSensitiveDataText = "<< SENSITIVE DATA NOT LOGGED.";

    // Takes over the endpoint (not when the thread cannot be made: see oxHTTPHandler); the
    // line and body limits of the reader come from the settings.
    myHTTPHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint>&& inEndpoint, const std::string& inWebDirectory,
                  std::shared_ptr<const Settings> inSettings);
    // The same with another session manager than the process-wide one.
    myHTTPHandler(oxThread* inParent, std::unique_ptr<oxNetEndpoint>&& inEndpoint, const std::string& inWebDirectory,
                  std::shared_ptr<const Settings> inSettings, xmlSessionManager& ioManager);
    ~myHTTPHandler() override;

    void handleRequest(const oxHTTPMessage& inMessage, oxHTTPHeaderMap& ioResponseHeaders,
                       const char* inBody) override;
    // Lets go of the connection's session, then closes the connection.
    void postRun() override;

    const xmlConnection& getConnection() const { return itsConnection; }
    // Who the request comes from: the peer, or behind trusted proxies the hop they saw
    // (xmlClientAddress::find); no address without a connection.
    xmlClientAddress getClient(const oxHTTPMessage& inMessage) const;

protected:
    // Who the client is and how far its body may be read, from the head alone; the
    // answers given without reading the body (a refused or paused login, the challenge).
    std::optional<uint32_t> admitHead(const oxHTTPMessage& inHead, oxHTTPHeaderMap& ioResponseHeaders) override;
    // The request budget's question as the body's buffer grows, and the answers in the
    // request's form to a body that finds no room, is too large or stops arriving
    // (xmlRefusal).
    void reserveBody(uint64_t inBytes) override;
    void answerReadingFailure(const oxHTTPMessage& inMessage, const oxHTTPHeaderMap& inResponseHeaders,
                              const std::exception& inError) override;

public:
    // --- The decisions of a request, free of the connection --------------------------------
    // The route of a request path and query, both as sent. The route is read from the
    // decoded path; a REST path stays as sent, for the route lookup splits it at "/" before
    // it decodes its segments, and a request whose "/api/" was sent with an encoded "/"
    // is no REST request.
    static Target resolveTarget(const std::string& inRawPath, const std::string& inQuery,
                                const std::string& inBasePath);
    // The answer format (a responseFormat) that the request's Content-Type, or without it
    // its Accept, asks for; outContentType is changed only when the format names a type.
    static int chooseFormat(const oxHTTPHeaderMap& inHeaders, int32_t inMethod, Route inRoute,
                            std::string& outContentType);
    // Peer address and port, "a.b.c.d:port" or "[v6]:port"; empty for no endpoint.
    static std::string formatEndpointAddress(const oxNetEndpoint* inEndpoint);
    // The MD5 digest of the body as 32 upper-case hexadecimal digits.
    static std::string makeETag(const std::string& inBody);
    // The host (and port) under which the client reached the daemon: the first that the
    // request has of "X-Forwarded-Host" and "X-ORIGINAL-HOST" (believed only from a trusted
    // proxy, inFromProxy) and "Host"; empty when that one is empty or there is none.
    static std::string requestHost(const oxHTTPMessage& inRequest, bool inFromProxy);
    // The address under which the service documents describe this service; a trusted
    // proxy's "X-Original-URL" names its path.
    static std::string getBaseURL(const oxHTTPMessage& inRequest, bool inLegacy, bool inFromProxy);
    // Status, fields and body of an answer of the session layer or of a service document:
    // the ETag of a GET or POST body and 304 when the request's "if-none-match" names it,
    // the challenge of a 401, the no-cache fields, and a Content-Length that is the body's.
    // No body for 1xx, 204 and 304; for HEAD the length of the body left out. An answer
    // that pages of other origins may read shows them its "Retry-After".
    static void completeAnswer(const oxHTTPMessage& inRequest, const std::string& inAuthenticateHeader,
                               bool inNoCache, int& ioStatus, std::string& ioBody, oxHTTPHeaderMap& ioHeaders);

private:
    // Marks the time a request of the session layer spends at the central server on the
    // connection (Relay or StrangerRelay).
    class CentralMarker;

    // What the head tells of the request's client: its credentials (with its address and
    // kind, as its command's own login would send them), its standing with the session
    // layer, and whether they may be logged in before its body is read.
    struct HeadClient {
        xmlConnection record;
        xmlClientIdentity::Standing standing = xmlClientIdentity::Standing::stranger;
        bool mayLogIn = false;
        // The session of a known client.
        std::string session;
    };
    HeadClient identifyClient(const oxHTTPMessage& inHead, const Target& inTarget, const oxHTTP::QueryMap& inQuery);
    // Credentials of the head that only a login proves: their paused address hears 429
    // whatever the body; before a body larger than a login needs they are logged in
    // (xmlClientIdentity::logIn). False when the request was refused and answered, its body
    // unread (a pause, the central server's refusal, any other failure of the login).
    // The known client's body, still to come, keeps its slot from the whole head on, while
    // the session's user holds no more than its share of such bodies.
    void keepSlotForBody(const std::string& inSession);
    bool admitCredentials(const oxHTTPMessage& inHead, const Target& inTarget, const oxHTTP::QueryMap& inQuery,
                          HeadClient& ioClient, oxHTTPHeaderMap& ioHeaders);
    // Where Basic is enabled, the challenge comes in place of the answer of a body too
    // large: for a command that needs a session and comes without credentials or one.
    bool challengesTooLarge(const oxHTTPMessage& inHead, const Target& inTarget, const HeadClient& inClient) const;
    // The request context of the request's own credentials (construction values without them).
    xmlConnection readCredentials(const oxHTTPMessage& inMessage) const;
    void takeBasicCredentials(const std::string& inValue, xmlConnection& outRecord) const;
    // The request carries Basic credentials that a browser added by itself for a page of
    // another origin (xmlOriginCheck).
    bool sentByForeignPage(const oxHTTPMessage& inMessage, const Target& inTarget, const xmlConnection& inRecord,
                           bool inFromProxy) const;
    // Moves the connection's context to the request's credentials.
    void updateConnection(xmlConnection& ioRequest, const oxHTTP::QueryMap& inQuery, uint16_t inApiVersion);
    // Whether the peer is a trusted proxy, whose forwarding headers are believed.
    bool isFromTrustedProxy() const;
    // inQueryRepeats: the query gives a name twice, which the writers refuse (400);
    // inFromProxy: the peer is a trusted proxy.
    void serveDocument(const oxHTTPMessage& inMessage, const Target& inTarget, const oxHTTP::QueryMap& inQuery,
                       bool inQueryRepeats, bool inFromProxy, oxHTTPHeaderMap& ioHeaders);
    void logBody(const char* inBody) const;
    // The tree that a command's body will build, measured before it is built: false when
    // the request was answered (too large, busy) or its client has gone.
    bool admitRequest(const oxHTTPMessage& inMessage, const Target& inTarget, oxHTTPHeaderMap& ioHeaders,
                      const char* inBody);
    // The answer of a request that its admission refused (nothing for a client gone).
    void answerVerdict(xmlRequestAdmission::Verdict inVerdict, const oxHTTPMessage& inMessage,
                       oxHTTPHeaderMap& ioHeaders, const char* inBody);
    // Answers the refusal in the request's form (xmlRefusal), with the fields of its route's
    // answers; inBody null when the body was not read (the connection then closes).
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
    xmlClientIdentity itsIdentity;
    xmlRequestAdmission itsAdmission;
    // Of the request being served, from its head: the credentials it carries (taken once),
    // and where the challenge comes in place of the answer of a request too large: a body
    // too large for a stranger's (a known client's may be larger), a tree likewise.
    std::optional<xmlConnection> itsHeadCredentials;
    // Held while a known client's body, still to come or arriving, keeps this slot.
    xmlKnownUploads::Ticket itsKnownUpload;
    struct Challenge {
        bool body = false;
        bool tree = false;
    };
    Challenge itsChallenge;
};
