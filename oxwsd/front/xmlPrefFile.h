#pragma once
// Small routines over the preference file "preferences.cfg" of the working directory, in
// the properties text format. The daemon itself reads its preferences through the server
// frame; these serve tools and embedding hosts that have only a working directory.

#include <cstdint>
#include <string>

class oxProperties;

// The file name, relative to the working directory.
inline constexpr const char* kPrefFileName = "preferences.cfg";

// The file can be opened for reading.
bool prefFileExists();
std::string prefFileName();
// Reads the file into the store; false when it cannot be opened or read.
bool readPrefFile(oxProperties& outStore);
// Reads the file afresh and looks the key up.
bool getPrefValue(const std::string& inKey, std::string& outValue);
// "sessiontimeout", default 1200 (also when the file cannot be read).
uint32_t getSessionTimeoutPref();
// "testvalue", default "Default value read"; "Unable to open file" when the file cannot be read.
std::string getTestValuePref();
// Every entry followed by a line end, written to a temporary file that replaces the old one.
bool writePrefFile(const oxProperties& inStore);
// Reads the file (an unreadable one leaves it alone and gives false), sets the key, writes it.
bool setPrefValue(const std::string& inKey, const std::string& inValue);
