#pragma once
// What a printable copy of a text keeps (oxStringUtils::makePrintable). Printable ASCII
// (blank to '~') always stays; every other character becomes the replacement character
// unless the form keeps it:
// - highBytes says what becomes of bytes 0x80-0xFF:
//   - replaced: each one is replaced, as the C library's isprint sees them;
//   - utf8: well-formed UTF-8 (RFC 3629) stays readable, except the characters that end
//     a line or steer a terminal for some reader: the C1 controls U+0080-U+009F (NEL and
//     CSI among them) and U+2028, U+2029. Such a character becomes one replacement
//     character, and so does each byte that is no part of a well-formed sequence
//     (overlongs, surrogates, code points above U+10FFFF, truncated sequences, stray
//     continuation bytes);
//   - kept: they stay as they are (the obs-text of an HTTP head).
// - keepTabs keeps TAB, keepLineBreaks keeps LF; CR and the other controls never stay.

struct oxPrintableForm {
    enum class HighBytes { replaced, utf8, kept };

    char replacement = '.';
    HighBytes highBytes = HighBytes::replaced;
    bool keepTabs = false;
    bool keepLineBreaks = false;
};
