/*
 * Gives an oxMessage a 16-bit error code and finishes its substituted text as a sentence. Each
 * constructor with pairs delegates to the one with one pair fewer and then adds its own pair, so
 * pairs go in left to right and a repeated code keeps its first value.
 */
#include "messages/oxErrorMessage.h"

oxErrorMessage::oxErrorMessage(int inCode, const char* inText)
    : oxMessage(inText), itsErrorValue(static_cast<uint16_t>(inCode)) {}

oxErrorMessage::oxErrorMessage(int inCode, const std::string& inText)
    : oxMessage(inText), itsErrorValue(static_cast<uint16_t>(inCode)) {}

oxErrorMessage::oxErrorMessage(int inCode, const char* inText, char inCode1, const std::string& inValue1)
    : oxErrorMessage(inCode, inText) {
    addParam(inCode1, inValue1);
}

oxErrorMessage::oxErrorMessage(int inCode, const char* inText, char inCode1, const std::string& inValue1, char inCode2,
                               const std::string& inValue2)
    : oxErrorMessage(inCode, inText, inCode1, inValue1) {
    addParam(inCode2, inValue2);
}

oxErrorMessage::oxErrorMessage(int inCode, const char* inText, char inCode1, const std::string& inValue1, char inCode2,
                               const std::string& inValue2, char inCode3, const std::string& inValue3)
    : oxErrorMessage(inCode, inText, inCode1, inValue1, inCode2, inValue2) {
    addParam(inCode3, inValue3);
}

void oxErrorMessage::clear() {
    oxMessage::clear();
    itsErrorValue = 0;
}

bool oxErrorMessage::isEmpty() const { return itsErrorValue == 0 || oxMessage::isEmpty(); }

std::string& oxErrorMessage::getText(std::string& outText) const {
    oxMessage::getText(outText);
    // Only blanks are trimmed: tabs and line ends stay part of the text.
    const size_t theEnd = outText.find_last_not_of(' ');
    outText.erase(theEnd == std::string::npos ? 0 : theEnd + 1);
    if (outText.empty()) return outText;
    const char theLast = outText.back();
    const bool theFinished = theLast == '.' || theLast == '!' || theLast == '?' ||
                             (outText.size() >= 2 && outText.compare(outText.size() - 2, 2, ".\"") == 0);
    if (!theFinished) outText += '.';
    return outText;
}

std::string oxErrorMessage::getText() const {
    std::string theText;
    getText(theText);
    return theText;
}
