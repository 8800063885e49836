#pragma once
// The character sets in which the system reads a text whose sender names its set (a
// Content-Type's charset, an XML declaration's encoding), and the names that stand for
// each, decided here alone: UTF-8, its subset US-ASCII, and ISO 8859-1, the central
// server's own. A name counts by IANA's registry of character sets (the set's name and
// its aliases, ASCII case ignored) and by the two spellings that every reader which knows
// a name beside them reads alike, "UTF8" and "ASCII":
//   UTF-8       UTF-8, UTF8, csUTF8
//   US-ASCII    US-ASCII, ASCII, us, ANSI_X3.4-1968, ANSI_X3.4-1986, ISO646-US,
//               ISO_646.irv:1991, iso-ir-6, IBM367, cp367, csASCII
//   ISO-8859-1  ISO-8859-1, ISO_8859-1, ISO_8859-1:1987, iso-ir-100, latin1, l1, IBM819,
//               CP819, csISOLatin1
// Every other name (UTF-16, windows-1252, UTF-7, ...) stands for a set that is not read.

#include <string_view>

class oxCharset {
public:
    oxCharset() = delete;

    enum class Set { unread, utf8, usASCII, latin1 };

    // The set a name stands for; unread for any other name.
    static Set named(std::string_view inName);
    // The set's own name: "UTF-8", "US-ASCII", "ISO-8859-1" (empty for unread).
    static const char* nameOf(Set inSet);
};
