#pragma once
// A message value: a template in which "$" and one character mark a placeholder, and a
// map from that character (the parameter code) to its value text. Template and values
// stay apart until the text is asked for, so a message can be logged, thrown, copied to
// another thread or sent to a peer unchanged.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class oxMessage {
public:
    oxMessage() = default;
    oxMessage(const char* inText);  // null gives the empty template
    oxMessage(const std::string& inText);
    // Template plus 1 to 8 (code, value) pairs, added left to right with addParam,
    // so of two pairs with one code the first value stays.
    template <typename... Rest>
    oxMessage(const char* inText, char inCode, const std::string& inValue, const Rest&... inRest) : oxMessage(inText) {
        static_assert(sizeof...(Rest) % 2 == 0 && sizeof...(Rest) <= 14, "1 to 8 code and value pairs");
        addParams(inCode, inValue, inRest...);
    }

    oxMessage(const oxMessage&) = default;
    oxMessage& operator=(const oxMessage&) = default;
    oxMessage(oxMessage&&) noexcept = default;
    oxMessage& operator=(oxMessage&&) noexcept = default;
    virtual ~oxMessage() = default;

    // Empties the template and removes every parameter.
    virtual void clear();
    // True when the template is empty; parameters are not considered.
    virtual bool isEmpty() const;
    // The template with every placeholder that has a parameter filled in.
    virtual std::string& getText(std::string& outText) const;
    virtual std::string getText() const;

    void setText(const char* inText);  // null gives the empty template; parameters stay
    const std::string& getTemplate() const { return itsText; }
    // Template equal to inText ignoring ASCII letter case; inText must not be null.
    bool textEquals(const char* inText) const;

    // Adds the parameter unless its code is present already.
    void addParam(char inCode, const std::string& inValue);
    void addParam(char inCode, unsigned inValue);
    void addParam(char inCode, int inValue);
    // Sets the parameter, replacing an existing value.
    void setParam(char inCode, const std::string& inValue);
    void setParam(char inCode, unsigned inValue);
    void setParam(char inCode, int inValue);

    bool hasParam(char inCode) const;
    // True when the template holds "$" immediately followed by inCode.
    bool hasPlaceholder(char inCode) const;
    // The value for inCode; callers test hasParam first (a missing code is reported as a
    // failed assertion and gives the empty text).
    const std::string& getParam(char inParamCode) const;
    uint32_t getParamAsUInt(char inCode) const;
    int32_t getParamAsInt(char inCode) const;
    size_t getParamCount() const;
    // The parameter at inIndex in ascending code order; false, outputs untouched, past the end.
    bool getParamAt(int inIndex, char& outCode, std::string& outValue) const;
    // "c=value" for every parameter in ascending code order, joined by inSeparator.
    std::string getParamList(char inSeparator) const;

    // Templates first (unsigned bytes), then the parameters pair by pair.
    bool operator<(const oxMessage& inOther) const;
    bool operator==(const oxMessage& inOther) const;

private:
    // Parameter codes order as signed 8-bit characters (bytes from 128 first).
    struct CodeLess {
        bool operator()(char inA, char inB) const {
            return static_cast<signed char>(inA) < static_cast<signed char>(inB);
        }
    };
    using ParamMap = std::map<char, std::string, CodeLess>;

    void addParams() {}
    template <typename Value, typename... Rest>
    void addParams(char inCode, const Value& inValue, const Rest&... inRest) {
        addParam(inCode, std::string(inValue));
        addParams(inRest...);
    }

    std::string itsText;
    ParamMap itsParams;
};
