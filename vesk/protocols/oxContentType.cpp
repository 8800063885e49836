/*
 * Finds one named parameter in a Content-Type value. A Reader walks the text with a single
 * position: first type/subtype, then each ';'-separated parameter in turn. Every parameter is
 * parsed in full even after a match, so a malformed tail or a second same-named parameter still
 * makes the whole value unreadable.
 */
#include "protocols/oxContentType.h"

#include <utility>

#include "protocols/oxHTTP.h"
#include "util/oxStringUtils.h"

namespace {

bool isBlank(char inChar) { return inChar == ' ' || inChar == '\t'; }

// Reads the value from ioPos on, one piece after the other; every read moves ioPos past
// what it took and says whether the piece was there.
class Reader {
public:
    explicit Reader(std::string_view inText) : itsText(inText) {}

    bool atEnd() const { return itsPos == itsText.size(); }
    void skipBlanks() {
        while (!atEnd() && isBlank(itsText[itsPos])) ++itsPos;
    }
    bool take(char inChar) {
        if (atEnd() || itsText[itsPos] != inChar) return false;
        ++itsPos;
        return true;
    }
    bool peek(char inChar) const { return !atEnd() && itsText[itsPos] == inChar; }
    bool token(std::string_view& outToken) {
        const size_t theStart = itsPos;
        while (!atEnd() && oxHTTP::isToken(itsText.substr(itsPos, 1))) ++itsPos;
        outToken = itsText.substr(theStart, itsPos - theStart);
        return !outToken.empty();
    }
    // A quoted string from its opening quote; outValue without the quotes and escapes.
    bool quoted(std::string& outValue) {
        if (!take('"')) return false;
        outValue.clear();
        while (!atEnd()) {
            const auto theChar = static_cast<unsigned char>(itsText[itsPos++]);
            if (theChar == '"') return true;
            // A backslash takes the next byte whatever it is; a backslash at the very end leaves
            // the string unclosed.
            if (theChar == '\\') {
                if (atEnd()) return false;
                outValue += itsText[itsPos++];
                continue;
            }
            // qdtext: TAB, SP, VCHAR but '"' and '\', obs-text
            if (theChar != '\t' && (theChar < 0x20 || theChar == 0x7F)) return false;
            outValue += static_cast<char>(theChar);
        }
        return false;
    }

private:
    std::string_view itsText;
    size_t itsPos = 0;
};

}  // namespace

oxContentType::Reading oxContentType::parameter(std::string_view inValue, std::string_view inName,
                                                std::string& outValue) {
    Reader theReader(inValue);
    std::string_view theWord;
    theReader.skipBlanks();
    // Only the type "/" subtype form is checked, and the words are not kept: "text /html" fails
    // because the blank stops the first token before '/'.
    if (!theReader.token(theWord) || !theReader.take('/') || !theReader.token(theWord)) return Reading::unreadable;
    bool theFound = false;
    std::string theValue;
    std::string theNamed;
    for (;;) {
        theReader.skipBlanks();
        if (theReader.atEnd()) break;
        if (!theReader.take(';')) return Reading::unreadable;
        theReader.skipBlanks();
        // Blanks between two ';', or a trailing ';', make an empty parameter that the grammar
        // allows, so "a/b;;charset=x" reads on.
        if (theReader.atEnd() || theReader.peek(';')) continue;  // an empty parameter
        std::string_view theName;
        if (!theReader.token(theName) || !theReader.take('=')) return Reading::unreadable;
        std::string_view theToken;
        if (theReader.peek('"')) {
            if (!theReader.quoted(theValue)) return Reading::unreadable;
        } else if (theReader.token(theToken)) {
            theValue.assign(theToken);
        } else {
            return Reading::unreadable;
        }
        if (oxStringUtils::compare(theName, inName, false) != 0) continue;
        // A second match is unreadable even with the same value, as in "a/b;charset=x;CHARSET=x".
        if (theFound) return Reading::unreadable;
        theFound = true;
        // theValue is reused for later parameters; quoted clears it and assign replaces it, so its
        // moved-from state is never read.
        theNamed = std::move(theValue);
    }
    if (!theFound) return Reading::absent;
    outValue = std::move(theNamed);
    return Reading::found;
}
