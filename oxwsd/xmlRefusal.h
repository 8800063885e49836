#pragma once
// The answer to a request that the daemon refuses instead of running it: a body or tree
// larger than it takes, no room in the request budget, an address paused for its failed
// logins, a request that did not arrive in time. The answer keeps the refusal's status
// line and carries its error in the request's form, so that the client's library reads
// it: a JSON-RPC error object (id null), a SOAP fault in the request's SOAP version
// (1.1 as "text/xml", 1.2 as "application/soap+xml"; the daemon's own lack of room is
// the fault of the Server, in SOAP 1.2 the Receiver, every other refusal the Client's, in
// SOAP 1.2 the Sender's), or a REST error object in JSON or XML. Routes that run no
// command get the error's text alone.
//
// The form comes from what was read of the request. Once its body is read, the body
// decides as request dispatch decides (xmlRequest::formOf); before, the route and the
// media type of the request's Content-Type or, without one, its Accept. The SOAP version
// is the one that the Content-Type names ("application/soap+xml" is SOAP 1.2).

#include <cstdint>
#include <string>

#include "messages/oxErrorMessage.h"
#include "protocols/oxHTTPHeaderMap.h"
#include "xmlRequest.h"

class xmlRefusal {
public:
    static constexpr int kTooLargeStatus = 500;
    static constexpr int kBusyStatus = 503;
    static constexpr int kPausedStatus = 429;
    static constexpr int kTimeoutStatus = 408;
    static constexpr int kBusyRetrySeconds = 2;
    static constexpr const char* kBusyText = "The daemon is busy: the memory for requests is spent. Try again later.";
    static constexpr const char* kTimeoutText = "The request did not arrive in time.";
    static constexpr const char* kRetryAfterField = "Retry-After";

    // What was read of the refused request.
    struct Request {
        bool commandRoute = false;  // SOAP, JSON-RPC or REST: answered in a form
        bool soapRoute = false;     // the SOAP route, whose form is SOAP unless the request names JSON
        std::string restPath;       // the path after "/api/" of a REST request, else empty
        const oxHTTPHeaderMap* headers = nullptr;  // Content-Type, Accept
        const char* body = nullptr;                // null: not read
    };
    // The form an answer to the request takes.
    struct Form {
        xmlRequest::requestForm form = xmlRequest::formJSONRPC;
        bool soap12 = false;
    };

    // "500 Request is too large to accept." with error 5030.
    static xmlRefusal tooLarge();
    // 503 with "Retry-After: 2" and error 260 (kBusyText).
    static xmlRefusal busy();
    // 429 with Retry-After and error 5029, the seconds to wait in its text.
    static xmlRefusal paused(int64_t inSeconds);
    // 408 with error 258 (kTimeoutText).
    static xmlRefusal timedOut();

    // inReason: the phrase of the status line (empty: the status's own); inRetryAfter:
    // seconds for "Retry-After", 0 for none.
    xmlRefusal(int inStatus, std::string inReason, oxErrorMessage inError, int64_t inRetryAfter = 0);

    int getStatus() const { return itsStatus; }
    const std::string& getReason() const { return itsReason; }
    const oxErrorMessage& getError() const { return itsError; }
    int64_t getRetryAfter() const { return itsRetryAfter; }

    // The answer's body; its Content-Type and, where the refusal names a wait,
    // Retry-After are set in ioHeaders.
    std::string write(const Request& inRequest, oxHTTPHeaderMap& ioHeaders) const;

    static Form formOf(const Request& inRequest);
    // The Content-Type of an answer of the form.
    static const char* contentTypeOf(const Form& inForm);

private:
    int itsStatus;
    std::string itsReason;
    oxErrorMessage itsError;
    int64_t itsRetryAfter;
};
