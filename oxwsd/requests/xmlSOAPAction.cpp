#include "requests/xmlSOAPAction.h"

#include <algorithm>
#include <utility>

#include "util/oxStringUtils.h"

namespace {

constexpr std::string_view kBlanks = " \t";
// What may stand around a name in an action: blanks, quotes and a URI's angle brackets.
constexpr std::string_view kAround = " \t\"'<>";
// What ends the words before an action's operation.
constexpr std::string_view kSeparators = "#/:";
constexpr std::string_view kActionParameter = "action";

std::string_view trimmed(std::string_view inText, std::string_view inAround) {
    const size_t theStart = inText.find_first_not_of(inAround);
    if (theStart == std::string_view::npos) return {};
    return inText.substr(theStart, inText.find_last_not_of(inAround) - theStart + 1);
}

int hexValue(char inChar) {
    if (inChar >= '0' && inChar <= '9') return inChar - '0';
    if (inChar >= 'a' && inChar <= 'f') return inChar - 'a' + 10;
    if (inChar >= 'A' && inChar <= 'F') return inChar - 'A' + 10;
    return -1;
}

// The text with each "%" and two hex digits as the byte they give; any other "%" stays.
std::string percentDecoded(std::string_view inText) {
    std::string theText;
    theText.reserve(inText.size());
    for (size_t i = 0; i < inText.size(); ++i) {
        const int theHigh = inText[i] == '%' && i + 2 < inText.size() ? hexValue(inText[i + 1]) : -1;
        const int theLow = theHigh >= 0 ? hexValue(inText[i + 2]) : -1;
        if (theLow < 0) {
            theText += inText[i];
            continue;
        }
        theText += static_cast<char>(theHigh * 16 + theLow);
        i += 2;
    }
    return theText;
}

// The pieces of a field's value between the separators, those inside double quotes kept
// whole (inQuotes, a quoted pair's backslash escaping the next character) or not (a reader
// that splits at every separator).
std::vector<std::string_view> split(std::string_view inValue, char inSeparator, bool inQuotes) {
    std::vector<std::string_view> thePieces;
    bool theQuoted = false;
    size_t theStart = 0;
    for (size_t i = 0; i < inValue.size(); ++i) {
        if (inQuotes && theQuoted && inValue[i] == '\\') {
            ++i;
        } else if (inQuotes && inValue[i] == '"') {
            theQuoted = !theQuoted;
        } else if (!theQuoted && inValue[i] == inSeparator) {
            thePieces.push_back(inValue.substr(theStart, i - theStart));
            theStart = i + 1;
        }
    }
    thePieces.push_back(inValue.substr(theStart));
    return thePieces;
}

// The content of the quoted string that the text begins with, its quoted pairs' backslashes
// dropped; the text itself when it begins with no quote.
std::string unquoted(std::string_view inText) {
    if (inText.empty() || inText.front() != '"') return std::string(inText);
    std::string theContent;
    for (size_t i = 1; i < inText.size() && inText[i] != '"'; ++i) {
        if (inText[i] == '\\' && i + 1 < inText.size()) ++i;
        theContent += inText[i];
    }
    return theContent;
}

// The value of an extended parameter (RFC 8187) without its character set and language.
std::string_view extendedValue(std::string_view inValue) {
    const size_t theFirst = inValue.find('\'');
    const size_t theSecond = theFirst == std::string_view::npos ? theFirst : inValue.find('\'', theFirst + 1);
    return theSecond == std::string_view::npos ? inValue : inValue.substr(theSecond + 1);
}

bool isAction(std::string_view inName) { return oxStringUtils::compare(inName, kActionParameter, false) == 0; }

// The number of a continued parameter "action*<n>" or "action*<n>*" (RFC 2231), or -1;
// outExtended says whether it is in the extended form.
long continuationOf(std::string_view inName, bool& outExtended) {
    const size_t theStar = kActionParameter.size();
    if (inName.size() <= theStar + 1 || inName[theStar] != '*' || !isAction(inName.substr(0, theStar))) return -1;
    std::string_view theNumber = inName.substr(theStar + 1);
    outExtended = theNumber.back() == '*';
    if (outExtended) theNumber.remove_suffix(1);
    if (theNumber.empty() || theNumber.size() > 6) return -1;
    long theValue = 0;
    for (const char theChar : theNumber) {
        if (theChar < '0' || theChar > '9') return -1;
        theValue = theValue * 10 + (theChar - '0');
    }
    return theValue;
}

void addOnce(std::string inText, std::vector<std::string>& ioTexts) {
    if (std::find(ioTexts.begin(), ioTexts.end(), inText) == ioTexts.end()) ioTexts.push_back(std::move(inText));
}

// The actions of a Content-Type whose parameters are split at ";" as inQuotes says.
void addActionsOf(std::string_view inType, bool inQuotes, std::vector<std::string>& ioTexts) {
    std::vector<std::pair<long, std::string>> theContinued;
    for (const std::string_view theParameter : split(inType, ';', inQuotes)) {
        const size_t theEquals = theParameter.find('=');
        if (theEquals == std::string_view::npos) continue;
        const std::string_view theName = trimmed(theParameter.substr(0, theEquals), kBlanks);
        const std::string_view theValue = trimmed(theParameter.substr(theEquals + 1), kBlanks);
        bool theExtended = false;
        if (isAction(theName)) {
            addOnce(std::string(theValue), ioTexts);
        } else if (theName.size() == kActionParameter.size() + 1 && theName.back() == '*' &&
                   isAction(theName.substr(0, kActionParameter.size()))) {
            addOnce(std::string(extendedValue(theValue)), ioTexts);
        } else if (const long theNumber = continuationOf(theName, theExtended); theNumber >= 0) {
            // Only the first piece of an extended value names its character set.
            theContinued.emplace_back(theNumber,
                                      unquoted(theExtended && theNumber == 0 ? extendedValue(theValue) : theValue));
        }
    }
    if (theContinued.empty()) return;
    std::stable_sort(theContinued.begin(), theContinued.end(),
                     [](const auto& inA, const auto& inB) { return inA.first < inB.first; });
    std::string theAction;
    for (const auto& thePiece : theContinued) theAction += thePiece.second;
    addOnce(std::move(theAction), ioTexts);
}

std::string_view lastSegment(std::string_view inText) {
    const size_t theLast = inText.find_last_of(kSeparators);
    return theLast == std::string_view::npos ? inText : inText.substr(theLast + 1);
}

// The operation that a segment names, percent-decoded, and the one after the separator
// that decoding gave, as a reader that decodes before it splits reads it.
void addOperations(std::string_view inSegment, std::vector<std::string>& ioOperations) {
    const std::string theDecoded = percentDecoded(trimmed(inSegment, kAround));
    const std::string_view theName = trimmed(theDecoded, kAround);
    if (!theName.empty()) addOnce(std::string(theName), ioOperations);
    if (theDecoded.find_first_of(kSeparators) == std::string::npos) return;
    const std::string_view theAfter = trimmed(lastSegment(theDecoded), kAround);
    if (!theAfter.empty()) addOnce(std::string(theAfter), ioOperations);
}

bool isLetter(char inChar) { return (inChar >= 'a' && inChar <= 'z') || (inChar >= 'A' && inChar <= 'Z'); }

// An ASCII name of XML without a prefix, as the service's operations are named.
bool couldBeOperation(std::string_view inName) {
    if (inName.empty() || !(isLetter(inName.front()) || inName.front() == '_')) return false;
    return std::all_of(inName.begin(), inName.end(), [](char inChar) {
        return isLetter(inChar) || (inChar >= '0' && inChar <= '9') || inChar == '_' || inChar == '-' || inChar == '.';
    });
}

}  // namespace

std::vector<std::string> xmlSOAPAction::ofHead(const oxHTTPHeaderMap& inHeaders) {
    std::vector<std::string> theTexts;
    if (const std::string* theField = inHeaders.find(kActionField)) theTexts.push_back(*theField);
    if (const std::string* theType = inHeaders.find("Content-Type")) {
        for (const bool theQuotes : {true, false}) addActionsOf(*theType, theQuotes, theTexts);
    }
    return theTexts;
}

std::vector<std::string> xmlSOAPAction::operationsOf(std::string_view inText) {
    std::vector<std::string> theOperations;
    for (const bool theQuotes : {true, false}) {
        for (const std::string_view thePiece : split(inText, ',', theQuotes)) {
            const std::string_view theMember = trimmed(thePiece, kBlanks);
            addOperations(lastSegment(theMember), theOperations);
            if (!theMember.empty() && theMember.front() == '"') {
                addOperations(lastSegment(unquoted(theMember)), theOperations);
            }
        }
    }
    return theOperations;
}

const char* xmlSOAPAction::refusal(const std::vector<std::string>& inTexts, std::string_view inCommand,
                                   const IsOperation& inIsOperation, std::string& outOperation) {
    for (const std::string& theText : inTexts) {
        for (std::string& theOperation : operationsOf(theText)) {
            if (!oxStringUtils::isASCII(theOperation)) {
                outOperation = std::move(theOperation);
                return kNotASCIIText;
            }
            if (oxStringUtils::compare(theOperation, inCommand, false) == 0 || !couldBeOperation(theOperation)) {
                continue;
            }
            if (inIsOperation(theOperation)) {
                outOperation = std::move(theOperation);
                return kOtherOperationText;
            }
        }
    }
    return nullptr;
}
