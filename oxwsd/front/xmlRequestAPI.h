#pragma once
// The request API: plain functions through which a host program that embeds the session
// layer, instead of running the HTTP front end, hands it requests. Each runs the same code
// as the daemon's routes and hands out its answer as NUL-terminated text with its length
// (the NUL not counted). An answer stays valid until the host passes it to xmlFreeResult,
// once for every answer it received; until then it is kept in a process-wide registry.
//
// Failures of a request come back as answers (SOAP faults, JSON-RPC errors); the request
// functions return 0. Null texts count as empty ones; a call without somewhere to put its
// answer does nothing and returns -1. Any number of host threads may call at once.
//
// C linkage, so that the set keeps one binary interface whatever compiles the host.

#include <cstddef>
#include <cstdint>

extern "C" {

// Sets the session time-out of the process's session manager (0 counts as 1).
void xmlSetSessionTimeout(int32_t inSeconds);
// Runs a SOAP request, or a JSON-RPC request when the body begins with "{" or is empty.
// Every request but a login names its session itself.
int32_t xmlRunRequest(const char* inBody, const char** outAnswer, size_t* outLength);
// The central server's WSDL, its ports located at inBaseURL, for a query text such as
// "?ns=a?server=b" (every "?" separates parameters, like "&").
int32_t xmlGetWSDL(const char* inQuery, const char* inBaseURL, const char** outAnswer, size_t* outLength);
// The HTML documentation of that WSDL (inBaseURL is not used).
int32_t xmlGetWSDLDoc(const char* inQuery, const char* inBaseURL, const char** outAnswer, size_t* outLength);
// Logs a user in whom the host has authenticated: a single-sign-on login whose answer, a
// SOAP LoginResponse, names the new session and the user.
int32_t xmlLogin(const char* inAuthentication, const char* inLoginName, const char* inServer, const char** outAnswer,
                 size_t* outLength);
// Releases an answer; null and addresses not handed out (or released already) do nothing.
void xmlFreeResult(const char* inAnswer);
}
