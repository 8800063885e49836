/*
 * Tests the text forms of oxObjReference: the braced "{#type-#id}" form, the REST path
 * "restName/id", and the readers that accept both. refToRESTPath maps only a well-formed reference
 * whose type is in the table and returns any other text unchanged. RESTPathToRef maps a path back
 * and passes braced text through. An unclosed quote in either direction is thrown to the caller as
 * oxException.
 */
#include <gtest/gtest.h>

#include "datastruct/oxObjReference.h"
#include "messages/oxException.h"

#include <cstdint>
#include <string>

TEST(oxObjReferenceText, numericForm) {
    EXPECT_EQ(oxObjReference(4, 17).toString(), "{#4-#17}");
    // Ids are written as unsigned decimals up to 0xFFFFFFFF.
    EXPECT_EQ(oxObjReference(42, 0xFFFFFFFEu).toString(), "{#42-#4294967294}");
    EXPECT_EQ(oxObjReference(7, 0xFFFFFFFFu).toString(), "{#7-#4294967295}");
}

TEST(oxObjReferenceText, nullAndZeroGiveZeroForm) {
    EXPECT_TRUE(oxObjReference().isNull());
    EXPECT_EQ(oxObjReference().toString(), "{#0-#0}");
    EXPECT_EQ(oxObjReference(0, 0).toString(), "{#0-#0}");
}

namespace {

struct TextCase {
    const char* input;
    const char* output;
};

TEST(oxObjReferenceText, RefToRESTPath) {
    // The "#" before the id is optional, and spaces inside the braces are allowed. Types 0 and 15
    // both map to "unknown", and an id that is not a number is copied with its quotes. A type
    // beyond the table, a type given by name, trailing text, an unquoted space or a type too large
    // for 32 bits leaves the text as it was.
    const TextCase kCases[] = {
        {"{#4-#17}", "dnsZones/17"},
        {"{#4-17}", "dnsZones/17"},
        {"{ # 4 - # 17 }", "dnsZones/17"},
        {"{#0-#5}", "unknown/5"},
        {"{#15-#5}", "unknown/5"},
        {"{#4-#zone1.}", "dnsZones/zone1."},
        {"{#4-#\"a b\"}", "dnsZones/\"a b\""},
        {"{#43-#1}", "{#43-#1}"},
        {"{DNSZone-#17}", "{DNSZone-#17}"},
        {"{#4-#17} ", "{#4-#17} "},
        {"{#4-#a b}", "{#4-#a b}"},
        {"{#4-#17}}", "{#4-#17}}"},
        {"{#99999999999-#1}", "{#99999999999-#1}"},
        {"{}", "{}"},
        {"", ""},
        {"dnsZones/17", "dnsZones/17"},
    };
    for (const TextCase& theCase : kCases) {
        EXPECT_EQ(oxObjReference::refToRESTPath(theCase.input), theCase.output) << theCase.input;
    }
}

TEST(oxObjReferenceText, RESTPathToRef) {
    // The REST name matches in any case, and "~" before the id keeps it as a name (no "#"). A path
    // of one part yields only the id part. A type name that is no REST name stays as text.
    // Everything after the first slash is the id, except that an address with a numeric prefix
    // stays whole. Braced input passes unchanged, and blanks give "{}".
    const TextCase kCases[] = {
        {"dnsZones/17", "{#4-#17}"},
        {"DNSZONES/17", "{#4-#17}"},
        {"dnsZones/zone1.", "{#4-zone1.}"},
        {"dnsZones/~17", "{#4-17}"},
        {"~dnsZones/17", "{#4-#17}"},
        {"4/17", "{#4-#17}"},
        {"17", "{-#17}"},
        {"~17", "{-17}"},
        {"zone1.", "{-zone1.}"},
        {"DNSZone/17", "{DNSZone-#17}"},
        {"dnsZones/a/b", "{#4-a/b}"},
        {"dnsZones/", "{#4-}"},
        {"10.0.0.0/24", "{-10.0.0.0/24}"},
        {"10.0.0.1", "{-10.0.0.1}"},
        {"fe80::1/64", "{-fe80::1/64}"},
        {"10.0.0.0/abc", "{10.0.0.0-abc}"},
        {"{#4-#17}", "{#4-#17}"},
        {"  {anything", "  {anything"},
        {"   ", "{}"},
        // A bare collection name is a one-part path: the name is the id part.
        {"users", "{-users}"},
        {"~users", "{-users}"},
    };
    for (const TextCase& theCase : kCases) {
        EXPECT_EQ(oxObjReference::RESTPathToRef(theCase.input), theCase.output) << theCase.input;
    }
    // Empty and null input both give an empty string.
    EXPECT_EQ(oxObjReference::RESTPathToRef(""), "");
    EXPECT_EQ(oxObjReference::RESTPathToRef(nullptr), "");
}

TEST(oxObjReferenceText, LexerErrorsReachTheCaller) {
    EXPECT_THROW(oxObjReference::refToRESTPath("{#4-#\"open}"), oxException);
    EXPECT_THROW(oxObjReference::RESTPathToRef("dnsZones/\"open"), oxException);
}

TEST(oxObjReferenceText, ConversionsAreInverseForEveryTypeButFifteen) {
    // Every row of the 43-row table except 15 makes a path from its REST name and reads back to
    // the same braced text.
    for (std::uint32_t theType = 0; theType < 43; ++theType) {
        if (theType == 15) continue;
        const std::string theRef = oxObjReference(theType, 17).toString();
        const std::string thePath = oxObjReference::refToRESTPath(theRef);
        EXPECT_EQ(thePath, std::string(kObjectType[theType][1]) + "/17");
        // Type 0 with id 17 is written {#0-#17}; only the null reference has the zero form.
        EXPECT_EQ(oxObjReference::RESTPathToRef(thePath.c_str()), theRef) << theType;
    }
    // Row 15's path is "unknown/17", and "unknown" maps to type 0.
    EXPECT_EQ(oxObjReference::RESTPathToRef(oxObjReference::refToRESTPath("{#15-#17}").c_str()), "{#0-#17}");
}

// The result and the type, id and name that fromString writes, followed by what the string
// constructor builds from the same text.
struct ReaderCase {
    const char* text;
    bool result;
    std::uint32_t type;
    std::uint32_t id;
    const char* name;
    oxObjReference constructed;
};

TEST(oxObjReferenceText, Readers) {
    constexpr std::uint32_t kNull = oxObjReference::kNullId;
    // The type can be a number, a type name in any case or a REST path. An id that is not a number
    // goes into the name, and the id is left as kNullId. Text that is neither form, such as
    // "zone/1" or "43/1", becomes a whole name of type 0. A failure writes type 0, kNullId and an
    // empty name.
    const ReaderCase kCases[] = {
        {"{#4-#17}", true, 4, 17, "", {4, 17}},
        {"{DNSZone-#17}", true, 4, 17, "", {4, 17}},
        {"{dnszone-#17}", true, 4, 17, "", {4, 17}},
        {"dnsZones/17", true, 4, 17, "", {4, 17}},
        {"4/17", true, 4, 17, "", {4, 17}},
        {"{-#17}", true, 0, 17, "", {0, 17}},
        {"{DNSZone-zone1.}", true, 4, kNull, "zone1.", {}},
        {"{#4-a-b}", true, 4, kNull, "a-b", {}},
        {"dnsZones/~zone1.", true, 4, kNull, "zone1.", {}},
        {"zone1.", true, 0, kNull, "zone1.", {}},
        {"zone/1", true, 0, kNull, "zone/1", {}},
        {"43/1", true, 0, kNull, "43/1", {}},
        {"{#4-#x}", false, 0, kNull, "", {}},
        {"{Nothing-#1}", false, 0, kNull, "", {}},
        {"{#43-#1}", false, 0, kNull, "", {}},
        {"{#4}", false, 0, kNull, "", {}},
        {"dnsZones/", true, 4, kNull, "", {4, kNull}},
        {"", true, 0, kNull, "", {}},
    };
    for (const ReaderCase& theCase : kCases) {
        // Starts from (9, 9) and "old", so every expectation shows that fromString wrote both
        // outputs, even when it failed.
        oxObjReference theRef(9, 9);
        std::string theName = "old";
        EXPECT_EQ(oxObjReference::fromString(theCase.text, theRef, theName), theCase.result) << theCase.text;
        EXPECT_EQ(theRef, oxObjReference(theCase.type, theCase.id)) << theCase.text;
        EXPECT_EQ(theName, theCase.name) << theCase.text;
        EXPECT_EQ(oxObjReference(std::string(theCase.text)), theCase.constructed) << theCase.text;
    }
}

TEST(oxObjReferenceText, BracedReaderKeepsWhatTheTextDoesNotSet) {
    oxObjReference theRef(7, 9);
    std::string theName = "kept";
    // "{-}" sets neither part, so both keep their earlier values; "{#6-}" then sets only the type.
    EXPECT_TRUE(oxObjReference::fromBracedString("{-}", theRef, theName));
    EXPECT_EQ(theRef, oxObjReference(7, 9));
    EXPECT_EQ(theName, "kept");
    EXPECT_TRUE(oxObjReference::fromBracedString("{#6-}", theRef, theName));
    EXPECT_EQ(theRef, oxObjReference(6, 9));
    // Empty braces and text without braces both fail.
    EXPECT_FALSE(oxObjReference::fromBracedString("{}", theRef, theName));
    EXPECT_FALSE(oxObjReference::fromBracedString("#4-#1", theRef, theName));
}

}  // namespace
