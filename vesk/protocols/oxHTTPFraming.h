#pragma once
// How the body of one HTTP message is delimited, decided from its Content-Length and
// Transfer-Encoding fields as they arrive. A message whose length could be read two ways
// is refused, never guessed at (RFC 9112, sections 6 and 7), so that a proxy in front of
// the reader and the reader always agree where the message ends:
// - Content-Length is plain decimal digits (blanks around them allowed), below 2^32; a
//   repeated Content-Length must repeat the same number.
// - Transfer-Encoding is "chunked" alone (ASCII case ignored, blanks around it allowed),
//   in one field: the reader decodes no other coding, and a list such as "gzip, chunked"
//   would leave a body it cannot read.
// - Content-Length and Transfer-Encoding together are refused.
// A refusal is kept until the head is whole, so that its answer can take the form that
// the whole head asks for; settle() then throws it as oxHTTP::Malformed with the reader's
// text. The first refusal stands; the fields after it change nothing.

#include <cstdint>
#include <string_view>

class oxHTTPFraming {
public:
    enum class Body { none, length, chunked };

    // Looks at one header field: inValue is the text after the colon as it came.
    void addField(std::string_view inName, std::string_view inValue);
    // Once the head is whole: throws the refusal of a field, if any.
    void settle() const;
    Body body() const { return itsBody; }
    // The Content-Length of a body by length, else 0.
    uint32_t length() const { return itsLength; }

private:
    void addLength(std::string_view inValue);
    void addCoding(std::string_view inValue);
    void refuse(const char* inText);

    Body itsBody = Body::none;
    uint32_t itsLength = 0;
    const char* itsFault = nullptr;
};
