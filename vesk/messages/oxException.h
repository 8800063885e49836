#pragma once
// The one exception type of the system: an error message (code, template, parameters)
// and its finished text, made once at construction. The ox::ex classes derive from it
// with fixed codes and texts.

#include "messages/oxErrorCodes.h"
#include "messages/oxErrorMessage.h"

#include <exception>
#include <string>

class oxException : public std::exception {
public:
    // Codes are taken as int so that -1 reads back as 65535; null text = empty template.
    explicit oxException(int inCode);
    oxException(int inCode, const char* inText);
    oxException(int inCode, const std::string& inText);
    oxException(int inCode, const char* inText, char inCode1, const std::string& inValue1);
    oxException(int inCode, const char* inText, char inCode1, const std::string& inValue1, char inCode2,
                const std::string& inValue2);
    // For messages with three parameters, filled step by step or received from a peer.
    explicit oxException(const oxErrorMessage& inMessage);

    oxException(const oxException&) = default;
    oxException& operator=(const oxException&) = default;
    ~oxException() override = default;

    // The text made at construction; later changes to errorMessage do not show here.
    const char* what() const noexcept override;

    // Code, template and parameters; catchers pass them on unchanged.
    oxErrorMessage errorMessage;

private:
    std::string itsWhatText;
};
