#pragma once
// Hides secrets in the texts that the appliance handlers write to the log: the values of
// "key=value" lines and of XML elements and attributes whose names look like a password,
// a secret, a key or an SNMP community (ignoring case).

#include <string>

class uaLogMask {
public:
    uaLogMask() = delete;

    static constexpr const char* kMask = "*****";

    // True when the name holds "pass", "secret", "key" or "community", ignoring case.
    static bool isSecretName(const std::string& inName);
    // Every line "key=value" whose key is secret gets the mask as its value.
    static std::string maskSettingLines(const std::string& inText);
    // Text of elements and values of attributes with secret names replaced by the mask;
    // everything else (declarations, comments, layout) stays as it is.
    static std::string maskXMLText(const std::string& inText);
};
