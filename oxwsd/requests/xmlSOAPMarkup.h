#pragma once
// Which markup and which character encoding a SOAP request may hold, decided here alone for
// every reader of its text (the pass that finds the session a body names before the tree
// is built, and the parse).
//
// The daemon reads a request as TinyXML parses it, in UTF-8. A standard XML reader ends a
// processing instruction at "?>" and a document type after its internal subset, where
// TinyXML ends both at their first ">", and it decodes the text in the encoding that the
// declaration names. So the same bytes could hold other elements for the two: a comment
// that begins inside a processing instruction for one reader and after it for the other,
// or a UTF-7 run that decodes into markup. A SOAP message holds no document type and no
// processing instruction, so a request holds elements, comments, CDATA sections and text
// alone, after one XML declaration at its start in XML's own form:
//   <?xml version="1.0" encoding="UTF-8" standalone="yes"?>
// (the encoding and the standalone may be left out; either quotes, blanks where XML allows
// them), whose encoding is UTF-8 or US-ASCII (letter case aside; "UTF8" too, which every
// reader that knows the name reads as UTF-8). Any other markup (a processing instruction,
// "<!DOCTYPE", a declaration elsewhere or in another form, "<" before anything but a name),
// any other encoding and a text that begins with the byte order mark of UTF-16 or UTF-32
// are refused (293), never read one way.

#include <string>
#include <string_view>

#include "util/oxXMLShape.h"

class xmlSOAPMarkup {
public:
    xmlSOAPMarkup() = delete;

    static constexpr const char* kMarkupText =
        "The request holds the markup \"$n\": a SOAP request holds no processing instruction, no document type and "
        "no markup but elements, comments and CDATA sections after its XML declaration.";
    static constexpr const char* kDeclarationText =
        "The request's XML declaration \"$n\" is not of the form <?xml version=\"1.0\" encoding=\"UTF-8\"?> (the "
        "encoding may be left out, and a standalone of \"yes\" or \"no\" may follow).";
    static constexpr const char* kEncodingText =
        "The request declares the encoding \"$n\": a SOAP request is read in UTF-8, US-ASCII or ISO-8859-1 only.";
    static constexpr const char* kCharsetText =
        "The request's Content-Type names the charset \"$n\": a SOAP request is read in UTF-8, US-ASCII or "
        "ISO-8859-1 only.";
    static constexpr const char* kByteOrderMarkText =
        "The request begins with the byte order mark of UTF-16 or UTF-32: a SOAP request is read in UTF-8 only.";
    // The part of refused markup that its refusal shows.
    static constexpr size_t kShownMarkup = 48;

    // Why the markup (from its "<" to its first ">"; inLeading when it begins the text)
    // cannot stand in a SOAP request: null when it can; else the text of its refusal, whose
    // "$n" is outNamed.
    static const char* refusal(std::string_view inMarkup, bool inLeading, std::string_view& outNamed);
    // The first charset that the Content-Type's parameters name and that is no encoding a
    // SOAP request may be read in; empty when there is none. A reader that takes the charset
    // of the head over the declaration (as XML media types say) would decode the text in it.
    static std::string foreignCharset(std::string_view inContentType);
    // Whether the text begins with the byte order mark of UTF-16 or UTF-32.
    static bool beginsWithForeignMark(std::string_view inText);
    // Throws 293 with the refusal of the text's beginning, when it has one.
    static void checkStart(std::string_view inText);

    // Watches the pass that measures a request before its parse for the first markup that
    // cannot stand; refuse() throws its refusal (293), once the envelope's form is known.
    class Check : public oxXMLShape::Observer {
    public:
        void xmlStart(const char*, const char*, int) override {}
        void xmlEnd(int) override {}
        void xmlMarkup(std::string_view inMarkup, bool inLeading) override;
        void jsonName(std::string_view, int) override {}
        void jsonValue(std::string_view, bool, int) override {}
        void jsonEnd(int) override {}
        void refuse() const;

    private:
        const char* itsRefusal = nullptr;
        std::string itsNamed;
    };
};
