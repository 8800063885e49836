#pragma once
// The operation that a SOAP request's head names beside its Body: the "SOAPAction" field
// (SOAP 1.1) and the "action" parameter of an "application/soap+xml" Content-Type (SOAP
// 1.2). Stacks that route by the action and filters that log by it take the operation
// from there, the daemon takes its command from the Body: an action that names another
// operation of the service than the Body's command is refused, so that both read one
// operation. An empty action, "", or one that names no operation of the service (a URI of
// another service, a word of the client's own) says nothing of the operation and stands.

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

    // The actions that the head names, as sent but for the quotes around each: every item
    // of the SOAPAction field (its lines are joined into one list) and every "action"
    // parameter of the Content-Type (any media type: a SOAP 1.1 client may send one too).
    static std::vector<std::string> ofHead(const oxHTTPHeaderMap& inHeaders);

    // The operation name an action gives: what follows the service's namespace (and a "#"
    // after it, as rpc clients write "<namespace>#<operation>", with the namespace's last
    // "/" or without it), else the whole action. Whether it names an operation is the
    // service's model's to say.
    static std::string_view operationOf(std::string_view inAction);
};
