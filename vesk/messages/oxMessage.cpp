#include "messages/oxMessage.h"

#include "debug/oxAssert.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Fills every "$" + code with the value, resuming the search after the inserted value so
// that a value is never searched for its own code again.
void fillPlaceholder(std::string& ioText, char inCode, const std::string& inValue) {
    const char thePlaceholder[] = {'$', inCode, '\0'};
    size_t thePos = ioText.find(thePlaceholder, 0, 2);
    while (thePos != std::string::npos) {
        ioText.replace(thePos, 2, inValue);
        thePos = ioText.find(thePlaceholder, thePos + inValue.size(), 2);
    }
}

bool equalIgnoringCase(const std::string& inA, const char* inB) {
    const size_t theLength = std::strlen(inB);
    if (inA.size() != theLength) return false;
    auto fold = [](char inChar) { return (inChar >= 'A' && inChar <= 'Z') ? char(inChar - 'A' + 'a') : inChar; };
    return std::equal(inA.begin(), inA.end(), inB, [&](char inX, char inY) { return fold(inX) == fold(inY); });
}

// Strict decimal: optional '-' only where allowed, digits only, within [inMin, inMax].
bool parseDecimal(const std::string& inText, long long inMin, long long inMax, long long& outValue) {
    if (inText.empty()) return false;
    size_t thePos = 0;
    bool theNegative = false;
    if (inText[0] == '-') {
        theNegative = true;
        thePos = 1;
    }
    if (thePos == inText.size()) return false;
    unsigned long long theValue = 0;
    for (; thePos < inText.size(); ++thePos) {
        const char theChar = inText[thePos];
        if (theChar < '0' || theChar > '9') return false;
        theValue = theValue * 10 + static_cast<unsigned>(theChar - '0');
        if (theValue > 4294967296ULL) return false;
    }
    const long long theSigned = theNegative ? -static_cast<long long>(theValue) : static_cast<long long>(theValue);
    if (theSigned < inMin || theSigned > inMax) return false;
    outValue = theSigned;
    return true;
}

}  // namespace

oxMessage::oxMessage(const char* inText) : itsText(inText ? inText : "") {}

oxMessage::oxMessage(const std::string& inText) : itsText(inText) {}

void oxMessage::clear() {
    itsText.clear();
    itsParams.clear();
}

bool oxMessage::isEmpty() const { return itsText.empty(); }

std::string& oxMessage::getText(std::string& outText) const {
    outText = itsText;
    if (outText.empty()) return outText;
    for (const auto& [theCode, theValue] : itsParams) fillPlaceholder(outText, theCode, theValue);
    return outText;
}

std::string oxMessage::getText() const {
    std::string theText;
    getText(theText);
    return theText;
}

void oxMessage::setText(const char* inText) { itsText = inText ? inText : ""; }

bool oxMessage::textEquals(const char* inText) const { return equalIgnoringCase(itsText, inText); }

void oxMessage::addParam(char inCode, const std::string& inValue) { itsParams.try_emplace(inCode, inValue); }

void oxMessage::addParam(char inCode, unsigned inValue) { addParam(inCode, std::to_string(inValue)); }

void oxMessage::addParam(char inCode, int inValue) { addParam(inCode, std::to_string(inValue)); }

void oxMessage::setParam(char inCode, const std::string& inValue) { itsParams[inCode] = inValue; }

void oxMessage::setParam(char inCode, unsigned inValue) { setParam(inCode, std::to_string(inValue)); }

void oxMessage::setParam(char inCode, int inValue) { setParam(inCode, std::to_string(inValue)); }

bool oxMessage::hasParam(char inCode) const { return itsParams.find(inCode) != itsParams.end(); }

bool oxMessage::hasPlaceholder(char inCode) const {
    const char thePlaceholder[] = {'$', inCode, '\0'};
    return itsText.find(thePlaceholder, 0, 2) != std::string::npos;
}

const std::string& oxMessage::getParam(char inParamCode) const {
    static const std::string kMissing;
    OX_ASSERT(hasParam(inParamCode));
    const auto theFound = itsParams.find(inParamCode);
    return theFound != itsParams.end() ? theFound->second : kMissing;
}

uint32_t oxMessage::getParamAsUInt(char inCode) const {
    long long theValue = 0;
    if (!parseDecimal(getParam(inCode), 0, std::numeric_limits<uint32_t>::max(), theValue)) OX_ASSERT(false);
    return static_cast<uint32_t>(theValue);
}

int32_t oxMessage::getParamAsInt(char inCode) const {
    long long theValue = 0;
    if (!parseDecimal(getParam(inCode), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                      theValue))
        OX_ASSERT(false);
    return static_cast<int32_t>(theValue);
}

size_t oxMessage::getParamCount() const { return itsParams.size(); }

bool oxMessage::getParamAt(int inIndex, char& outCode, std::string& outValue) const {
    if (inIndex < 0 || static_cast<size_t>(inIndex) >= itsParams.size()) return false;
    const auto theParam = std::next(itsParams.begin(), inIndex);
    outCode = theParam->first;
    outValue = theParam->second;
    return true;
}

std::string oxMessage::getParamList(char inSeparator) const {
    std::string theList;
    for (const auto& [theCode, theValue] : itsParams) {
        if (!theList.empty()) theList += inSeparator;
        theList += theCode;
        theList += '=';
        theList += theValue;
    }
    return theList;
}

bool oxMessage::operator<(const oxMessage& inOther) const {
    // std::string compares through char_traits<char>, which orders bytes as unsigned.
    if (const int theOrder = itsText.compare(inOther.itsText); theOrder != 0) return theOrder < 0;
    auto theMine = itsParams.begin();
    auto theTheirs = inOther.itsParams.begin();
    for (; theMine != itsParams.end() && theTheirs != inOther.itsParams.end(); ++theMine, ++theTheirs) {
        if (theMine->first != theTheirs->first) return CodeLess{}(theMine->first, theTheirs->first);
        if (const int theOrder = theMine->second.compare(theTheirs->second); theOrder != 0) return theOrder < 0;
    }
    return theMine == itsParams.end() && theTheirs != inOther.itsParams.end();
}

bool oxMessage::operator==(const oxMessage& inOther) const {
    return itsText == inOther.itsText && itsParams == inOther.itsParams;
}
