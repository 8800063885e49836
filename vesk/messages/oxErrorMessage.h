#pragma once
// An oxMessage with a 16-bit error code (0 = oxErr_noError, which counts as empty). Its
// final text ends in punctuation: a full stop is added unless one is there already.

#include "messages/oxMessage.h"

#include <cstdint>
#include <string>

class oxErrorMessage : public oxMessage {
public:
    oxErrorMessage() = default;
    // Codes are taken as int so that -1 reads back as 65535; null text = empty template.
    oxErrorMessage(int inCode, const char* inText);
    oxErrorMessage(int inCode, const std::string& inText);
    oxErrorMessage(int inCode, const char* inText, char inCode1, const std::string& inValue1);
    oxErrorMessage(int inCode, const char* inText, char inCode1, const std::string& inValue1, char inCode2,
                   const std::string& inValue2);
    oxErrorMessage(int inCode, const char* inText, char inCode1, const std::string& inValue1, char inCode2,
                   const std::string& inValue2, char inCode3, const std::string& inValue3);

    oxErrorMessage(const oxErrorMessage&) = default;
    oxErrorMessage& operator=(const oxErrorMessage&) = default;
    oxErrorMessage(oxErrorMessage&&) noexcept = default;
    oxErrorMessage& operator=(oxErrorMessage&&) noexcept = default;
    ~oxErrorMessage() override = default;

    // Template, parameters and code cleared.
    void clear() override;
    // True when the code is 0 or the template is empty.
    bool isEmpty() const override;
    // The substituted text, trailing blanks removed, a full stop added unless it is empty
    // or ends in ".", "!", "?" or a full stop and a double quote.
    std::string& getText(std::string& outText) const override;
    std::string getText() const override;

    uint16_t getErrorValue() const { return itsErrorValue; }
    void setErrorValue(int inCode) { itsErrorValue = static_cast<uint16_t>(inCode); }

private:
    uint16_t itsErrorValue = 0;
};
