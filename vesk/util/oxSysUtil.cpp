/*
 * Answers facts of the operating system as text: uname gives the platform description and host
 * name, strerror_r gives errno texts, and a fixed table maps each oxPlatform number to a display
 * name and a one-letter code and back. The table is indexed by platform number, so its entries
 * must keep the enum's order.
 */
#include "util/oxSysUtil.h"

#include "util/oxStream.h"
#include "util/oxStringUtils.h"

#include <sys/utsname.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

struct PlatformEntry {
    const char* name;
    char letter;
};

// Index i is oxPlatform value i; 'W' appears twice, so the letter does not tell Windows from
// Windows64.
constexpr std::array<PlatformEntry, oxPlatform_count> kPlatforms{{
    {"Unknown", 'U'},
    {"Windows", 'W'},
    {"MacOS", 'M'},
    {"Linux", 'L'},
    {"SunOS", 'S'},
    {"MacOS-X", 'X'},
    {"FreeBSD", 'F'},
    {"HP-UX", 'H'},
    {"Windows64", 'W'},
    {"SunOS.x86", 'I'},
    {"oxAppliance", 'A'},
    {"oxApplianceArm", 'R'},
    {"Linux64", 'N'},
}};

// Guards every table lookup against negative or too-large numbers.
bool isKnownPlatform(int inPlatform) { return inPlatform >= 0 && inPlatform < oxPlatform_count; }

// strerror_r comes in two shapes; both give the text either in the buffer or as the result.
[[maybe_unused]] const char* errorTextOf(int inResult, const char* inBuffer) {
    // The XSI form returns 0 and fills the buffer; any other result leads to the "Unknown error"
    // text.
    return inResult == 0 ? inBuffer : nullptr;
}
// The GNU form returns the text itself, which need not be in the buffer.
[[maybe_unused]] const char* errorTextOf(const char* inResult, const char*) { return inResult; }

}  // namespace

std::string oxSysUtil::getPlatformText() {
    struct utsname theName {};
    if (uname(&theName) != 0) return "Unix";
    return std::string(theName.sysname) + ' ' + theName.release + ' ' + theName.machine;
}

std::string oxSysUtil::getHostName() {
    struct utsname theName {};
    if (uname(&theName) != 0) return std::string();
    return theName.nodename;
}

std::string oxSysUtil::getErrorText(int inErrorNumber) {
    char theBuffer[256] = {};
    // Overload resolution on strerror_r's return type picks whichever of the two shapes the C
    // library provides.
    const char* theText = errorTextOf(strerror_r(inErrorNumber, theBuffer, sizeof theBuffer), theBuffer);
    // For example "Unknown error 12345".
    if (theText == nullptr) return "Unknown error " + oxStringUtils::toString(static_cast<std::int32_t>(inErrorNumber));
    return theText;
}

int oxSysUtil::getErrno() { return errno; }

std::string oxSysUtil::makeLocationName(const char* inFile, int inLine) {
    if (inFile == nullptr) return std::string();
    return oxStream::getFileName(inFile) + ':' + oxStringUtils::toString(static_cast<std::int32_t>(inLine));
}

std::string oxSysUtil::getPlatformName(int inPlatform) {
    return isKnownPlatform(inPlatform) ? kPlatforms[static_cast<std::size_t>(inPlatform)].name : "NONE";
}

char oxSysUtil::getPlatformLetter(int inPlatform) {
    return isKnownPlatform(inPlatform) ? kPlatforms[static_cast<std::size_t>(inPlatform)].letter : 'X';
}

int oxSysUtil::getPlatformFromLetter(char inLetter) {
    for (int i = 0; i < oxPlatform_count; ++i) {
        // The first match wins, so 'W' gives 1 and never 8.
        if (kPlatforms[static_cast<std::size_t>(i)].letter == inLetter) return i;
    }
    // oxPlatform_count, one past the last platform, means no platform has this letter.
    return oxPlatform_count;
}

bool oxSysUtil::isAppliance(int inPlatform) {
    return inPlatform == oxPlatform_appliance || inPlatform == oxPlatform_applianceArm;
}
