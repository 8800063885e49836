#include "requests/xmlRequestTarget.h"

#include <algorithm>
#include <string_view>

#include "protocols/oxHTTP.h"
#include "util/oxStringUtils.h"

namespace {

// Paths compare ignoring ASCII case (the string utilities' default).
constexpr auto same = [](const std::string& inText, const char* inOther) {
    return oxStringUtils::equalString(inText.c_str(), inOther);
};

constexpr const char* kDocumentationPath = "/api/doc";

// The first row whose test holds decides the route and the default Content-Type.
xmlRequestTarget::Route routeOf(const std::string& inPath, const char*& outContentType) {
    using Route = xmlRequestTarget::Route;
    outContentType = xmlRequestTarget::kXMLType;
    if (same(inPath, "/WSDL") || same(inPath, "/WSDLDoc") || same(inPath, "/api/swagger.json") ||
        oxStringUtils::startsWith(inPath, "/api/doc/", false) || same(inPath, kDocumentationPath)) {
        return Route::document;
    }
    if (oxStringUtils::startsWith(inPath, "/Soap", false)) return Route::soap;
    outContentType = xmlRequestTarget::kJSONType;
    if (oxStringUtils::startsWith(inPath, "/json", false) || oxStringUtils::startsWith(inPath, "/api/json", false)) {
        return Route::jsonRPC;
    }
    if (oxStringUtils::startsWith(inPath, "/api/", false)) return Route::rest;
    outContentType = xmlRequestTarget::kXMLType;
    if (oxStringUtils::startsWith(inPath, "/auth_cb", false)) return Route::authCallback;
    return Route::unrouted;
}

}  // namespace

xmlRequestTarget xmlRequestTarget::resolve(const std::string& inRawPath, const std::string& inQuery,
                                           const std::string& inBasePath) {
    xmlRequestTarget theTarget;
    const std::string theDecoded = oxHTTP::urlDecode(inRawPath.c_str());
    theTarget.path = theDecoded;
    theTarget.query = inQuery;
    // Decoded bytes in front of the REST path, and where they came from: the legacy form
    // carries its path in the query, as sent.
    size_t thePrefix = 5;
    std::string_view theSent = inRawPath;
    std::string_view theRead = theDecoded;
    if (same(theTarget.path, kLegacyPath)) {
        // "?WSDL?server=x" is the path "/WSDL" with the query "server=x".
        theTarget.legacy = true;
        const size_t theMark = inQuery.find('?');
        theTarget.path.assign(1, '/').append(inQuery, 0, theMark);
        theTarget.query = theMark == std::string::npos ? std::string() : inQuery.substr(theMark + 1);
        std::replace(theTarget.query.begin(), theTarget.query.end(), '?', '&');
        theSent = theRead = theTarget.path;
    } else {
        if (!inBasePath.empty() && oxStringUtils::startsWith(theTarget.path, inBasePath, false)) {
            theTarget.path.erase(0, inBasePath.size());
            thePrefix += inBasePath.size();
        }
        if (oxStringUtils::startsWith(theTarget.path, "/api/v2/", false)) {
            theTarget.path.erase(5, 3);
            theTarget.apiVersion = 2;
            thePrefix += 3;
        }
    }
    theTarget.route = routeOf(theTarget.path, theTarget.contentType);
    if (theTarget.route != Route::rest) return theTarget;
    // The REST path as sent. A "/" of the prefix that was sent encoded is data, not a
    // separator: such a path is no REST path to a reader of the path as sent.
    const size_t theSentPrefix = oxHTTP::encodedLength(theSent, thePrefix);
    const std::string_view thePrefixSent = theSent.substr(0, theSentPrefix);
    const std::string_view thePrefixRead = theRead.substr(0, thePrefix);
    if (std::count(thePrefixSent.begin(), thePrefixSent.end(), '/') !=
        std::count(thePrefixRead.begin(), thePrefixRead.end(), '/')) {
        theTarget.route = Route::unrouted;
        theTarget.contentType = kXMLType;
        return theTarget;
    }
    theTarget.restPath.assign(theSent.substr(theSentPrefix));
    return theTarget;
}
