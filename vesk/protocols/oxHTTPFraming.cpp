#include "protocols/oxHTTPFraming.h"

#include "protocols/oxHTTP.h"
#include "util/oxStringUtils.h"

namespace {

// The value without the blanks around it. A TAB is not taken for a blank here: a proxy
// that reads "\tchunked" as some other coding would frame the message another way.
std::string_view trimBlanks(std::string_view inValue) {
    const size_t theFirst = inValue.find_first_not_of(' ');
    if (theFirst == std::string_view::npos) return {};
    return inValue.substr(theFirst, inValue.find_last_not_of(' ') - theFirst + 1);
}

// Plain decimal digits below 2^32; no sign, no blank, no list.
bool parseLength(std::string_view inText, uint32_t& outLength) {
    if (inText.empty()) return false;
    uint64_t theValue = 0;
    for (char theChar : inText) {
        if (theChar < '0' || theChar > '9') return false;
        theValue = theValue * 10 + static_cast<uint64_t>(theChar - '0');
        if (theValue > UINT32_MAX) return false;
    }
    outLength = static_cast<uint32_t>(theValue);
    return true;
}

}  // namespace

void oxHTTPFraming::addField(std::string_view inName, std::string_view inValue) {
    if (itsFault) return;
    if (oxStringUtils::compare(inName, "Content-Length", false) == 0) {
        addLength(trimBlanks(inValue));
    } else if (oxStringUtils::compare(inName, "Transfer-Encoding", false) == 0) {
        addCoding(trimBlanks(inValue));
    }
}

void oxHTTPFraming::addLength(std::string_view inValue) {
    uint32_t theLength = 0;
    if (!parseLength(inValue, theLength)) return refuse(oxHTTP::kLengthCorruptText);
    if (itsBody == Body::chunked) return refuse(oxHTTP::kFormatText);
    if (itsBody == Body::length && theLength != itsLength) return refuse(oxHTTP::kLengthCorruptText);
    itsBody = Body::length;
    itsLength = theLength;
}

void oxHTTPFraming::addCoding(std::string_view inValue) {
    // A second field would make a list of codings, like "chunked, chunked".
    if (itsBody != Body::none || oxStringUtils::compare(inValue, "chunked", false) != 0) {
        return refuse(oxHTTP::kFormatText);
    }
    itsBody = Body::chunked;
}

void oxHTTPFraming::refuse(const char* inText) { itsFault = inText; }

void oxHTTPFraming::settle() const {
    if (itsFault) throw oxHTTP::Malformed(itsFault);
}
