#pragma once
// What a request path asks for: its route (a service document, SOAP, JSON-RPC, REST, the
// external-authentication callback, or no route: a static file), the path and query after
// the legacy form, BasePath and "/api/v2/" are applied, the REST path as sent, and the
// Content-Type that the route's answers have unless the request names another.
//
// The route is read from the decoded path; a REST path stays as sent, for the route lookup
// splits it at "/" before it decodes its segments, and a request whose "/api/" was sent with
// an encoded "/" is no REST request.

#include <cstdint>
#include <string>

class xmlRequestTarget {
public:
    enum class Route { document, soap, jsonRPC, rest, authCallback, unrouted };

    static constexpr const char* kLegacyPath = "/_oxwebext/oxwebext.dll";
    static constexpr const char* kXMLType = "text/xml; charset=utf-8";
    static constexpr const char* kJSONType = "application/json; charset=utf-8";

    // The target of a request path and query, both as sent.
    static xmlRequestTarget resolve(const std::string& inRawPath, const std::string& inQuery,
                                    const std::string& inBasePath);

    // SOAP, JSON-RPC and REST: the routes whose requests are commands, parsed and relayed.
    bool isCommandRoute() const { return route == Route::soap || route == Route::jsonRPC || route == Route::rest; }
    // The requests that run a command: the command routes, and the legacy form whose query
    // names no route, which request dispatch reads as SOAP or JSON-RPC.
    bool runsCommands() const { return isCommandRoute() || (legacy && route == Route::unrouted); }

    Route route = Route::unrouted;
    std::string path;      // after the legacy form, BasePath and "/api/v2/" are applied
    std::string query;     // raw
    std::string restPath;  // the path after "/api/" for REST, as sent; else empty
    uint16_t apiVersion = 1;
    bool legacy = false;                 // "/_oxwebext/oxwebext.dll?..."
    const char* contentType = kXMLType;  // the answer's default Content-Type
};
