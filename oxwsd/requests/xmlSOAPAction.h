#pragma once
// The operation that a SOAP request's head names beside its Body: the "SOAPAction" field
// (SOAP 1.1) and the "action" parameter of the Content-Type (SOAP 1.2's
// "application/soap+xml; action=..."). Stacks that route by the action and filters that log
// by it take the operation from there, the daemon takes its command from the Body: an action
// that names another operation of the service than the Body's command is refused, so that
// both read one operation.
//
// The operation an action names is its last segment, the text after its last '#', '/' or
// ':', percent-decoded: "urn:login-gateway#GetDNSZones" and
// "http://www.kestrane.com/webservices/GetDNSZones" name GetDNSZones. The words before it
// (PHP's uri, a service description's namespace) are never judged. The segment is refused
// when it names another operation of the service, ASCII letter case ignored, or holds a
// character outside ASCII, which other readers fold into an operation's name in their own
// ways (U+017F, the long s, is "S" to Java's and JavaScript's toUpperCase). An empty action,
// "", an empty segment, the command's own name and a name of no operation stand.
//
// Readers in front read the head in their ways, so every reading is judged: each line of
// SOAPAction (the HTTP reader joins them into one list), each member of a list at its commas,
// each member with its quotes and as a quoted string (its quotes and quoted pairs' backslashes
// dropped), the Content-Type's parameters split at their ";" inside quotes and outside, its
// extended "action*" and continued "action*0", "action*1", ... parameters joined, and the
// segment both as it is decoded and, where decoding gave a separator, after it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocols/oxHTTPHeaderMap.h"

class xmlSOAPAction {
public:
    xmlSOAPAction() = delete;

    static constexpr const char* kActionField = "SOAPAction";
    static constexpr const char* kOtherOperationText =
        "The request's SOAP action names the operation \"$n\", but its Body holds the command \"$r\": the action "
        "must name the Body's command, or be left empty.";
    static constexpr const char* kNotASCIIText =
        "The request's SOAP action names \"$n\" beside the command \"$r\": an operation's name holds no character "
        "outside ASCII.";

    // Whether a name is one of the service's operations.
    using IsOperation = std::function<bool(const std::string&)>;

    // The texts of the head that hold an action, as sent: the SOAPAction field (every line
    // of it: the HTTP reader keeps them as one list) and the value of every "action"
    // parameter of the Content-Type (any media type: a SOAP 1.1 client may send one too), the
    // extended ones without their character set and language, the continued ones joined in
    // the order of their numbers.
    static std::vector<std::string> ofHead(const oxHTTPHeaderMap& inHeaders);

    // The operations that an action text names by the readings above, each percent-decoded
    // and without the blanks, quotes and angle brackets around it; empty ones left out.
    static std::vector<std::string> operationsOf(std::string_view inText);

    // Why the actions cannot stand beside the command: null when they can; else the text of
    // the refusal (kOtherOperationText, kNotASCIIText), whose "$n" is outOperation and "$r"
    // the command. inIsOperation is asked only for a name that could be another operation
    // (an ASCII name of XML that is not the command's), so that the forms clients send for
    // the command itself need no model of the service.
    static const char* refusal(const std::vector<std::string>& inTexts, std::string_view inCommand,
                               const IsOperation& inIsOperation, std::string& outOperation);
};
