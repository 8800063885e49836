#pragma once
// The errors of the web daemon's own request handling (namespace ox::ws): each an
// oxException with a fixed code, so every catcher of oxException handles them and request
// dispatch turns code and text into a SOAP fault, a JSON-RPC error or an HTTP status.
// A text passed to a constructor is the message template, placeholders included.

#include <cstdint>
#include <string>

#include "messages/oxErrorCodes.h"
#include "messages/oxErrorMessage.h"
#include "messages/oxException.h"

namespace ox::ws {

class InvalidCommand : public oxException {
public:
    InvalidCommand();  // "Invalid command."
    explicit InvalidCommand(const std::string& inText);
};

class MissingSessionID : public oxException {
public:
    MissingSessionID();  // "Missing Session ID."
    explicit MissingSessionID(const std::string& inText);
};

class InvalidOrExpiredSession : public oxException {
public:
    InvalidOrExpiredSession();  // "Invalid or expired session."
    explicit InvalidOrExpiredSession(const std::string& inText);
};

class AuthenticationNeeded : public oxException {
public:
    AuthenticationNeeded();  // "Authentication needed."
};

// Logins from the client's address are refused for a while after too many failed ones;
// the text names the seconds left ("1 second", "5 seconds").
class TooManyFailedLogins : public oxException {
public:
    explicit TooManyFailedLogins(int64_t inSeconds);  // "Too many failed logins from this address. ..."
    // For a pause of that many milliseconds: the whole seconds, rounded up.
    static TooManyFailedLogins forPause(int64_t inMs) { return TooManyFailedLogins((inMs + 999) / 1000); }
    // The seconds to wait, for the "Retry-After" field of the answer.
    int64_t getSeconds() const { return itsSeconds; }

private:
    int64_t itsSeconds;
};

// A request whose body or tree is larger than the daemon takes (code 5030).
class RequestTooLarge : public oxException {
public:
    RequestTooLarge();  // "Request is too large to accept."
};

// A request body in a content coding that the daemon does not read (code 5031).
class UnsupportedCoding : public oxException {
public:
    UnsupportedCoding();  // "The request body has a content coding that is not read: send it without one."
};

// A body announced larger than a client without a session may send, whose start names no
// live session (code 5032): the text says where to name it.
class SessionNotAtStart : public oxException {
public:
    SessionNotAtStart();  // "The body is larger than a request without a session may send: ..."
};

// The memory for requests is spent: the daemon is busy (code 260).
class RequestsBusy : public oxException {
public:
    RequestsBusy();  // "The daemon is busy: the memory for requests is spent. Try again later."
};

// No connection slot is free for the request, nor likely to be within its wait (code 260).
class NoSlotFree : public oxException {
public:
    // "The daemon is busy: no connection slot is free. Try again in N seconds."
    explicit NoSlotFree(int64_t inSeconds);
};

// The daemon stops: a request that had not reached the central server was not run (code 260).
class Stopping : public oxException {
public:
    Stopping();  // "The daemon is stopping: the request was not run. Try again later."
};

class DownloadFailed : public oxException {
public:
    DownloadFailed();  // "Download failed."
    explicit DownloadFailed(const std::string& inText);
};

// An error of the daemon's link to the central server, not an answer of the central
// server: no connection to it (515), a name without an address (518), a connection that
// broke (514, or 773 for its handler gone), no answer within the time-out (258). The
// client's request may be sound and pass later: it is answered as the gateway's failure,
// 502 Bad Gateway (504 Gateway Timeout for the time-out) with the error's code and text
// and the fault of the SOAP Server (SOAP 1.2: Receiver), never as the client's (400). The
// session layer raises it where the link fails; the central server's own errors, whatever
// their codes, keep their form.
class GatewayFailure : public oxException {
public:
    static constexpr int kBadGatewayStatus = 502;
    static constexpr int kGatewayTimeoutStatus = 504;

    explicit GatewayFailure(const oxErrorMessage& inError);
    // The time-out of the request of that name (258, "No answer to the request "Login" came
    // in time."): no answer to it came within its deadline.
    static GatewayFailure timeoutOf(const std::string& inRequestName);
    // Whether an error of that code that the central server did not answer is the link's.
    static bool isLinkError(uint16_t inCode);
    // 504 for the time-out, else 502.
    int getStatus() const;
};

// Whether an error is the daemon's own and not its client's: its lack of room (260, the
// memory for requests spent, no descriptor left). A SOAP fault names the party at fault:
// "Server" (SOAP 1.2: "Receiver") for these and for a GatewayFailure, "Client" ("Sender")
// for every other error.
bool isServerFault(uint16_t inCode);

}  // namespace ox::ws
