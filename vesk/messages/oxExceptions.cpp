/*
 * Defines the constructors of the named exceptions, each passing a fixed code and either a fixed
 * template, a template with its parameters, or a text made with fmt. Subclasses of NotFound,
 * DHCPError, ServerNameError and HTTPException hand their own code to the base, so catching the
 * base still catches them with the specific code.
 */
#include "messages/oxExceptions.h"

#include <fmt/format.h>

namespace ox::ex {

AccessNotAllowed::AccessNotAllowed()
    : oxException(oxErr_accessNotAllowed, "You do not have access to perform that action.") {}

AccessNotAllowed::AccessNotAllowed(const std::string& inText) : oxException(oxErr_accessNotAllowed, inText) {}

NotFound::NotFound(const std::string& inText) : oxException(oxErr_notFound, inText) {}

NotFound::NotFound(uint16_t inCode, const std::string& inText) : oxException(inCode, inText) {}

DHCPError::DHCPError(const std::string& inText) : oxException(oxErr_dhcp, inText) {}

DHCPError::DHCPError(uint16_t inCode, const std::string& inText) : oxException(inCode, inText) {}

DuplicateCloudAccountSubscriptionError::DuplicateCloudAccountSubscriptionError()
    : oxException(oxErr_subscription, "This cloud account subscription already exists") {}

NoCloudAccountSubscriptionsToAddError::NoCloudAccountSubscriptionsToAddError()
    : oxException(oxErr_subscription, "This cloud service does not have any account subscriptions that can be added") {}

LeasesNotInPool::LeasesNotInPool(const oxIPv6& inFrom, const oxIPv6& inTo)
    : oxException(oxErr_leasesNotInPool, "Leases not in pool, from=<$f>, to<$t>.", 'f', inFrom.toString(true), 't',
                  inTo.toString(true)),
      itsFrom(inFrom),
      itsTo(inTo) {}

MalformedHostname::MalformedHostname(const std::string& inHostName)
    : oxException(oxErr_invalidEntry, fmt::format("\"{}\" is not a legal hostname.", inHostName)),
      itsHostName(inHostName) {}

RPCError::RPCError(const std::string& inText) : oxException(oxErr_rpc, inText) {}

RPCError::RPCError(const std::string& inFrom, const std::string& inError)
    : oxException(oxErr_rpc, "RPC Error from: $s - Error Message: $e", 's', inFrom, 'e', inError) {}

RPCError::RPCError(const char* inTemplate, char inCode1, const std::string& inValue1)
    : oxException(oxErr_rpc, inTemplate, inCode1, inValue1) {}

RPCError::RPCError(const char* inTemplate, char inCode1, const std::string& inValue1, char inCode2,
                   const std::string& inValue2)
    : oxException(oxErr_rpc, inTemplate, inCode1, inValue1, inCode2, inValue2) {}

ScopeNotFound::ScopeNotFound(const oxIPv6& inAddress)
    : NotFound(oxErr_scopeNotFound,
               fmt::format("Scope with address \"{}\" not found on server.", inAddress.toString(true))) {}

ScriptTimeoutError::ScriptTimeoutError(const std::string& inText) : oxException(oxErr_scriptTimeout, inText) {}

ScriptTimeoutError::ScriptTimeoutError(const char* inTemplate, const std::string& inValue)
    : oxException(oxErr_scriptTimeout, inTemplate, 's', inValue) {}

ServerNameError::ServerNameError(uint16_t inCode, const char* inPattern, const std::string& inServerName)
    : oxException(inCode, fmt::format(fmt::runtime(inPattern), inServerName)), itsServerName(inServerName) {}

ServerAlreadyInDB::ServerAlreadyInDB(const std::string& inServerName)
    : ServerNameError(oxErr_serverAlreadyInDB, "The server \"{}\" is already in use.", inServerName) {}

ServerDisabled::ServerDisabled(const std::string& inServerName)
    : ServerNameError(oxErr_serverDisabled, "This operation is not possible because server \"{}\" has been detached.",
                      inServerName) {}

UnableToConnectToServer::UnableToConnectToServer(const std::string& inServerName)
    : ServerNameError(oxErr_netConnect, "Unable to connect to the server \"{}\".", inServerName) {}

UnableToLocateServer::UnableToLocateServer(const std::string& inServerName)
    : ServerNameError(oxErr_hostNotFound, "Unable to locate the server \"{}\".", inServerName) {}

UnableToRemoveDirError::UnableToRemoveDirError(const std::string& inPath)
    : oxException(oxErr_removeDirectory, "Error removing directory \"$f\".", 'f', inPath) {}

UnableToRemoveFileError::UnableToRemoveFileError(const std::string& inPath)
    : oxException(oxErr_deleteFile, "Error deleting file \"$f\".", 'f', inPath) {}

namespace http {

HTTPException::HTTPException(uint16_t inCode, const std::string& inText) : oxException(inCode, inText) {}

RetryableException::RetryableException(const std::string& inText, int inValue)
    : HTTPException(oxErr_httpRetryable, inText), itsValue(inValue) {}

}  // namespace http

}  // namespace ox::ex
