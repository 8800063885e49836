#pragma once
// The character set in which a request's XML body is read, as HTTP and XML decide it:
// - the charset parameter of the request's Content-Type, read as HTTP writes it
//   (oxContentType), when it names one;
// - else the encoding that the body's XML declaration names;
// - else UTF-8, XML's own default.
// UTF-8, US-ASCII and ISO-8859-1 are read, by the names oxCharset gives them. Refused with
// 293, never read one way, is what two readers could read otherwise:
// - a Content-Type that is not in HTTP's form (a reader cannot be sure of its charset), or
//   whose charset names another set;
// - a declaration of another set, or of another set than the Content-Type names;
// - UTF-8's byte order mark in front of a body that names another set (one reader goes by
//   the mark, another by the name), and the byte order mark of UTF-16 or UTF-32.
// The decision is the XML reader's (xmlBodyReader): it asks for the set the head names
// before it reads, and has the declaration that it reads judged here. JSON bodies are UTF-8
// whatever the head says (RFC 8259) and are not read here.

#include <string>
#include <string_view>

#include "util/oxCharset.h"

class xmlBodyCharset {
public:
    static constexpr const char* kContentTypeText =
        "The request's Content-Type \"$n\" is not written as HTTP writes a media type and its parameters, so the "
        "character set of its body is not known.";
    static constexpr const char* kCharsetText =
        "The request's Content-Type names the charset \"$n\": a request's XML is read in UTF-8, US-ASCII or "
        "ISO-8859-1 only.";
    static constexpr const char* kEncodingText =
        "The request declares the encoding \"$n\": a request's XML is read in UTF-8, US-ASCII or ISO-8859-1 only.";
    static constexpr const char* kDisagreementText =
        "The request's Content-Type names the charset \"$n\" and its XML declaration the encoding \"$r\": a request "
        "is read in one character set.";
    static constexpr const char* kMarkDisagreementText =
        "The request begins with UTF-8's byte order mark and names the character set \"$n\": a request is read in "
        "one character set.";
    static constexpr const char* kByteOrderMarkText =
        "The request begins with the byte order mark of UTF-16 or UTF-32: a request's XML is read in UTF-8, "
        "US-ASCII or ISO-8859-1 only.";
    static constexpr std::string_view kUTF8Mark = "\xEF\xBB\xBF";

    // What the head (its Content-Type's value, empty when it has none) says of the set of
    // the body inText. Throws 293 for a Content-Type that is not in HTTP's form or names a
    // set that is not read, and for a body that begins with a byte order mark of UTF-16 or
    // UTF-32 or with UTF-8's when the head names another set.
    xmlBodyCharset(std::string_view inContentType, std::string_view inText);

    // The set that the head names; unread when it names none, and the declaration decides.
    oxCharset::Set headSet() const { return itsHeadSet; }
    // The set in which the body is read when its XML declaration names inEncoding (null:
    // the declaration names none). Throws 293 for an encoding that is not read, one that
    // differs from the head's set, and one other than UTF-8 behind UTF-8's byte order mark.
    oxCharset::Set judgeDeclaration(const char* inEncoding) const;

    // Whether the text begins with the byte order mark of UTF-16 or UTF-32.
    static bool beginsWithForeignMark(std::string_view inText);

private:
    oxCharset::Set itsHeadSet = oxCharset::Set::unread;
    std::string itsHeadName;
    bool itsUTF8Mark = false;
};
