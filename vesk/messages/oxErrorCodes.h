#pragma once
// The error codes of the system: unsigned 16-bit numbers shared by both daemons and the
// central server, grouped by their high byte. A code written as -1 is 65535.
// The templates named k... are the shared texts that several units throw or send.

#include <cstdint>

using oxErrorCode = uint16_t;

// General (0x00, 0x01)
inline constexpr oxErrorCode oxErr_noError = 0;
inline constexpr oxErrorCode oxErr_stopped = 257;  // a wait was stopped or cancelled
inline constexpr oxErrorCode oxErr_timeout = 258;
inline constexpr oxErrorCode oxErr_noMemory = 259;
inline constexpr oxErrorCode oxErr_resFull = 260;  // no pipe or thread to be had
inline constexpr oxErrorCode oxErr_internal = 261;
inline constexpr oxErrorCode oxErr_commandFailed = 262;
inline constexpr oxErrorCode oxErr_environment = 263;
inline constexpr oxErrorCode oxErr_internalAlt = 264;  // received from a peer, handled like 261
inline constexpr oxErrorCode oxErr_rpc = 265;
inline constexpr oxErrorCode oxErr_cryptoInit = 272;
inline constexpr oxErrorCode oxErr_failedPrecondition = 276;
inline constexpr oxErrorCode oxErr_notFound = 288;
inline constexpr oxErrorCode oxErr_alreadyExists = 289;
inline constexpr oxErrorCode oxErr_subscription = 292;
inline constexpr oxErrorCode oxErr_invalidArgument = 293;

// Network (0x02)
inline constexpr oxErrorCode oxErr_noPeer = 513;
inline constexpr oxErrorCode oxErr_netBroken = 514;
inline constexpr oxErrorCode oxErr_netConnect = 515;
inline constexpr oxErrorCode oxErr_netFailure = 516;
inline constexpr oxErrorCode oxErr_notSupported = 517;
inline constexpr oxErrorCode oxErr_hostNotFound = 518;
inline constexpr oxErrorCode oxErr_httpRequestFailed = 523;
inline constexpr oxErrorCode oxErr_httpAuthenticationFailed = 524;
inline constexpr oxErrorCode oxErr_httpRetryable = 525;

// Net object protocol (0x03)
inline constexpr oxErrorCode oxErr_invalidAuthority = 770;
inline constexpr oxErrorCode oxErr_unsupportedRequest = 771;
inline constexpr oxErrorCode oxErr_unexpectedData = 772;
inline constexpr oxErrorCode oxErr_handlerNotRunning = 773;
inline constexpr oxErrorCode oxErr_notRegistered = 774;
inline constexpr oxErrorCode oxErr_versionMismatch = 775;

// Server and access (0x04)
inline constexpr oxErrorCode oxErr_accessNotAllowed = 1028;
inline constexpr oxErrorCode oxErr_tooManyConnections = 1030;
inline constexpr oxErrorCode oxErr_fingerprint = 1031;
inline constexpr oxErrorCode oxErr_boundElsewhere = 1035;
inline constexpr oxErrorCode oxErr_incomingDisabled = 1037;

// Files (0x06)
inline constexpr oxErrorCode oxErr_fileNotFound = 1537;
inline constexpr oxErrorCode oxErr_openFile = 1538;
inline constexpr oxErrorCode oxErr_readFile = 1540;
inline constexpr oxErrorCode oxErr_writeFile = 1541;
inline constexpr oxErrorCode oxErr_deleteFile = 1542;
inline constexpr oxErrorCode oxErr_fileInfo = 1544;
inline constexpr oxErrorCode oxErr_fileExists = 1545;
inline constexpr oxErrorCode oxErr_createDirectory = 1546;
inline constexpr oxErrorCode oxErr_removeDirectory = 1550;

// Parsing and validation (0x07, 0x08)
inline constexpr oxErrorCode oxErr_parser = 1793;
inline constexpr oxErrorCode oxErr_unterminatedComment = 1794;
inline constexpr oxErrorCode oxErr_unexpectedToken = 1795;
inline constexpr oxErrorCode oxErr_expectedInteger = 1810;
inline constexpr oxErrorCode oxErr_incorrectFormat = 1812;
inline constexpr oxErrorCode oxErr_recordData = 1834;
inline constexpr oxErrorCode oxErr_invalidEntry = 2049;

// Other ranges
inline constexpr oxErrorCode oxErr_notImplemented = 2310;
inline constexpr oxErrorCode oxErr_crashDumpDisabled = 4096;
inline constexpr oxErrorCode oxErr_zoneRecordSyntax = 4635;
inline constexpr oxErrorCode oxErr_zoneHasDNSScopes = 4750;
inline constexpr oxErrorCode oxErr_wsInvalidCommand = 5001;
inline constexpr oxErrorCode oxErr_wsMissingSessionId = 5002;
inline constexpr oxErrorCode oxErr_wsInvalidSession = 5003;
inline constexpr oxErrorCode oxErr_wsAuthenticationNeeded = 5005;
inline constexpr oxErrorCode oxErr_wsTooManyFailedLogins = 5029;
inline constexpr oxErrorCode oxErr_wsRequestTooLarge = 5030;    // a body or tree beyond its limit
inline constexpr oxErrorCode oxErr_wsUnsupportedCoding = 5031;  // a body in a content coding not read
inline constexpr oxErrorCode oxErr_wsSessionNotAtStart = 5032;  // a large body that names no session at its start
inline constexpr oxErrorCode oxErr_wsDownloadFailed = 5050;
inline constexpr oxErrorCode oxErr_dhcp = 5376;
inline constexpr oxErrorCode oxErr_dhcpObjectNotFound = 5379;
inline constexpr oxErrorCode oxErr_scopeNotFound = 5380;
inline constexpr oxErrorCode oxErr_xmlParserBase = 6000;  // plus the XML parser's error number
inline constexpr oxErrorCode oxErr_leasesNotInPool = 8194;
inline constexpr oxErrorCode oxErr_controlScript = 12289;
inline constexpr oxErrorCode oxErr_centralNotice = 16393;  // its text is shown to the user
inline constexpr oxErrorCode oxErr_loginRefused = 16394;   // unknown user or wrong password
inline constexpr oxErrorCode oxErr_authentication = 16397;
inline constexpr oxErrorCode oxErr_serverDisabled = 16430;
inline constexpr oxErrorCode oxErr_ping = 16431;
inline constexpr oxErrorCode oxErr_notFoundInDB = 16544;
inline constexpr oxErrorCode oxErr_serverAlreadyInDB = 16551;
inline constexpr oxErrorCode oxErr_notUnique = 16555;
inline constexpr oxErrorCode oxErr_scriptTimeout = 16595;
inline constexpr oxErrorCode oxErr_scriptNotFound = 16596;
inline constexpr oxErrorCode oxErr_scriptSignature = 16598;
inline constexpr oxErrorCode oxErr_clusterMemberCannotBecomeActive = 16641;
inline constexpr oxErrorCode oxErr_invalidRequest = 32600;
inline constexpr oxErrorCode oxErr_parseError = 32700;
inline constexpr oxErrorCode oxErr_unknown = 65535;

// The central server refused a login's credentials (unknown user, wrong password, a locked
// or disabled user): its answer, not a failure on the way to it.
inline constexpr bool oxIsLoginRefusal(oxErrorCode inCode) {
    return inCode >= oxErr_loginRefused && inCode <= oxErr_authentication;
}

// The maker's support contact that ends the internal-error texts.
#define OX_SUPPORT_ADDRESS "support@kestrane.com"
#define OX_SUPPORT_REQUEST "  Please notify Kestrane Technical Support at " OX_SUPPORT_ADDRESS "."

inline constexpr const char kOxSupportAddress[] = OX_SUPPORT_ADDRESS;

// A code with no text of its own; $e is the code in decimal.
inline constexpr const char kOxUnspecifiedErrorText[] = "An unspecified error \"$e\" occurred." OX_SUPPORT_REQUEST;
// 261 at a guard: $f the unit's source path, $l the line.
inline constexpr const char kOxInternalErrorAtText[] =
    "An internal error occurred in \"$f\" line \"$l\"." OX_SUPPORT_REQUEST;
// 261 for a foreign exception; $e its what() text.
inline constexpr const char kOxInternalErrorText[] = "An internal error \"$e\" occurred." OX_SUPPORT_REQUEST;
inline constexpr const char kOxUnexpectedExceptionText[] =
    "An unexpected exception \"$e\" occurred." OX_SUPPORT_REQUEST;

inline constexpr const char kOxNoMemoryText[] = "Could not perform operation because available memory is exhausted.";
inline constexpr const char kOxUnexpectedDataText[] =
    "Got unexpected data while handling the request. The server and the client might be incompatible.";
inline constexpr const char kOxUnknownErrorText[] = "Request failed with unknown error.";
