// The text form of oxProperties: <Key value="..." /> elements and named sections of them.

#include "util/oxProperties.h"

#include "util/oxXMLUtil.h"

#include <istream>
#include <locale>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace {

// Upper-case digits indexed by a nibble: byte 0x0A gives kHexDigits[0] and kHexDigits[10], so
// appendEncodedByte writes "&#x0A;".
constexpr char kHexDigits[] = "0123456789ABCDEF";
// At most six digits are scanned, so "&#x1234567;" stops at the '7', finds no ';' there and yields
// 0; its '&' is then encoded as data.
constexpr size_t kMaxReferenceDigits = 6;
// Results of peek and get are compared as int_type before any cast, so a byte 0xFF (255 as
// int_type) stays distinct from end of input.
constexpr std::istream::int_type kEnd = std::istream::traits_type::eof();

// Either case is accepted, so lower-case references in a caller's value pass through encodeValue
// although appendEncodedByte writes only upper case.
bool isHexDigit(char inChar) {
    return (inChar >= '0' && inChar <= '9') || (inChar >= 'a' && inChar <= 'f') || (inChar >= 'A' && inChar <= 'F');
}

// Length of a well-formed hexadecimal reference ("&#x" 1-6 hex digits ";") at inPos, else 0.
size_t hexReferenceLength(std::string_view inText, size_t inPos) {
    // The count is clipped at the end of the text, so a value ending in "&#" simply differs and
    // gives 0.
    if (inText.compare(inPos, 3, "&#x") != 0) return 0;
    size_t theEnd = inPos + 3;
    while (theEnd < inText.size() && isHexDigit(inText[theEnd]) && theEnd - inPos - 3 < kMaxReferenceDigits) ++theEnd;
    const size_t theDigits = theEnd - inPos - 3;
    // "&#x;" has no digits and a reference cut off by the end of the text has no ';': both give 0.
    if (theDigits == 0 || theEnd >= inText.size() || inText[theEnd] != ';') return 0;
    // For "&#x41;" at 0: theEnd runs from 3 past two digits to 5, inText[5] is ';', and the length
    // is 6.
    return theEnd + 1 - inPos;
}

// The five markup characters become named entities, so a value never closes its quotes or opens an
// element.
void appendEncodedByte(unsigned char inByte, std::string& ioText) {
    switch (inByte) {
        case '&':
            ioText += "&amp;";
            return;
        case '<':
            ioText += "&lt;";
            return;
        case '>':
            ioText += "&gt;";
            return;
        case '"':
            ioText += "&quot;";
            return;
        case '\'':
            ioText += "&apos;";
            return;
        // A tab is written as it is; without this case the test below would turn it into "&#x09;".
        case '\t':
            ioText += '\t';
            return;
        default:
            break;
    }
    // Control bytes, backslash and every byte from 0x7F up become references, so a multi-byte
    // character is written as one reference per byte.
    if (inByte < 0x20 || inByte == '\\' || inByte >= 0x7F) {
        ioText += "&#x";
        ioText += kHexDigits[inByte >> 4];
        ioText += kHexDigits[inByte & 0x0F];
        ioText += ';';
        return;
    }
    ioText += static_cast<char>(inByte);
}

// Character-level reading of the form; every step consumes what it looked at.
class FormReader {
public:
    // The stream's locale is copied once, so skipWhiteSpace classifies white space as that stream
    // does.
    explicit FormReader(std::istream& inStream) : itsStream(inStream), itsLocale(inStream.getloc()) {}

    void skipWhiteSpace() {
        for (auto theChar = itsStream.peek(); theChar != kEnd; theChar = itsStream.peek()) {
            if (!std::isspace(static_cast<char>(theChar), itsLocale)) return;
            itsStream.get();
        }
    }

    bool good() const { return itsStream.good(); }
    std::istream::int_type peek() { return itsStream.peek(); }
    std::istream::int_type get() { return itsStream.get(); }
    // unget steps back over the one character read last; callers use it only right after a get or
    // take.
    void putBack() { itsStream.unget(); }

    // Takes the character when it is the next one.
    bool take(char inChar) {
        // to_int_type makes a char with the high bit set compare equal to the non-negative value
        // peek returns for it.
        if (itsStream.peek() != std::istream::traits_type::to_int_type(inChar)) return false;
        itsStream.get();
        return true;
    }

    // Takes the characters of the text one by one while they match.
    bool takeText(const char* inText) {
        // On a mismatch the characters matched so far stay consumed: "valve" loses "val" to
        // takeText("value"); callers then fail anyway.
        for (; *inText; ++inText) {
            if (!take(*inText)) return false;
        }
        return true;
    }

    bool nextIsKeyCharacter() {
        const auto theChar = itsStream.peek();
        return theChar != kEnd && oxProperties::isKeyCharacter(static_cast<char>(theChar));
    }

    // Empty when the next character is no key character or the input has ended.
    std::string readKey() {
        std::string theKey;
        while (nextIsKeyCharacter()) theKey += static_cast<char>(itsStream.get());
        return theKey;
    }

    // "<!--" ... "-->"; "--" may appear only as part of the closing "-->".
    bool readComment() {
        // The '<' must still be unread, which is why read and readSections put it back before
        // calling this.
        if (!take('<') || !take('!') || !takeText("--")) return false;
        for (auto theChar = itsStream.get(); theChar != kEnd; theChar = itsStream.get()) {
            // After "--" only '>' may follow: in "<!-- a -- b -->" the ' ' after the first "--"
            // fails the comment.
            if (theChar == '-' && take('-')) return take('>');
        }
        return false;
    }

    // The text between two double quotes, decoded when it holds an '&'.
    bool readValue(std::string& outValue) {
        if (!take('"')) return false;
        std::string theRaw;
        // The value ends at the first '"'; encodeValue writes every '"' of a value as "&quot;", so
        // none occurs inside.
        for (auto theChar = itsStream.get(); theChar != '"'; theChar = itsStream.get()) {
            if (theChar == kEnd) return false;
            theRaw += static_cast<char>(theChar);
        }
        // The decoder runs only when an '&' is present; otherwise the raw text is moved into
        // place.
        outValue = theRaw.find('&') == std::string::npos ? std::move(theRaw) : oxXMLUtil::decodeEntities(theRaw);
        return true;
    }

private:
    std::istream& itsStream;
    std::locale itsLocale;
};

// One entry after its '<' and first key character: key value="..." />
bool readEntry(FormReader& ioReader, std::string& outKey, std::string& outValue) {
    outKey = ioReader.readKey();
    // Input that ends right after the key is a syntax error, not the end of the form.
    if (ioReader.peek() == kEnd) return false;
    ioReader.skipWhiteSpace();
    if (!ioReader.takeText("value")) return false;
    ioReader.skipWhiteSpace();
    if (!ioReader.take('=')) return false;
    ioReader.skipWhiteSpace();
    if (!ioReader.readValue(outValue)) return false;
    ioReader.skipWhiteSpace();
    return ioReader.takeText("/>") && ioReader.good();
}

void writeLineEnd(std::ostream& outStream, bool inLineEnds) {
    // std::endl also flushes the stream at every line end.
    if (inLineEnds) outStream << std::endl;
}

}  // namespace

// Explicit ASCII ranges keep keys independent of the stream's locale, unlike the white-space test.
bool oxProperties::isKeyCharacter(char inChar) {
    return (inChar >= 'a' && inChar <= 'z') || (inChar >= 'A' && inChar <= 'Z') || (inChar >= '0' && inChar <= '9') ||
           inChar == '-' || inChar == '.' || inChar == ':' || inChar == '_';
}

std::string oxProperties::encodeValue(const std::string& inValue) {
    // A value ends at its first zero byte.
    const std::string_view theValue(inValue.c_str());
    std::string theText;
    theText.reserve(theValue.size());
    for (size_t thePos = 0; thePos < theValue.size(); ++thePos) {
        // Only a well-formed reference passes through; any other '&' is data.
        const size_t theReference = hexReferenceLength(theValue, thePos);
        if (theReference != 0) {
            // A well-formed reference is copied verbatim; the loop's own increment adds the last 1
            // of its length.
            theText.append(theValue.substr(thePos, theReference));
            thePos += theReference - 1;
            continue;
        }
        appendEncodedByte(static_cast<unsigned char>(theValue[thePos]), theText);
    }
    return theText;
}

bool oxProperties::write(std::ostream& outStream, bool inLineEnds) const {
    for (const auto& theEntry : itsOrder) {
        // The key is written as stored and not encoded; only the value is.
        outStream << '<' << theEntry->first << " value=\"" << encodeValue(theEntry->second) << "\" />";
        writeLineEnd(outStream, inLineEnds);
    }
    return outStream.good();
}

bool oxProperties::read(std::istream& inStream) {
    // Cleared first, so afterwards the flag tells only whether setProperty changed something
    // during this read.
    itsModified = false;
    FormReader theReader(inStream);
    theReader.skipWhiteSpace();
    // Ends quietly at end of input or at any character other than '<', returning true.
    while (theReader.good() && theReader.peek() == '<') {
        theReader.get();
        if (theReader.peek() == '!') {
            // readComment expects the '<' again.
            theReader.putBack();
            if (!theReader.readComment()) return false;
            theReader.skipWhiteSpace();
            continue;
        }
        if (!theReader.nextIsKeyCharacter()) {
            // A closing "</" of a section or a declaration "<?" ends the entries.
            theReader.putBack();
            return true;
        }
        std::string theKey, theValue;
        if (!readEntry(theReader, theKey, theValue)) return false;
        // A repeated key replaces the earlier value and keeps the position it was first added at.
        setProperty(theKey, theValue);
        theReader.skipWhiteSpace();
    }
    return true;
}

bool oxProperties::toString(std::string& outText, bool inLineEnds) const {
    std::ostringstream theStream;
    if (!write(theStream, inLineEnds)) return false;
    outText = theStream.str();
    return true;
}

bool oxProperties::fromString(const char* inText) {
    // A null text is refused with an exception instead of being read as empty text.
    if (inText == nullptr) throw std::logic_error("basic_string: construction from null is not valid");
    std::istringstream theStream{std::string(inText)};
    return read(theStream);
}

bool oxProperties::readSections(std::istream& inStream, std::list<oxProperties>& outStores) {
    FormReader theReader(inStream);
    theReader.skipWhiteSpace();
    // An optional "<?...?>" declaration; any other '<' is put back for the section loop.
    if (theReader.take('<')) {
        if (theReader.take('?')) {
            // The declaration runs up to and including the next "?>".
            for (auto theChar = theReader.get(); !(theChar == '?' && theReader.take('>')); theChar = theReader.get()) {
                if (theChar == kEnd) return false;
            }
            theReader.skipWhiteSpace();
        } else {
            theReader.putBack();
        }
    }
    // outStores is appended to, never cleared; a failing section leaves the sections read before
    // it in the list.
    while (theReader.take('<')) {
        if (theReader.peek() == '!') {
            theReader.putBack();
            if (!theReader.readComment()) return false;
            theReader.skipWhiteSpace();
            continue;
        }
        // Section names are read with the key characters; "<>" or "< name>" give an empty name and
        // fail.
        const std::string theName = theReader.readKey();
        if (theName.empty()) return false;
        theReader.skipWhiteSpace();
        if (!theReader.take('>')) return false;
        oxProperties theStore;
        // The store reads through the same stream, so reading goes on where the name ended; read
        // stops with the '<' of "</" put back.
        if (!theStore.read(inStream)) return false;
        // Anything other than the closing tag after the entries, end of input included, fails the
        // whole read.
        if (!theReader.takeText("</")) return false;
        const std::string theClosingName = theReader.readKey();
        if (theClosingName.empty()) return false;
        theReader.skipWhiteSpace();
        // The closing name must be followed by '>' and match the opening name as equalString
        // judges.
        if (!theReader.take('>') || !oxStringUtils::equalString(theName, theClosingName)) return false;
        // The name is set directly; the store's modified flag stays as its read left it.
        theStore.itsName = theName;
        outStores.push_back(std::move(theStore));
        theReader.skipWhiteSpace();
    }
    return true;
}

bool oxProperties::writeSections(std::ostream& outStream, const std::list<oxProperties>& inStores, bool inLineEnds) {
    // The declaration uses single quotes; readSections skips any declaration up to "?>" without
    // reading it.
    outStream << "<?xml version='1.0'?>";
    writeLineEnd(outStream, inLineEnds);
    for (const oxProperties& theStore : inStores) {
        outStream << '<' << theStore.itsName << '>';
        writeLineEnd(outStream, inLineEnds);
        // The result is not checked here: a failure leaves the stream state set, and good() below
        // reports it.
        theStore.write(outStream, inLineEnds);
        outStream << "</" << theStore.itsName << '>';
        writeLineEnd(outStream, inLineEnds);
    }
    return outStream.good();
}

std::ostream& operator<<(std::ostream& outStream, const oxProperties& inProperties) {
    // Always one entry per line; the result of write is left to the stream's state.
    inProperties.write(outStream, true);
    return outStream;
}
