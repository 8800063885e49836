#pragma once
// Named exceptions of the library: each an oxException with a fixed error code and, for
// some, a fixed text, so code can throw and catch a failure by kind while every catcher
// of oxException still sees the usual code and text. A text argument is taken as a
// template without parameters, so a '$' in it stays as it is.

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "util/oxIPv6.h"

#include <cstdint>
#include <string>

namespace ox::ex {

// A class that only fixes the code of a text given by the thrower.
#define OX_EX_TEXT_CLASS(Name, Base, Code)                                 \
    class Name : public Base {                                             \
    public:                                                                \
        explicit Name(const std::string& inText) : Base((Code), inText) {} \
    }

class AccessNotAllowed : public oxException {
public:
    AccessNotAllowed();
    explicit AccessNotAllowed(const std::string& inText);
};

// Base of the not-found errors; subclasses pass their own code.
class NotFound : public oxException {
public:
    explicit NotFound(const std::string& inText);
    NotFound(uint16_t inCode, const std::string& inText);
};

// Base of the DHCP errors; subclasses pass their own code.
class DHCPError : public oxException {
public:
    explicit DHCPError(const std::string& inText);
    DHCPError(uint16_t inCode, const std::string& inText);
};

OX_EX_TEXT_CLASS(AuthenticationError, oxException, oxErr_authentication);
OX_EX_TEXT_CLASS(ClusterMemberCannotBecomeActiveError, oxException, oxErr_clusterMemberCannotBecomeActive);
OX_EX_TEXT_CLASS(DHCPObjectNotFound, DHCPError, oxErr_dhcpObjectNotFound);
OX_EX_TEXT_CLASS(FailedPreconditionError, oxException, oxErr_failedPrecondition);
OX_EX_TEXT_CLASS(InternalError, oxException, oxErr_internal);
OX_EX_TEXT_CLASS(InvalidArgument, oxException, oxErr_invalidArgument);
OX_EX_TEXT_CLASS(InvalidEntry, oxException, oxErr_invalidEntry);
OX_EX_TEXT_CLASS(NotFoundInDB, NotFound, oxErr_notFoundInDB);
OX_EX_TEXT_CLASS(NotImplemented, oxException, oxErr_notImplemented);
OX_EX_TEXT_CLASS(NotSupported, oxException, oxErr_notSupported);
OX_EX_TEXT_CLASS(NotUnique, oxException, oxErr_notUnique);
OX_EX_TEXT_CLASS(ObjectAlreadyExists, oxException, oxErr_alreadyExists);
OX_EX_TEXT_CLASS(ParserError, oxException, oxErr_parser);
OX_EX_TEXT_CLASS(PingError, oxException, oxErr_ping);
OX_EX_TEXT_CLASS(ResolveFailed, oxException, oxErr_hostNotFound);
OX_EX_TEXT_CLASS(ScriptNotFoundError, oxException, oxErr_scriptNotFound);
OX_EX_TEXT_CLASS(ScriptSignatureError, oxException, oxErr_scriptSignature);
OX_EX_TEXT_CLASS(UnexpectedDataError, oxException, oxErr_unexpectedData);
OX_EX_TEXT_CLASS(Unknown, oxException, oxErr_unknown);
OX_EX_TEXT_CLASS(zoneHasDNSScopesError, oxException, oxErr_zoneHasDNSScopes);
OX_EX_TEXT_CLASS(zoneRecordSyntaxError, oxException, oxErr_zoneRecordSyntax);

class DuplicateCloudAccountSubscriptionError : public oxException {
public:
    DuplicateCloudAccountSubscriptionError();
};

class NoCloudAccountSubscriptionsToAddError : public oxException {
public:
    NoCloudAccountSubscriptionsToAddError();
};

// "Leases not in pool, from=<from>, to<to>."
class LeasesNotInPool : public oxException {
public:
    LeasesNotInPool(const oxIPv6& inFrom, const oxIPv6& inTo);
    const oxIPv6& getFrom() const { return itsFrom; }
    const oxIPv6& getTo() const { return itsTo; }

private:
    oxIPv6 itsFrom;
    oxIPv6 itsTo;
};

class MalformedHostname : public oxException {
public:
    explicit MalformedHostname(const std::string& inHostName);
    const std::string& getHostName() const { return itsHostName; }

private:
    std::string itsHostName;
};

class RPCError : public oxException {
public:
    explicit RPCError(const std::string& inText);
    // "RPC Error from: $s - Error Message: $e"
    RPCError(const std::string& inFrom, const std::string& inError);
    RPCError(const char* inTemplate, char inCode1, const std::string& inValue1);
    RPCError(const char* inTemplate, char inCode1, const std::string& inValue1, char inCode2,
             const std::string& inValue2);
};

// "Scope with address "<address>" not found on server."
class ScopeNotFound : public NotFound {
public:
    explicit ScopeNotFound(const oxIPv6& inAddress);
};

class ScriptTimeoutError : public oxException {
public:
    explicit ScriptTimeoutError(const std::string& inText);
    // The template with $s = the value.
    ScriptTimeoutError(const char* inTemplate, const std::string& inValue);
};

// Errors that name a server; the name is kept for the catcher.
class ServerNameError : public oxException {
public:
    const std::string& getServerName() const { return itsServerName; }

protected:
    ServerNameError(uint16_t inCode, const char* inPattern, const std::string& inServerName);

private:
    std::string itsServerName;
};

#define OX_EX_SERVER_CLASS(Name)                        \
    class Name : public ServerNameError {               \
    public:                                             \
        explicit Name(const std::string& inServerName); \
    }

OX_EX_SERVER_CLASS(ServerAlreadyInDB);
OX_EX_SERVER_CLASS(ServerDisabled);
OX_EX_SERVER_CLASS(UnableToConnectToServer);
OX_EX_SERVER_CLASS(UnableToLocateServer);

class UnableToRemoveDirError : public oxException {
public:
    explicit UnableToRemoveDirError(const std::string& inPath);
};

class UnableToRemoveFileError : public oxException {
public:
    explicit UnableToRemoveFileError(const std::string& inPath);
};

namespace http {

// Base of the HTTP request errors; has no code of its own.
class HTTPException : public oxException {
public:
    HTTPException(uint16_t inCode, const std::string& inText);
};

OX_EX_TEXT_CLASS(AuthenticationFailed, HTTPException, oxErr_httpAuthenticationFailed);
OX_EX_TEXT_CLASS(NoConnect, HTTPException, oxErr_netConnect);
OX_EX_TEXT_CLASS(RequestFailed, HTTPException, oxErr_httpRequestFailed);

class RetryableException : public HTTPException {
public:
    RetryableException(const std::string& inText, int inValue);
    int getValue() const { return itsValue; }

private:
    int itsValue;
};

}  // namespace http

#undef OX_EX_SERVER_CLASS
#undef OX_EX_TEXT_CLASS

}  // namespace ox::ex
