/*
 * Decides the character set a request's XML body is read in, from its Content-Type charset, a
 * leading UTF-8 byte order mark and, later, the XML declaration's encoding. The constructor checks
 * the head and the mark once and keeps the head's set and name. judgeDeclaration is then called
 * with the declaration's encoding and checked against both. Every disagreement throws
 * oxErr_invalidArgument instead of picking one reading.
 */
#include "requests/xmlBodyCharset.h"

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "protocols/oxContentType.h"
#include "util/oxLatin1.h"

namespace {

[[noreturn]] void refuse(const char* inText, std::string_view inNamed) {
    throw oxException(oxErr_invalidArgument, inText, 'n', oxLatin1::shown(inNamed));
}

}  // namespace

// The mark is recorded in the initializer, so the head's charset can be checked against it at the
// end of the constructor.
xmlBodyCharset::xmlBodyCharset(std::string_view inContentType, std::string_view inText)
    : itsUTF8Mark(inText.substr(0, kUTF8Mark.size()) == kUTF8Mark) {
    if (beginsWithForeignMark(inText)) throw oxException(oxErr_invalidArgument, kByteOrderMarkText);
    if (inContentType.empty()) return;
    switch (oxContentType::parameter(inContentType, oxContentType::kCharset, itsHeadName)) {
        case oxContentType::Reading::absent:
            return;
        // refuse never returns, so this case cannot fall through into found.
        case oxContentType::Reading::unreadable:
            refuse(kContentTypeText, inContentType);
        case oxContentType::Reading::found:
            break;
    }
    itsHeadSet = oxCharset::named(itsHeadName);
    if (itsHeadSet == oxCharset::Set::unread) refuse(kCharsetText, itsHeadName);
    if (itsUTF8Mark && itsHeadSet != oxCharset::Set::utf8) refuse(kMarkDisagreementText, itsHeadName);
}

oxCharset::Set xmlBodyCharset::judgeDeclaration(const char* inEncoding) const {
    // With no declaration, the head's set wins, else UTF-8: an empty Content-Type gives utf8.
    if (!inEncoding) return itsHeadSet == oxCharset::Set::unread ? oxCharset::Set::utf8 : itsHeadSet;
    const oxCharset::Set theDeclared = oxCharset::named(inEncoding);
    if (theDeclared == oxCharset::Set::unread) refuse(kEncodingText, inEncoding);
    if (itsHeadSet != oxCharset::Set::unread && theDeclared != itsHeadSet) {
        throw oxException(oxErr_invalidArgument, kDisagreementText, 'n', oxLatin1::shown(itsHeadName), 'r',
                          oxLatin1::shown(inEncoding));
    }
    if (itsUTF8Mark && theDeclared != oxCharset::Set::utf8) refuse(kMarkDisagreementText, inEncoding);
    return theDeclared;
}

bool xmlBodyCharset::beginsWithForeignMark(std::string_view inText) {
    // UTF-16's (big and little endian), which begin UTF-32's little-endian mark too;
    // UTF-32's big-endian mark begins with a zero byte, which ends the text before it.
    return inText.substr(0, 2) == "\xFE\xFF" || inText.substr(0, 2) == "\xFF\xFE";
}
