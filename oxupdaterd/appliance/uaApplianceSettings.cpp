/*
 * Reads the services and SNMP settings by running each script with "-get", checking the run, and
 * parsing the captured output into keys, values and, for services, descriptions. It also builds
 * "key=value" lines for the "-set" input, refuses values that hold control characters, and maps
 * service keys to element names through kServiceNames. Parsing is kept apart from running the
 * scripts, so the parsers work on any istream.
 */
#include "appliance/uaApplianceSettings.h"

#include "appliance/uaAppliancePaths.h"
#include "appliance/uaApplianceScript.h"
#include "messages/oxException.h"
#include "netobjects/oxNetWriter.h"
#include "util/oxStreamUtils.h"
#include "util/oxStringUtils.h"

#include <sstream>

namespace {

constexpr const char* kServicesReadFailed = "Error while reading service config. Got error: $i.";
constexpr const char* kSNMPReadFailed = "Error while reading SNMP config. Got error: $i.";

// Calls inTake with the two trimmed fields of every output line "a=b" (exactly one '=').
template <typename Take>
void forEachKeyValueLine(std::istream& ioOutput, Take inTake) {
    // theFields is cleared before each split, so fields from one line never carry over into the
    // next.
    std::string theLine;
    std::vector<std::string> theFields;
    while (oxStreamUtils::readLine(ioOutput, theLine, -1)) {
        theFields.clear();
        // Lines with no '=' or with more than one are skipped; "a=b=c", for example, gives three
        // fields and is dropped. Only the key is trimmed here, and the raw value side is left to
        // each caller.
        if (oxStringUtils::split(theLine, theFields, '=') != 2) continue;
        inTake(oxStringUtils::trim(theFields[0]), theFields[1]);
    }
}

std::string runGet(const char* inScript, const char* inTemplate) {
    // A failed run throws before any parsing, so outSettings is left unchanged.
    const uaApplianceScript::Result theRun = uaApplianceScript::run(inScript, {"-get"}, std::string());
    uaApplianceScript::checkRun(theRun, inTemplate);
    return theRun.output;
}

template <typename Settings, typename Parse>
void readFromScript(const char* inScript, const char* inTemplate, Settings& outSettings, Parse inParse) {
    std::istringstream theOutput(runGet(inScript, inTemplate));
    inParse(theOutput, outSettings);
}

// Values are written without escaping. A newline inside a value would start a new line, which is
// why checkSettingValue refuses control characters.
void appendLine(std::string& ioText, const std::string& inKey, const std::string& inValue) {
    ioText += inKey;
    ioText.push_back('=');
    ioText += inValue;
    ioText.push_back('\n');
}

}  // namespace

oxNetWriter& operator<<(oxNetWriter& ioWriter, const uaServiceSetting& inSetting) {
    ioWriter.putString(inSetting.key);
    ioWriter.putString(inSetting.value);
    ioWriter.putString(inSetting.description);
    return ioWriter;
}

void uaApplianceSettings::readServiceSettings(std::vector<uaServiceSetting>& outSettings) {
    readFromScript(uaAppliancePaths::kServicesScript, kServicesReadFailed, outSettings, parseServiceSettings);
}

void uaApplianceSettings::readSNMPSettings(uaSNMPSettings& outSettings) {
    readFromScript(uaAppliancePaths::kSNMPScript, kSNMPReadFailed, outSettings, parseSNMPSettings);
}

void uaApplianceSettings::parseServiceSettings(std::istream& ioOutput, std::vector<uaServiceSetting>& outSettings) {
    // A line such as "OX_SERVICE_SSH = on # Secure shell" gives key "OX_SERVICE_SSH", value "on"
    // and description "Secure shell". A value side without exactly one '#' is skipped. Entries are
    // appended, so existing ones stay and duplicate keys are kept.
    forEachKeyValueLine(ioOutput, [&outSettings](const std::string& inKey, const std::string& inRest) {
        std::vector<std::string> theParts;
        if (oxStringUtils::split(inRest, theParts, '#') != 2) return;
        outSettings.push_back({inKey, oxStringUtils::trim(theParts[0]), oxStringUtils::trim(theParts[1])});
    });
}

void uaApplianceSettings::parseSNMPSettings(std::istream& ioOutput, uaSNMPSettings& outSettings) {
    // A later line for the same key overwrites the earlier one. Entries already in the map that
    // the output does not mention are kept.
    forEachKeyValueLine(ioOutput, [&outSettings](const std::string& inKey, const std::string& inValue) {
        outSettings[inKey] = oxStringUtils::trim(inValue);
    });
}

std::string uaApplianceSettings::getSettingValue(const uaSNMPSettings& inSettings, const std::string& inKey,
                                                 const std::string& inFallback) {
    const auto theFound = inSettings.find(inKey);
    // A key that is present with an empty value counts as found, and its empty value is returned
    // rather than the fallback.
    return theFound != inSettings.end() ? theFound->second : inFallback;
}

std::string uaApplianceSettings::buildSettingLines(const std::vector<uaServiceSetting>& inSettings) {
    std::string theText;
    // Lines follow the vector's order; the SNMP overload below emits keys in the map's byte order.
    for (const uaServiceSetting& theSetting : inSettings) appendLine(theText, theSetting.key, theSetting.value);
    return theText;
}

std::string uaApplianceSettings::buildSettingLines(const uaSNMPSettings& inSettings) {
    std::string theText;
    for (const auto& [theKey, theValue] : inSettings) appendLine(theText, theKey, theValue);
    return theText;
}

void uaApplianceSettings::checkSettingValue(const std::string& inKey, const std::string& inValue) {
    // Bytes below 0x20 (including tab, CR and LF) and 0x7F throw. Bytes from 0x80 upward pass, so
    // UTF-8 text is accepted, and an empty value passes too.
    for (const char theChar : inValue) {
        const auto theByte = static_cast<unsigned char>(theChar);
        if (theByte < 0x20 || theByte == 0x7F) {
            throw oxException(oxErr_invalidArgument, "The value of \"$n\" must not hold control characters", 'n',
                              inKey);
        }
    }
}

const char* uaApplianceSettings::serviceKeyOfElement(const std::string& inElement) {
    // A linear, case-sensitive search over the five entries. An unknown name returns null, which
    // callers must check before use.
    for (const uaServiceName& theName : kServiceNames) {
        if (inElement == theName.element) return theName.key;
    }
    return nullptr;
}

const char* uaApplianceSettings::serviceElementOfKey(const std::string& inKey) {
    for (const uaServiceName& theName : kServiceNames) {
        if (inKey == theName.key) return theName.element;
    }
    return nullptr;
}
