#pragma once
// Facts of the operating system as texts: platform, errno texts, source locations.

#include <string>

// Platform numbers; their names and code letters are in oxSysUtil.
enum oxPlatform : int {
    oxPlatform_unknown = 0,
    oxPlatform_windows = 1,
    oxPlatform_macOS = 2,
    oxPlatform_linux = 3,
    oxPlatform_sunOS = 4,
    oxPlatform_macOSX = 5,
    oxPlatform_freeBSD = 6,
    oxPlatform_hpUX = 7,
    oxPlatform_windows64 = 8,
    oxPlatform_sunOSx86 = 9,
    oxPlatform_appliance = 10,
    oxPlatform_applianceArm = 11,
    oxPlatform_linux64 = 12,
    oxPlatform_count = 13
};

class oxSysUtil {
public:
    oxSysUtil() = delete;

    // uname's system name, release and machine joined by blanks; "Unix" when uname fails.
    static std::string getPlatformText();
    // uname's node name (the host name); empty when uname fails.
    static std::string getHostName();
    // The C library's text for an errno value (thread-safe).
    static std::string getErrorText(int inErrorNumber);
    // The calling thread's errno.
    static int getErrno();
    // "<file name without directories>:<line>", the name of a source-located mutex;
    // empty for a null file.
    static std::string makeLocationName(const char* inFile, int inLine);

    // "NONE" and 'X' outside 0 to 12.
    static std::string getPlatformName(int inPlatform);
    static char getPlatformLetter(int inPlatform);
    // The first platform with that letter ('W' gives 1); oxPlatform_count when none has it.
    static int getPlatformFromLetter(char inLetter);
    static bool isAppliance(int inPlatform);
};
