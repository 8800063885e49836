/*
 * Holds a template and its parameter map and renders them on demand. Parameters are kept in a map
 * ordered by CodeLess, which fixes the order of substitution, of getParamAt and getParamList, and
 * of the comparison operators. addParam keeps the first value for a code, setParam the last; the
 * text is substituted only in getText.
 */
#include "messages/oxMessage.h"

#include "debug/oxAssert.h"
#include "util/oxStringUtils.h"

#include <iterator>

// A null pointer would be undefined for std::string, so it becomes the empty template.
oxMessage::oxMessage(const char* inText) : itsText(inText ? inText : "") {}

oxMessage::oxMessage(const std::string& inText) : itsText(inText) {}

void oxMessage::clear() {
    itsText.clear();
    itsParams.clear();
}

bool oxMessage::isEmpty() const { return itsText.empty(); }

std::string& oxMessage::getText(std::string& outText) const {
    outText = itsText;
    // An empty template returns at once, even when parameters are present.
    if (outText.empty()) return outText;
    // Ascending code order; a value is never searched again for its own code, but is for later codes.
    for (const auto& [theCode, theValue] : itsParams) oxStringUtils::replaceParameter(outText, theCode, theValue);
    return outText;
}

std::string oxMessage::getText() const {
    std::string theText;
    getText(theText);
    return theText;
}

void oxMessage::setText(const char* inText) { itsText = inText ? inText : ""; }

bool oxMessage::textEquals(const char* inText) const { return oxStringUtils::equalString(itsText, inText); }

// try_emplace leaves an existing entry alone: addParam('f', "a") then addParam('f', "b") keeps
// "a".
void oxMessage::addParam(char inCode, const std::string& inValue) { itsParams.try_emplace(inCode, inValue); }

void oxMessage::addParam(char inCode, unsigned inValue) { addParam(inCode, oxStringUtils::toString(inValue)); }

void oxMessage::addParam(char inCode, int inValue) { addParam(inCode, oxStringUtils::toString(inValue)); }

// operator[] inserts a missing code or overwrites the present value.
void oxMessage::setParam(char inCode, const std::string& inValue) { itsParams[inCode] = inValue; }

void oxMessage::setParam(char inCode, unsigned inValue) { setParam(inCode, oxStringUtils::toString(inValue)); }

void oxMessage::setParam(char inCode, int inValue) { setParam(inCode, oxStringUtils::toString(inValue)); }

bool oxMessage::hasParam(char inCode) const { return itsParams.find(inCode) != itsParams.end(); }

bool oxMessage::hasPlaceholder(char inCode) const {
    const char thePlaceholder[] = {'$', inCode, '\0'};
    // The count of 2 makes find compare exactly "$" and inCode, so even a code of '\0' is matched
    // instead of ending the pattern.
    return itsText.find(thePlaceholder, 0, 2) != std::string::npos;
}

const std::string& oxMessage::getParam(char inParamCode) const {
    // Static, so the reference returned for a missing code outlives the call.
    static const std::string kMissing;
    OX_ASSERT(hasParam(inParamCode));
    const auto theFound = itsParams.find(inParamCode);
    return theFound != itsParams.end() ? theFound->second : kMissing;
}

uint32_t oxMessage::getParamAsUInt(char inCode) const {
    uint32_t theValue = 0;
    if (!oxStringUtils::toUInt32(getParam(inCode).c_str(), theValue)) OX_ASSERT(false);
    return theValue;
}

int32_t oxMessage::getParamAsInt(char inCode) const {
    int32_t theValue = 0;
    if (!oxStringUtils::toInt32(getParam(inCode).c_str(), theValue)) OX_ASSERT(false);
    return theValue;
}

size_t oxMessage::getParamCount() const { return itsParams.size(); }

bool oxMessage::getParamAt(int inIndex, char& outCode, std::string& outValue) const {
    // Negative or too-large indexes return before std::next, which would step past end.
    if (inIndex < 0 || static_cast<size_t>(inIndex) >= itsParams.size()) return false;
    // std::next walks a map one node at a time, so looping over every index costs quadratic time.
    const auto theParam = std::next(itsParams.begin(), inIndex);
    outCode = theParam->first;
    outValue = theParam->second;
    return true;
}

// With 'a'="1" and 'b'="x" and ',' the list is "a=1,b=x"; no parameters give "".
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
        // CodeLess is used so this order agrees with the map's iteration order.
        if (theMine->first != theTheirs->first) return CodeLess{}(theMine->first, theTheirs->first);
        if (const int theOrder = theMine->second.compare(theTheirs->second); theOrder != 0) return theOrder < 0;
    }
    // When all shared pairs match, the message with fewer parameters is less; equal counts give
    // false, so neither is less than the other.
    return theMine == itsParams.end() && theTheirs != inOther.itsParams.end();
}

bool oxMessage::operator==(const oxMessage& inOther) const {
    return itsText == inOther.itsText && itsParams == inOther.itsParams;
}
