/*
 * Covers oxResourceRecord's type tables, its name handling inside a collection, and the value
 * semantics of a record: copying, equality, ordering and hashing. makeRecord builds an enabled
 * record with TTL 3600, optionally inside a TestZone whose domain name drives how names are made
 * relative on construction and qualified by makeAbsolute. The AssertCaptureTest fixtures collect
 * assertion reports in itsReports. That lets tests check that an empty domain name, or a type
 * change inside a collection, is reported while the call still returns a result.
 */
#include <gtest/gtest.h>

#include <string>

#include "datastruct/oxResourceRecord.h"
#include "oxAssertCapture.h"
#include "oxTestZone.h"

namespace {

using Zone = oxtest::TestZone;

oxResourceRecord makeRecord(std::int32_t inType, const std::string& inName = "host", const std::string& inData = "",
                            oxRecordCollection* inZone = nullptr) {
    // Defaults give name "host", empty data and no collection, with aging 0 and an empty comment.
    return oxResourceRecord(inZone, inName, "3600", inType, inData, "", 0, true);
}

TEST(oxRecordTypes, Lookups) {
    // Names match case-insensitively. Comment, $TTL and Any all give 0 while EmptyLine has its own
    // 400, so getTypeCode is not the inverse of getTypeName for 300.
    EXPECT_EQ(oxResourceRecord::getTypeCode("mx"), 15);
    EXPECT_EQ(oxResourceRecord::getTypeCode("nsec3param"), 51);
    EXPECT_EQ(oxResourceRecord::getTypeCode("Comment"), 0);
    EXPECT_EQ(oxResourceRecord::getTypeCode("$TTL"), 0);
    EXPECT_EQ(oxResourceRecord::getTypeCode("EmptyLine"), 400);
    EXPECT_EQ(oxResourceRecord::getTypeCode("Any"), 0);

    EXPECT_STREQ(oxResourceRecord::getTypeName(300), "$TTL");
    EXPECT_STREQ(oxResourceRecord::getTypeName(301), "$INCLUDE");
    EXPECT_STREQ(oxResourceRecord::getTypeName(302), "$GENERATE");
    EXPECT_EQ(kPseudoSOA, "[[pseudo SOA]]");
    // Code 0 is named Comment, and unknown codes such as 7 or negative ones give an empty string.
    EXPECT_STREQ(oxResourceRecord::getTypeName(0), "Comment");
    EXPECT_STREQ(oxResourceRecord::getTypeName(400), "EmptyLine");
    EXPECT_STREQ(oxResourceRecord::getTypeName(7), "");
    EXPECT_STREQ(oxResourceRecord::getTypeName(105), "CAA");
    EXPECT_STREQ(oxResourceRecord::getTypeName(-65281), "");

    // getDataClass maps several codes onto another code, such as 38 → 33, 400 → 32 and 65282 → 15.
    EXPECT_EQ(oxResourceRecord::getDataClass(38), 33u);
    EXPECT_EQ(oxResourceRecord::getDataClass(400), 32u);
    EXPECT_EQ(oxResourceRecord::getDataClass(65282), 15u);

    // Internal and wire codes differ only for remapped types: CAA 105 travels as 257 and 104 as
    // 32769, while 28 and 65281 pass unchanged both ways.
    EXPECT_EQ(oxResourceRecord::toWireType(105), 257);
    EXPECT_EQ(oxResourceRecord::toWireType(104), 32769);
    EXPECT_EQ(oxResourceRecord::toWireType(65281), 65281);
    EXPECT_EQ(oxResourceRecord::fromWireType(32769), 104);
    EXPECT_EQ(oxResourceRecord::fromWireType(257), 105);
    EXPECT_EQ(oxResourceRecord::fromWireType(28), 28);

    const std::vector<std::string> theNames = oxResourceRecord::getTypeNames();
    // ASSERT stops the test before front() and back() run on an empty list; the 37 names start
    // with A and end with WKS.
    ASSERT_EQ(theNames.size(), 37u);
    EXPECT_EQ(theNames.front(), "A");
    EXPECT_EQ(theNames.back(), "WKS");

    // isDNSSECType holds for these seven codes, internal 104 included, and not for 59, 60, 1 or
    // CAA 105.
    for (const int theCode : {43, 46, 47, 48, 50, 51, 104}) EXPECT_TRUE(oxResourceRecord::isDNSSECType(theCode));
    for (const int theCode : {59, 60, 1, 105}) EXPECT_FALSE(oxResourceRecord::isDNSSECType(theCode));
}

TEST(oxResourceRecordNames, ConstructorMakesNamesRelative) {
    struct Case {
        const char* domain;
        const char* given;
        const char* stored;
    };
    // A name is stored relative when it ends in "." plus the zone's domain, compared without case.
    // hostzone.test. stays absolute because the match must fall on a label boundary. The apex
    // becomes the empty name, and under the root zone "host." becomes "host".
    const Case kCases[] = {
        {"zone.test.", "host.ZONE.test.", "host"},
        {"zone.test.", "zone.test.", ""},
        {"zone.test.", "hostzone.test.", "hostzone.test."},
        {"zone.test.", "host.other.test.", "host.other.test."},
        {".", "host.", "host"},
    };
    for (const Case& theCase : kCases) {
        Zone theZone(theCase.domain);
        EXPECT_EQ(makeRecord(1, theCase.given, "10.0.0.1", &theZone).getName(), theCase.stored) << theCase.given;
    }
}

TEST(oxResourceRecordNames, MakeAbsolute) {
    Zone theZone("zone.test.");
    const oxResourceRecord theRecord = makeRecord(1, "", "", &theZone);
    // makeAbsolute turns the empty name into the domain, appends the domain to relative names and
    // leaves names ending in a dot alone.
    EXPECT_EQ(theRecord.makeAbsolute(""), "zone.test.");
    EXPECT_EQ(theRecord.makeAbsolute("host"), "host.zone.test.");
    EXPECT_EQ(theRecord.makeAbsolute("host."), "host.");
    EXPECT_EQ(theRecord.getAbsoluteName(), "zone.test.");

    Zone theRoot(".");
    // Under the root the result gains only one dot: "host" → "host.".
    EXPECT_EQ(makeRecord(1, "", "", &theRoot).makeAbsolute("host"), "host.");
    EXPECT_EQ(makeRecord(1).makeAbsolute("host"), "host");  // no collection
}

// Collects assertion reports in itsReports so a test can continue past a failed assertion and
// check both the returned value and the report text.
class oxResourceRecordAssertions : public oxtest::AssertCaptureTest {};

TEST_F(oxResourceRecordAssertions, EmptyDomainNameAndTypeChangeInACollection) {
    Zone theEmpty("");
    oxResourceRecord theRecord = makeRecord(1, "host", "", &theEmpty);
    // Each call with an empty domain name reports once. "host" still gains a trailing dot, while
    // "" stays empty.
    EXPECT_EQ(theRecord.makeAbsolute("host"), "host.");
    EXPECT_EQ(theRecord.makeAbsolute(""), "");
    ASSERT_EQ(itsReports.size(), 2u);
    // The report names the source file and quotes the failed condition.
    EXPECT_NE(itsReports[0].find("datastruct/oxResourceRecord"), std::string::npos);
    EXPECT_NE(itsReports[0].find("\"!itsCollection->getDomainName().empty()\""), std::string::npos);

    // Changing the type of a record that belongs to a collection is reported, though the new type
    // is still stored.
    theRecord.setType(28);
    EXPECT_EQ(theRecord.getType(), 28);
    ASSERT_EQ(itsReports.size(), 3u);
    EXPECT_NE(itsReports[2].find("\"!itsCollection\""), std::string::npos);
}

TEST(oxResourceRecordNames, SettersKeepNamesRelative) {
    Zone theZone("zone.test.");
    oxResourceRecord theRecord = makeRecord(15, "a", "10\tmail", &theZone);
    // setName and setData make their input relative to the zone, just as the constructor does.
    theRecord.setName("www.zone.test.");
    EXPECT_EQ(theRecord.getName(), "www");
    theRecord.setData("20\tmx.zone.test.");
    EXPECT_EQ(theRecord.getData(), "20\tmx");
    // Handed its own field, the setter still applies the collection.
    Zone theOther("other.test.");
    oxResourceRecord theMoved = makeRecord(1, "x.zone.test.", "", &theOther);
    EXPECT_EQ(theMoved.getName(), "x.zone.test.");
    theOther.rename("zone.test.");
    theMoved.setName(theMoved.getName());
    EXPECT_EQ(theMoved.getName(), "x");
}

TEST(oxResourceRecordModel, TXTDataIsSplitAt255) {
    Zone theZone("zone.test.");
    const std::string theLong(300, 'x');
    // The split is checked both without a collection and inside one, so it does not depend on the
    // zone.
    for (oxRecordCollection* theCollection :
         {static_cast<oxRecordCollection*>(nullptr), static_cast<oxRecordCollection*>(&theZone)}) {
        const oxResourceRecord theRecord = makeRecord(16, "t", theLong, theCollection);
        EXPECT_EQ(theRecord.getData(), std::string(255, 'x') + "\t" + std::string(45, 'x'));
    }
    // Other types keep long fields.
    EXPECT_EQ(makeRecord(99, "t", theLong).getData(), theLong);
}

TEST(oxResourceRecordModel, CopyLeavesTheCollectionAssignmentTakesIt) {
    Zone theZone("zone.test.");
    oxResourceRecord theRecord(&theZone, 7, "h.zone.test.", "60", 1, "10.0.0.1", "c", 5, false);
    theRecord.setMultiLine(true);
    theRecord.getProperties().setProperty("k", "v");

    // The copy keeps ref, the relative name, aging, the enabled flag and properties, but not the
    // collection or the multi-line flag.
    oxResourceRecord theCopy(theRecord);
    EXPECT_EQ(theCopy.getCollection(), nullptr);
    EXPECT_FALSE(theCopy.isMultiLine());
    EXPECT_EQ(theCopy.getRef(), 7);
    EXPECT_EQ(theCopy.getName(), "h");
    EXPECT_EQ(theCopy.getAging(), 5u);
    EXPECT_FALSE(theCopy.isEnabled());
    // A property set as "k" is found as "K", so property keys match regardless of case.
    EXPECT_EQ(theCopy.getProperties().getValue("K"), "v");

    // Copy assignment, unlike the copy constructor, also takes the collection and the multi-line
    // flag.
    theCopy = theRecord;
    EXPECT_EQ(theCopy.getCollection(), &theZone);
    EXPECT_TRUE(theCopy.isMultiLine());
}

TEST(oxResourceRecordModel, Predicates) {
    // isWildcard needs "*" alone or as the whole first label, and is false for type 105 even when
    // the name is "*".
    EXPECT_TRUE(makeRecord(1, "*").isWildcard());
    EXPECT_TRUE(makeRecord(1, "*.Sub").isWildcard());
    EXPECT_FALSE(makeRecord(1, "*x").isWildcard());
    EXPECT_FALSE(makeRecord(105, "*").isWildcard());

    EXPECT_FALSE(makeRecord(105).isRecord());
    EXPECT_FALSE(makeRecord(65281).isRecord());
    EXPECT_TRUE(makeRecord(104).isRecord());
    EXPECT_TRUE(makeRecord(301).isDirective());
    EXPECT_TRUE(makeRecord(400).isCommentOrEmptyLine());
    EXPECT_TRUE(makeRecord(28).isAddressRecord());

    // isBlank(true) accepts an empty-line entry that carries only a comment; with false, that
    // comment makes it non-blank. A type-1 entry with all texts empty is not blank.
    EXPECT_TRUE(oxResourceRecord(nullptr, "", "", 400, "", "x", 0, true).isBlank(true));
    EXPECT_FALSE(oxResourceRecord(nullptr, "", "", 400, "", "x", 0, true).isBlank(false));
    EXPECT_FALSE(oxResourceRecord(nullptr, "", "", 1, "", "", 0, true).isBlank(true));

    // With false, the MX named Mail matches "mail" but the type-1 "mail" does not; with true, that
    // type-1 record matches "MAIL". An empty MX name matches anything, an empty query matches
    // nothing, and a $TTL entry does not match.
    EXPECT_TRUE(makeRecord(15, "Mail").matchesName("mail", false));
    EXPECT_FALSE(makeRecord(1, "mail").matchesName("mail", false));
    EXPECT_TRUE(makeRecord(1, "mail").matchesName("MAIL", true));
    EXPECT_TRUE(makeRecord(15, "").matchesName("anything", false));
    EXPECT_FALSE(makeRecord(15, "mail").matchesName("", false));
    EXPECT_FALSE(makeRecord(300, "").matchesName("x", true));

    struct TTLCase {
        const char* ttl;
        std::int32_t seconds;
    };
    // getTTLSeconds applies unit suffixes (1h → 3600) and returns -1 for an empty or unparsable
    // TTL.
    for (const TTLCase& theCase : {TTLCase{"1h", 3600}, TTLCase{"86400", 86400}, TTLCase{"", -1}, TTLCase{"abc", -1}}) {
        oxResourceRecord theRecord = makeRecord(1);
        theRecord.setTTL(theCase.ttl);
        EXPECT_EQ(theRecord.getTTLSeconds(), theCase.seconds) << theCase.ttl;
    }

    // getAddress parses the data for types 1 and 28, and for a CNAME returns an address that is
    // not legal.
    EXPECT_EQ(makeRecord(1, "h", "10.0.0.1").getAddress(), oxIPv6("10.0.0.1"));
    EXPECT_EQ(makeRecord(28, "h", "fe80::1").getAddress(), oxIPv6("fe80::1"));
    EXPECT_FALSE(makeRecord(5, "h", "10.0.0.1").getAddress().isLegal());
}

TEST(oxResourceRecordModel, EqualityAndSameRecord) {
    oxResourceRecord theA(nullptr, "Host", "60", 1, "10.0.0.1", "Note", 0, true);
    oxResourceRecord theB(nullptr, "host", "3600", 1, "10.0.0.1", "note", 9, true);
    // Ref and aging also differ between the two records, yet none of the isEqual calls below
    // depend on them.
    theB.setRef(12);
    EXPECT_FALSE(theA.isEqual(theB, false, false, false, false));  // TTL differs
    EXPECT_TRUE(theA.isEqual(theB, false, false, false, true));    // comment case never counts
    EXPECT_FALSE(theA.isEqual(theB, true, false, false, true));    // name case does when asked
    // isSameRecord ignores TTL, comment case and name case (Host vs host), but not the enabled
    // flag.
    EXPECT_TRUE(theA.isSameRecord(theB));
    theB.setEnabled(false);
    EXPECT_FALSE(theA.isSameRecord(theB));
    EXPECT_FALSE(theA.isEqual(theB, false, false, false, true));
    // The third flag makes isEqual skip the enabled flag that failed the call just above.
    EXPECT_TRUE(theA.isEqual(theB, false, false, true, true));

    // Comment lines compare their comments byte for byte, and 0 and 400 alike.
    const oxResourceRecord theComment(nullptr, "", "", 0, "", "Note", 0, true);
    const oxResourceRecord theLower(nullptr, "", "", 400, "", "note", 0, true);
    const oxResourceRecord theSame(nullptr, "x", "", 400, "", "Note", 0, false);
    EXPECT_FALSE(theComment.isEqual(theLower, false, false, false, false));
    // theSame differs in name, code and enabled flag yet still equals theComment, so for comment
    // lines only the comment counts.
    EXPECT_TRUE(theComment.isEqual(theSame, false, false, false, false));
    EXPECT_TRUE(theComment.isSameRecord(theSame));
    EXPECT_FALSE(theComment.isSameRecord(theLower));
}

TEST(oxResourceRecordModel, OrderAndHash) {
    const oxResourceRecord theEnabled(nullptr, "h", "60", 1, "10.0.0.1", "", 0, true);
    const oxResourceRecord theDisabled(nullptr, "h", "60", 1, "10.0.0.1", "", 0, false);
    // When everything else matches, enabled sorts before disabled, and the order is strict: a
    // record is not less than itself.
    EXPECT_TRUE(theEnabled < theDisabled);
    EXPECT_FALSE(theDisabled < theEnabled);
    EXPECT_FALSE(theEnabled < theEnabled);

    // Names that differ only in case fall through to the type.
    EXPECT_TRUE(oxResourceRecord(nullptr, "B", "", 1, "", "", 0, true) <
                oxResourceRecord(nullptr, "b", "", 2, "", "", 0, true));
    // Otherwise byte order: "B" before "a".
    EXPECT_TRUE(oxResourceRecord(nullptr, "B", "", 9, "", "", 0, true) <
                oxResourceRecord(nullptr, "a", "", 1, "", "", 0, true));
    // Data breaks the last tie, compared byte by byte.
    EXPECT_TRUE(oxResourceRecord(nullptr, "a", "", 1, "1", "", 0, true) <
                oxResourceRecord(nullptr, "a", "", 1, "2", "", 0, true));

    // FNV-1a of "a" (0x61), then "b" (0x62), then the code bytes 00 01.
    std::uint32_t theExpected = 2166136261u;
    // 2166136261 and 16777619 are the 32-bit FNV offset basis and prime. The name and data are
    // lowercased before hashing, as the "A"/"B" call shows.
    for (const std::uint8_t theByte : {0x61, 0x62, 0x00, 0x01}) theExpected = (theExpected ^ theByte) * 16777619u;
    EXPECT_EQ(oxResourceRecord::hash("A", 1, "B"), theExpected);
    // Only name, type and data feed the hash, so records that differ in case, TTL, comment, aging
    // or enabled flag hash alike.
    EXPECT_EQ(oxResourceRecord(nullptr, "A", "1", 1, "B", "x", 0, true).hash(),
              oxResourceRecord(nullptr, "a", "2", 1, "b", "y", 3, false).hash());
    // The code enters as two bytes, so 1 (00 01) and 257 (01 01) give different hashes.
    EXPECT_NE(oxResourceRecord::hash("a", 1, "b"), oxResourceRecord::hash("a", 257, "b"));
}

}  // namespace
