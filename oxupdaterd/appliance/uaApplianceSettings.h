#pragma once
// The key-and-value settings of the services and SNMP scripts: reading them from a
// script's output, the table of service switches, and building the "-set" input.

#include <array>
#include <istream>
#include <map>
#include <string>
#include <vector>

// One service switch as the services script reports it.
struct uaServiceSetting {
    std::string key;
    std::string value;
    std::string description;

    bool operator==(const uaServiceSetting&) const = default;
};

class oxNetWriter;

// Net form: key, value and description, each as C string.
oxNetWriter& operator<<(oxNetWriter& ioWriter, const uaServiceSetting& inSetting);

// Ties a services-script key to the element name of the services documents.
struct uaServiceName {
    const char* key;
    const char* element;
};

inline constexpr std::array<uaServiceName, 5> kServiceNames = {{
    {"OX_SERVICE_SSH", "ssh"},
    {"OX_SERVICE_DNS", "dns"},
    {"OX_SERVICE_DHCP", "dhcp"},
    {"OX_SERVICE_CENTRAL", "central"},
    {"OX_SERVICE_WEB", "web"},
}};

// SNMP settings: key to value, keys in byte order.
using uaSNMPSettings = std::map<std::string, std::string>;

class uaApplianceSettings {
public:
    uaApplianceSettings() = delete;

    // Runs the services script with "-get" and appends one setting per well-formed line
    // ("key = value # description"); throws 262 on a failed run.
    static void readServiceSettings(std::vector<uaServiceSetting>& outSettings);
    // Runs the SNMP script with "-get" and stores one entry per line "key = value" (the
    // later line for a key wins); throws 262 on a failed run.
    static void readSNMPSettings(uaSNMPSettings& outSettings);

    // The parsers of the two readers, over the captured output.
    static void parseServiceSettings(std::istream& ioOutput, std::vector<uaServiceSetting>& outSettings);
    static void parseSNMPSettings(std::istream& ioOutput, uaSNMPSettings& outSettings);

    // A copy of the value under the key, or the fallback.
    static std::string getSettingValue(const uaSNMPSettings& inSettings, const std::string& inKey,
                                       const std::string& inFallback);

    // The "-set" input: "key=value\n" per setting, in order.
    static std::string buildSettingLines(const std::vector<uaServiceSetting>& inSettings);
    static std::string buildSettingLines(const uaSNMPSettings& inSettings);

    // Refuses (293) a value for a "key=value" input line that holds a control character:
    // it could add a line of its own.
    static void checkSettingValue(const std::string& inKey, const std::string& inValue);

    // The services-script key of a services element name; null when it is none.
    static const char* serviceKeyOfElement(const std::string& inElement);
    // The element name of a services-script key; null when it is none.
    static const char* serviceElementOfKey(const std::string& inKey);
};
