/*
 * Exercises oxResourceRecord's helpers for record data held as TAB-separated fields, along with a
 * few record methods built on them. The field tests set how a text splits into fields, and the
 * name-field tests set which field indices hold domain names for each type code. makeDataRelative
 * and qualifyData strip or append the origin on exactly those fields, and equalData compares two
 * data texts after qualifying both. The table-driven cases share checkDataCases, which runs an
 * operation on a copy of each input and checks both the returned flag and the rewritten text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datastruct/oxResourceRecord.h"
#include "oxTestZone.h"

namespace {

using Zone = oxtest::TestZone;

// Origin for most cases. It ends in a dot, and the cases strip or append exactly this suffix, so
// "mail.zone.test." becomes "mail" and back.
constexpr const char* kOrigin = "zone.test.";

TEST(oxRecordData, Fields) {
    // An empty text still counts as one empty field, and a trailing TAB opens another, so "a\tb\t"
    // has three fields.
    EXPECT_EQ(oxResourceRecord::getFieldCount(""), 1u);
    EXPECT_EQ(oxResourceRecord::getFieldCount("a\tb\t"), 3u);
    // An index past the last field yields an empty string instead of failing.
    EXPECT_EQ(oxResourceRecord::getField("a\tb", 2), "");
    EXPECT_EQ(oxResourceRecord::getField("a\tb\tc", 1), "b");
    EXPECT_EQ(oxResourceRecord::getField("a\\\tb", 1), "b");  // a backslash does not protect the TAB here
    EXPECT_TRUE(oxResourceRecord::isFieldEmpty("a\t\tc", 1));
    // isFieldEmpty treats a missing field like an empty one, since "a" has no index 1.
    EXPECT_TRUE(oxResourceRecord::isFieldEmpty("a", 1));
    EXPECT_FALSE(oxResourceRecord::isFieldEmpty("a\t\tc", 2));
    EXPECT_EQ(oxResourceRecord::getSeparator(), '\t');
}

// isNameField(code, index) tells whether that field holds a domain name for the type. Unknown
// codes such as 999 have none, and for type 6 index 1 is a name while index 2 is not.
TEST(oxRecordData, NameFieldsByClass) {
    EXPECT_TRUE(oxResourceRecord::isNameField(5, 3));    // CNAME: every index
    EXPECT_FALSE(oxResourceRecord::isNameField(15, 0));  // MX preference
    EXPECT_TRUE(oxResourceRecord::isNameField(15, 1));
    EXPECT_TRUE(oxResourceRecord::isNameField(6, 1));
    EXPECT_FALSE(oxResourceRecord::isNameField(6, 2));
    EXPECT_TRUE(oxResourceRecord::isNameField(33, 3));
    EXPECT_TRUE(oxResourceRecord::isNameField(35, 5));
    EXPECT_TRUE(oxResourceRecord::isNameField(46, 7));
    EXPECT_TRUE(oxResourceRecord::isNameField(47, 0));
    EXPECT_FALSE(oxResourceRecord::isNameField(1, 0));
    EXPECT_FALSE(oxResourceRecord::isNameField(999, 0));

    EXPECT_FALSE(oxResourceRecord::hasNameFields(47));  // NSEC: not qualified in zone text
    EXPECT_TRUE(oxResourceRecord::hasNameFields(50));
    EXPECT_TRUE(oxResourceRecord::hasNameFields(51));
    EXPECT_FALSE(oxResourceRecord::hasNameFields(16));
    EXPECT_FALSE(oxResourceRecord::hasNameFields(999));
}

// One table row: the type code and origin passed in, the data before and after the operation, and
// the flag it must return.
struct DataCase {
    int code;
    const char* origin;
    const char* input;
    const char* output;
    bool result;
};

// Runs an operation over a table of data texts: its result and the data it leaves.
void checkDataCases(const std::vector<DataCase>& inCases, bool (*inOperation)(const std::string&, int, std::string&)) {
    // Each case works on its own copy so the operation can rewrite it in place, and the input is
    // streamed on failure to identify the row.
    for (const DataCase& theCase : inCases) {
        std::string theData = theCase.input;
        EXPECT_EQ(inOperation(theCase.origin, theCase.code, theData), theCase.result) << theCase.input;
        EXPECT_EQ(theData, theCase.output) << theCase.input;
    }
}

TEST(oxRecordData, MakeDataRelative) {
    // The flag is true whenever the origin could be applied to a type with name fields, even if
    // nothing changed: the CNAME target host.other.test. stays absolute yet returns true. It is
    // false for type 1, for the type-46 text "A\t8" that is too short to reach its name at index
    // 7, and for the origins "." and "". Origin matching ignores case but keeps the host's own
    // case, a field equal to the origin becomes empty, and for type 35 single or double quotes
    // around the three string fields are removed.
    const std::vector<DataCase> kCases = {
        {15, kOrigin, "10\tmail.zone.test.", "10\tmail", true},
        {15, kOrigin, "10\tzone.test.", "10\t", true},
        {15, kOrigin, "10\tMAIL.Zone.Test.", "10\tMAIL", true},
        {5, kOrigin, "host.other.test.", "host.other.test.", true},
        {6, kOrigin, "ns1.zone.test.\tadmin.zone.test.\t1\t3600\t600\t86400\t300",
         "ns1\tadmin\t1\t3600\t600\t86400\t300", true},
        {17, kOrigin, "zone.test.\ttxt.zone.test.", "\ttxt", true},
        {46, kOrigin, "A\t8\t2\t300\t1\t2\t3\tzone.test.\tSIG", "A\t8\t2\t300\t1\t2\t3\t\tSIG", true},
        {46, kOrigin, "A\t8", "A\t8", false},
        {47, kOrigin, "next.zone.test.\tA NS", "next\tA NS", true},
        {1, kOrigin, "10.0.0.1", "10.0.0.1", false},
        {15, ".", "10\tmail.zone.test.", "10\tmail.zone.test.", false},
        {15, "", "10\tmail.zone.test.", "10\tmail.zone.test.", false},
        {35, kOrigin, "10\t20\t\"u\"\t\"E2U+sip\"\t'!^.*$!x!'\tsrv.zone.test.", "10\t20\tu\tE2U+sip\t!^.*$!x!\tsrv",
         true},
    };
    // A captureless lambda converts to the function-pointer parameter, which adapts
    // makeDataRelative to checkDataCases.
    checkDataCases(kCases, [](const std::string& inOrigin, int inCode, std::string& ioData) {
        return oxResourceRecord::makeDataRelative(inOrigin, inCode, ioData);
    });
}

TEST(oxRecordData, QualifyData) {
    // A relative name gets the origin appended, and an empty name field becomes the origin itself.
    // With origin "@", only empty fields change (to "@"), so "10\tmail" is left alone and reports
    // false. An already absolute "sip." for type 33 or an empty origin also reports false. Type 35
    // still reports true with an absolute name, because its string fields gain double quotes
    // unless already single-quoted; an empty one becomes "".
    const std::vector<DataCase> kCases = {
        {15, kOrigin, "10\tmail", "10\tmail.zone.test.", true},
        {15, kOrigin, "10\t", "10\tzone.test.", true},
        {15, "@", "10\tmail", "10\tmail", false},
        {15, "@", "10\t", "10\t@", true},
        {33, kOrigin, "0\t5\t5060\tsip.", "0\t5\t5060\tsip.", false},
        {5, kOrigin, "", "zone.test.", true},
        {15, "", "10\t", "10\t", false},
        {35, kOrigin, "10\t20\tu\tE2U+sip\t!^.*$!x!\tsrv", "10\t20\t\"u\"\t\"E2U+sip\"\t\"!^.*$!x!\"\tsrv.zone.test.",
         true},
        {35, kOrigin, "10\t20\t\t'x'\ty\tsrv.", "10\t20\t\"\"\t'x'\t\"y\"\tsrv.", true},
    };
    // qualifyData already has the operation's signature, so its address is passed directly.
    checkDataCases(kCases, &oxResourceRecord::qualifyData);
}

TEST(oxRecordData, NAPTRQuotesComeOffAndBack) {
    // Stripping and then qualifying restores this text byte for byte, because its strings were
    // double-quoted to begin with.
    const std::string theQuoted = "100\t10\t\"u\"\t\"E2U+sip\"\t\"!^.*$!sip:x@test!\"\tsrv.zone.test.";
    std::string theData = theQuoted;
    EXPECT_TRUE(oxResourceRecord::makeDataRelative(kOrigin, 35, theData));
    EXPECT_EQ(theData, "100\t10\tu\tE2U+sip\t!^.*$!sip:x@test!\tsrv");
    EXPECT_TRUE(oxResourceRecord::qualifyData(kOrigin, 35, theData));
    EXPECT_EQ(theData, theQuoted);
}

TEST(oxRecordData, SplitLongStrings) {
    // A 600-byte field split at 255 gives 255 + 255 + 90 bytes joined by TABs.
    const std::string theSplit = oxResourceRecord::splitLongStrings(std::string(600, 'x'), 255);
    EXPECT_EQ(theSplit, std::string(255, 'x') + "\t" + std::string(255, 'x') + "\t" + std::string(90, 'x'));
    // Fields under the limit come back unchanged, including one ending in a backslash and an empty
    // field between two TABs.
    EXPECT_EQ(oxResourceRecord::splitLongStrings("a\\\tb", 255), "a\\\tb");
    EXPECT_EQ(oxResourceRecord::splitLongStrings("a\t\tb", 255), "a\t\tb");
    EXPECT_EQ(oxResourceRecord::splitLongStrings("", 255), "");
    // Each field is cut on its own: "abcde" at limit 2 becomes ab, cd, e, while "fg" already fits.
    EXPECT_EQ(oxResourceRecord::splitLongStrings("abcde\tfg", 2), "ab\tcd\te\tfg");
}

TEST(oxRecordData, EqualData) {
    struct Case {
        int code;
        const char* lhs;
        const char* rhs;
        bool caseSensitive;
        bool equal;
    };
    // Both sides are qualified against the origin before comparing, so a relative name and its
    // absolute form match in either order, and "@" stands for the origin. With the case flag
    // false, "MAIL" matches "mail.ZONE.test.". Non-name fields such as the MX preference and the
    // type-6 serial must match exactly, and an empty text equals only another empty text.
    const Case kCases[] = {
        {5, "mail", "mail.zone.test.", true, true},
        {5, "mail.zone.test.", "mail", true, true},
        {5, "@", "zone.test.", true, true},
        {5, "zone.test.", "@", true, true},
        {5, "MAIL", "mail.ZONE.test.", false, true},
        {5, "MAIL", "mail.zone.test.", true, false},
        {5, "mail", "post.zone.test.", false, false},
        {1, "10.0.0.1", "10.0.0.2", false, false},
        {15, "10\tmail", "10\tmail.zone.test.", true, true},
        {15, "10\tmail", "20\tmail.zone.test.", true, false},
        {6, "ns1\tadmin\t1", "ns1.zone.test.\tadmin.zone.test.\t1", true, true},
        {6, "ns1\tadmin\t1", "ns1.zone.test.\tadmin.zone.test.\t2", true, false},
        {16, "abc", "abc", true, true},
        {16, "", "", true, true},
        {16, "a", "", true, false},
    };
    for (const Case& theCase : kCases) {
        EXPECT_EQ(oxResourceRecord::equalData(kOrigin, theCase.code, theCase.lhs, theCase.rhs, theCase.caseSensitive),
                  theCase.equal)
            << theCase.lhs << " / " << theCase.rhs;
    }
}

TEST(oxRecordData, ActiveDirectoryNames) {
    // For type 1, names such as domaindnszones.x and the empty name match; for 28, ForestDnsZones
    // does. For type 2 only _msdcs itself matches, not a name below it. Type 33 needs a service
    // and protocol pair such as _ldap._tcp, so a bare _ldap fails, and the type-5 name _ldap. does
    // not match.
    EXPECT_TRUE(oxResourceRecord::isActiveDirectoryName(1, "domaindnszones.x"));
    EXPECT_TRUE(oxResourceRecord::isActiveDirectoryName(28, "ForestDnsZones"));
    EXPECT_TRUE(oxResourceRecord::isActiveDirectoryName(1, ""));
    EXPECT_TRUE(oxResourceRecord::isActiveDirectoryName(2, "_MSDCS"));
    EXPECT_TRUE(oxResourceRecord::isActiveDirectoryName(33, "_ldap._tcp"));
    EXPECT_TRUE(oxResourceRecord::isActiveDirectoryName(33, "_KERBEROS._udp"));
    EXPECT_FALSE(oxResourceRecord::isActiveDirectoryName(2, "_msdcs.x"));
    EXPECT_FALSE(oxResourceRecord::isActiveDirectoryName(5, "_ldap."));
    EXPECT_FALSE(oxResourceRecord::isActiveDirectoryName(33, "_ldap"));
    // isActiveDirectoryRecord applies the same test to the record's own type and name.
    EXPECT_TRUE(oxResourceRecord(nullptr, "_gc._tcp", "", 33, "", "", 0, true).isActiveDirectoryRecord());
}

TEST(oxRecordData, NormalizeDurations) {
    // For type 6 (SOA), the TTL and timer fields 3 to 5 become seconds: 1d → 86400, 1h → 3600, 10m
    // → 600, 2w → 1209600. The serial at index 2 keeps "2w", and the plain 300 at index 6 stays.
    oxResourceRecord theRecord(nullptr, "", "1d", 6, "ns1\tadmin\t2w\t1h\t10m\t2w\t300", "", 0, true);
    theRecord.normalizeDurations();
    EXPECT_EQ(theRecord.getTTL(), "86400");
    EXPECT_EQ(theRecord.getData(), "ns1\tadmin\t2w\t3600\t600\t1209600\t300");

    // A TTL that is not a duration, such as "soon", is left as it is.
    oxResourceRecord theOther(nullptr, "", "soon", 15, "10\t1h", "", 0, true);
    theOther.normalizeDurations();
    EXPECT_EQ(theOther.getTTL(), "soon");
    EXPECT_EQ(theOther.getData(), "10\t1h");  // only SOA timers are converted
}

TEST(oxRecordData, RecordFieldAccess) {
    oxResourceRecord theA(nullptr, "h", "", 1, "a", "", 0, true);
    // setDataField pads with empty fields up to the index, so setting index 3 of "a" gives a, two
    // empty fields, then x.
    theA.setDataField(3, "x");
    EXPECT_EQ(theA.getData(), "a\t\t\tx");
    // The value goes in raw, so a TAB inside it adds a field and shifts the later ones right.
    theA.setDataField(1, "y\tz");
    EXPECT_EQ(theA.getData(), "a\ty\tz\t\tx");
    // Emptying index 0 keeps its TAB, so the field count does not drop.
    theA.setDataField(0, "");
    EXPECT_EQ(theA.getData(), "\ty\tz\t\tx");

    Zone theZone(kOrigin);
    oxResourceRecord theMX(&theZone, "h", "", 15, "10\tmail", "", 0, true);
    // Inside a zone, setDataField strips the origin from a name field. getDataField(index, true)
    // puts it back, while false returns the stored relative form.
    theMX.setDataField(1, "mail.zone.test.");
    EXPECT_EQ(theMX.getData(), "10\tmail");
    EXPECT_EQ(theMX.getDataField(1, true), "mail.zone.test.");
    EXPECT_EQ(theMX.getDataField(1, false), "mail");
    // Index 0 of an MX is not a name field, so qualifying leaves "10" as it is.
    EXPECT_EQ(theMX.getDataField(0, true), "10");
    // Given an origin text instead of a bool, the name is qualified against that origin rather
    // than the zone. The literal is tested separately because a string literal converts to bool
    // more readily than to std::string.
    EXPECT_EQ(theMX.getDataField(1, "other.test."), "mail.other.test.");
    EXPECT_EQ(theMX.getDataField(1, std::string("other.test.")), "mail.other.test.");
    EXPECT_EQ(theMX.getDataField(0, "other.test."), "10");

    // Relative to another origin: the data's result decides when it is true.
    oxResourceRecord theCNAME(nullptr, "www.other.test.", "", 5, "host.other.test.", "", 0, true);
    // The given origin is stripped from the owner name and, through the data rules, from the CNAME
    // target.
    EXPECT_TRUE(theCNAME.makeRelativeTo("other.test."));
    EXPECT_EQ(theCNAME.getName(), "www");
    EXPECT_EQ(theCNAME.getData(), "host");
    oxResourceRecord theAddress(nullptr, "www.other.test.", "", 1, "10.0.0.1", "", 0, true);
    // The first call strips the name and reports true; once the name is already relative, a second
    // call reports false.
    EXPECT_TRUE(theAddress.makeRelativeTo("other.test."));
    EXPECT_FALSE(theAddress.makeRelativeTo("other.test."));
    // A record with no collection reports false from makeDataRelative, even for an MX with a name
    // field.
    EXPECT_FALSE(oxResourceRecord(nullptr, "h", "", 15, "10\tmail", "", 0, true).makeDataRelative());
}

}  // namespace
