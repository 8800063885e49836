/*
 * Builds each oxException from an oxErrorMessage: every code-and-text constructor makes the
 * message and delegates to the message constructor, which copies it and renders its text once for
 * what().
 */
#include "messages/oxException.h"

oxException::oxException(int inCode) : oxException(oxErrorMessage(inCode, nullptr)) {}

oxException::oxException(int inCode, const char* inText) : oxException(oxErrorMessage(inCode, inText)) {}

oxException::oxException(int inCode, const std::string& inText) : oxException(oxErrorMessage(inCode, inText)) {}

oxException::oxException(int inCode, const char* inText, char inCode1, const std::string& inValue1)
    : oxException(oxErrorMessage(inCode, inText, inCode1, inValue1)) {}

oxException::oxException(int inCode, const char* inText, char inCode1, const std::string& inValue1, char inCode2,
                         const std::string& inValue2)
    : oxException(oxErrorMessage(inCode, inText, inCode1, inValue1, inCode2, inValue2)) {}

oxException::oxException(const oxErrorMessage& inMessage)
    : errorMessage(inMessage), itsWhatText(errorMessage.getText()) {}

const char* oxException::what() const noexcept { return itsWhatText.c_str(); }
