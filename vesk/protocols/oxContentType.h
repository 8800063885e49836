#pragma once
// A Content-Type field's value read as RFC 9110 writes it (sections 8.3.1 and 5.6.6):
//   media-type      = type "/" subtype parameters
//   parameters      = *( OWS ";" OWS [ parameter ] )
//   parameter       = parameter-name "=" parameter-value
//   parameter-value = token / quoted-string
// Names are compared ignoring ASCII case; a value is the same quoted or not, a quoted
// pair's backslash taken off. Blanks (space, TAB) may stand around ";" and around the
// whole value, never around "=": "charset = utf-8" is no parameter, and a value that is
// not in this form names no parameter that a reader could be sure of.

#include <string>
#include <string_view>

class oxContentType {
public:
    oxContentType() = delete;

    static constexpr std::string_view kCharset = "charset";

    enum class Reading {
        absent,      // the value names no such parameter
        found,       // it names it once
        unreadable,  // the value is not in RFC 9110's form, or names the parameter twice
    };

    // The parameter of that name; outValue receives its value when found (unchanged
    // otherwise).
    static Reading parameter(std::string_view inValue, std::string_view inName, std::string& outValue);
};
