#pragma once
// The texts of a request as the central server will read them, made once, before anything
// judges or relays them. The central server reads all text of an element as one text and
// no comment or processing instruction, and its texts hold one byte per character
// (oxLatin1: U+0001 to U+00FF). So every element's text and CDATA nodes become one text
// node where the first of them stood, comments, processing instructions and declarations
// go, and every name, attribute and text is folded from UTF-8. A text that cannot be
// carried refuses the request (oxException 293) naming its field, so that no changed text
// reaches the central server behind a success.
//
// The texts of request bodies are UTF-8 (an XML body's reader decodes it from the set it is
// written in, xmlBodyReader; JSON is UTF-8); the texts that name no character set (the
// query, the path, Basic credentials) are read as oxLatin1::foldUndeclared reads them.

#include <string>

#include <tinyxml.h>

#include "protocols/oxHTTP.h"
#include "util/oxLatin1.h"

class xmlRequestText {
public:
    xmlRequestText() = delete;

    static constexpr const char* kNotCarriedText =
        "The request's \"$n\" holds a character that the central server cannot take (U+0000 or one above U+00FF).";
    static constexpr const char* kNotUTF8Text = "The request's \"$n\" holds bytes that are no UTF-8 character.";
    // Where Basic credentials are named in a refusal.
    static constexpr const char* kCredentialsField = "Authorization";

    // Joins, drops and folds the command element and everything below it, all of whose
    // texts are UTF-8. A refusal names a field by the local names of its elements from
    // below the command, nested at ":", an attribute after "@"; the command itself by its
    // name.
    static void normaliseCommand(TiXmlElement& ioCommand);
    // The same for another element, which inField names (its children nest below it).
    static void normalise(TiXmlElement& ioElement, const std::string& inField);

    // A text that names no character set, folded in place (oxLatin1::foldUndeclared); a
    // text that cannot be carried throws 293 naming inField.
    static void foldUndeclared(std::string& ioText, const std::string& inField);
    // The query with every name and value folded so.
    static oxHTTP::QueryMap foldQuery(const oxHTTP::QueryMap& inQuery);

    // Throws 293 for a fold that failed, naming inField.
    [[noreturn]] static void refuse(oxLatin1::Fold inFold, const std::string& inField);
};
