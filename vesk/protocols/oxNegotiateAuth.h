#pragma once
// The hooks through which the web services daemon would take part in integrated
// (Negotiate) authentication: the identity it runs as, the host name, a credential for a
// single-sign-on login. This platform has no such facility: every hook answers false and
// fills nothing, so callers go on without an integrated identity (Basic authentication
// only, a single-sign-on login with an empty password). Free functions without state.

#include <string>

namespace oxNegotiateAuth {

// The user name, realm and principal the process runs as; false here, texts unchanged.
bool getCurrentUser(std::string& outUser, std::string& outRealm, std::string& outPrincipal);
// The host name for the principal name; false here, text unchanged.
bool getHostName(std::string& outHostName);
// A credential for a single-sign-on login of the name; false here, outputs unchanged.
bool getLoginPassword(const std::string& inLoginName, std::string& outPassword, std::string& outDomain);
// "[0x", the number in lower-case hex, "] " and the system's text for that error number.
std::string formatErrorText(unsigned inError);

}  // namespace oxNegotiateAuth
