#pragma once
// The answer to a request that the daemon refuses instead of running it: a body or tree
// larger than it takes, no room in the request budget, an address paused for its failed
// logins, a request that did not arrive in time, the daemon's stop. The answer keeps the
// refusal's status line and carries its error in the request's form (xmlRequestForm), so
// that the client's library reads it: a JSON-RPC error object (id null), a SOAP fault in
// the request's SOAP version (1.1 as "text/xml", 1.2 as "application/soap+xml"; the
// daemon's own lack of room and its stop are the fault of the Server, in SOAP 1.2 the
// Receiver, every other refusal the Client's, in SOAP 1.2 the Sender's), or a REST error
// object in JSON or XML. Routes that run no command get the error's text alone.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "messages/oxErrorMessage.h"
#include "protocols/oxHTTPHeaderMap.h"
#include "requests/xmlRequestForm.h"

class xmlRefusal {
public:
    static constexpr int kTooLargeStatus = 500;
    static constexpr int kBusyStatus = 503;
    static constexpr int kPausedStatus = 429;
    static constexpr int kTimeoutStatus = 408;
    static constexpr int kUnsupportedCodingStatus = 415;
    static constexpr int kBusyRetrySeconds = 2;
    static constexpr const char* kTimeoutText = "The request did not arrive in time.";
    static constexpr const char* kRetryAfterField = "Retry-After";
    static constexpr const char* kNulText = "The request's body holds a NUL byte, which no XML or JSON text holds.";

    // "500 Request is too large to accept." with error 5030.
    static xmlRefusal tooLarge();
    // 503 with "Retry-After: 2" and error 260 (ox::ws::RequestsBusy).
    static xmlRefusal busy();
    // 429 with Retry-After and error 5029, the seconds to wait in its text.
    static xmlRefusal paused(int64_t inSeconds);
    // 503 with Retry-After and error 260 (ox::ws::NoSlotFree), the seconds to wait in its
    // text: no connection slot for the request.
    static xmlRefusal noRoom(int64_t inSeconds);
    // 408 with error 258 (kTimeoutText).
    static xmlRefusal timedOut();
    // 503 with error 260 (ox::ws::Stopping): the daemon stops, and the request, which had
    // not reached the central server, was not run.
    static xmlRefusal stopping();
    // 401 with error 5002 (ox::ws::MissingSessionID): the handler adds the challenge of its
    // settings.
    static xmlRefusal challenge();
    // Error 5032 (ox::ws::SessionNotAtStart): a body announced larger than a client without a
    // session may send, whose start names no live session. With inChallenge 401, to which the
    // handler adds the challenge of its settings; else as a body too large.
    static xmlRefusal sessionNotAtStart(bool inChallenge);
    // "415 Unsupported Media Type" with "Accept-Encoding: identity" (RFC 9110 12.5.3) and
    // error 5031: a body in a content coding that the daemon does not read.
    static xmlRefusal unsupportedCoding();
    // 400 with error 293 (kNulText): a body that holds a NUL byte, which no XML or JSON text
    // holds. The daemon reads a body as text up to its first NUL: the bytes after it would
    // be lost, never read.
    static xmlRefusal nulInBody();

    // inReason: the phrase of the status line (empty: the status's own); inRetryAfter:
    // seconds for "Retry-After", 0 for none.
    xmlRefusal(int inStatus, std::string inReason, oxErrorMessage inError, int64_t inRetryAfter = 0);

    int getStatus() const { return itsStatus; }
    const std::string& getReason() const { return itsReason; }
    const oxErrorMessage& getError() const { return itsError; }
    int64_t getRetryAfter() const { return itsRetryAfter; }
    // A field that the answer carries besides its Content-Type and Retry-After.
    xmlRefusal& withField(std::string inName, std::string inValue);

    // The answer's body to a request of the form, whose body was read (inBody) or not
    // (null); its Content-Type, its own fields and, where the refusal names a wait,
    // Retry-After are set in ioHeaders.
    std::string write(const xmlRequestForm& inForm, const char* inBody, oxHTTPHeaderMap& ioHeaders) const;

private:
    int itsStatus;
    std::string itsReason;
    oxErrorMessage itsError;
    int64_t itsRetryAfter;
    std::vector<std::pair<std::string, std::string>> itsFields;
};
