/*
 * Checks how resource records become zone-file text through the static writeZoneLine and
 * getZoneLine and the member forms of oxResourceRecord. A Line holds every argument of the static
 * writer, with defaults for an enabled MX record named host, and zoneLine streams one into a
 * string, so each table row overrides only the fields it is about. Further tests cover the
 * multi-line SOA and aligned forms, the exception for short SOA data together with what stays in
 * the stream, an assertion report caught by the capture fixture, and how a record object's own
 * state and multi-line flag steer its output.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "datastruct/oxResourceRecord.h"
#include "messages/oxException.h"
#include "oxAssertCapture.h"

namespace {

// Designated initializers in the cases must name these members in declaration order, so a new
// field has to go where the rows can still list theirs in order.
struct Line {
    const char* name = "host";
    const char* ttl = "3600";
    int code = 15;
    const char* data = "10\tmail";
    const char* comment = "";
    std::uint32_t aging = 0;
    bool enabled = true;
    bool omitAt = false;
    bool alwaysTTL = true;
    const char* origin = nullptr;
    bool showIN = true;
    char sep = '\t';
    bool multiLine = false;
};

// Passes the fields in writeZoneLine's parameter order; a new writer parameter needs both a Line
// field and a place in this call.
std::string zoneLine(const Line& inLine) {
    std::ostringstream theStream;
    oxResourceRecord::writeZoneLine(theStream, inLine.name, inLine.ttl, inLine.code, inLine.data, inLine.comment,
                                    inLine.aging, inLine.enabled, inLine.omitAt, inLine.alwaysTTL, inLine.origin,
                                    inLine.showIN, inLine.sep, inLine.multiLine);
    return theStream.str();
}

TEST(oxZoneLine, RecordLines) {
    // Each row pairs the overrides of one Line with the exact text expected; fields a row does not
    // name keep the Line defaults.
    struct Case {
        Line line;
        const char* text;
    };
    // Worked rules from the rows: with origin zone.test. both the name host and the data mail get
    // the origin appended, and an empty name or empty NS data becomes the origin itself; aging 365
    // adds a [AGE:365] column before the TTL; TXT data is split at tabs into quoted strings with
    // inner quotes escaped; code 300 writes a $TTL directive and falls back to 86400 on an empty
    // TTL; 302 writes its data as it stands; 400 writes nothing; SRV targets are qualified but
    // NSEC data is not.
    const Case kCases[] = {
        {{.comment = "backup"}, "host\t3600\tIN\tMX\t10\tmail\t;backup"},
        {{.comment = "backup", .enabled = false}, ";host\t3600\tIN\tMX\t10\tmail\t;backup"},
        {{.comment = "backup", .origin = "zone.test."}, "host.zone.test.\t3600\tIN\tMX\t10\tmail.zone.test.\t;backup"},
        {{.name = "", .ttl = "", .code = 2, .data = "ns1"}, "@\t\tIN\tNS\tns1"},
        {{.name = "", .ttl = "", .code = 2, .data = "ns1", .alwaysTTL = false, .showIN = false}, "@\tNS\tns1"},
        {{.name = "", .ttl = "", .code = 2, .data = "ns1", .omitAt = true, .alwaysTTL = false}, "\tIN\tNS\tns1"},
        {{.name = "", .code = 2, .data = "", .origin = "zone.test."}, "zone.test.\t3600\tIN\tNS\tzone.test."},
        {{.name = "", .code = 5, .data = ""}, "@\t3600\tIN\tCNAME\t@"},
        {{.code = 1, .data = "10.0.0.1", .aging = 365}, "host\t[AGE:365]\t3600\tIN\tA\t10.0.0.1"},
        {{.code = 16, .data = "hello\tworld"}, "host\t3600\tIN\tTXT\t\"hello\"\t\"world\""},
        {{.code = 16, .data = ""}, "host\t3600\tIN\tTXT\t\"\""},
        {{.code = 99, .data = ""}, "host\t3600\tIN\tSPF\t"},
        {{.code = 16, .data = "say \"hi\""}, "host\t3600\tIN\tTXT\t\"say \\\"hi\\\"\""},
        {{.code = 16, .data = "already \\\"escaped"}, "host\t3600\tIN\tTXT\t\"already \\\"escaped\""},
        {{.code = 16, .data = "end\\"}, "host\t3600\tIN\tTXT\t\"end\\\\\""},
        {{.code = 16, .data = "a\\\tb", .sep = ' '}, "host 3600 IN TXT \"a\\\\\" \"b\""},
        {{.code = 13, .data = "PC\tLinux"}, "host\t3600\tIN\tHINFO\t\"PC\"\t\"Linux\""},
        {{.code = 105, .data = "0\tissue\tca.test"}, "host\t3600\tIN\tCAA\t0\tissue\t\"ca.test\""},
        {{.code = 105, .data = "0\tissue\t'ca.test'"}, "host\t3600\tIN\tCAA\t0\tissue\t'ca.test'"},
        {{.code = 105, .data = "0\tissue\tca\ttest"}, "host\t3600\tIN\tCAA\t0\tissue\t\"ca\ttest\""},
        {{.name = "", .ttl = "", .code = 0, .data = "", .comment = "note"}, ";note"},
        {{.code = 0, .data = "", .comment = "note"}, "host\t3600\tIN\tN/A\t\t;note"},
        {{.ttl = "1h", .code = 300}, "$TTL 1h"},
        {{.ttl = "", .code = 300, .comment = "c"}, "$TTL 86400"},
        {{.code = 301, .data = "/etc/zone", .comment = "inc"}, "/etc/zone\t;inc"},
        {{.code = 302, .data = "1-9 h$ A 10.0.0.$"}, "1-9 h$ A 10.0.0.$"},
        {{.code = 400, .comment = "gone"}, ""},
        {{.code = 7, .data = "x\ty", .sep = ' '}, "host 3600 IN  x y"},
        {{.code = 33, .data = "0\t5\t5060\tsip", .origin = "zone.test.", .sep = ' '},
         "host.zone.test. 3600 IN SRV 0 5 5060 sip.zone.test."},
        {{.code = 47, .data = "next\tA", .origin = "zone.test."}, "host.zone.test.\t3600\tIN\tNSEC\tnext\tA"},
    };
    // The expected text goes out as the failure message, so a failing row names itself.
    for (const Case& theCase : kCases) EXPECT_EQ(zoneLine(theCase.line), theCase.text) << theCase.text;
}

// itsReports holds the assertion reports raised while a test of this fixture runs.
class oxZoneLineAssertions : public oxtest::AssertCaptureTest {};

TEST_F(oxZoneLineAssertions, CAAWithoutThreeFieldsEndsAfterTheSeparator) {
    // CAA data with only two fields leaves the value column empty: the separator is still written,
    // then the comment, and exactly one report quoting the condition "false" is raised.
    EXPECT_EQ(zoneLine({.code = 105, .data = "0\tissue", .comment = "c"}), "host\t3600\tIN\tCAA\t\t;c");
    ASSERT_EQ(itsReports.size(), 1u);
    EXPECT_NE(itsReports[0].find("\"false\""), std::string::npos);
}

TEST(oxZoneLine, MultiLineSOA) {
    // The first two SOA fields stay on the record line; each further field goes on its own line
    // after three tabs, and a parenthesis closes the last.
    const Line theSOA{.name = "", .code = 6, .data = "ns1.\tadmin.\t1\t3600\t600\t86400\t300", .multiLine = true};
    EXPECT_EQ(zoneLine(theSOA),
              "@\t3600\tIN\tSOA\tns1.\tadmin. (\n\t\t\t1\n\t\t\t3600\n\t\t\t600\n\t\t\t86400\n\t\t\t300)");

    std::ostringstream theStream;
    try {
        // Two data fields are too few: the writer throws error value 1834, but only after the
        // name, TTL, class and type are already in the stream.
        oxResourceRecord::writeZoneLine(theStream, "", "3600", 6, "ns1.\tadmin.", "", 0, true, false, true, nullptr,
                                        true, '\t', true);
        FAIL() << "no exception";
    } catch (const oxException& theError) {
        EXPECT_EQ(theError.errorMessage.getErrorValue(), 1834);
        EXPECT_STREQ(theError.what(), "SOA data must have more than two fields.");
    }
    // What came before the data stays in the stream.
    EXPECT_EQ(theStream.str(), "@\t3600\tIN\tSOA");
    // Empty data fails the same check through getZoneLine.
    EXPECT_THROW(oxResourceRecord::getZoneLine("", "", 6, "", "", 0, true, nullptr, true, '\t', true), oxException);

    // The single-line form with a blank separator.
    EXPECT_EQ(oxResourceRecord::getZoneLine("", "", 6, "ns1\tadmin\t1\t2\t3\t4\t5", "", 0, true, "zone.test.", false,
                                            ' ', false),
              "zone.test.  SOA ns1.zone.test. admin.zone.test. 1 2 3 4 5");
}

TEST(oxZoneLine, AlignedAForm) {
    // Host, two spaces and 300 take 9 characters and 13 spaces follow, so 22 characters come
    // before the space that starts IN.
    const std::string theColumn = "host  300" + std::string(13, ' ');
    EXPECT_EQ(zoneLine({.ttl = "300", .code = 1, .data = "10.0.0.1", .multiLine = true}),
              theColumn + " IN    A    10.0.0.1");
    EXPECT_EQ(zoneLine({.ttl = "300", .code = 1, .data = "10.0.0.1", .enabled = false, .multiLine = true}),
              ";" + theColumn + " IN    A    10.0.0.1");
    // The TTL always follows the name after two spaces; padding fills only up to the column, so a
    // 21-character name gets none, and a comment still follows after a tab.
    EXPECT_EQ(zoneLine({.name = "a-very-long-host-name",
                        .ttl = "300",
                        .code = 38,
                        .data = "x",
                        .comment = "c",
                        .multiLine = true}),
              "a-very-long-host-name  300 IN    A    x\t;c");
}

TEST(oxZoneLine, RecordForms) {
    // The record is built so that its forms start with a semicolon unless the arguments of a form
    // say otherwise.
    oxResourceRecord theRecord(nullptr, "host", "3600", 15, "10\tmail", "c", 0, false);
    EXPECT_EQ(theRecord.getZoneLine(false, true, ' '), ";host 3600 IN MX 10 mail ;c");
    // With the arguments true, false and TAB the line has neither the leading semicolon nor IN.
    EXPECT_EQ(theRecord.getZoneLine(true, false, '\t'), "host\t3600\tMX\t10\tmail\t;c");

    std::ostringstream theStream;
    theRecord.writeZoneLine(theStream, ' ', true, true, false);
    EXPECT_EQ(theStream.str(), ";host 3600 IN MX 10 mail ;c");

    // A multi-line record writes TAB between columns whatever separator it is given.
    theRecord.setMultiLine(true);
    // Emptying the stream between writes keeps each expectation to exactly one write.
    theStream.str("");
    theRecord.writeZoneLine(theStream, ' ', true, true, false);
    EXPECT_EQ(theStream.str(), ";host\t3600\tIN\tMX\t10\tmail\t;c");
    // getZoneLine still honours the space separator while the record is multi-line; only the
    // stream writer switches to tabs.
    EXPECT_EQ(theRecord.getZoneLine(false, true, ' '), ";host 3600 IN MX 10 mail ;c");

    theRecord.setMultiLine(false);
    theStream.str("");
    // The name column is left empty, but the semicolon and the TAB after it stay.
    theRecord.writeZoneLineWithoutName(theStream, '\t', false, true);
    EXPECT_EQ(theStream.str(), ";\t3600\tIN\tMX\t10\tmail\t;c");

    // The std::string overload takes one argument fewer than the char pointer form, with no aging
    // value; the empty TTL leaves an empty column between the name and IN.
    EXPECT_EQ(oxResourceRecord::getZoneLine(std::string("h"), std::string(""), 2, std::string("ns"), std::string(""),
                                            true, nullptr, true, '\t', false),
              "h\t\tIN\tNS\tns");
}

}  // namespace
