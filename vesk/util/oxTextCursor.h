#pragma once
// A read position in a text with the reading steps that the date and time parsers
// share. Number reads follow formatted stream extraction: white space before the
// number is skipped, one sign is allowed, and a value out of range fails.

#include <cstdint>
#include <string>
#include <string_view>

class oxTextCursor {
public:
    static constexpr int kEnd = -1;

    explicit oxTextCursor(std::string_view inText) : itsText(inText) {}

    bool atEnd() const { return itsPos >= itsText.size(); }
    // The next character as an unsigned byte, or kEnd.
    int peek() const;
    // The next character as an unsigned byte, consumed, or kEnd.
    int get();
    void skipSpace();
    // True when nothing but white space remains.
    bool restIsSpace();

    bool readUInt16(std::uint16_t& outValue);
    bool readInt32(std::int32_t& outValue);
    // Skips white space, then reads up to the next white space; empty at the end.
    std::string readWord();

private:
    // Reads an optional sign and at least one digit; the magnitude stops growing
    // once it is beyond every 32-bit value.
    bool readNumber(bool& outNegative, std::uint64_t& outMagnitude);

    std::string_view itsText;
    std::size_t itsPos = 0;
};
