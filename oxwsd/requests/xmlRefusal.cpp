#include "requests/xmlRefusal.h"

#include <utility>

#include "base/oxWSExceptions.h"
#include "messages/oxErrorCodes.h"
#include "protocols/oxHTTP.h"
#include "requests/xmlRequest.h"

xmlRefusal xmlRefusal::tooLarge() {
    return xmlRefusal(kTooLargeStatus, oxHTTP::kContentTooLargeText, ox::ws::RequestTooLarge().errorMessage);
}

xmlRefusal xmlRefusal::busy() {
    return xmlRefusal(kBusyStatus, "", ox::ws::RequestsBusy().errorMessage, kBusyRetrySeconds);
}

xmlRefusal xmlRefusal::paused(int64_t inSeconds) {
    return xmlRefusal(kPausedStatus, "", ox::ws::TooManyFailedLogins(inSeconds).errorMessage, inSeconds);
}

xmlRefusal xmlRefusal::noRoom(int64_t inSeconds) {
    return xmlRefusal(kBusyStatus, "", ox::ws::NoSlotFree(inSeconds).errorMessage, inSeconds);
}

xmlRefusal xmlRefusal::timedOut() {
    return xmlRefusal(kTimeoutStatus, "", oxErrorMessage(oxErr_timeout, kTimeoutText));
}

xmlRefusal xmlRefusal::stopping() { return xmlRefusal(kBusyStatus, "", ox::ws::Stopping().errorMessage); }

xmlRefusal xmlRefusal::challenge() { return xmlRefusal(401, "", ox::ws::MissingSessionID().errorMessage); }

xmlRefusal xmlRefusal::sessionNotAtStart(bool inChallenge) {
    const oxErrorMessage theError = ox::ws::SessionNotAtStart().errorMessage;
    return inChallenge ? xmlRefusal(401, "", theError)
                       : xmlRefusal(kTooLargeStatus, oxHTTP::kContentTooLargeText, theError);
}

xmlRefusal xmlRefusal::unsupportedCoding() {
    return xmlRefusal(kUnsupportedCodingStatus, "Unsupported Media Type", ox::ws::UnsupportedCoding().errorMessage)
        .withField("Accept-Encoding", "identity");
}

xmlRefusal xmlRefusal::nulInBody() { return xmlRefusal(400, "", oxErrorMessage(oxErr_invalidArgument, kNulText)); }

xmlRefusal& xmlRefusal::withField(std::string inName, std::string inValue) {
    itsFields.emplace_back(std::move(inName), std::move(inValue));
    return *this;
}

xmlRefusal::xmlRefusal(int inStatus, std::string inReason, oxErrorMessage inError, int64_t inRetryAfter)
    : itsStatus(inStatus), itsReason(std::move(inReason)), itsError(std::move(inError)), itsRetryAfter(inRetryAfter) {}

std::string xmlRefusal::write(const xmlRequestForm& inForm, const char* inBody, oxHTTPHeaderMap& ioHeaders) const {
    if (itsRetryAfter > 0) ioHeaders.set(kRetryAfterField, std::to_string(itsRetryAfter));
    for (const auto& [theName, theValue] : itsFields) ioHeaders.set(theName, theValue);
    const xmlRequestForm::Written theForm = inForm.refusal(inBody);
    ioHeaders.set("Content-Type", theForm.contentType);
    if (!theForm.command) return itsError.getText();
    xmlRequest theAnswer(theForm.form, inForm.getRestPath(), theForm.soap12);
    theAnswer.writeError(itsError, ox::ws::isServerFault(itsError.getErrorValue()));
    std::string theBody;
    int theStatus = itsStatus;
    theAnswer.writeAnswer(true, false, false, httpPost, theBody, theStatus);
    return theBody;
}
