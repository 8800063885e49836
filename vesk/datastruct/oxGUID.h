#pragma once
// A 128-bit identifier in the classic GUID layout, written as lower-case hex
// 8-4-4-4-12 inside braces. Generated from oxRandom: unique enough, never secret.

#include <cstdint>
#include <string>

class oxGUID {
public:
    // inGenerate true: a new random value; false: all zero.
    explicit oxGUID(bool inGenerate = false);

    void clear();
    void generate();
    bool isNull() const;
    bool operator==(const oxGUID& inOther) const;

    // "{0123abcd-...}" (38 characters), or without the braces (36).
    std::string toString(bool inWithBraces = true) const;
    // Reads the text with or without braces, digits in either case; a text that is no
    // GUID clears the value (and is reported as a failed check).
    void fromString(const std::string& inText);

    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};
};
