#pragma once
// Which requests a browser sent for a page of another origin without asking first. A
// browser adds the Basic credentials it holds for the daemon to every request it sends
// there, whichever page asked for it; so a form on any web site could run commands in the
// name of an operator who logged in through the browser. Such a request is one that:
// - is a POST whose Content-Type is absent, text/plain, application/x-www-form-urlencoded
//   or multipart/form-data: what a page of another origin may send without a preflight
//   (every other request of another origin is preflighted, and then carries only the
//   credentials that its page set itself, as Swagger UI does); or a GET or HEAD on a path
//   where a GET runs any command ("/api/command/..."): an image, a link or a plain fetch
//   of any page sends one without asking;
// - names an Origin that is neither the daemon's own (scheme, host and port under which
//   the client reached it) nor one that the preference "AllowedOrigins" lists; or, since a
//   browser names no Origin on a GET of an image or a link, names none but says in
//   "Sec-Fetch-Site" that a page of another origin sent it ("cross-site", "same-site").
// Requests without either header (scripts, curl) are never such requests.
//
// "AllowedOrigins" is a comma-separated list of origins ("https://app.example",
// "http://10.1.2.3:8080"); "*" allows every origin. It is empty by default.

#include <string>
#include <vector>

struct oxHTTPMessage;

class xmlOriginCheck {
public:
    static constexpr const char* kPreferenceKey = "AllowedOrigins";
    static constexpr const char* kEveryone = "*";

    // Replaces the list with the items of the text; items that name no origin are skipped
    // and returned in outRefused.
    void parse(const std::string& inText, std::vector<std::string>& outRefused);

    // Whether a browser sent the request for a page of a foreign origin without asking
    // first; inOwnOrigin is the daemon's own origin for this request ("http://host:port"),
    // inGetRunsCommands whether a GET of the request's path runs a command.
    bool isForeignSimpleRequest(const oxHTTPMessage& inRequest, const std::string& inOwnOrigin,
                                bool inGetRunsCommands = false) const;

    // The host (and port) under which the client reached the daemon: the first that the
    // request has of "X-Forwarded-Host" and "X-ORIGINAL-HOST" (believed only from a trusted
    // proxy, inFromProxy) and "Host"; empty when that one is empty or there is none.
    static std::string requestHost(const oxHTTPMessage& inRequest, bool inFromProxy);
    // The daemon's own origin for a request that reached it under inHost: "http://" and the
    // host, or "https://" when a trusted proxy (inFromProxy) says in "X-Forwarded-Proto"
    // that the client spoke TLS to it.
    static std::string ownOrigin(const oxHTTPMessage& inRequest, const std::string& inHost, bool inFromProxy);
    // The origin in its compared form: "scheme://host:port" in lower case, the scheme's
    // default port written out (80 for http, 443 for https), without a final "/". False for
    // a text that names no origin ("null", a path, user information, a port out of range).
    static bool normalize(const std::string& inText, std::string& outOrigin);
    // Whether a browser sends the request to another origin without a preflight, among
    // them GET and HEAD where a GET runs a command (inGetRunsCommands).
    static bool isSentWithoutPreflight(const oxHTTPMessage& inRequest, bool inGetRunsCommands = false);

private:
    bool itsEveryone = false;
    std::vector<std::string> itsOrigins;  // normalized
};
