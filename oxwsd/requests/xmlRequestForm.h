#pragma once
// The form a web-service request takes (SOAP 1.1 or 1.2, JSON-RPC, REST with a JSON or an
// XML body), and with it the form of every answer to it: the answers of request dispatch
// and the daemon's own refusals alike.
//
// The request's route and head decide, once: the media type that the request names (its
// Content-Type, or without one the answer it accepts) chooses the answer format that
// request dispatch writes (responseFormat) and the Content-Type of its answers, the
// route's own where the request names none that the daemon writes.
//
// The daemon's refusals take the route's form whatever the body holds, so that a client
// of the route reads them (a body need not be read, nor readable, to be refused): on
// "/json" and "/api/json" JSON-RPC, on "/Soap" SOAP in the version that the named type tells
// ("application/soap+xml" is SOAP 1.2, else 1.1), on "/api/" REST in JSON, or in XML where
// the named type is an XML one. Only the older path whose query names no route, which
// request dispatch reads as SOAP or JSON-RPC by its body, takes the body's form (before the
// body is read: JSON-RPC unless the named type is an XML one).

#include <cstdint>
#include <string>
#include <string_view>

#include "protocols/oxHTTPHeaderMap.h"
#include "requests/xmlRequestTarget.h"

class xmlRequestForm {
public:
    // The request forms, also passed to the envelope and fault writers and the reshaping.
    enum requestForm : int {
        formSOAP = 0,
        formJSONRPC = 1,
        formRESTJSON = 2,  // a JSON body, or none with an answer not asked for as XML
        formRESTXML = 3,   // an XML body, or none with an answer asked for as XML
    };

    static constexpr const char* kSOAP11Type = "text/xml; charset=utf-8";
    static constexpr const char* kSOAP12Type = "application/soap+xml; charset=utf-8";
    static constexpr const char* kJSONType = "application/json; charset=utf-8";
    static constexpr const char* kPlainXMLType = "application/xml; charset=utf-8";
    static constexpr const char* kPlainTextType = "text/plain; charset=utf-8";

    // The form of a request as the dispatch reads it: from its body (UTF-8's byte order
    // mark and leading white space skipped; a JSON body opens an object, or for JSON-RPC an array: a batch, which the
    // parse refuses) and its REST path; inResponseFormat (a responseFormat) decides an empty
    // REST body. The measurement of the body before it is parsed asks the same.
    static requestForm ofBody(const char* inBody, bool inREST, int inResponseFormat);
    static bool isJSONForm(int inForm) { return inForm == formJSONRPC || inForm == formRESTJSON; }
    // The body without UTF-8's byte order mark and the white space in front of it.
    static const char* skipLeadingSpace(const char* inBody);

    // The form of what the daemon writes itself.
    struct Written {
        requestForm form = formJSONRPC;
        bool soap12 = false;
        // SOAP, JSON-RPC or REST: answered in a form; else the error's text alone.
        bool command = true;
        const char* contentType = kJSONType;
    };

    // The choice for a request of the target, whose head has these fields and method. The
    // choice reads the head's fields where they stand: it lives no longer than the head.
    xmlRequestForm(const xmlRequestTarget& inTarget, const oxHTTPHeaderMap& inHeaders, int32_t inMethod);

    // The answer format that request dispatch writes (a responseFormat).
    int getResponseFormat() const { return itsResponseFormat; }
    // The Content-Type of request dispatch's answers and of the service documents.
    const char* getAnswerType() const { return itsAnswerType; }
    const std::string& getRestPath() const { return itsRestPath; }
    // The form of a refusal of the request: inBody null when its body was not read.
    Written refusal(const char* inBody) const;

private:
    std::string_view itsNamedType;
    std::string itsRestPath;
    bool itsCommands = false;
    xmlRequestTarget::Route itsRoute = xmlRequestTarget::Route::unrouted;
    int itsResponseFormat = 0;
    const char* itsAnswerType = kSOAP11Type;
};
