/*
 * Checks oxSysUtil's platform table and several text helpers. For each index below
 * oxPlatform_count it tests the name, the letter and the appliance flag, and it also tests the
 * fallbacks outside that range. It then checks location names made from a file name and line, and
 * compares error and platform texts with strerror and uname.
 */
#include "util/oxSysUtil.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(oxSysUtil, PlatformTableNamesLettersAndAppliances) {
    const char* const kNames[] = {"Unknown",     "Windows",        "MacOS",  "Linux",     "SunOS",
                                  "MacOS-X",     "FreeBSD",        "HP-UX",  "Windows64", "SunOS.x86",
                                  "oxAppliance", "oxApplianceArm", "Linux64"};
    const std::string kLetters = "UWMLSXFHWIARN";
    for (int i = 0; i < oxPlatform_count; ++i) {
        EXPECT_EQ(kNames[i], oxSysUtil::getPlatformName(i));
        EXPECT_EQ(kLetters[static_cast<std::size_t>(i)], oxSysUtil::getPlatformLetter(i));
        // Only indexes 10 and 11, the two oxAppliance entries, report as appliances.
        EXPECT_EQ(i == 10 || i == 11, oxSysUtil::isAppliance(i));
    }
    // Out-of-range indexes on either side give the name "NONE" and the letter 'X'.
    EXPECT_EQ("NONE", oxSysUtil::getPlatformName(13));
    EXPECT_EQ("NONE", oxSysUtil::getPlatformName(-1));
    EXPECT_EQ('X', oxSysUtil::getPlatformLetter(13));
    EXPECT_EQ('X', oxSysUtil::getPlatformLetter(-1));
    EXPECT_EQ(12, oxSysUtil::getPlatformFromLetter('N'));
    // 'W' is shared by indexes 1 and 8, and the lookup returns the lower one. 'X' is both the
    // fallback letter and index 5's letter, so it maps to 5. Unknown letters, '\0' and lowercase
    // all give 13.
    EXPECT_EQ(1, oxSysUtil::getPlatformFromLetter('W'));  // the first of two
    EXPECT_EQ(5, oxSysUtil::getPlatformFromLetter('X'));
    EXPECT_EQ(13, oxSysUtil::getPlatformFromLetter('Z'));
    EXPECT_EQ(13, oxSysUtil::getPlatformFromLetter('\0'));
    EXPECT_EQ(13, oxSysUtil::getPlatformFromLetter('n'));
}

TEST(oxSysUtil, LocationNamesUseTheFileNameOnly) {
    // Everything up to the last '/' is dropped, and the line is appended after ':'. A null file
    // name gives "".
    EXPECT_EQ("unit:24", oxSysUtil::makeLocationName("/a/b/unit", 24));
    EXPECT_EQ("unit.h:7", oxSysUtil::makeLocationName("unit.h", 7));
    EXPECT_EQ("", oxSysUtil::makeLocationName(nullptr, 7));
}

TEST(oxSysUtil, ErrorTextsAndPlatformText) {
    EXPECT_EQ(std::strerror(ENOENT), oxSysUtil::getErrorText(ENOENT));
    EXPECT_EQ(std::strerror(EACCES), oxSysUtil::getErrorText(EACCES));
    // Even an error number with no known meaning yields some text.
    EXPECT_FALSE(oxSysUtil::getErrorText(99999).empty());
    errno = EPIPE;
    EXPECT_EQ(EPIPE, oxSysUtil::getErrno());

    struct utsname theName {};
    ASSERT_EQ(0, uname(&theName));
    // The platform text is sysname, release and machine joined by single spaces.
    EXPECT_EQ(std::string(theName.sysname) + ' ' + theName.release + ' ' + theName.machine,
              oxSysUtil::getPlatformText());
}

}  // namespace
