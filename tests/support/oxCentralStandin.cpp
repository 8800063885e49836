#include "oxCentralStandin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxServerInfo.h"
#include "util/oxIPv6.h"
#include "util/oxStringUtils.h"
#include "util/oxXMLUtil.h"

namespace oxtest {

namespace {
// Bound of every control answer: generous, so that a loaded machine does not fail a test.
constexpr int kControlPatienceMs = 60000;

// A recorded request (not a cancel) of that name.
bool isRequestNamed(const TiXmlElement& inItem, const std::string& inName) {
    return oxXMLUtil::getText(inItem.FirstChildElement("name"), "") == inName &&
           oxXMLUtil::getText(inItem.FirstChildElement("event"), "") == "request";
}
}  // namespace

CentralStandin::CentralStandin(const std::vector<std::string>& inArguments)
    : itsPeer("central_standin.py", inArguments) {
    itsPort = itsPeer.readPort();
    const std::string theLine = itsPeer.readLine();
    if (theLine.rfind("CONTROL ", 0) != 0) throw std::runtime_error("no control port: " + theLine);
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    // substr(8) skips the eight characters of "CONTROL ", so "CONTROL 40123" gives port 40123; a
    // non-number makes std::stoi throw.
    theAddress.sin_port = htons(static_cast<uint16_t>(std::stoi(theLine.substr(8))));
    theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    itsControl = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (itsControl < 0 || ::connect(itsControl, reinterpret_cast<sockaddr*>(&theAddress), sizeof(theAddress)) != 0)
        throw std::runtime_error("cannot reach the stand-in's control port");
}

CentralStandin::~CentralStandin() {
    if (itsControl >= 0) ::close(itsControl);
}

std::string CentralStandin::control(const std::string& inLine) {
    const std::string theLine = inLine + "\n";
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and a short send counts as failure.
    if (::send(itsControl, theLine.data(), theLine.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(theLine.size()))
        throw std::runtime_error("control command not sent");
    // The answer is the next line from the control socket, waited for up to kControlPatienceMs.
    return readLineFrom(itsControl, itsPending, kControlPatienceMs);
}

void CentralStandin::controlXML(const std::string& inLine, TiXmlDocument& outAnswer) {
    outAnswer.Clear();
    auto* theRoot = new TiXmlElement("answer");
    outAnswer.LinkEndChild(theRoot);
    const std::string theText = control(inLine);
    // Anything but a JSON object throws, quoting the received text.
    if (!oxXMLUtil::jsonToXML(theText.c_str(), theRoot, true, false))
        throw std::runtime_error("control answer is no JSON object: " + theText);
}

void CentralStandin::forEachRecord(const std::function<void(const TiXmlElement&)>& inVisit) {
    TiXmlDocument theAnswer;
    controlXML("requests", theAnswer);
    for (const TiXmlElement* theItem :
         oxXMLUtil::getChildElements(oxXMLUtil::findElement(theAnswer.RootElement(), "requests"), "item"))
        inVisit(*theItem);
}

std::string CentralStandin::lastBody(const std::string& inName) {
    std::string theBody;
    forEachRecord([&](const TiXmlElement& inItem) {
        // Each later match overwrites theBody, so the last request of that name wins; cancels are
        // skipped, and the body arrives as hex.
        if (isRequestNamed(inItem, inName)) theBody = fromHex(oxXMLUtil::getText(inItem.FirstChildElement("body"), ""));
    });
    return theBody;
}

std::vector<std::string> CentralStandin::requestNames() {
    std::vector<std::string> theNames;
    forEachRecord([&](const TiXmlElement& inItem) {
        // Every record is listed here, cancels included.
        theNames.push_back(oxXMLUtil::getText(inItem.FirstChildElement("name"), ""));
    });
    return theNames;
}

std::vector<std::string> CentralStandin::outcomes(const std::string& inName) {
    // Waits up to 30000 ms for open requests to settle; any answer other than exactly {"ok": true}
    // throws.
    if (control("wait-settled 30000") != "{\"ok\": true}") throw std::runtime_error("requests left unsettled");
    std::vector<std::string> theOutcomes;
    forEachRecord([&](const TiXmlElement& inItem) {
        if (isRequestNamed(inItem, inName)) {
            theOutcomes.push_back(oxXMLUtil::getText(inItem.FirstChildElement("outcome"), ""));
        }
    });
    return theOutcomes;
}

std::unique_ptr<oxNetObjectHandler> CentralStandin::connect(oxServerInfo* outInfo, bool inCompression) {
    oxServerInfo theInfo;
    auto theHandler = oxNetObjectHandler::connectToServer("", oxIPv6("127.0.0.1"), itsPort, "central", nullptr, 0,
                                                          theInfo, inCompression);
    // outInfo is optional; with null, the server info is simply dropped.
    if (outInfo) *outInfo = theInfo;
    return theHandler;
}

std::string fromHex(const std::string& inHex) {
    std::string theBytes;
    // Reads pairs of hex digits and drops an odd trailing digit, so "abc" gives one byte 0xAB. It
    // stops at the first pair with a non-hex digit, so "4a4g" gives only 0x4A.
    for (size_t i = 0; i + 1 < inHex.size(); i += 2) {
        uint8_t theHigh = 0;
        uint8_t theLow = 0;
        if (!oxStringUtils::hexDigitValue(inHex[i], theHigh) || !oxStringUtils::hexDigitValue(inHex[i + 1], theLow))
            break;
        // The first digit is the high nibble: "f0" gives 0xF0.
        theBytes.push_back(static_cast<char>((theHigh << 4) | theLow));
    }
    return theBytes;
}

}  // namespace oxtest
