#include "requests/xmlSOAPMarkup.h"

#include <array>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "util/oxLatin1.h"
#include "util/oxStringUtils.h"

namespace {

constexpr std::string_view kDeclarationOpen = "<?xml";
constexpr std::string_view kDeclarationClose = "?>";
constexpr std::string_view kXMLBlanks = " \t\r\n";
// The declaration's pseudo-attributes, in the order they must come.
constexpr std::array<std::string_view, 3> kPseudoAttributes = {"version", "encoding", "standalone"};
// The encodings whose markup every reader reads as the daemon does: UTF-8 and its subset
// US-ASCII, and ISO 8859-1, in which the daemon reads a body whose Content-Type names no
// UTF-8. Markup is ASCII, and neither UTF-8 nor ISO 8859-1 makes an ASCII byte part of another
// character, so whichever of them a reader applies it ends every markup where the daemon
// does; only the characters of texts could differ.
constexpr std::array<std::string_view, 5> kReadEncodings = {"UTF-8", "UTF8", "US-ASCII", "ISO-8859-1", "latin1"};

size_t blanksAt(std::string_view inText) {
    const size_t theEnd = inText.find_first_not_of(kXMLBlanks);
    return theEnd == std::string_view::npos ? inText.size() : theEnd;
}

// Whether the markup is an XML declaration in XML's own form (version 1.0, then an encoding
// and a standalone, each optional, each after a blank, quoted, "=" with blanks around it as
// XML allows); outEncoding receives the encoding's value, empty when it names none.
bool readDeclaration(std::string_view inMarkup, std::string_view& outEncoding) {
    outEncoding = {};
    if (inMarkup.size() < kDeclarationOpen.size() + kDeclarationClose.size() ||
        inMarkup.substr(0, kDeclarationOpen.size()) != kDeclarationOpen ||
        inMarkup.substr(inMarkup.size() - kDeclarationClose.size()) != kDeclarationClose) {
        return false;
    }
    std::string_view theRest =
        inMarkup.substr(kDeclarationOpen.size(), inMarkup.size() - kDeclarationOpen.size() - kDeclarationClose.size());
    size_t theNext = 0;  // the first pseudo-attribute that may still come
    for (;;) {
        const size_t theBlanks = blanksAt(theRest);
        theRest.remove_prefix(theBlanks);
        if (theRest.empty()) return theNext > 0;
        if (theBlanks == 0) return false;
        size_t theAttribute = theNext;
        while (theAttribute < kPseudoAttributes.size() &&
               theRest.substr(0, kPseudoAttributes[theAttribute].size()) != kPseudoAttributes[theAttribute]) {
            ++theAttribute;
        }
        // The version comes first.
        if (theAttribute == kPseudoAttributes.size() || (theNext == 0 && theAttribute != 0)) return false;
        theRest.remove_prefix(kPseudoAttributes[theAttribute].size());
        theRest.remove_prefix(blanksAt(theRest));
        if (theRest.empty() || theRest.front() != '=') return false;
        theRest.remove_prefix(1);
        theRest.remove_prefix(blanksAt(theRest));
        if (theRest.empty() || (theRest.front() != '"' && theRest.front() != '\'')) return false;
        const size_t theClose = theRest.find(theRest.front(), 1);
        if (theClose == std::string_view::npos) return false;
        const std::string_view theValue = theRest.substr(1, theClose - 1);
        theRest.remove_prefix(theClose + 1);
        switch (theAttribute) {
            case 0:
                if (theValue != "1.0") return false;
                break;
            case 1:
                outEncoding = theValue;
                break;
            default:
                if (theValue != "yes" && theValue != "no") return false;
                break;
        }
        theNext = theAttribute + 1;
    }
}

bool isReadEncoding(std::string_view inEncoding) {
    for (const std::string_view theEncoding : kReadEncodings) {
        if (oxStringUtils::compare(inEncoding, theEncoding, false) == 0) return true;
    }
    return false;
}

}  // namespace

std::string xmlSOAPMarkup::foreignCharset(std::string_view inContentType) {
    // Each parameter after the media type: a name, "=", a token or a quoted string. A value
    // that is not read whole here (a quoted ";", an escape) names no encoding of the list, and
    // is refused as foreign: nothing is guessed.
    const size_t theParameters = inContentType.find(';');
    if (theParameters == std::string_view::npos) return {};
    for (const std::string_view theParameter :
         oxStringUtils::listItems(inContentType.substr(theParameters + 1), ';', kXMLBlanks)) {
        const size_t theEquals = theParameter.find('=');
        if (theEquals == std::string_view::npos) continue;
        const std::string_view theName = oxStringUtils::trimView(theParameter.substr(0, theEquals), kXMLBlanks);
        if (oxStringUtils::compare(theName, "charset", false) != 0) continue;
        std::string_view theValue = oxStringUtils::trimView(theParameter.substr(theEquals + 1), kXMLBlanks);
        if (theValue.size() >= 2 && theValue.front() == '"' && theValue.back() == '"') {
            theValue = theValue.substr(1, theValue.size() - 2);
        }
        if (!isReadEncoding(theValue)) return std::string(theValue);
    }
    return {};
}

const char* xmlSOAPMarkup::refusal(std::string_view inMarkup, bool inLeading, std::string_view& outNamed) {
    outNamed = inMarkup;
    // TinyXML reads every "<?xml" as a declaration, in any letter case.
    const bool theDeclaration = inLeading && inMarkup.size() > kDeclarationOpen.size() &&
                                inMarkup.substr(0, kDeclarationOpen.size()) == kDeclarationOpen &&
                                kXMLBlanks.find(inMarkup[kDeclarationOpen.size()]) != std::string_view::npos;
    if (!theDeclaration) return kMarkupText;
    std::string_view theEncoding;
    if (!readDeclaration(inMarkup, theEncoding)) return kDeclarationText;
    if (theEncoding.empty() || isReadEncoding(theEncoding)) return nullptr;
    outNamed = theEncoding;
    return kEncodingText;
}

bool xmlSOAPMarkup::beginsWithForeignMark(std::string_view inText) {
    // UTF-16's (big and little endian), which begin UTF-32's little-endian mark too;
    // UTF-32's big-endian mark begins with a zero byte, which ends the text before it.
    return inText.substr(0, 2) == "\xFE\xFF" || inText.substr(0, 2) == "\xFF\xFE";
}

void xmlSOAPMarkup::checkStart(std::string_view inText) {
    if (beginsWithForeignMark(inText)) throw oxException(oxErr_invalidArgument, kByteOrderMarkText);
}

void xmlSOAPMarkup::Check::xmlMarkup(std::string_view inMarkup, bool inLeading) {
    std::string_view theNamed;
    itsRefusal = refusal(inMarkup, inLeading, theNamed);
    if (!itsRefusal) return;
    itsNamed = oxLatin1::shown(theNamed.substr(0, kShownMarkup));
    done();
}

void xmlSOAPMarkup::Check::refuse() const {
    if (itsRefusal) throw oxException(oxErr_invalidArgument, itsRefusal, 'n', itsNamed);
}
