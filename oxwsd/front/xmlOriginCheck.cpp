#include "front/xmlOriginCheck.h"

#include <algorithm>
#include <string_view>

#include "protocols/oxHTTP.h"
#include "protocols/oxHTTPMessage.h"
#include "util/oxStringUtils.h"

namespace {

// The Content-Types that a form or a plain fetch of another origin sends without a preflight.
constexpr std::string_view kFormTypes[] = {"text/plain", "application/x-www-form-urlencoded", "multipart/form-data"};

struct DefaultPort {
    std::string_view scheme;
    std::string_view port;
};
constexpr DefaultPort kDefaultPorts[] = {{"http", "80"}, {"https", "443"}};

bool isSchemeText(const std::string& inScheme) {
    if (inScheme.empty() || !oxStringUtils::isAlpha(inScheme.front())) return false;
    return std::all_of(inScheme.begin(), inScheme.end(), [](char inChar) {
        return oxStringUtils::isAlphaNumeric(inChar) || inChar == '+' || inChar == '-' || inChar == '.';
    });
}

// A host name, an IPv4 address or a bracketed IPv6 address, as an origin writes it.
bool isHostText(const std::string& inHost) {
    if (inHost.empty()) return false;
    const bool theBracketed = inHost.front() == '[';
    if (theBracketed && (inHost.size() < 3 || inHost.back() != ']')) return false;
    const std::string_view theInside =
        theBracketed ? std::string_view(inHost).substr(1, inHost.size() - 2) : std::string_view(inHost);
    return std::all_of(theInside.begin(), theInside.end(), [theBracketed](char inChar) {
        if (theBracketed) return oxStringUtils::isHexDigit(inChar) || inChar == ':' || inChar == '.';
        return oxStringUtils::isAlphaNumeric(inChar) || inChar == '-' || inChar == '.' || inChar == '_';
    });
}

// What a browser that names no Origin says of the page that sent the request.
bool isSentForAnotherSite(const oxHTTPMessage& inRequest) {
    std::string theSite;
    if (!inRequest.headers.get("Sec-Fetch-Site", theSite)) return false;
    theSite = oxStringUtils::trim(theSite);
    return oxStringUtils::equalString(theSite, "cross-site") || oxStringUtils::equalString(theSite, "same-site");
}

}  // namespace

void xmlOriginCheck::parse(const std::string& inText, std::vector<std::string>& outRefused) {
    itsEveryone = false;
    itsOrigins.clear();
    for (const std::string_view theField : oxStringUtils::listItems(inText, ',', oxStringUtils::kWhiteSpace)) {
        const std::string theItem(theField);
        std::string theOrigin;
        if (theItem == kEveryone) {
            itsEveryone = true;
        } else if (normalize(theItem, theOrigin)) {
            itsOrigins.push_back(theOrigin);
        } else {
            outRefused.push_back(theItem);
        }
    }
}

bool xmlOriginCheck::normalize(const std::string& inText, std::string& outOrigin) {
    const std::string theText = oxStringUtils::trim(inText);
    const size_t theMark = theText.find("://");
    if (theMark == std::string::npos) return false;
    const std::string theScheme = oxStringUtils::toLower(theText.substr(0, theMark));
    std::string theAuthority = theText.substr(theMark + 3);
    if (!theAuthority.empty() && theAuthority.back() == '/') theAuthority.pop_back();
    if (!isSchemeText(theScheme)) return false;

    // The port follows the last ':' behind the host (behind the ']' of an IPv6 address).
    const size_t theHostEnd = theAuthority.empty() || theAuthority.front() != '[' ? 0 : theAuthority.find(']');
    if (theHostEnd == std::string::npos) return false;
    const size_t theColon = theAuthority.find(':', theHostEnd);
    std::string theHost = oxStringUtils::toLower(theAuthority.substr(0, theColon));
    std::string thePort;
    if (theColon != std::string::npos) {
        thePort = theAuthority.substr(theColon + 1);
        uint16_t theNumber = 0;
        if (!oxStringUtils::toUInt16(thePort.c_str(), theNumber) || theNumber == 0) return false;
        thePort = std::to_string(theNumber);
    }
    if (!isHostText(theHost)) return false;
    for (const DefaultPort& theDefault : kDefaultPorts) {
        if (thePort.empty() && theScheme == theDefault.scheme) thePort = theDefault.port;
    }
    outOrigin = theScheme + "://" + theHost + (thePort.empty() ? "" : ":" + thePort);
    return true;
}

bool xmlOriginCheck::isSentWithoutPreflight(const oxHTTPMessage& inRequest, bool inGetRunsCommands) {
    if (inRequest.method == httpGet || inRequest.method == httpHead) return inGetRunsCommands;
    if (inRequest.method != httpPost) return false;
    std::string theType;
    if (!inRequest.headers.get("Content-Type", theType)) return true;
    const std::string_view theMediaType = oxHTTP::getMediaType(theType);
    if (theMediaType.empty()) return true;
    return std::any_of(std::begin(kFormTypes), std::end(kFormTypes), [theMediaType](std::string_view inForm) {
        return oxStringUtils::compare(theMediaType, inForm, false) == 0;
    });
}

bool xmlOriginCheck::isForeignSimpleRequest(const oxHTTPMessage& inRequest, const std::string& inOwnOrigin,
                                            bool inGetRunsCommands) const {
    if (itsEveryone || !isSentWithoutPreflight(inRequest, inGetRunsCommands)) return false;
    std::string theOrigin;
    if (!inRequest.headers.get("Origin", theOrigin)) return isSentForAnotherSite(inRequest);
    // "null" (a sandboxed frame, a file) and anything else that names no origin is foreign.
    std::string theNamed;
    if (!normalize(theOrigin, theNamed)) return true;
    std::string theOwn;
    if (normalize(inOwnOrigin, theOwn) && theOwn == theNamed) return false;
    return std::find(itsOrigins.begin(), itsOrigins.end(), theNamed) == itsOrigins.end();
}

std::string xmlOriginCheck::requestHost(const oxHTTPMessage& inRequest, bool inFromProxy) {
    // Any other client would choose the address that the documents send other clients to.
    for (const char* theName : {"X-Forwarded-Host", "X-ORIGINAL-HOST"}) {
        std::string theHost;
        if (inFromProxy && inRequest.headers.get(theName, theHost)) return theHost;
    }
    std::string theHost;
    inRequest.headers.get("Host", theHost);
    return theHost;
}

std::string xmlOriginCheck::ownOrigin(const oxHTTPMessage& inRequest, const std::string& inHost, bool inFromProxy) {
    std::string theScheme = "http";
    std::string theForwarded;
    if (inFromProxy && inRequest.headers.get("X-Forwarded-Proto", theForwarded)) {
        // The first item is what the client spoke to the first proxy.
        const std::vector<std::string_view> theItems =
            oxStringUtils::listItems(theForwarded, ',', oxStringUtils::kBlanks);
        if (!theItems.empty() && oxStringUtils::compare(theItems.front(), "https", false) == 0) theScheme = "https";
    }
    return theScheme + "://" + inHost;
}
