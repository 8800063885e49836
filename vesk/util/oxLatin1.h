#pragma once
// Texts of the central server: one byte per character, the characters U+0001 to U+00FF
// (ISO 8859-1); a zero byte ends a text on the way there. Texts that come in UTF-8 are
// folded to that form here, and a text that the form cannot carry is told, never changed.

#include <cstdint>
#include <string>
#include <string_view>

class oxLatin1 {
public:
    oxLatin1() = delete;

    enum class Fold {
        carried,     // the text in one byte per character
        notCarried,  // a character the form cannot carry: U+0000 or one above U+00FF
        notUTF8,     // bytes that form no well-formed UTF-8 character
    };

    // Whether a UTF-8 text can be folded to one byte per character, and why not: a text
    // with bytes that are no UTF-8 is notUTF8, whatever characters it holds besides.
    static Fold check(std::string_view inText);
    // Folds a UTF-8 text in place (a fold never grows a text); a text that cannot be
    // carried stays as it was.
    static Fold fold(std::string& ioText);
    // A text that names no character set (a query value, a path segment, Basic
    // credentials), folded in place: read as UTF-8 when it is well-formed UTF-8, else as
    // ISO 8859-1, byte by byte. Only carried and notCarried come back.
    static Fold foldUndeclared(std::string& ioText);
    // ISO 8859-1 as UTF-8: each byte above 0x7F becomes two.
    static std::string toUTF8(std::string_view inText);
    // Appends a code point up to U+10FFFF in UTF-8's bit pattern; a surrogate (U+D800 to
    // U+DFFF) comes out as the three bytes that no well-formed text holds.
    static void appendUTF8(uint32_t inCharacter, std::string& ioText);
    // The code point of a well-formed UTF-8 sequence (oxStringUtils::utf8SequenceLength
    // bytes long).
    static uint32_t codePoint(std::string_view inSequence);
    // A UTF-8 text for a message: what fold would carry, every other character or stray
    // byte as '?'.
    static std::string shown(std::string_view inText);

private:
    // A byte that is a character of its own in both forms: ASCII but the zero.
    static bool isOwnFold(char inByte) { return static_cast<unsigned char>(inByte) - 1u < 0x7Fu; }
    // Undoes a fold that stopped: the first inFolded bytes, folded from the first inRead
    // bytes of the text, are written back as they were read.
    static void unfold(std::string& ioText, std::size_t inFolded, std::size_t inRead);
};
