#pragma once
// The request context of the web services daemon: the client's credentials, the session
// it uses, its address and kind, carried from the front end into the session manager and
// back. An HTTP connection keeps one for its whole life, so that its requests with the same
// credentials reuse one session; other callers build one per request. A record belongs to
// one thread and needs no lock.
//
// The password is held in clear only as long as the record needs it: it is overwritten
// with zeros when the record is reset, given another password or destroyed.

#include <cstdint>
#include <string>
#include <vector>

#include "sessions/xmlRequestDeadline.h"
#include "sessions/xmlSession.h"
#include "util/oxIPv6.h"

// Kind of client, sent to the central server at login (1 and 2 are not used here).
enum clientType : int32_t {
    clientUnknown = 0,
    clientWebApp = 3,  // the product's web application
    clientREST = 4,
    clientJSONRPC = 5,
    clientSOAP = 6,
};

// The answer format the front end asks for, passed beside the record.
enum responseFormat : int {
    formatDefault = 0,  // the form that fits the request
    formatXML = 1,
    formatJSON = 2,
};

class xmlConnection {
public:
    xmlConnection() = default;
    xmlConnection(const xmlConnection& inOther);
    xmlConnection& operator=(const xmlConnection& inOther);
    ~xmlConnection();

    // Back to the construction values (the password wiped first).
    void reset();
    // Replaces the password, wiping the old one.
    void setPassword(const std::string& inPassword);
    // Same credentials: authType, loginName, password, server and singleSignOn equal (the
    // password compared in constant time). Session, address, kind and version take no part.
    bool sameCredentials(const xmlConnection& inOther) const;
    // The address of clientAddress, by which the client is counted and paused; zero when
    // it names none.
    oxIPv6 clientSource() const;
    // The login name as a log line writes it beside the client's address: '%', '[', ']',
    // ':' and '"' as %XX, so that no name reads as an address or ends a quoted name.
    std::string loggedLoginName() const;

    std::string server;  // empty: the default central server
    std::string loginName;
    std::string password;   // in clear
    std::string sessionId;  // empty: none
    // The client's address text (xmlClientAddress::toText): logged and reported to the
    // central server at login.
    std::string clientAddress;
    int32_t clientType = clientUnknown;
    int32_t authType = xmlSession::none;
    bool singleSignOn = false;
    // False only while sessionId names a session opened implicitly for this record's own
    // credentials, which then belongs to the record.
    bool sessionBorrowed = true;
    // 2 for "/api/v2/" paths, 1 for other HTTP requests, 0 for requests not over HTTP.
    uint16_t apiVersion = 0;
    // Set by the HTTP front end for each request: the request carries Basic credentials
    // that a browser added by itself for a page of another origin (xmlOriginCheck). They
    // run nothing: such a request may only name a session or log in itself.
    bool crossSiteCredentials = false;
    // Set by the HTTP front end for each request: the request's Basic credentials hold a
    // character that the central server cannot take (xmlRequestText). They are not used,
    // and the request is refused before anything reaches the central server.
    bool credentialsNotCarried = false;
    // Set by the HTTP front end for each request: the texts of its head in which a SOAP
    // action may name an operation (xmlSOAPAction::ofHead), none of which may name another
    // operation than its command.
    std::vector<std::string> soapActions;
    // Set by the HTTP front end for each request: its Content-Type as it came, empty when it
    // has none; the reader of an XML body takes its charset from it (xmlBodyCharset).
    std::string contentType;
    // The time of the record's request at the central server (xmlSessionManager::
    // requestDeadline). The HTTP front end sets it back as each request's head arrives and
    // pauses it while the body of a request whose head logged in arrives; request dispatch
    // resumes it.
    xmlRequestDeadline centralDeadline;

private:
    void wipePassword();
};
