/*
 * Tests the settings layer directly: parsing service and SNMP lines from a stream, building
 * setting lines, refusing control characters, the service name table and the log masking. Stream
 * parsing is tested through two small helpers and needs no scripts. The ApplianceScripts tests use
 * fake scripts to check how a script run is started and how its failures are reported.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "appliance/uaAppliancePaths.h"
#include "appliance/uaApplianceScript.h"
#include "appliance/uaApplianceSettings.h"
#include "appliance/uaLogMask.h"
#include "messages/oxException.h"
#include "uaApplianceFixture.h"

namespace {

// Parses from a string stream so the tests can feed exact text, line ends included, without any
// script.
std::vector<uaServiceSetting> parseServices(const std::string& inOutput) {
    std::istringstream theStream(inOutput);
    std::vector<uaServiceSetting> theSettings;
    uaApplianceSettings::parseServiceSettings(theStream, theSettings);
    return theSettings;
}

uaSNMPSettings parseSNMP(const std::string& inOutput) {
    std::istringstream theStream(inOutput);
    uaSNMPSettings theSettings;
    uaApplianceSettings::parseSNMPSettings(theStream, theSettings);
    return theSettings;
}

// A line is kept only with exactly one '=' and one '#'. Blanks around the key, value and
// description are trimmed, and CRLF ends lines like LF. Duplicate keys are kept in order. The last
// line, which lacks a line end, does not appear in the result.
TEST(ApplianceSettings, ServiceLinesNeedOneEqualsSignAndOneHash) {
    const std::vector<uaServiceSetting> theSettings = parseServices(
        "OX_SERVICE_SSH = 1 # Secure shell\n"
        "OX_SERVICE_DNS=0\n"       // no description: skipped
        "OX_SERVICE_DHCP=1#a#b\n"  // two '#': skipped
        "OX_SERVICE_WEB=1=2#x\n"   // two '=': skipped
        "\n"
        "OX_SERVICE_WEB=0#Web\r\n"
        "OX_SERVICE_SSH=0#again\r\n"
        "OX_SERVICE_CENTRAL=1#unended");
    const std::vector<uaServiceSetting> theExpected = {
        {"OX_SERVICE_SSH", "1", "Secure shell"},
        {"OX_SERVICE_WEB", "0", "Web"},
        {"OX_SERVICE_SSH", "0", "again"},
    };
    EXPECT_EQ(theSettings, theExpected);
}

// SNMP settings are sorted by key and a later line replaces an earlier one, so ENABLED ends as 0.
// A value keeps any inner '#' and quotes, a leading '#' on a key stays in the key, and the final
// line without a line end is not kept.
TEST(ApplianceSettings, SNMPLinesLaterKeyWinsAndOddLinesAreSkipped) {
    const uaSNMPSettings theSettings = parseSNMP(
        "SNMP_AGENT_ENABLED=1\r\n"
        "SNMP_AGENT_COMMUNITY = a=b\r\n"  // two '=': skipped
        "SNMP_TRAP_HOST=\n"               // empty value
        "# a comment\n"                   // no '=': skipped
        "#SNMP_TRAP_PORT=162\n"           // stored under "#SNMP_TRAP_PORT"
        "SNMP_AGENT_SYSCONTACT = \"ops\" # desk \n"
        "SNMP_AGENT_ENABLED=0\n"
        "SNMP_TRAP_COMMUNITY=unended");
    const uaSNMPSettings theExpected = {
        {"#SNMP_TRAP_PORT", "162"},
        {"SNMP_AGENT_ENABLED", "0"},
        {"SNMP_AGENT_SYSCONTACT", "\"ops\" # desk"},
        {"SNMP_TRAP_HOST", ""},
    };
    EXPECT_EQ(theSettings, theExpected);
    // A stored empty value is returned in place of the default; only a missing key falls back to
    // the default.
    EXPECT_EQ(uaApplianceSettings::getSettingValue(theSettings, "SNMP_TRAP_HOST", "x"), "");
    EXPECT_EQ(uaApplianceSettings::getSettingValue(theSettings, "SNMP_TRAP_PORT", "none"), "none");
}

TEST(ApplianceSettings, SettingLinesAndControlCharacters) {
    // SNMP lines come out in key order, and service lines drop their description.
    EXPECT_EQ(uaApplianceSettings::buildSettingLines(uaSNMPSettings{{"B", "2"}, {"A", ""}}), "A=\nB=2\n");
    EXPECT_EQ(uaApplianceSettings::buildSettingLines(std::vector<uaServiceSetting>{{"K", "v", "d"}}), "K=v\n");
    EXPECT_NO_THROW(uaApplianceSettings::checkSettingValue("K", "any text, even \"quoted\" # = ok"));
    // Line feed, carriage return, tab, NUL and DEL are all refused. Each error is
    // oxErr_invalidArgument, and its text names the key.
    const std::vector<std::string> kBadValues = {"1\nOX_SERVICE_WEB=1", "a\rb", "tab\there", std::string("nul\0x", 5),
                                                 "del\x7f"};
    for (const std::string& theBad : kBadValues) {
        try {
            uaApplianceSettings::checkSettingValue("OX_SERVICE_SSH", theBad);
            ADD_FAILURE() << "accepted " << testing::PrintToString(theBad);
        } catch (const oxException& theException) {
            EXPECT_EQ(theException.errorMessage.getErrorValue(), oxErr_invalidArgument);
            EXPECT_NE(std::string(theException.what()).find("OX_SERVICE_SSH"), std::string::npos);
        }
    }
}

TEST(ApplianceSettings, ServiceSettingNetForm) {
    oxDynamicNetWriter theWriter(16);
    theWriter << uaServiceSetting{"K", "1", "d e"};
    // Each field is written with a terminating zero byte: 2 + 2 + 4 = 8 bytes.
    EXPECT_EQ(bytesOf(theWriter), std::string("K\0"
                                              "1\0"
                                              "d e\0",
                                              8));
}

TEST(ApplianceSettings, ServiceNameTable) {
    // The lookup is case-sensitive in both directions, and the NTP key has no element name.
    EXPECT_STREQ(uaApplianceSettings::serviceKeyOfElement("web"), "OX_SERVICE_WEB");
    EXPECT_STREQ(uaApplianceSettings::serviceElementOfKey("OX_SERVICE_CENTRAL"), "central");
    EXPECT_EQ(uaApplianceSettings::serviceKeyOfElement("Web"), nullptr);
    EXPECT_EQ(uaApplianceSettings::serviceElementOfKey("OX_SERVICE_NTP"), nullptr);
}

TEST(ApplianceLogMask, SecretsAreHiddenInLinesAndXML) {
    // Secret key names are matched without regard to case, and only their values are replaced with
    // *****.
    EXPECT_EQ(uaLogMask::maskSettingLines("SNMP_AGENT_COMMUNITY=public\nSNMP_TRAP_HOST=h\nsnmp_trap_community=x\n"),
              "SNMP_AGENT_COMMUNITY=*****\nSNMP_TRAP_HOST=h\nsnmp_trap_community=*****\n");
    // The declaration and the comment stay as they are, and so does the empty apiKey element. The
    // password element, the key attribute and the shared secret are masked, including the blanks
    // and line ends around the secret.
    EXPECT_EQ(uaLogMask::maskXMLText("<?xml version=\"1.0\"?>\n<!-- password -->\n<cfg><user>bob</user>"
                                     "<Password>s3cret</Password><apiKey/><ssh key='abc' port=\"22\">x</ssh>"
                                     "<sharedSecret>\n  hidden \n</sharedSecret></cfg>"),
              "<?xml version=\"1.0\"?>\n<!-- password -->\n<cfg><user>bob</user>"
              "<Password>*****</Password><apiKey/><ssh key='*****' port=\"22\">x</ssh>"
              "<sharedSecret>*****</sharedSecret></cfg>");
    // A secret in a CDATA section or below a child element is hidden too; a longer name
    // that starts like the element does not end it.
    EXPECT_EQ(uaLogMask::maskXMLText("<cfg><password><![CDATA[s3<cr>et]]></password><key><v>k1</v></key>"
                                     "<key><keyboard>x</keyboard>k2</key><user>bob</user></cfg>"),
              "<cfg><password>*****</password><key>*****</key><key>*****</key><user>bob</user></cfg>");
    EXPECT_TRUE(uaLogMask::isSecretName("PassPhrase"));
    EXPECT_FALSE(uaLogMask::isSecretName("hostname"));
}

class ApplianceScripts : public ApplianceFixture {};

TEST_F(ApplianceScripts, FailedRunsGiveTheExitCodeInHexadecimal) {
    const struct {
        int exitCode;
        const char* text;
    } kCases[] = {{2, "2"}, {10, "A"}, {42, "2A"}, {255, "FF"}};
    // Each exit code appears in the message in uppercase hexadecimal without a prefix: 10 becomes
    // A and 255 becomes FF.
    for (const auto& theCase : kCases) {
        fakeScript(uaAppliancePaths::kSNMPScript, "SNMP_AGENT_ENABLED=1\n", theCase.exitCode);
        uaSNMPSettings theSettings;
        try {
            uaApplianceSettings::readSNMPSettings(theSettings);
            ADD_FAILURE() << "no error for exit code " << theCase.exitCode;
        } catch (const oxException& theException) {
            EXPECT_EQ(theException.errorMessage.getErrorValue(), oxErr_commandFailed);
            EXPECT_EQ(theException.errorMessage.getText(),
                      std::string("Error while reading SNMP config. Got error: ") + theCase.text + ".");
        }
    }
}

// A read passes -get and gives the script empty standard input. The settings keep the script's
// order with the CRLF endings removed.
TEST_F(ApplianceScripts, ReaderRunsGetWithoutInputAndKeepsItsOrder) {
    fakeScript(uaAppliancePaths::kServicesScript, "OX_SERVICE_WEB=1#Web\r\nOX_SERVICE_SSH=0#SSH\r\n");
    std::vector<uaServiceSetting> theSettings;
    uaApplianceSettings::readServiceSettings(theSettings);
    ASSERT_EQ(theSettings.size(), 2u);
    EXPECT_EQ(theSettings[0].key, "OX_SERVICE_WEB");
    const std::vector<Call> theCalls = calls(uaAppliancePaths::kServicesScript);
    ASSERT_EQ(theCalls.size(), 1u);
    EXPECT_EQ(theCalls[0].arguments, std::vector<std::string>{"-get"});
    EXPECT_EQ(theCalls[0].input, "");
}

TEST_F(ApplianceScripts, MissingScriptIsAFailedRun) {
    std::vector<uaServiceSetting> theSettings;
    // With no script at the path, the read throws oxException, and a direct run reports that it
    // did not succeed.
    EXPECT_THROW(uaApplianceSettings::readServiceSettings(theSettings), oxException);
    const uaApplianceScript::Result theRun = uaApplianceScript::run(uaAppliancePaths::kNTPGetScript, {}, "");
    EXPECT_FALSE(theRun.succeeded);
}

}  // namespace
