#pragma once
// The operation that a SOAP request's head names beside its Body: the "SOAPAction" field
// (SOAP 1.1) and the "action" parameter of an "application/soap+xml" Content-Type (SOAP
// 1.2). Stacks that route by the action and filters that log by it take the operation
// from there, the daemon takes its command from the Body: an action that names another
// operation of the service than the Body's command is refused, so that both read one
// operation. An empty action, "", or one that names no operation of the service (a URI of
// another service, a word of the client's own) says nothing of the operation and stands.
//
// What names an operation is judged by words, not by one reading of the action's form:
// readers in front of the daemon unquote, trim, decode escapes, fold the letter case of a
// URI or take the text after its last "/" or "#", each in its own way. Any word of the
// action texts, after the percent escapes are decoded, that is the name of another
// operation is refused, however it is spelled around.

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

    // The texts of the head in which an operation may be named, as sent: the SOAPAction
    // field (every line of it: the HTTP reader keeps them as one list), the Content-Type
    // from its first "action" on (any media type: a SOAP 1.1 client may send one too), and
    // the action that the Content-Type's continued parameters ("action*0", "action*1", ...)
    // make when joined in their order.
    static std::vector<std::string> ofHead(const oxHTTPHeaderMap& inHeaders);

    // The words of a text that could be an operation's name: after the percent escapes are
    // decoded, each run of the characters of an XML name (letters, digits, '_', '-', '.' and
    // every byte beyond ASCII) and each run of letters, digits and '_' within it; the same
    // again with every backslash dropped, as an unquoting reader drops a quoted pair's.
    static std::vector<std::string> wordsOf(std::string_view inText);

    // The first word of the texts that names an operation of the service other than the
    // command (letter case aside), as the client wrote it; empty when none does. inIsOperation
    // says whether a word names an operation; it is asked only for a word that could be one
    // (none of the command's own name, the words of the service's namespace, "action", or
    // one that no XML name can be), so that the forms clients send for the command itself
    // need no model of the service.
    static std::string otherOperation(const std::vector<std::string>& inTexts, std::string_view inCommand,
                                      const std::function<bool(const std::string&)>& inIsOperation);
};
