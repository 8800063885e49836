/*
 * Maps a declared charset name to one of the three sets read by scanning a fixed alias table,
 * comparing without regard to case, and maps a set back to its preferred name. Names not in the
 * table become unread.
 */
#include "util/oxCharset.h"

#include "util/oxStringUtils.h"

namespace {

struct Alias {
    std::string_view name;
    oxCharset::Set set;
};

constexpr Alias kAliases[] = {
    {"UTF-8", oxCharset::Set::utf8},
    {"UTF8", oxCharset::Set::utf8},
    {"csUTF8", oxCharset::Set::utf8},
    {"US-ASCII", oxCharset::Set::usASCII},
    {"ASCII", oxCharset::Set::usASCII},
    {"us", oxCharset::Set::usASCII},
    {"ANSI_X3.4-1968", oxCharset::Set::usASCII},
    {"ANSI_X3.4-1986", oxCharset::Set::usASCII},
    {"ISO646-US", oxCharset::Set::usASCII},
    {"ISO_646.irv:1991", oxCharset::Set::usASCII},
    {"iso-ir-6", oxCharset::Set::usASCII},
    {"IBM367", oxCharset::Set::usASCII},
    {"cp367", oxCharset::Set::usASCII},
    {"csASCII", oxCharset::Set::usASCII},
    {"ISO-8859-1", oxCharset::Set::latin1},
    {"ISO_8859-1", oxCharset::Set::latin1},
    {"ISO_8859-1:1987", oxCharset::Set::latin1},
    {"iso-ir-100", oxCharset::Set::latin1},
    {"latin1", oxCharset::Set::latin1},
    {"l1", oxCharset::Set::latin1},
    {"IBM819", oxCharset::Set::latin1},
    {"CP819", oxCharset::Set::latin1},
    {"csISOLatin1", oxCharset::Set::latin1},
};

}  // namespace

// Linear scan in table order; "utf-8" and "LATIN1" both match, while "UTF-16" falls through to
// unread.
oxCharset::Set oxCharset::named(std::string_view inName) {
    for (const Alias& theAlias : kAliases) {
        if (oxStringUtils::compare(inName, theAlias.name, false) == 0) return theAlias.set;
    }
    return Set::unread;
}

// Unread has no name of its own and yields the empty string.
const char* oxCharset::nameOf(Set inSet) {
    switch (inSet) {
        case Set::utf8:
            return "UTF-8";
        case Set::usASCII:
            return "US-ASCII";
        case Set::latin1:
            return "ISO-8859-1";
        case Set::unread:
            break;
    }
    return "";
}
