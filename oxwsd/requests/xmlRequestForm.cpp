/*
 * Decides the form of a request and of every answer to it, from its route, its head and, where
 * needed, its body. The constructor reads the named media type once and keeps a view of it.
 * refusal later combines that type with the route, and for an unrouted request with the body, to
 * pick a refusal's form and Content-Type. ofBody picks a form from the first character after
 * skipLeadingSpace.
 */
#include "requests/xmlRequestForm.h"

#include <cstring>

#include "protocols/oxHTTP.h"
#include "sessions/xmlConnection.h"
#include "util/oxStringUtils.h"

const char* xmlRequestForm::skipLeadingSpace(const char* inBody) {
    // A null body reads as empty, so ofBody sees '\0' and takes its empty-body branch.
    const char* theText = inBody ? inBody : "";
    // UTF-8's byte order mark, which XML reads as the mark of its set and JSON's readers
    // may pass over (RFC 8259), is no character of the body.
    if (std::strncmp(theText, "\xEF\xBB\xBF", 3) == 0) theText += 3;
    while (*theText == '\t' || *theText == '\n' || *theText == '\r' || *theText == ' ') ++theText;
    return theText;
}

xmlRequestForm::requestForm xmlRequestForm::ofBody(const char* inBody, bool inREST, int inResponseFormat) {
    const char* theText = skipLeadingSpace(inBody);
    const bool theJSON = *theText == '{';
    const bool theEmpty = *theText == '\0';
    // A JSON array (a batch) is JSON-RPC too, which its parse refuses in that form.
    if (!inREST) return (theJSON || *theText == '[' || theEmpty) ? formJSONRPC : formSOAP;
    // REST: "{...}" gives formRESTJSON. An empty body gives formRESTXML only when the head asked
    // for XML (formatXML); otherwise it gives formRESTJSON. Any other text, such as "<a/>", gives
    // formRESTXML.
    return (theJSON || (theEmpty && inResponseFormat != formatXML)) ? formRESTJSON : formRESTXML;
}

xmlRequestForm::xmlRequestForm(const xmlRequestTarget& inTarget, const oxHTTPHeaderMap& inHeaders, int32_t inMethod)
    : itsRestPath(inTarget.restPath),
      itsCommands(inTarget.runsCommands()),
      itsRoute(inTarget.route),
      itsResponseFormat(formatDefault),
      itsAnswerType(inTarget.contentType) {
    const std::string* theNamed = inHeaders.find("Content-Type");
    // Accept is read only when Content-Type is absent. A Content-Type that names none of the types
    // below keeps the route's defaults and never falls back to Accept.
    if (!theNamed) theNamed = inHeaders.find("Accept");
    if (!theNamed) return;
    itsNamedType = *theNamed;
    // JSON is tested first, so a type naming both JSON and XML answers in JSON.
    if (oxStringUtils::contains(itsNamedType, "application/json")) {
        itsAnswerType = kJSONType;
        itsResponseFormat = formatJSON;
    } else if (oxStringUtils::contains(itsNamedType, "application/soap+xml")) {
        itsAnswerType = kSOAP12Type;
        itsResponseFormat = formatXML;
    } else if (oxStringUtils::contains(itsNamedType, "application/xml")) {
        // A browser asks for pages and XML alike: REST answers it in JSON.
        if (inMethod == httpGet && inTarget.route == xmlRequestTarget::Route::rest &&
            oxStringUtils::contains(itsNamedType, "text/html")) {
            // Leaves formatDefault and the route's answer type, but itsNamedType stays set.
            return;
        }
        itsAnswerType = kPlainXMLType;
        itsResponseFormat = formatXML;
    }
}

xmlRequestForm::Written xmlRequestForm::refusal(const char* inBody) const {
    Written theWritten;
    // Requests that run no command are refused as plain text, in no envelope.
    if (!itsCommands) {
        theWritten.command = false;
        theWritten.contentType = kPlainTextType;
        return theWritten;
    }
    // An XML type (not a JSON one) names XML.
    const bool theXML = !oxStringUtils::contains(itsNamedType, "json") && oxStringUtils::contains(itsNamedType, "xml");
    switch (itsRoute) {
        case xmlRequestTarget::Route::soap:
            theWritten.form = formSOAP;
            break;
        case xmlRequestTarget::Route::jsonRPC:
            theWritten.form = formJSONRPC;
            break;
        case xmlRequestTarget::Route::rest:
            theWritten.form = theXML ? formRESTXML : formRESTJSON;
            break;
        default:
            // The body's form decides only when the body was read; inResponseFormat is unused
            // there, since inREST is false.
            theWritten.form = inBody ? ofBody(inBody, false, formatDefault) : theXML ? formSOAP : formJSONRPC;
            break;
    }
    theWritten.soap12 = theWritten.form == formSOAP && oxStringUtils::contains(itsNamedType, "application/soap+xml");
    switch (theWritten.form) {
        case formSOAP:
            theWritten.contentType = theWritten.soap12 ? kSOAP12Type : kSOAP11Type;
            break;
        case formRESTXML:
            theWritten.contentType = kPlainXMLType;
            break;
        default:
            theWritten.contentType = kJSONType;
            break;
    }
    return theWritten;
}
