// The text codings of oxHTTP: percent coding, queries, URLs, method words, Base64 and
// the whole-file reader.
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <algorithm>
#include <fstream>

#include "protocols/oxHTTP.h"
#include "util/oxStream.h"

namespace {

// Indexed by a nibble from 0 to 15 in urlEncode, so the byte 0xAB is written as "%AB" and a space
// as "%20".
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Only ASCII letters, digits and "-._~" pass through unescaped. Every other byte, including each
// byte of a multi-byte UTF-8 character, becomes "%XX".
bool isUnreservedByte(char inChar) {
    return (inChar >= 'A' && inChar <= 'Z') || (inChar >= 'a' && inChar <= 'z') || (inChar >= '0' && inChar <= '9') ||
           inChar == '-' || inChar == '.' || inChar == '_' || inChar == '~';
}

// Whether a "%" and two hex digits stand at inPos: then outByte is the byte they give.
bool escapeAt(std::string_view inText, std::size_t inPos, char& outByte) {
    uint8_t theHigh = 0;
    uint8_t theLow = 0;
    // The size test comes before inPos + 1 and inPos + 2 are read, so a "%" among the last two
    // characters is reported as no escape. The caller must keep inPos below the size.
    if (inText[inPos] != '%' || inPos + 2 >= inText.size() ||
        !oxStringUtils::hexDigitValue(inText[inPos + 1], theHigh) ||
        !oxStringUtils::hexDigitValue(inText[inPos + 2], theLow)) {
        return false;
    }
    // For example, "%4A" gives high 4 and low 10, which is byte 0x4A.
    outByte = static_cast<char>((theHigh << 4) | theLow);
    return true;
}

// Drops a leading scheme word ("http://" or "https://", any case) from the view.
void dropScheme(std::string_view& ioText) {
    for (std::string_view theScheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (ioText.size() >= theScheme.size() &&
            oxStringUtils::compare(ioText.substr(0, theScheme.size()), theScheme, false) == 0) {
            ioText.remove_prefix(theScheme.size());
            return;
        }
    }
}

}  // namespace

std::string& oxHTTP::urlEncode(std::string& ioText) {
    // When no byte needs escaping, the text is returned as it is and nothing is allocated.
    const auto theFirst = std::find_if_not(ioText.begin(), ioText.end(), isUnreservedByte);
    if (theFirst == ioText.end()) return ioText;
    // The untouched prefix is copied once. Reserving three times the size covers the worst case,
    // where every byte becomes three characters.
    std::string theEncoded(ioText.begin(), theFirst);
    theEncoded.reserve(ioText.size() * 3);
    for (auto theChar = theFirst; theChar != ioText.end(); ++theChar) {
        if (isUnreservedByte(*theChar)) {
            theEncoded.push_back(*theChar);
        } else {
            // The cast to unsigned char keeps bytes above 0x7F from giving a negative shift
            // result, so the table index stays between 0 and 15.
            const auto theByte = static_cast<unsigned char>(*theChar);
            theEncoded.push_back('%');
            theEncoded.push_back(kHexDigits[theByte >> 4]);
            theEncoded.push_back(kHexDigits[theByte & 0x0F]);
        }
    }
    // The swap replaces the caller's string in place. The returned reference lets makeQuery chain
    // the call.
    ioText.swap(theEncoded);
    return ioText;
}

// Appends to outText instead of replacing it. A "%" without two hex digits after it is copied
// literally, so the result is always true. A "+" stays a "+".
bool oxHTTP::urlDecode(std::string_view inText, std::string& outText) {
    outText.reserve(outText.size() + inText.size());
    for (size_t i = 0; i < inText.size(); ++i) {
        char theByte = 0;
        if (escapeAt(inText, i, theByte)) {
            outText.push_back(theByte);
            // This skips the two hex digits, and the loop's ++i then steps past the last of the
            // three characters.
            i += 2;
        } else {
            outText.push_back(inText[i]);
        }
    }
    return true;
}

// Applies the same escape rule as urlDecode. For "a%20b" with inDecodedLength 2: "a" moves i to 1,
// "%20" moves it to 4, and 4 is returned. Text that runs out first gives its own size.
std::size_t oxHTTP::encodedLength(std::string_view inText, std::size_t inDecodedLength) {
    std::size_t i = 0;
    for (std::size_t theDecoded = 0; i < inText.size() && theDecoded < inDecodedLength; ++theDecoded) {
        char theByte = 0;
        i += escapeAt(inText, i, theByte) ? 3 : 1;
    }
    return i;
}

// A null pointer is decoded as empty text.
bool oxHTTP::urlDecode(const char* inText, std::string& outText) {
    return urlDecode(std::string_view(inText ? inText : ""), outText);
}

std::string oxHTTP::urlDecode(const char* inText) {
    std::string theText;
    urlDecode(inText, theText);
    return theText;
}

// Pairs are split at "&", and each key ends at its first "=", so "a=b=c" gives the value "b=c".
// For "a=1&&b" the pairs are a="1" and b="". The empty piece between the two "&" is skipped.
oxHTTP::QueryMap oxHTTP::parseQuery(const char* inText) {
    QueryMap theQuery;
    std::string_view theRest(inText ? inText : "");
    while (!theRest.empty()) {
        const size_t theKeyEnd = theRest.find_first_of("=&");
        const std::string_view theKey = theRest.substr(0, theKeyEnd);
        theRest.remove_prefix(theKey.size());
        if (!theRest.empty() && theRest.front() == '=') theRest.remove_prefix(1);
        std::string_view theValue;
        if (!theRest.empty() && theRest.front() != '&') {
            theValue = theRest.substr(0, theRest.find('&'));
            theRest.remove_prefix(theValue.size());
        }
        if (!theKey.empty() || !theValue.empty()) {
            std::string theDecodedKey;
            std::string theDecodedValue;
            urlDecode(theKey, theDecodedKey);
            urlDecode(theValue, theDecodedValue);
            theQuery.emplace(std::move(theDecodedKey), std::move(theDecodedValue));
        }
        if (!theRest.empty() && theRest.front() == '&') theRest.remove_prefix(1);
    }
    return theQuery;
}

// Keys and values are copied first because urlEncode rewrites its argument. Pairs come out in the
// map's iteration order, joined by "&".
std::string oxHTTP::makeQuery(const QueryMap& inQuery) {
    std::string theText;
    for (const auto& [theKey, theValue] : inQuery) {
        std::string theEncodedKey = theKey;
        std::string theEncodedValue = theValue;
        if (!theText.empty()) theText.push_back('&');
        theText.append(urlEncode(theEncodedKey)).append("=").append(urlEncode(theEncodedValue));
    }
    return theText;
}

void oxHTTP::splitURL(const std::string& inUrl, std::string& outHost, std::string& outPort, std::string& outPath) {
    std::string_view theRest(inUrl);
    dropScheme(theRest);
    const size_t theSlash = theRest.find('/');
    const std::string_view theHostPart = theRest.substr(0, theSlash);
    outPath.assign(1, '/');
    if (theSlash != std::string_view::npos) outPath.append(theRest.substr(theSlash + 1));
    const size_t theColon = theHostPart.find(':');
    outHost.assign(theHostPart.substr(0, theColon));
    outPort.assign(theColon == std::string_view::npos ? std::string_view() : theHostPart.substr(theColon + 1));
}

// No scheme is added. A "/" is put in front of the path only if it lacks one, so ("h", "", "x")
// gives "h/x", and an empty path adds nothing.
std::string oxHTTP::makeURL(const std::string& inHost, const std::string& inPort, const std::string& inPath) {
    std::string theURL = inHost;
    if (!inPort.empty()) theURL.append(":").append(inPort);
    if (!inPath.empty()) {
        if (inPath.front() != '/') theURL.push_back('/');
        theURL.append(inPath);
    }
    return theURL;
}

// A linear search of kHTTPMethods. An unknown code returns nullptr, which callers must check.
const char* oxHTTP::getMethodName(int32_t inMethod) {
    for (const MethodName& theMethod : kHTTPMethods) {
        if (theMethod.code == inMethod) return theMethod.word.data();
    }
    return nullptr;
}

// Passing false to Base64Encoder turns off line breaks. With pumpAll set to true, the whole
// conversion runs inside the StringSource constructor, which takes ownership of the filters
// created with new.
std::string oxHTTP::base64Encode(const void* inData, size_t inLength) {
    std::string theText;
    CryptoPP::StringSource(static_cast<const CryptoPP::byte*>(inData), inLength, true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(theText), false));
    return theText;
}

std::string oxHTTP::base64Decode(const void* inData, size_t inLength) {
    std::string theBytes;
    CryptoPP::StringSource(static_cast<const CryptoPP::byte*>(inData), inLength, true,
                           new CryptoPP::Base64Decoder(new CryptoPP::StringSink(theBytes)));
    return theBytes;
}

bool oxHTTP::readFile(std::ostream& outStream, const std::string& inPath, bool inBinary) {
    // A directory is refused before any open, so only the bytes of a file can reach outStream.
    if (oxStream::isDirectory(inPath)) return false;
    // Without the binary flag, the stream opens in text mode, which may translate line endings on
    // platforms that do so.
    std::ifstream theFile(inPath, inBinary ? std::ios::in | std::ios::binary : std::ios::in);
    if (!theFile) return false;
    // An empty file inserts nothing, which would mark the stream as failed.
    if (theFile.peek() != std::ifstream::traits_type::eof()) outStream << theFile.rdbuf();
    // True means that the file opened. Checking the state of outStream after the copy is left to
    // the caller.
    return true;
}
