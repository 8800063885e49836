/*
 * Builds the answers to refused requests. Each factory fixes a status, reason phrase, error and
 * Retry-After, and write turns the refusal into headers and a body. formOf chooses the answer's
 * form from the body once it is read, otherwise from the route and the named media type.
 * contentTypeOf maps that form to its Content-Type, and xmlRequest writes the error in that form.
 */
#include "xmlRefusal.h"

#include <utility>

#include "messages/oxErrorCodes.h"
#include "oxWSExceptions.h"
#include "protocols/oxHTTP.h"
#include "util/oxStringUtils.h"
#include "xmlConnection.h"

namespace {

constexpr const char* kJSONType = "application/json; charset=utf-8";
constexpr const char* kSOAP11Type = "text/xml; charset=utf-8";
constexpr const char* kSOAP12Type = "application/soap+xml; charset=utf-8";
constexpr const char* kXMLType = "application/xml; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";

// The media type that the request names for its body: its Content-Type, or without one
// the answer it accepts.
std::string namedType(const oxHTTPHeaderMap* inHeaders) {
    std::string theType;
    // Accept is read only when Content-Type is missing. With no headers at all the type stays
    // empty, which names neither JSON nor XML.
    if (inHeaders && !inHeaders->get("Content-Type", theType)) inHeaders->get("Accept", theType);
    return theType;
}

}  // namespace

xmlRefusal xmlRefusal::tooLarge() {
    return xmlRefusal(kTooLargeStatus, oxHTTP::kContentTooLargeText, ox::ws::RequestTooLarge().errorMessage);
}

xmlRefusal xmlRefusal::busy() {
    return xmlRefusal(kBusyStatus, "", oxErrorMessage(oxErr_resFull, kBusyText), kBusyRetrySeconds);
}

xmlRefusal xmlRefusal::paused(int64_t inSeconds) {
    return xmlRefusal(kPausedStatus, "", ox::ws::TooManyFailedLogins(inSeconds).errorMessage, inSeconds);
}

xmlRefusal xmlRefusal::timedOut() {
    return xmlRefusal(kTimeoutStatus, "", oxErrorMessage(oxErr_timeout, kTimeoutText));
}

xmlRefusal::xmlRefusal(int inStatus, std::string inReason, oxErrorMessage inError, int64_t inRetryAfter)
    : itsStatus(inStatus), itsReason(std::move(inReason)), itsError(std::move(inError)), itsRetryAfter(inRetryAfter) {}

xmlRefusal::Form xmlRefusal::formOf(const Request& inRequest) {
    const std::string theType = namedType(inRequest.headers);
    Form theForm;
    if (inRequest.body) {
        // A read body picks its own form. A type that mentions "xml" only passes formatXML, and a
        // REST path marks the body as a REST one.
        const int theFormat = oxStringUtils::contains(theType, "xml") ? formatXML : formatDefault;
        theForm.form = xmlRequest::formOf(inRequest.body, !inRequest.restPath.empty(), theFormat);
    } else {
        // What the body would begin with: a JSON type's "{", an XML type's "<".
        const bool theJSON = oxStringUtils::contains(theType, "json");
        // A type that names both JSON and XML counts as JSON.
        const bool theXML = !theJSON && oxStringUtils::contains(theType, "xml");
        if (!inRequest.restPath.empty()) {
            theForm.form = theXML ? xmlRequest::formRESTXML : xmlRequest::formRESTJSON;
        } else if (theJSON || (!theXML && !inRequest.soapRoute)) {
            theForm.form = xmlRequest::formJSONRPC;
        } else {
            theForm.form = xmlRequest::formSOAP;
        }
    }
    // The SOAP version comes from the headers even when the body chose the SOAP form.
    theForm.soap12 = theForm.form == xmlRequest::formSOAP && oxStringUtils::contains(theType, "application/soap+xml");
    return theForm;
}

const char* xmlRefusal::contentTypeOf(const Form& inForm) {
    switch (inForm.form) {
    case xmlRequest::formSOAP:
        return inForm.soap12 ? kSOAP12Type : kSOAP11Type;
    case xmlRequest::formRESTXML:
        return kXMLType;
    default:
        return kJSONType;
    }
}

std::string xmlRefusal::write(const Request& inRequest, oxHTTPHeaderMap& ioHeaders) const {
    // Set before the route check, so the plain-text answers of routes that run no command carry
    // Retry-After too.
    if (itsRetryAfter > 0) ioHeaders.set(kRetryAfterField, std::to_string(itsRetryAfter));
    if (!inRequest.commandRoute) {
        ioHeaders.set("Content-Type", kTextType);
        return itsError.getText();
    }
    const Form theForm = formOf(inRequest);
    ioHeaders.set("Content-Type", contentTypeOf(theForm));
    xmlRequest theAnswer(theForm.form, inRequest.restPath, theForm.soap12);
    theAnswer.writeError(itsError);
    std::string theBody;
    // The status goes to writeAnswer through a local copy, leaving the refusal's own untouched.
    int theStatus = itsStatus;
    theAnswer.writeAnswer(true, false, false, httpPost, theBody, theStatus);
    return theBody;
}
