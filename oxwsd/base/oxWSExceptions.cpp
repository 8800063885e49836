/*
 * Builds each web-daemon error by passing a fixed code and a message template to oxException. The
 * texts given here are what the client sees unless a caller passes its own. Two constructors fill
 * a "$s" placeholder with a count of seconds and choose the singular or plural text by that count.
 * GatewayFailure maps its stored code to an HTTP status. RequestsBusy, Stopping and NoSlotFree
 * share oxErr_resFull, the one code that isServerFault tests.
 */
#include "base/oxWSExceptions.h"

#include "netobjects/oxNetObjectHandler.h"

namespace ox::ws {

InvalidCommand::InvalidCommand() : oxException(oxErr_wsInvalidCommand, "Invalid command.") {}
InvalidCommand::InvalidCommand(const std::string& inText) : oxException(oxErr_wsInvalidCommand, inText.c_str()) {}

MissingSessionID::MissingSessionID() : oxException(oxErr_wsMissingSessionId, "Missing Session ID.") {}
MissingSessionID::MissingSessionID(const std::string& inText) : oxException(oxErr_wsMissingSessionId, inText.c_str()) {}

InvalidOrExpiredSession::InvalidOrExpiredSession()
    : oxException(oxErr_wsInvalidSession, "Invalid or expired session.") {}
InvalidOrExpiredSession::InvalidOrExpiredSession(const std::string& inText)
    : oxException(oxErr_wsInvalidSession, inText.c_str()) {}

AuthenticationNeeded::AuthenticationNeeded() : oxException(oxErr_wsAuthenticationNeeded, "Authentication needed.") {}

// Only a count of exactly 1 takes the singular text, so 0 reads "Try again in 0 seconds." The 's'
// and std::to_string pair fills the $s placeholder. The count is also kept in itsSeconds, because
// the text alone cannot give it back for Retry-After.
TooManyFailedLogins::TooManyFailedLogins(int64_t inSeconds)
    : oxException(oxErr_wsTooManyFailedLogins,
                  inSeconds == 1 ? "Too many failed logins from this address. Try again in $s second."
                                 : "Too many failed logins from this address. Try again in $s seconds.",
                  's', std::to_string(inSeconds)),
      itsSeconds(inSeconds) {}

RequestTooLarge::RequestTooLarge() : oxException(oxErr_wsRequestTooLarge, "Request is too large to accept.") {}

UnsupportedCoding::UnsupportedCoding()
    : oxException(oxErr_wsUnsupportedCoding,
                  "The request body has a content coding that is not read: send it without one.") {}

SessionNotAtStart::SessionNotAtStart()
    : oxException(oxErr_wsSessionNotAtStart,
                  "The body is larger than a request without a session may send: name the session in the query or "
                  "within the first 64 KB of the body, or send the request on the connection of its login.") {}

RequestsBusy::RequestsBusy()
    : oxException(oxErr_resFull, "The daemon is busy: the memory for requests is spent. Try again later.") {}

Stopping::Stopping()
    : oxException(oxErr_resFull, "The daemon is stopping: the request was not run. Try again later.") {}

// This uses the same singular or plural choice as TooManyFailedLogins, but the seconds are not
// stored and there is no getter for them.
NoSlotFree::NoSlotFree(int64_t inSeconds)
    : oxException(oxErr_resFull,
                  inSeconds == 1 ? "The daemon is busy: no connection slot is free. Try again in $s second."
                                 : "The daemon is busy: no connection slot is free. Try again in $s seconds.",
                  's', std::to_string(inSeconds)) {}

DownloadFailed::DownloadFailed() : oxException(oxErr_wsDownloadFailed, "Download failed.") {}
DownloadFailed::DownloadFailed(const std::string& inText) : oxException(oxErr_wsDownloadFailed, inText.c_str()) {}

// The given message's code and text are kept as they are, so a link error keeps its own code.
GatewayFailure::GatewayFailure(const oxErrorMessage& inError) : oxException(inError) {}

GatewayFailure GatewayFailure::timeoutOf(const std::string& inRequestName) {
    // The request name fills placeholder n of the handler's time-out text. The code is
    // oxErr_timeout, which getStatus turns into 504.
    return GatewayFailure(oxErrorMessage(oxErr_timeout, oxNetObjectHandler::kAnswerTimeoutText, 'n', inRequestName));
}

// Only these five codes count as the link's. Any other code is taken as the central server's own
// answer.
bool GatewayFailure::isLinkError(uint16_t inCode) {
    return inCode == oxErr_netConnect || inCode == oxErr_hostNotFound || inCode == oxErr_netBroken ||
           inCode == oxErr_handlerNotRunning || inCode == oxErr_timeout;
}

int GatewayFailure::getStatus() const {
    // The status is read from the stored message's code, so a GatewayFailure built from
    // oxErr_netConnect, for example, answers 502.
    return errorMessage.getErrorValue() == oxErr_timeout ? kGatewayTimeoutStatus : kBadGatewayStatus;
}

// Only oxErr_resFull counts here. GatewayFailure is told apart by its type, not by this test.
bool isServerFault(uint16_t inCode) { return inCode == oxErr_resFull; }

}  // namespace ox::ws
