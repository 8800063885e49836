#pragma once
// A request's XML body (SOAP, REST with an XML body) read as every XML reader reads it:
// expat, a conformant XML 1.0 reader with namespaces, reads the body in the character set
// that HTTP and XML decide (xmlBodyCharset), and the TinyXML tree that the rest of the
// daemon works on is built from what it read. So the tree holds
// - each element's and attribute's name as the client wrote it ("prefix:local" or
//   "local"), and each namespace declaration as an attribute "xmlns" or "xmlns:prefix" of
//   the element that made it, in the order written, its value the namespace: code that
//   reads prefixes over the tree finds what the client declared;
// - texts in UTF-8, with only the five predefined entities and character references
//   decoded, line ends as LF and attribute values normalised as XML says;
// - the texts and CDATA sections of an element: text between child elements that is
//   blanks only is formatting and goes (as TinyXML dropped it), while the blanks of an
//   element without child elements are its value and stay; a CDATA section is marked so;
// - no comment, and a byte order mark only as the body's first bytes (read as XML reads
//   it).
// What is not well-formed XML 1.0 with namespaces (an undeclared entity, a bare "&", a
// control character, "]]>" in a text, "--" in a comment, "<" in an attribute value,
// attributes without a blank between them or without quotes, an undeclared prefix, the
// prefix "xml" bound to another namespace, text after the root, a declaration after a
// blank, a byte order mark inside a name, bytes that are no character of the body's set)
// is refused with the parse error: 6000 plus expat's error number, expat's text with
// where it stands. A document type and processing instructions are refused with 293: no
// DTD is read, so no entity is declared and no external entity is ever read (expat's own
// protections against entity expansion stay on as well). So is a declaration of another
// version than 1.0, which expat reads as XML 1.0 and a reader of XML 1.1 (Java's) otherwise.
//
// The limits that bound what the daemon builds hold while it reads, and stop it: a depth
// of oxXMLUtil::kMaxNesting, oxXMLUtil::kMaxAttributes attributes an element (namespace
// declarations included), and the levels of the nodes (the root's 1) summed, at most
// kLevelsPerByte a byte of the body or kFreeLevels in all (6001 with the limit's text).

#include <cstdint>
#include <string>
#include <string_view>

#include <tinyxml.h>

#include "requests/xmlTreeGrowth.h"
#include "util/oxXMLUtil.h"

class xmlBodyReader {
public:
    xmlBodyReader() = delete;

    static constexpr const char* kTooDeepText = "The request nests deeper than $i levels.";
    static constexpr const char* kTooManyAttributesText = "An element of the request has more than $i attributes.";
    // Each node that a walk up the tree passes costs: an XML body's nodes may take
    // kLevelsPerByte levels a byte of the body on average (their levels summed), or
    // kFreeLevels in all (one chain as deep as the nesting limit allows).
    static constexpr uint64_t kLevelsPerByte = 4;
    static constexpr uint64_t kFreeLevels = uint64_t{oxXMLUtil::kMaxNesting} * oxXMLUtil::kMaxNesting;
    static constexpr const char* kTooDeepForItsSizeText =
        "The request nests too deeply for its size: more than $i levels a byte on average.";
    static constexpr const char* kMarkupText =
        "The request holds the markup \"$n\": a request's XML holds no document type and no processing instruction.";
    static constexpr const char* kVersionText =
        "The request declares XML version \"$n\": a request's XML is read as XML 1.0.";
    // The part of refused markup that its refusal shows.
    static constexpr size_t kShownMarkup = 48;

    // Reads the whole body inText into outDocument (empty before), in the character set
    // that the head's Content-Type (inContentType, empty when it has none) and the body
    // decide. Throws oxException: the parse error, 6001 for a limit, 293 for a document type,
    // a processing instruction, another version than XML 1.0 or a character set that is not
    // read (xmlBodyCharset).
    // What the reading takes beyond the tree that the body's shape tells (oxXMLShape) is
    // charged to ioGrowth as it is taken, and its refusal thrown: expat's own memory (its
    // copy of the body, the token it reads), in steps of kChargeStep, and, once the body is
    // known to be read in ISO-8859-1, kDecodedBytesPerByte a byte above 0x7F, which the
    // tree holds as two.
    static constexpr uint64_t kChargeStep = 16384;
    static constexpr uint64_t kDecodedBytesPerByte = 3;
    static void read(std::string_view inText, std::string_view inContentType, TiXmlDocument& outDocument,
                     xmlTreeGrowth& ioGrowth);
};
