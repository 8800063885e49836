#pragma once
// The session layer of the web services daemon: the one process-wide object that keeps
// the login sessions (each with its own connection to the central server), the session
// settings from the daemon's preferences and the WSDL models of the central servers.
//
// Sessions live in a map from session id to shared pointer behind a read-write lock;
// sessions that leave the map are destroyed (and their connection threads joined) after
// the lock is released, by whoever lets go of them last. No lock of the manager is held
// while a thread waits for the central server.
//
// Which central server a client may reach is decided in one place, centralServerFor:
// with "FixedCentralServer" every request goes to the default server; otherwise a
// non-empty "AllowedCentralServers" list names the servers a client may choose. Every
// connection the manager opens goes through it.
//
// The operations are spread over several sources: sessions and settings here, the
// central-server connections and WSDL models in xmlSessionManagerCentral.cpp, SOAP
// envelopes in xmlSessionManagerSOAP.cpp, the pre-login information and query lookups in
// xmlSessionManagerPreLogin.cpp, request dispatch (SOAP, JSON-RPC, REST) in
// xmlSessionManagerDispatch.cpp, the service documents and the external-authentication
// callback in xmlSessionManagerDocuments.cpp.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "admission/xmlAcceptedCredentials.h"
#include "admission/xmlLoginPenalty.h"
#include "admission/xmlRefusedCredentials.h"
#include "admission/xmlUnusedCredentials.h"
#include "protocols/oxHTTP.h"
#include "sessions/xmlConnection.h"
#include "sessions/xmlPreLoginCache.h"
#include "sessions/xmlSession.h"
#include "sessions/xmlSessionSlots.h"
#include "util/oxDeadline.h"
#include "util/oxProperties.h"
#include "util/oxSharedMap.h"
#include "util/oxStringUtils.h"

class oxErrorMessage;
class oxHTTPHeaderMap;
class oxNetObjectHandler;
class oxNetRequest;
class oxServerInfo;
class oxWSDL;
class oxXMLTinyWriter;
class xmlRelayMarker;
class xmlTreeGrowth;

class xmlSessionManager {
public:
    using SessionPtr = std::shared_ptr<xmlSession>;
    // Query parameters, as oxHTTP::parseQuery gives them: names compared ignoring ASCII
    // case, a repeated name kept with each of its values.
    using QueryMap = oxHTTP::QueryMap;
    // Opens a connection to the central server and runs the request on it by the deadline of
    // the request it serves (see connect); returns the kept connection, or null for a
    // one-shot exchange or an abandoned attempt.
    using ConnectHook =
        std::function<xmlSession::Connection(const std::string& inServer, uint16_t inPort, oxNetRequest& ioRequest,
                                             std::string& outReference, bool inOneShot, const oxDeadline& inDeadline)>;

    static constexpr uint16_t kCentralPort = 1231;
    // Status of an answer that finds the daemon out of descriptors or threads (error 260):
    // the client may try again later.
    static constexpr int kOutOfResourcesStatus = 503;
    static constexpr int32_t kCentralReceiveTimeoutMs = 240000;
    static constexpr uint32_t kDefaultSessionTimeout = 1200;
    static constexpr uint32_t kDefaultMaxUserSessions = 25;
    static constexpr std::size_t kMaxSessions = 10000;
    static constexpr unsigned kSessionIdLength = 42;
    static constexpr const char* kDefaultCentralServer = "localhost";
    // Net object type of the message the central server may push on any connection.
    static constexpr uint16_t kMessageType = 8372;
    // Central servers other than the default whose WSDL models are kept.
    static constexpr std::size_t kMaxServerModels = 32;

    static constexpr const char* kSessionTimeoutKey = "SessionTimeout";
    static constexpr const char* kMaxUserSessionsKey = "MaxUserSessions";
    static constexpr const char* kDefaultCentralServerKey = "DefaultCentralServer";
    static constexpr const char* kFixedCentralServerKey = "FixedCentralServer";
    // Comma-separated names a client may choose when the server is not fixed; empty: any.
    static constexpr const char* kAllowedCentralServersKey = "AllowedCentralServers";
    static constexpr const char* kLoginFootnoteKey = "LoginFootnote";
    static constexpr const char* kPreferExternalAuthenticationKey = "PreferExternalAuthentication";
    static constexpr const char* kHideDefaultLoginFormKey = "HideDefaultLoginForm";
    // Seconds that one request may take at the central server, every step of it together (a
    // login's turn, the login, a re-login, a model fetch, the command), keep-alives or not.
    static constexpr const char* kCentralTimeoutKey = "CentralTimeout";
    static constexpr uint32_t kMaxCentralTimeout = 3600;

    static constexpr const char* kSOAPEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
    static constexpr const char* kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
    static constexpr const char* kSchemaNamespace = "http://www.w3.org/2001/XMLSchema";
    // Names whose values the HTTP body and header logs must hide.
    static constexpr const char* kHiddenLogNames[] = {"password", "session"};

    static constexpr const char* kUserLimitText =
        "Unable to connect to the server \"$s\". Too many open connections for user \"$u\".";
    static constexpr const char* kTotalLimitText = "Unable to connect to the server \"$s\". Too many open connections.";
    static constexpr const char* kServerNotAllowedText = "The central server \"$s\" may not be used.";
    // The entry of AllowedCentralServers that lets a client name any central server.
    static constexpr const char* kAnyServer = "*";

    // The process-wide manager, built on first use.
    static xmlSessionManager& instance();

    xmlSessionManager();
    // Removes every session.
    virtual ~xmlSessionManager();
    xmlSessionManager(const xmlSessionManager&) = delete;
    xmlSessionManager& operator=(const xmlSessionManager&) = delete;

    // --- Seams: set before the manager serves requests -----------------------------------
    // The clock of the session timers, the sweep, the shared pre-login information and the
    // failed-login penalty; null restores the monotonic clock.
    void setClock(xmlSession::Clock inClock);
    // Replaces connectToCentral; null restores it.
    void setConnectHook(ConnectHook inHook);

    // --- Settings ----------------------------------------------------------------------
    // Takes a copy of the preferences and reads the session keys from it. The failed-login
    // penalty is made anew, counting IPv6 sources by their network of inIPv6PrefixLength
    // bits (the server's "IPv6PrefixLength"): set before the first login.
    void setPreferences(const oxProperties& inPreferences, bool inSSOEnabled,
                        uint32_t inIPv6PrefixLength = oxIPv6::kDefaultCountedPrefixLength);
    // 0 becomes 1. Always true.
    bool setSessionTimeout(int32_t inSeconds);
    uint32_t getSessionTimeout() const { return itsSessionTimeout.load(); }
    // The time one request has at the central server, in milliseconds.
    int32_t getCentralTimeoutMs() const { return itsCentralTimeoutMs.load(); }
    // The deadline of the request the record carries at the central server: CentralTimeout
    // from its first step there (a login's turn behind the logins of its address, the login,
    // a session's re-login, a model fetch, the command), which begins it; every later step of
    // the request takes what is left of it. With startDeadline, the one place that makes a
    // request's deadline.
    oxDeadline requestDeadline(xmlConnection& ioRecord) const;
    std::string getDefaultServer() const;
    uint32_t getMaxUserSessions() const;
    bool isSSOEnabled() const;
    bool isFixedCentralServer() const;
    oxProperties getPreferences() const;
    // The central server a request for inRequested goes to, as a connection is made to it
    // (xmlServerName::forConnection): the default server when the name is empty or the
    // server is fixed; otherwise the name, when the allowed list holds "*" or the name's
    // canonical form (the default server is always allowed). The list is matched in that
    // form, and the connection goes to the server of that form, so that no spelling
    // reaches a server that the canonical one may not. Throws oxException 1028 for a name
    // the client may not choose.
    std::string centralServerFor(const std::string& inRequested) const;

    // --- Sessions ------------------------------------------------------------------------
    // Opens a session for the record's credentials: login over a new kept connection, then
    // the limits checked and the session stored under a fresh id in one step (a login under
    // way takes no slot), WSDL model refreshed, all by the deadline of the record's request
    // (requestDeadline). Returns the id.
    std::string addSession(const std::string& inServer, uint16_t inPort, xmlConnection& ioConnection,
                           bool inReplaceControlCharacters);
    // For a record with credentials and no session id: sets its sessionId to the newest
    // live session with exactly these credentials on its server, if any, unless the central
    // server has refused them since (xmlRefusedCredentials). The record's server becomes
    // lookupServer of it.
    void findSession(xmlConnection& ioConnection);
    // The server under which findSession looks credentials up, as a connection is made to
    // it: the default server for an empty name or when the server is fixed, else the name.
    // Credentials are compared under this name, so that a record the lookup completed still
    // matches the next request's credentials; sessions match whatever the spelling of their
    // server (canonicalServer).
    std::string lookupServer(const std::string& inServer) const;
    // The user (userOf) of the record's Basic credentials when the central server accepted
    // them (a login with them opened a session) within the last SessionTimeout and has not
    // refused them since (xmlAcceptedCredentials), else empty: their client is known to the
    // connection slots, though its request logs in as any other. The record's server is taken
    // as a login would take it (lookupServer).
    std::string acceptedUserOf(const xmlConnection& inRecord) const;
    // The id is stored, its session has a connection and is not expired.
    bool isValidSession(const std::string& inId) const;
    // As isValidSession; a valid session's idle timer is restarted.
    bool touchSession(const std::string& inId);
    std::string getSessionLoginName(const std::string& inId) const;
    // The user of a valid session as one text (userOf); empty when the id names no valid
    // session.
    std::string getSessionUser(const std::string& inId) const;
    // The one user that a login name at a central server (inServer as a session or
    // lookupServer has it) is, by which every share of the daemon's resources counts it: the
    // request budget's part, the known clients' slots and bodies to come, the credentials
    // accepted lately. The central server in its canonical form, "/" and the login name with
    // ASCII case ignored, whichever kind of credentials (Basic, a login) it came with. (The
    // session limit, MaxUserSessions, counts otherwise: see xmlSessionSlots.)
    static std::string userOf(const std::string& inServer, const std::string& inLoginName);
    bool getReplaceControlCharacters(const std::string& inId) const;
    // The session stored under the id; null when there is none.
    SessionPtr getSession(const std::string& inId) const;
    std::size_t getSessionCount() const { return itsSessions.size(); }
    void removeSession(const std::string& inId);
    // Removes the session the record names and empties its sessionId.
    void removeConnectionSession(xmlConnection& ioConnection);
    // What a writer does before it clears or replaces a record's session id: a session
    // that belongs to the record is removed; the id is emptied and marked borrowed.
    void letGoOfSession(xmlConnection& ioConnection);
    void removeAllSessions();
    // The sweep: at most once per quarter of the time-out (always at 10000 sessions or
    // more) removes sessions that are expired or have no connection.
    void removeExpiredSessions();
    bool isExpired(const xmlSession& inSession) const { return inSession.isExpired(getSessionTimeout()); }
    bool isValid(const xmlSession& inSession) const;

    // --- Central-server connections ------------------------------------------------------
    // Opens a connection to the server (through centralServerFor) and runs the request on
    // it; outReference names the server's WSDL version. One-shot: the connection is closed
    // after the request and null returned. Null also when the calling thread's stop ended
    // the attempt. Failures are raised; nothing stays open then. The connect, the secure
    // channel's handshake, the Connect and the request end by the deadline (of the request
    // the exchange is a step of); past it 258 is raised as the gateway's time-out.
    xmlSession::Connection connect(const std::string& inServer, uint16_t inPort, oxNetRequest& ioRequest,
                                   std::string& outReference, bool inOneShot, const oxDeadline& inDeadline);
    // The production way of connecting, which a connect hook replaces: the secure channel,
    // Connect, the request, all by the deadline. A server name with a port (splitServerName)
    // is reached on that port instead of inPort. The connection's Login tells the central
    // server inCentralTimeoutMs as its receive time-out, as it always has; the connection is
    // given up only after a silence of the protocol's bound, or of inCentralTimeoutMs and a
    // keep-alive interval when that is longer, counted from the later of its last packet in
    // and its last request out: a quiet link is no broken one, and a command's own deadline
    // always ends first.
    static xmlSession::Connection connectToCentral(const std::string& inServer, uint16_t inPort,
                                                   oxNetRequest& ioRequest, std::string& outReference, bool inOneShot,
                                                   int32_t inCentralTimeoutMs, const oxDeadline& inDeadline);
    // A central server named with its port ("host:port", "192.0.2.1:1231", "[2001:db8::7]:1231")
    // gives host and port; false, and both untouched, for a name without one (a bare IPv6
    // address included).
    static bool splitServerName(const std::string& inName, std::string& outHost, uint16_t& ioPort);
    // The central server a name reaches, in one form whatever its spelling, and the one
    // function that decides when two names are one server (xmlServerName::canonical): the
    // host, a colon and the port, kCentralPort when the name has none. "127.00.0.1",
    // "127.1", "0x7f.1", "2130706433", "::ffff:127.0.0.1" are all "127.0.0.1:1231";
    // "Central.Example." and "central.example:1231" are both "central.example:1231".
    static std::string canonicalServer(const std::string& inName);
    // The same for a connection on inPort where the name names no port: the form in which
    // every log line names a central server.
    static std::string canonicalServer(const std::string& inName, uint16_t inPort);
    // GUID, " - ", program version, " - ", protocol version.
    static std::string makeReference(const oxServerInfo& inInfo);
    // Relays the request over the session the record names, with one re-login after a
    // broken connection. The request is sent again after the re-login only when it
    // certainly did not run (refused with 1037, or not a byte of it written); one that may
    // have run raises 514 once the session has logged in again, and one refused with 1037
    // again raises that refusal: the session is sound, the central server takes no
    // commands now. When both tries fail without running (the connection found broken, or
    // refused with 1037 and then the new connection broken before the write), 515 is
    // raised as the gateway's failure (ox::ws::GatewayFailure): the link failed, the
    // session stays, and its next command connects again. False only when the session is
    // gone, expired or ended, and then the request has not run; other errors of the central
    // server are raised. The relay, a re-login on the way included, ends by the deadline of
    // the record's request (requestDeadline). Past it the request is cancelled and 258
    // raised (the gateway's time-out), never sent again, and its connection retired
    // (xmlSession::retireConnection): the session's next command logs in again. Only the
    // central server's refusal of the session's credentials ends it (see relogin).
    bool send(xmlConnection& ioConnection, oxNetRequest& ioRequest);
    // Logs the session in again over a new connection by the deadline, one re-login of the
    // session at a time, and loads the model over it when the reference text is new; only
    // then the new connection replaces the old one. False (nothing done here) when another
    // request's re-login ran meanwhile, whose connection the caller looks at, or when the
    // session has ended. A failure is raised and closes the new connection; the session
    // keeps its old one, broken or retired, and its next command logs in again. A refusal of
    // the credentials (16394 to 16397) ends the session instead: it leaves the map and wipes
    // its password, which is never sent again. The credentials' shared mark
    // (xmlRefusedCredentials) ends it so without asking the central server, which counts as
    // no login of the address. Otherwise the re-login is a login of the record's client
    // address (xmlLoginPenalty): a paused address raises ox::ws::TooManyFailedLogins without
    // asking the central server, it waits for its turn behind the address's logins within
    // the deadline, and the central server's refusal counts against it once: one that
    // another re-login or a login with the same credentials met first, while this one was
    // under way, counts no more.
    bool relogin(const SessionPtr& inSession, const xmlConnection& inConnection, const oxDeadline& inDeadline);
    // Fetches the model of the session's server when the reference text is new, as a login
    // brings it, by the deadline of the login's request (without one: CentralTimeout from
    // now). A fetch that times out retires the session's connection and is raised as the
    // Login's time-out (258); any other failure is only logged.
    void loadWSDLIfNeeded(const SessionPtr& inSession, const std::string& inReference);
    void loadWSDLIfNeeded(const SessionPtr& inSession, const std::string& inReference, const oxDeadline& inDeadline);
    // The model of the server (empty: the default server): the one kept for it, else a
    // temporary one fetched now (empty when that fails). Never null, never raises.
    std::shared_ptr<oxWSDL> getWSDL(const std::string& inServer);
    std::shared_ptr<oxWSDL> getWSDL() { return getWSDL(std::string()); }
    // The same model, but a server that cannot be reached or whose answer cannot be read
    // raises its error instead of giving an empty model. A temporary model is fetched by the
    // deadline (without one: CentralTimeout from now).
    std::shared_ptr<oxWSDL> fetchWSDL(const std::string& inServer);
    std::shared_ptr<oxWSDL> fetchWSDL(const std::string& inServer, const oxDeadline& inDeadline);
    // The model a request is reshaped by, fetched by the deadline of the request: as getWSDL,
    // but the link's failure (no connection, a broken link, no answer in time) is raised as
    // the gateway's, not taken for a server without a model.
    std::shared_ptr<oxWSDL> modelFor(const std::string& inServer, const oxDeadline& inDeadline);
    // The default server's model and its reference text.
    void getCurrentWSDL(std::shared_ptr<oxWSDL>& outModel, std::string& outReference) const;
    void setCurrentWSDL(std::shared_ptr<oxWSDL> inModel, const std::string& inReference);

    // --- SOAP envelopes, faults and multi-references -------------------------------------
    // Request forms: 0 SOAP, 1 JSON-RPC, 2 and 3 REST.
    static void writeEnvelope(TiXmlNode* ioDocument, const std::string& inPrefix, const std::string& inNamespace,
                              int inRequestForm);
    // Under prefix:Envelope/prefix:Body: a SOAP fault (form 0; its faultcode the Server's
    // when inServersFault, else the Client's) or a plain error element; nothing when the
    // envelope or its body is missing.
    static void writeFault(TiXmlNode* ioDocument, const oxErrorMessage& inError, const std::string& inPrefix,
                           int inRequestForm, bool inServersFault);
    // Gives every reference (an element whose "href" is "#" and an id; xmlSOAPReferences
    // says what a reference and an id are) copies of the children of the element of that id,
    // or, when that element is a reference itself, of the element at the end of that chain,
    // and that element's nil mark (the schema instance's "nil" as true or 1, as the client
    // wrote it, its prefix declared on the reference where it is not bound there) when it
    // carries one; then removes every element with an id but inCommand (the command
    // element, settled before: xmlSOAPEnvelope), the elements that hold it and
    // those it holds. Each copy is charged to ioGrowth before it is made (which throws when
    // the request may not grow so far); copies that would nest deeper than the limit, or
    // take more than kFreeCopyBytes and kCopyBytesPerByte (as oxXMLShape::copyBytes counts)
    // a byte of the body of inBodyBytes, are refused with a parse error (oxException 6001).
    // The free bytes let a small body share one object among its references, as encoding
    // clients write shared objects; they cost about what a small request costs. Refused with
    // 293 before anything is copied: two elements that carry one id (kSharedIdText), which one
    // reader takes for the first and another for the last, and an element that carries two
    // ids or two references (kTwoMarksText); a reference of the body as sent that holds a
    // text, an element or a nil mark of its own (kReferenceWithContentText), whether its id
    // is found or not, since the copies would join what it holds into another value than
    // either; one that names no element of the request, itself or at a link of its chain,
    // an "href" without "#" included (kUnresolvedReferenceText), since it would go on without
    // its value; one whose chain comes back to itself (kReferenceCycleText); one that names
    // the command or an element that holds it (kCommandReferenceText), since the command
    // would be a value of itself or of another that a reader could take for the command; one
    // that declares the prefix of its target's nil mark for another namespace (kNilPrefixText);
    // and a reference of the SOAP 1.2 encoding anywhere in the document
    // (xmlSOAPReferences::kEncodedReferenceText), which is not resolved. In a SOAP 1.2
    // envelope (inSOAP12) every "href" is refused (xmlSOAPReferences::kSOAP12HrefText): SOAP
    // 1.2 knows no such reference, and its readers take it for an attribute beside an empty
    // value.
    static constexpr const char* kReferenceWithContentText =
        "The request's \"$n\" refers to another element and holds a value of its own.";
    static constexpr const char* kUnresolvedReferenceText =
        "The request's \"$n\" refers to \"$r\", which names no element of the request.";
    static constexpr const char* kReferenceCycleText =
        "The request's \"$n\" refers to \"$r\" in a chain of references that comes back to itself.";
    static constexpr const char* kCommandReferenceText =
        "The request's \"$n\" refers to \"$r\", which names the command or an element that holds it.";
    static constexpr const char* kSharedIdText =
        "The request's \"$n\" carries the id \"$r\", which another element of the request carries too.";
    static constexpr const char* kTwoMarksText = "The request's \"$n\" carries more than one \"$r\".";
    static constexpr const char* kNilPrefixText =
        "The request's \"$n\" declares the prefix of the nil mark of \"$r\", which it refers to, for another "
        "namespace.";
    static constexpr uint64_t kCopyBytesPerByte = 16;
    static constexpr uint64_t kFreeCopyBytes = 65536;
    static void resolveMultiRefs(TiXmlNode* ioDocument, const TiXmlElement* inCommand, bool inSOAP12,
                                 uint64_t inBodyBytes, xmlTreeGrowth& ioGrowth);
    // Element names lose everything up to their last ":", in the whole subtree.
    static void stripPrefixes(TiXmlNode* ioNode);
    static void writeTextElement(oxXMLTinyWriter& ioWriter, const char* inName, const std::string& inText);
    // The document becomes a SOAP 1.1 envelope holding only the fault of the error: the
    // Server's when inServersFault, else as isServerFault says.
    static void writeFaultDocument(TiXmlDocument& ioDocument, const oxErrorMessage& inError);
    static void writeFaultDocument(TiXmlDocument& ioDocument, const oxErrorMessage& inError, bool inServersFault);

    // --- Pre-login information and query parameters --------------------------------------
    // Completes (or writes) the answer of web_getPreLoginInfo under the Body element.
    void addPreLoginInfo(TiXmlElement* ioBody) const;
    // The central servers' part of it, fetched at most once a second for each.
    xmlPreLoginCache& getPreLoginCache() { return itsPreLoginCache; }

    // --- Failed logins -------------------------------------------------------------------
    // The penalty of the source addresses of failed logins.
    xmlLoginPenalty& getLoginPenalty() { return *itsLoginPenalty; }
    // The counts of credentials that requests carried and the daemon did not use.
    xmlUnusedCredentials& getUnusedCredentials() { return itsUnusedCredentials; }
    static bool getQueryParameter(const QueryMap& inQuery, const std::string& inName, std::string& outValue);
    static std::string getQueryParameter(const QueryMap& inQuery, const std::string& inName,
                                         const std::string& inDefault);

    // --- Request dispatch ------------------------------------------------------------------
    // Runs one SOAP, JSON-RPC or REST request from its body to its answer: every failure is
    // turned into an answer in the request's own form, so the result is always true.
    // inBody is the body as it came: an XML body is read in the character set that
    // ioConnection's contentType and its declaration decide, a JSON body as UTF-8; the
    // query's and the path's texts name no character set. inHttpMethod is an httpMethod code (callers without HTTP pass
    // 5, POST); inRestPath is the path after "/api/" for REST and empty otherwise; ioStatus starts at 200; outHeaders
    // receives the header fields of a downloaded file, or the "Retry-After" of a refusal that ends in time (429). The
    // marker, when there is one, learns when the request is at the central server and with what standing
    // (xmlRelayMarker). The copies of SOAP multi-references are charged to ioGrowth, whose refusal
    // (xmlTreeGrowth::Refused) passes to the caller unanswered; without one they may take kDefaultTreeLimit.
    bool doRequest(const char* inBody, int inHttpMethod, const std::string& inRestPath, const QueryMap& inQuery,
                   int inResponseFormat, xmlConnection& ioConnection, std::string& outBody, int& ioStatus,
                   oxHTTPHeaderMap& outHeaders, xmlRelayMarker* inMarker = nullptr, xmlTreeGrowth* ioGrowth = nullptr);

    // --- Service documents and external authentication -----------------------------------
    // Each document is fetched within CentralTimeout. One that cannot be had is a failure,
    // never a 200: outStatus (when given; the HTTP routes give it) takes its status, 200 for
    // the document, else the link's failures 502 or 504 (ox::ws::GatewayFailure), a query
    // that gives a name twice 400, any other failure 502.
    // The central server's WSDL with every port located at inBaseURL; a failure leaves the
    // fault (SOAP 1.1, the Server's for a 5xx status) in its place. True whatever came.
    bool writeWSDL(const std::string& inBaseURL, const QueryMap& inQuery, std::string& outAnswer,
                   int* outStatus = nullptr);
    // The central server's HTML documentation of its WSDL (inBaseURL is not used): the
    // document type, then the documentation or the fault. True whatever came.
    bool writeWSDLDoc(const std::string& inBaseURL, const QueryMap& inQuery, std::string& outAnswer,
                      int* outStatus = nullptr);
    // The Swagger 2.0 description of the REST API of the server's WSDL model; false with
    // the error's text in place of the description when it cannot be built.
    bool writeSwagger(const std::string& inBaseURL, const QueryMap& inQuery, std::string& outAnswer,
                      int* outStatus = nullptr);
    // Completes an external authentication: no answer text, only status and header fields.
    // A query that gives a name twice (ASCII case ignored) asks the central server nothing:
    // 400 with the failure location of error 293. The look-up and the login that follows it
    // are each marked on inMarker (may be null) while they are at the central server, as
    // relayed for a connection that holds a session, else as a stranger's; a mark refused
    // (257: the connection claimed for room or by the server's stop) passes on, as does a
    // step cut off so, and nothing more goes to the central server.
    void authCallback(const std::string& inBody, const std::string& inPath, const QueryMap& inQuery,
                      xmlConnection& ioConnection, int& outStatus, oxHTTPHeaderMap& outHeaders,
                      xmlRelayMarker* inMarker = nullptr);
    // The central server (query "server", else the default server) and the namespaces
    // (query "ns": its comma-separated fields). Throws 293 for a query that gives a name
    // twice, so that each document writer answers it with its error.
    void getServerAndNamespaces(const QueryMap& inQuery, std::string& ioServer, std::set<std::string>& outNamespaces);

private:
    // The server of a document request; an empty "server" parameter is refused (518)
    // unless the server is fixed.
    std::string documentServer(const QueryMap& inQuery, std::set<std::string>& outNamespaces);
    // The central server's WSDL or its documentation into an empty document, and the
    // answer's status: 200, or a failure's (see writeWSDL), which leaves a SOAP fault
    // envelope there instead.
    int fetchDocument(const QueryMap& inQuery, bool inDocumentation, TiXmlDocument& outDocument);
    // The JSON text of the Swagger description of the model for the base URL: built once
    // per model and base URL, as a published model never changes.
    std::shared_ptr<const std::string> swaggerText(const std::shared_ptr<oxWSDL>& inModel,
                                                   const std::string& inBaseURL);

    using SessionMap = oxSharedMap<std::string, SessionPtr>;

    // The model kept for a central server other than the default one.
    struct ServerModel {
        std::string reference;
        std::shared_ptr<oxWSDL> model;
        uint64_t stored = 0;  // order of storing, for dropping the oldest
    };

    // A request's deadline that begins now: CentralTimeout from now. With requestDeadline,
    // the one place that makes a request's deadline.
    oxDeadline startDeadline() const;
    // A failed-login penalty on the manager's clock.
    std::unique_ptr<xmlLoginPenalty> makeLoginPenalty(uint32_t inIPv6PrefixLength) {
        return std::make_unique<xmlLoginPenalty>([this] { return now(); }, inIPv6PrefixLength);
    }
    int64_t now() const { return itsClock(); }
    bool isDefaultServer(const std::string& inServer) const;
    // Whether an operator named the server: the default one, or one that
    // AllowedCentralServers lists (not merely "*").
    bool isNamedServer(const std::string& inServer) const;
    // The model and reference kept for the server; false when there is none.
    bool findServerModel(const std::string& inServer, std::shared_ptr<oxWSDL>& outModel,
                         std::string& outReference) const;
    // The empty model that a failed fetch gives, the failure logged.
    std::shared_ptr<oxWSDL> failedModel(const std::string& inServer, const oxException& inError) const;
    // A kept model whose reference equals the text, whatever server it came from.
    std::shared_ptr<oxWSDL> findModelByReference(const std::string& inReference) const;
    void storeServerModel(const std::string& inServer, std::shared_ptr<oxWSDL> inModel, const std::string& inReference);
    // The model of the session's server for the reference text, fetched over the connection
    // by the deadline (none: nothing is fetched) when no kept model has that reference;
    // failures are raised.
    void loadModel(xmlSession& ioSession, oxNetObjectHandler* inConnection, const std::string& inReference,
                   const oxDeadline& inDeadline);
    // The login of a re-login, inPassword the one it carries: once it is logged in and holds
    // the model, the new connection replaces the session's old one. A failure on the way
    // closes the new connection and is raised: the session keeps the old connection (broken
    // or retired), so its next command logs in again, but for the central server's refusal
    // of the credentials, which ends the session and every other session's re-login with
    // the same credentials. A refusal that another re-login or a login with the same
    // credentials met first, while this one was under way, ends the session too and is
    // returned instead of raised: one refusal counts once as a failed login.
    std::optional<oxErrorMessage> logInAgain(const SessionPtr& inSession, oxNetRequest& ioLogin,
                                             const std::string& inPassword, const oxDeadline& inDeadline);
    // The session ends, asking the central server nothing, when another session's re-login
    // or a login has met the refusal of its credentials already (their shared mark): that
    // refusal is raised as the central server's. Returns when they stand.
    void endIfRefusedAlready(xmlSession& ioSession);
    // The session ends with the central server's refusal (inCode) of its credentials: it lets
    // go of its connection and password and leaves the map; the line says so, inWhere naming
    // where the refusal came from when it was not this session's re-login.
    void endRefusedSession(xmlSession& ioSession, uint16_t inCode, const char* inWhere);
    // Sessions that left the map give their slots back.
    void releaseSlots(const std::vector<SessionPtr>& inRemoved);
    // The session's central server in its one form, as log lines name it.
    static std::string serverOf(const xmlSession& inSession) {
        return canonicalServer(inSession.getServer(), inSession.getPort());
    }
    // Before a login goes to the central server: 1030 when the sessions stored now leave
    // the user no room. Logins under way are not counted.
    void checkSessionLimits(const std::string& inServer, uint16_t inPort, const xmlConnection& inConnection) const;
    // The login of a new session (connect): Basic credentials that the central server accepts
    // are noted as accepted lately; credentials it refuses (Basic or not) are forgotten, and
    // the sessions that hold them end at their re-login.
    xmlSession::Connection logIn(const std::string& inServer, uint16_t inPort, oxNetRequest& ioLogin,
                                 const xmlConnection& inConnection, std::string& outReference,
                                 const oxDeadline& inDeadline);
    // The slot of a session the central server has accepted, taken as it is stored; 1030
    // when a limit was reached meanwhile.
    xmlSessionSlots::Reservation takeSessionSlot(const xmlSession& inSession);

    std::atomic<uint32_t> itsSessionTimeout{kDefaultSessionTimeout};
    std::atomic<int32_t> itsCentralTimeoutMs{kCentralReceiveTimeoutMs};
    std::atomic<int64_t> itsCleanupTimer;  // time of the last sweep, on the session clock

    mutable std::shared_mutex itsSettingsLock;
    std::string itsDefaultServer = kDefaultCentralServer;
    // The default server's canonical form, and the name a connection to it is made with.
    std::string itsCanonicalDefault = canonicalServer(kDefaultCentralServer);
    std::string itsDefaultConnection = kDefaultCentralServer;
    bool itsSSOEnabled = false;
    bool itsFixedCentralServer = false;
    // kAnyServer and the canonical forms of the servers listed.
    std::set<std::string> itsAllowedServers;
    oxProperties itsPreferences;

    SessionMap itsSessions;
    // Per-user and total limits, counted beside the map so that a login walks no sessions.
    xmlSessionSlots itsSlots{kMaxSessions, kDefaultMaxUserSessions};
    // The Basic credentials that logins opened sessions with lately.
    xmlAcceptedCredentials itsAccepted;
    // What the sessions opened with the same credentials learn together: their refusal.
    xmlRefusedCredentials itsRefused;
    xmlUnusedCredentials itsUnusedCredentials;

    // The current WSDL slot (the default server's model) and the other servers' models.
    mutable std::shared_mutex itsWSDLLock;
    std::shared_ptr<oxWSDL> itsCurrentWSDL;
    std::string itsCurrentReference;
    // By the servers' canonical forms.
    std::map<std::string, ServerModel> itsServerModels;
    uint64_t itsModelsStored = 0;

    // Swagger texts of the models that still live, the newest last.
    struct SwaggerText {
        std::weak_ptr<oxWSDL> model;
        std::string baseURL;
        std::shared_ptr<const std::string> text;
    };
    static constexpr std::size_t kMaxSwaggerTexts = 4;
    std::mutex itsSwaggerMutex;
    std::vector<SwaggerText> itsSwaggerTexts;

    // Both on the session clock.
    xmlPreLoginCache itsPreLoginCache{[this] { return now(); }};
    std::unique_ptr<xmlLoginPenalty> itsLoginPenalty = makeLoginPenalty(oxIPv6::kDefaultCountedPrefixLength);

    xmlSession::Clock itsClock;
    ConnectHook itsConnectHook;
};
