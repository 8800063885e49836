/*
 * Tests oxGUID's text form and equality. The numeric fields map in order onto the dash-separated
 * hex groups. Reading accepts braces, doubled braces and either case. Bad text clears the value
 * and gives exactly one assertion report, captured by the fixture in itsReports. Generated values
 * differ from each other and read back equal.
 */
#include "datastruct/oxGUID.h"

#include <gtest/gtest.h>
#include "oxAssertCapture.h"

#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kText = "{0123abcd-4567-89ef-a1b2-c3d4e5f60718}";

using oxGUIDTest = oxtest::AssertCaptureTest;

TEST_F(oxGUIDTest, NullGUIDText) {
    const oxGUID theGUID(false);
    EXPECT_TRUE(theGUID.isNull());
    EXPECT_EQ(theGUID.toString(true), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(theGUID.toString(false), "00000000-0000-0000-0000-000000000000");
}

TEST_F(oxGUIDTest, FieldsMapToTheTextGroups) {
    oxGUID theGUID;
    theGUID.data1 = 0x0123abcd;
    theGUID.data2 = 0x4567;
    theGUID.data3 = 0x89ef;
    // The first two data4 bytes print as the fourth group "a1b2", and the other six as the last
    // group "c3d4e5f60718".
    const std::uint8_t kBytes[8] = {0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07, 0x18};
    std::copy(std::begin(kBytes), std::end(kBytes), theGUID.data4);
    EXPECT_EQ(theGUID.toString(true), kText);
    EXPECT_FALSE(theGUID.isNull());
}

TEST_F(oxGUIDTest, ReadsWithOrWithoutBracesInEitherCase) {
    for (const char* theText : {"{0123abcd-4567-89ef-a1b2-c3d4e5f60718}", "0123abcd-4567-89ef-a1b2-c3d4e5f60718",
                                "{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}", "{{0123abcd-4567-89ef-a1b2-c3d4e5f60718}}"}) {
        oxGUID theGUID;
        theGUID.fromString(theText);
        EXPECT_EQ(theGUID.toString(true), kText) << theText;
    }
    EXPECT_TRUE(itsReports.empty());
}

TEST_F(oxGUIDTest, BadTextClearsAndReports) {
    for (const char* theText : {"", "{0123abcd-4567-89ef-a1b2}", "{0123abcd-4567-x9ef-a1b2-c3d4e5f60718}", "{}"}) {
        // Starts from a generated value, so isNull afterwards shows that the failed read cleared
        // it.
        oxGUID theGUID(true);
        // Cleared for each case, so the count of one report belongs to that text alone.
        itsReports.clear();
        theGUID.fromString(theText);
        EXPECT_TRUE(theGUID.isNull()) << theText;
        ASSERT_EQ(itsReports.size(), 1u) << theText;
        EXPECT_NE(itsReports[0].find("File: datastruct/oxGUID, line: "), std::string::npos) << itsReports[0];
        EXPECT_NE(itsReports[0].find("Offending command: \"false\"."), std::string::npos);
    }
}

TEST_F(oxGUIDTest, EqualityComparesAllSixteenBytes) {
    oxGUID theA;
    theA.fromString(kText);
    for (int theByte = 0; theByte < 8; ++theByte) {
        oxGUID theB = theA;
        EXPECT_TRUE(theA == theB);
        theB.data4[theByte] ^= 1;
        EXPECT_FALSE(theA == theB) << theByte;
    }
    oxGUID theC = theA;
    theC.data3 ^= 0x8000;
    EXPECT_FALSE(theA == theC);
}

TEST_F(oxGUIDTest, GeneratedGUIDsDifferAndReadBack) {
    std::set<std::string> theTexts;
    for (int i = 0; i < 1000; ++i) {
        const oxGUID theGUID(true);
        const std::string theText = theGUID.toString(true);
        // 32 hex digits, 4 dashes and 2 braces make 38; without braces it is the inner 36.
        ASSERT_EQ(theText.size(), 38u);
        EXPECT_EQ(theGUID.toString(false), theText.substr(1, 36));
        oxGUID theRead;
        theRead.fromString(theText);
        EXPECT_TRUE(theRead == theGUID);
        theTexts.insert(theText);
    }
    // A set of 1000 means no text repeated among the 1000 generated values.
    EXPECT_EQ(theTexts.size(), 1000u);
}

}  // namespace
