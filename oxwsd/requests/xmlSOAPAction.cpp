#include "requests/xmlSOAPAction.h"

#include "util/oxStringUtils.h"
#include "util/oxWSDL.h"

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trimmed(std::string_view inText) {
    const size_t theStart = inText.find_first_not_of(kBlanks);
    if (theStart == std::string_view::npos) return {};
    return inText.substr(theStart, inText.find_last_not_of(kBlanks) - theStart + 1);
}

// A value without the double quotes around it, a quoted pair's backslash dropped.
std::string unquoted(std::string_view inValue) {
    inValue = trimmed(inValue);
    if (inValue.size() < 2 || inValue.front() != '"' || inValue.back() != '"') return std::string(inValue);
    std::string theValue;
    for (size_t i = 1; i + 1 < inValue.size(); ++i) {
        if (inValue[i] == '\\' && i + 2 < inValue.size()) ++i;
        theValue += inValue[i];
    }
    return theValue;
}

// The pieces of a field's value between the separators that stand outside double quotes.
std::vector<std::string_view> split(std::string_view inValue, char inSeparator) {
    std::vector<std::string_view> thePieces;
    bool theQuoted = false;
    size_t theStart = 0;
    for (size_t i = 0; i < inValue.size(); ++i) {
        if (theQuoted && inValue[i] == '\\') {
            ++i;
        } else if (inValue[i] == '"') {
            theQuoted = !theQuoted;
        } else if (!theQuoted && inValue[i] == inSeparator) {
            thePieces.push_back(inValue.substr(theStart, i - theStart));
            theStart = i + 1;
        }
    }
    thePieces.push_back(inValue.substr(theStart));
    return thePieces;
}

}  // namespace

std::vector<std::string> xmlSOAPAction::ofHead(const oxHTTPHeaderMap& inHeaders) {
    std::vector<std::string> theActions;
    if (const std::string* theField = inHeaders.find(kActionField)) {
        for (std::string_view theItem : split(*theField, ',')) theActions.push_back(unquoted(theItem));
    }
    if (const std::string* theType = inHeaders.find("Content-Type")) {
        const std::vector<std::string_view> theParameters = split(*theType, ';');
        for (size_t i = 1; i < theParameters.size(); ++i) {
            const std::string_view theParameter = trimmed(theParameters[i]);
            const size_t theEquals = theParameter.find('=');
            if (theEquals == std::string_view::npos ||
                oxStringUtils::compare(trimmed(theParameter.substr(0, theEquals)), "action", false) != 0) {
                continue;
            }
            theActions.push_back(unquoted(theParameter.substr(theEquals + 1)));
        }
    }
    return theActions;
}

std::string_view xmlSOAPAction::operationOf(std::string_view inAction) {
    std::string_view theNamespace = oxWSDL::kServiceNamespace;
    if (inAction.substr(0, theNamespace.size()) != theNamespace) {
        // The namespace without its last "/", where a "#" follows it.
        theNamespace.remove_suffix(1);
        if (inAction.substr(0, theNamespace.size() + 1) != std::string(theNamespace) + "#") return inAction;
    }
    std::string_view theOperation = inAction.substr(theNamespace.size());
    if (!theOperation.empty() && theOperation.front() == '#') theOperation.remove_prefix(1);
    return theOperation;
}
