#include "requests/xmlSOAPAction.h"

#include <algorithm>
#include <utility>

#include "util/oxStringUtils.h"
#include "util/oxWSDL.h"

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kActionWord = "action";

std::string_view trimmed(std::string_view inText) {
    const size_t theStart = inText.find_first_not_of(kBlanks);
    if (theStart == std::string_view::npos) return {};
    return inText.substr(theStart, inText.find_last_not_of(kBlanks) - theStart + 1);
}

bool isLetterOrDigit(unsigned char inChar) {
    return (inChar >= 'a' && inChar <= 'z') || (inChar >= 'A' && inChar <= 'Z') || (inChar >= '0' && inChar <= '9') ||
           inChar == '_';
}

// A character of an XML name, as the service's operations are named: a byte beyond ASCII
// belongs to a letter of UTF-8.
bool isNameCharacter(unsigned char inChar) {
    return isLetterOrDigit(inChar) || inChar == '-' || inChar == '.' || inChar >= 0x80;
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

// Calls inTake with each run of the characters that inBelongs takes.
template <typename Belongs, typename Take>
void forEachRun(std::string_view inText, Belongs inBelongs, Take inTake) {
    size_t theStart = 0;
    for (size_t i = 0; i <= inText.size(); ++i) {
        if (i < inText.size() && inBelongs(static_cast<unsigned char>(inText[i]))) continue;
        if (i > theStart) inTake(inText.substr(theStart, i - theStart));
        theStart = i + 1;
    }
}

// Each run of name characters, and the runs of letters and digits within one that holds
// other name characters too.
void appendWords(std::string_view inText, std::vector<std::string>& ioWords) {
    forEachRun(inText, isNameCharacter, [&ioWords](std::string_view inRun) {
        ioWords.emplace_back(inRun);
        const auto theOther = [](char inChar) { return !isLetterOrDigit(static_cast<unsigned char>(inChar)); };
        if (std::none_of(inRun.begin(), inRun.end(), theOther)) return;
        forEachRun(inRun, isLetterOrDigit, [&ioWords](std::string_view inPart) { ioWords.emplace_back(inPart); });
    });
}

// The pieces of a field's value between the separators, those inside double quotes kept
// with their quotes (inQuotes, a quoted pair's backslash escaping the next character) or
// not (a reader that splits at every separator).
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

// The number of a continued parameter "action*<n>" or "action*<n>*" (RFC 2231), or -1.
long continuationOf(std::string_view inName) {
    const std::string_view thePrefix = "action*";
    if (inName.size() <= thePrefix.size() || oxStringUtils::compare(inName.substr(0, thePrefix.size()), thePrefix) != 0)
        return -1;
    std::string_view theNumber = inName.substr(thePrefix.size());
    if (theNumber.back() == '*') theNumber.remove_suffix(1);
    if (theNumber.empty() || theNumber.size() > 6) return -1;
    long theValue = 0;
    for (const char theChar : theNumber) {
        if (theChar < '0' || theChar > '9') return -1;
        theValue = theValue * 10 + (theChar - '0');
    }
    return theValue;
}

// The action that the continued parameters of a Content-Type make, their values joined in
// the order of their numbers, their quotes dropped; empty when it has none.
std::string continuedAction(std::string_view inType, bool inQuotes) {
    std::vector<std::pair<long, std::string_view>> thePieces;
    for (const std::string_view theParameter : split(inType, ';', inQuotes)) {
        const size_t theEquals = theParameter.find('=');
        if (theEquals == std::string_view::npos) continue;
        const long theNumber = continuationOf(trimmed(theParameter.substr(0, theEquals)));
        if (theNumber >= 0) thePieces.emplace_back(theNumber, trimmed(theParameter.substr(theEquals + 1)));
    }
    std::stable_sort(thePieces.begin(), thePieces.end(),
                     [](const auto& inA, const auto& inB) { return inA.first < inB.first; });
    std::string theAction;
    for (const auto& thePiece : thePieces) {
        for (const char theChar : thePiece.second)
            if (theChar != '"') theAction += theChar;
    }
    return theAction;
}

// Where the word "action" first stands in the text, letter case aside.
size_t findActionWord(std::string_view inText) {
    const auto theWord = std::search(inText.begin(), inText.end(), kActionWord.begin(), kActionWord.end(),
                                     [](char inA, char inB) { return oxStringUtils::toLower(inA) == inB; });
    return theWord == inText.end() ? std::string_view::npos : static_cast<size_t>(theWord - inText.begin());
}

// A word that names no operation of the service: one that no XML name can be, or a word
// of the service's namespace, or the parameter's own name.
bool isNoOperation(const std::string& inWord) {
    static const std::vector<std::string> kServiceWords = [] {
        std::vector<std::string> theWords = xmlSOAPAction::wordsOf(oxWSDL::kServiceNamespace);
        theWords.emplace_back(kActionWord);
        return theWords;
    }();
    const unsigned char theFirst = static_cast<unsigned char>(inWord.front());
    if ((theFirst >= '0' && theFirst <= '9') || theFirst == '-' || theFirst == '.') return true;
    return std::any_of(kServiceWords.begin(), kServiceWords.end(), [&inWord](const std::string& inServiceWord) {
        return oxStringUtils::compare(inWord, inServiceWord) == 0;
    });
}

}  // namespace

std::vector<std::string> xmlSOAPAction::ofHead(const oxHTTPHeaderMap& inHeaders) {
    std::vector<std::string> theTexts;
    if (const std::string* theField = inHeaders.find(kActionField)) theTexts.push_back(*theField);
    const std::string* theType = inHeaders.find("Content-Type");
    const size_t theAction = theType ? findActionWord(*theType) : std::string::npos;
    if (theAction == std::string::npos) return theTexts;
    theTexts.push_back(theType->substr(theAction));
    for (const bool theQuotes : {true, false}) {
        std::string theContinued = continuedAction(*theType, theQuotes);
        if (!theContinued.empty()) theTexts.push_back(std::move(theContinued));
    }
    return theTexts;
}

std::vector<std::string> xmlSOAPAction::wordsOf(std::string_view inText) {
    std::vector<std::string> theWords;
    std::string theText = percentDecoded(inText);
    appendWords(theText, theWords);
    if (theText.find('\\') == std::string::npos) return theWords;
    theText.erase(std::remove(theText.begin(), theText.end(), '\\'), theText.end());
    appendWords(theText, theWords);
    return theWords;
}

std::string xmlSOAPAction::otherOperation(const std::vector<std::string>& inTexts, std::string_view inCommand,
                                          const std::function<bool(const std::string&)>& inIsOperation) {
    for (const std::string& theText : inTexts) {
        for (const std::string& theWord : wordsOf(theText)) {
            if (oxStringUtils::compare(theWord, inCommand) == 0 || isNoOperation(theWord)) continue;
            if (inIsOperation(theWord)) return theWord;
        }
    }
    return {};
}
