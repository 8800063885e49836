/*
 * Drives the appliance request handlers against fake scripts and checks three things: the answer
 * bytes, the calls made to each script and the log lines. ApplianceHandlers::run and fail each
 * wrap one execute call and clear the log first, so log checks see only that call. Requests are
 * built with eventsOfXML and answers are read back with eventsAsXML. Set handlers are expected to
 * read with -get first and write with -set only when a value changes, or else to pass a compact
 * document on to their script. SupportInfo redirects temporary files into a folder of its own so
 * the tests can check that they are removed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "appliance/uaAppliancePaths.h"
#include "messages/oxException.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/uaNetResponseAppliance.h"
#include "uaApplianceFixture.h"
#include "uaUpdateManager.h"

namespace {

using Words = std::vector<std::string>;

// Adds run and fail on top of the fixture; both build a Probe so the body the handler wrote can be
// returned.
class ApplianceHandlers : public ApplianceFixture {
public:
    // Runs the handler over the request bytes; the answer bytes.
    template <typename Handler>
    std::string run(const std::string& inRequest = std::string()) {
        // Clearing the log first means the "done" check below can only match a line from this
        // call.
        clearLog();
        Probe<Handler> theHandler;
        oxNetReader theReader(inRequest.data(), static_cast<uint32_t>(inRequest.size()));
        // A successful call returns 0 and logs its completion at level 5; the source in the
        // brackets is empty.
        EXPECT_EQ(theHandler.execute(theReader), 0);
        EXPECT_TRUE(logged(5, theHandler.getName() + ": Request from [] done."));
        return theHandler.body();
    }

    // Runs the handler and returns the error it throws (code 0 when none).
    template <typename Handler>
    oxErrorMessage fail(const std::string& inRequest = std::string()) {
        // Clears the log first, so the check below cannot be fooled by a "done" line left over
        // from an earlier call.
        clearLog();
        Probe<Handler> theHandler;
        oxNetReader theReader(inRequest.data(), static_cast<uint32_t>(inRequest.size()));
        try {
            theHandler.execute(theReader);
        } catch (const oxException& theException) {
            // A thrown error must come before the completion line, which is why that line is
            // expected to be absent here.
            EXPECT_FALSE(logged(5, theHandler.getName() + ": Request from [] done."));
            return theException.errorMessage;
        }
        // Reached only when execute returned normally; the default message it returns has error
        // code 0.
        ADD_FAILURE() << theHandler.getName() << " did not fail";
        return oxErrorMessage();
    }
};

// ---- Type table ----------------------------------------------------------------------

template <typename Handler>
void expectType(uint16_t inType, const char* inTag, const char* inName) {
    // Default-constructs the handler, so the type number, tag and short name all come from the
    // handler class itself and not from a request.
    Handler theHandler;
    EXPECT_EQ(theHandler.getType(), inType) << inTag;
    EXPECT_EQ(theHandler.getTypeName(), inTag);
    EXPECT_EQ(theHandler.getName(), inName);
}

// The numbers are not contiguous. 0x8009, 0x800a and 0x8016 to 0x802f are not used by these
// handlers. Two short names, RemoteAccessConfig and RemoteLoggingConfig, lack the Get prefix, and
// the table pins them exactly as they are.
TEST(ApplianceTypes, NumbersTagsAndShortNames) {
    expectType<uaNResGetServices>(0x8000, "uaNOT_GetServices", "GetServices");
    expectType<uaNResSetServices>(0x8001, "uaNOT_SetServices", "SetServices");
    expectType<uaNResGetSNMPConfig>(0x8002, "uaNOT_GetSNMPConfig", "GetSNMPConfig");
    expectType<uaNResSetSNMPConfig>(0x8003, "uaNOT_SetSNMPConfig", "SetSNMPConfig");
    expectType<uaNResGetNetworkConfig>(0x8004, "uaNOT_GetNetworkConfig", "GetNetworkConfig");
    expectType<uaNResSetNetworkConfig>(0x8005, "uaNOT_SetNetworkConfig", "SetNetworkConfig");
    expectType<uaNResGetWebServerConfig>(0x8006, "uaNOT_GetWebServerConfig", "GetWebServerConfig");
    expectType<uaNResSetWebServerConfig>(0x8007, "uaNOT_SetWebServerConfig", "SetWebServerConfig");
    expectType<uaNResGetRemoteAccessConfig>(0x8008, "uaNOT_GetRemoteAccessConfig", "RemoteAccessConfig");
    expectType<uaNResGetSupportInfo>(0x800b, "uaNOT_GetSupportInfo", "GetSupportInfo");
    expectType<uaNResGetNTPConfig>(0x800c, "uaNOT_GetNTPConfig", "GetNTPConfig");
    expectType<uaNResSetNTPConfig>(0x800d, "uaNOT_SetNTPConfig", "SetNTPConfig");
    expectType<uaNResSetRemoteAccessConfig>(0x800e, "uaNOT_SetRemoteAccessConfig", "SetRemoteAccessConfig");
    expectType<uaNResApplianceRebootOrShutdown>(0x8015, "uaNOT_ApplianceRebootOrShutdown", "ApplianceRebootOrShutdown");
    expectType<uaNResGetAnycastConfig>(0x8030, "uaNOT_GetAnycastConfig", "GetAnycastConfig");
    expectType<uaNResSetAnycastConfig>(0x8031, "uaNOT_SetAnycastConfig", "SetAnycastConfig");
    expectType<uaNResGetAnycastStatus>(0x8032, "uaNOT_GetAnycastStatus", "GetAnycastStatus");
    expectType<uaNResGetAnycastState>(0x8033, "uaNOT_GetAnycastState", "GetAnycastState");
    expectType<uaNResGetRemoteLoggingConfig>(0x8040, "uaNOT_GetRemoteLoggingConfig", "RemoteLoggingConfig");
    expectType<uaNResSetRemoteLoggingConfig>(0x8041, "uaNOT_SetRemoteLoggingConfig", "SetRemoteLoggingConfig");
}

// ---- Services ------------------------------------------------------------------------

constexpr const char* kServices =
    "OX_SERVICE_WEB = 0 # Web\nOX_SERVICE_NTP=1#not answered\n"
    "OX_SERVICE_SSH=1#SSH\nbroken line\nOX_SERVICE_DNS=1#DNS\n";

// kServices has a spaced line, an NTP line, a line without '=' and two plain lines. The answer
// keeps the script's order and drops the NTP line, because that key has no element name. The
// broken line is dropped as well.
TEST_F(ApplianceHandlers, GetServicesAnswersKnownSwitchesInScriptOrder) {
    fakeScript(uaAppliancePaths::kServicesScript, kServices);
    const std::string theAnswer = run<uaNResGetServices>();
    EXPECT_EQ(eventsAsXML(theAnswer), "<services><web>0</web><ssh>1</ssh><dns>1</dns></services>");
    EXPECT_TRUE(logged(4, "GetServices: Request from []."));
    // Start element and name, start element and name, text (not CDATA) and value, end
    // element ... end of document.
    EXPECT_EQ(theAnswer.substr(0, 20), std::string("\x04services\0\x04web\0\x07\x00"
                                                   "0\0\x05",
                                                   20));
    // The stream ends with a zero byte, which closes the document.
    EXPECT_EQ(theAnswer.back(), '\0');
}

// The request holds two ssh values: 0 first, then " 1 ". The later one wins once its blanks are
// trimmed, so ssh stays 1. The unknown element and the web element that holds only a child change
// nothing. dns 0 is the one change, so -set receives every line that -get read, in the same order
// and with the descriptions dropped.
TEST_F(ApplianceHandlers, SetServicesWritesEveryReadSwitchWhenOneChanged) {
    fakeScript(uaAppliancePaths::kServicesScript, kServices);
    run<uaNResSetServices>(
        eventsOfXML("<services><ssh>0</ssh><ssh> 1 </ssh><dns>0</dns><other>5</other>"
                    "<web><x/></web></services>"));
    EXPECT_TRUE(logged(3, "SetServices: Request from []."));
    const std::vector<Call> theCalls = calls(uaAppliancePaths::kServicesScript);
    ASSERT_EQ(theCalls.size(), 2u);
    EXPECT_EQ(theCalls[0].arguments, Words{"-get"});
    EXPECT_EQ(theCalls[1].arguments, Words{"-set"});
    EXPECT_EQ(theCalls[1].input, "OX_SERVICE_WEB=0\nOX_SERVICE_NTP=1\nOX_SERVICE_SSH=1\nOX_SERVICE_DNS=0\n");
    EXPECT_TRUE(logged(5, "update_service -set OX_SERVICE_WEB=0\n"));
}

// None of the three requests changes anything. The first repeats the current values, the second
// has a root other than services, and the third names central, which the script never reported.
// Each request therefore runs -get alone.
TEST_F(ApplianceHandlers, SetServicesRunsGetOnlyWhenNothingChanges) {
    fakeScript(uaAppliancePaths::kServicesScript, kServices);
    for (const char* theRequest : {"<services><ssh>1</ssh><web>0</web></services>", "<other><ssh>0</ssh></other>",
                                   "<services><central>1</central></services>"}) {
        run<uaNResSetServices>(eventsOfXML(theRequest));
    }
    EXPECT_EQ(argumentsOf(uaAppliancePaths::kServicesScript), (std::vector<Words>{{"-get"}, {"-get"}, {"-get"}}));
}

// The refusal comes before anything is written: the ssh 0 in the same request is never passed to
// -set.
TEST_F(ApplianceHandlers, WebServiceCannotBeSwitchedOn) {
    fakeScript(uaAppliancePaths::kServicesScript, kServices);
    // Blanks around the value do not get past the rule.
    for (const char* theRequest :
         {"<services><ssh>0</ssh><web>1</web></services>", "<services><ssh>0</ssh><web> 1 </web></services>"}) {
        SCOPED_TRACE(theRequest);
        const oxErrorMessage theError = fail<uaNResSetServices>(eventsOfXML(theRequest));
        EXPECT_EQ(theError.getErrorValue(), oxErr_accessNotAllowed);
        EXPECT_EQ(theError.getText(), "Web service functionality has been disabled. Please contact " +
                                          std::string(kOxSupportAddress) + ".");
    }
    // Two refused requests give two -get calls and no -set.
    EXPECT_EQ(argumentsOf(uaAppliancePaths::kServicesScript), (std::vector<Words>{{"-get"}, {"-get"}}));

    // Already on: nothing to change, so no refusal either.
    fakeScript(uaAppliancePaths::kServicesScript, "OX_SERVICE_WEB=1#Web\n");
    // The script is replaced but its record folder is kept, so numbering continues: get, get, then
    // get here, then get and set below, which makes five calls, the last of them the set at index
    // 4.
    run<uaNResSetServices>(eventsOfXML("<services><web>1</web></services>"));
    // Switching it off is allowed.
    run<uaNResSetServices>(eventsOfXML("<services><web>0</web></services>"));
    const std::vector<Call> theCalls = calls(uaAppliancePaths::kServicesScript);
    ASSERT_EQ(theCalls.size(), 5u);
    EXPECT_EQ(theCalls[4].input, "OX_SERVICE_WEB=0\n");
}

// The encoded line break would turn one value into two setting lines. It is refused with
// oxErr_invalidArgument before any -set call is made.
TEST_F(ApplianceHandlers, ValueThatWouldAddALineIsRefused) {
    fakeScript(uaAppliancePaths::kServicesScript, kServices);
    const oxErrorMessage theError =
        fail<uaNResSetServices>(eventsOfXML("<services><ssh>0&#10;OX_SERVICE_WEB=1</ssh></services>"));
    EXPECT_EQ(theError.getErrorValue(), oxErr_invalidArgument);
    for (const Call& theCall : calls(uaAppliancePaths::kServicesScript)) EXPECT_EQ(theCall.arguments, Words{"-get"});
}

// This script answers -get with a single line and exits 10 for anything else. Setting ssh to 0
// changes that line, so -set runs and fails, and the exit code appears in hexadecimal as A.
TEST_F(ApplianceHandlers, ServicesWriteFailureAndReadFailure) {
    shellScript(uaAppliancePaths::kServicesScript,
                "cat >/dev/null\n[ \"$1\" = -get ] && { echo 'OX_SERVICE_SSH=1#s'; exit 0; }\nexit 10");
    const oxErrorMessage theWrite = fail<uaNResSetServices>(eventsOfXML("<services><ssh>0</ssh></services>"));
    EXPECT_EQ(theWrite.getErrorValue(), oxErr_commandFailed);
    EXPECT_EQ(theWrite.getText(), "Error while writing service config. Got error: A.");

    // Exit code 255 from a plain read shows up as FF in the error text.
    fakeScript(uaAppliancePaths::kServicesScript, "", 255);
    const oxErrorMessage theRead = fail<uaNResGetServices>();
    EXPECT_EQ(theRead.getErrorValue(), oxErr_commandFailed);
    EXPECT_NE(theRead.getText().find("FF"), std::string::npos);
}

// ---- SNMP ----------------------------------------------------------------------------

TEST_F(ApplianceHandlers, GetSNMPConfigAnswersEveryElementWithDefaults) {
    // Empty output still gives every element. The enabled switches default to 0 and the other
    // values are left empty.
    fakeScript(uaAppliancePaths::kSNMPScript, "");
    EXPECT_EQ(eventsAsXML(run<uaNResGetSNMPConfig>()),
              "<snmp><agent><enabled>0</enabled><community /><syscontact /></agent>"
              "<traps><enabled>0</enabled><port /><host /><community /></traps></snmp>");

    fakeScript(uaAppliancePaths::kSNMPScript,
               "SNMP_AGENT_ENABLED=1\nSNMP_AGENT_COMMUNITY=public\nSNMP_TRAP_PORT=162\nSNMP_TRAP_HOST=h&co\n");
    // The ampersand read from the script is escaped when the document is printed. Trap enabled
    // stays 0 because the script did not list it.
    EXPECT_EQ(eventsAsXML(run<uaNResGetSNMPConfig>()),
              "<snmp><agent><enabled>1</enabled><community>public</community><syscontact /></agent>"
              "<traps><enabled>0</enabled><port>162</port><host>h&amp;co</host><community /></traps></snmp>");
}

// The request names only the agent group, and only its community. Every agent key is rewritten
// from the request, so enabled drops to 0 and syscontact becomes empty. The trap host and the
// unknown EXTRA key are kept as read, and the lines come out sorted by key.
TEST_F(ApplianceHandlers, SetSNMPConfigRewritesTheWholeGroupInKeyOrder) {
    fakeScript(uaAppliancePaths::kSNMPScript,
               "SNMP_TRAP_HOST=h\nSNMP_AGENT_SYSCONTACT=ops\nSNMP_AGENT_ENABLED=1\nEXTRA=kept\n");
    run<uaNResSetSNMPConfig>(eventsOfXML("<snmp><agent><community>s3cret</community></agent></snmp>"));
    const std::vector<Call> theCalls = calls(uaAppliancePaths::kSNMPScript);
    ASSERT_EQ(theCalls.size(), 2u);
    EXPECT_EQ(theCalls[1].arguments, Words{"-set"});
    EXPECT_EQ(theCalls[1].input,
              "EXTRA=kept\nSNMP_AGENT_COMMUNITY=s3cret\nSNMP_AGENT_ENABLED=0\nSNMP_AGENT_SYSCONTACT=\n"
              "SNMP_TRAP_HOST=h\n");
    // The community value is masked in the logged command and appears in no log line at all.
    EXPECT_TRUE(logged(5, "update_snmp -set EXTRA=kept\nSNMP_AGENT_COMMUNITY=*****\n"));
    EXPECT_FALSE(loggedAnywhere("s3cret"));
}

TEST_F(ApplianceHandlers, SetSNMPConfigWithoutChangesRunsGetOnly) {
    fakeScript(uaAppliancePaths::kSNMPScript,
               "SNMP_TRAP_ENABLED=1\nSNMP_TRAP_PORT=162\nSNMP_TRAP_HOST=h\nSNMP_TRAP_COMMUNITY=c\n");
    // A root with no groups changes nothing. The second request repeats the current trap values,
    // with TRUE read as 1, so it changes nothing either.
    run<uaNResSetSNMPConfig>(eventsOfXML("<snmp/>"));
    run<uaNResSetSNMPConfig>(
        eventsOfXML("<snmp><traps><enabled>TRUE</enabled><port>162</port><host>h</host>"
                    "<community>c</community></traps></snmp>"));
    EXPECT_EQ(argumentsOf(uaAppliancePaths::kSNMPScript), (std::vector<Words>{{"-get"}, {"-get"}}));
}

TEST_F(ApplianceHandlers, SetSNMPConfigRefusesBadBooleansAndLineBreaks) {
    fakeScript(uaAppliancePaths::kSNMPScript, "SNMP_AGENT_ENABLED=1\n");
    // A boolean other than the accepted spellings gives oxErr_invalidEntry, while a line break in
    // a value gives oxErr_invalidArgument. Both are refused before any -set call.
    EXPECT_EQ(
        fail<uaNResSetSNMPConfig>(eventsOfXML("<snmp><agent><enabled>maybe</enabled></agent></snmp>")).getErrorValue(),
        oxErr_invalidEntry);
    EXPECT_EQ(fail<uaNResSetSNMPConfig>(eventsOfXML("<snmp><traps><host>h&#13;&#10;SNMP_X=1</host></traps></snmp>"))
                  .getErrorValue(),
              oxErr_invalidArgument);
    for (const Call& theCall : calls(uaAppliancePaths::kSNMPScript)) EXPECT_EQ(theCall.arguments, Words{"-get"});
}

// ---- Documents passed through --------------------------------------------------------

TEST_F(ApplianceHandlers, GetDocumentAnswersDeclarationCommentAndRoot) {
    // The line ends between the declaration, the comment and the root are dropped, but all three
    // nodes reach the answer in order.
    const std::string theOutput =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- made by a script -->\r\n"
        "<network><interface name=\"eth0\"><address>10.0.0.2</address><password>pw1</password></interface>"
        "</network>";
    fakeScript(uaAppliancePaths::kNetworkGetScript, theOutput);
    const std::string theAnswer = run<uaNResGetNetworkConfig>();
    EXPECT_EQ(theAnswer.substr(0, 1), "\x02");  // the declaration comes first
    EXPECT_EQ(eventsAsXML(theAnswer),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><!-- made by a script -->"
              "<network><interface name=\"eth0\"><address>10.0.0.2</address><password>pw1</password></interface>"
              "</network>");
    EXPECT_TRUE(logged(4, "GetNetworkConfig: Request from []."));
    // The logged script output starts with the declaration, and the password value is masked in
    // it.
    EXPECT_TRUE(logged(5, "getting network config: <?xml"));
    EXPECT_FALSE(loggedAnywhere("pw1"));
    const std::vector<Call> theCalls = calls(uaAppliancePaths::kNetworkGetScript);
    ASSERT_EQ(theCalls.size(), 1u);
    // The read form of the network script takes no argument and is given empty standard input.
    EXPECT_EQ(theCalls[0].arguments, Words{});
    EXPECT_EQ(theCalls[0].input, "");
}

TEST_F(ApplianceHandlers, GetDocumentOfPlainTextIsAnEmptyStream) {
    // Text that is not XML yields only the zero byte that ends a document.
    fakeScript(uaAppliancePaths::kNTPGetScript, "just words");
    EXPECT_EQ(run<uaNResGetNTPConfig>(), std::string(1, '\0'));
}

TEST_F(ApplianceHandlers, EveryGetFormRunsItsScript) {
    // Each case holds a pointer to a member instantiation of run, so a single loop can drive
    // different handler types.
    const struct {
        const char* script;
        Words arguments;
        std::string (ApplianceHandlers::*run)(const std::string&);
    } kCases[] = {
        {uaAppliancePaths::kWebServerGetScript, {}, &ApplianceHandlers::run<uaNResGetWebServerConfig>},
        {uaAppliancePaths::kRemoteAccessGetScript, {}, &ApplianceHandlers::run<uaNResGetRemoteAccessConfig>},
        {uaAppliancePaths::kAnycastScript, {"-get"}, &ApplianceHandlers::run<uaNResGetAnycastConfig>},
        {uaAppliancePaths::kRemoteLoggingGetScript, {}, &ApplianceHandlers::run<uaNResGetRemoteLoggingConfig>},
    };
    for (const auto& theCase : kCases) {
        // The trailing line end after the root does not appear in the printed answer. Only the
        // Anycast script needs the -get argument.
        fakeScript(theCase.script, "<cfg><on>1</on></cfg>\n");
        EXPECT_EQ(eventsAsXML((this->*theCase.run)(std::string())), "<cfg><on>1</on></cfg>") << theCase.script;
        EXPECT_EQ(argumentsOf(theCase.script), std::vector<Words>{theCase.arguments});
    }
}

// The output of a failed script is trimmed of its blanks and becomes the message template.
TEST_F(ApplianceHandlers, FailedScriptReportsItsOutputOrTheTemplate) {
    fakeScript(uaAppliancePaths::kNetworkGetScript, "  interface eth9 is unknown \n", 1);
    const oxErrorMessage theWords = fail<uaNResGetNetworkConfig>();
    EXPECT_EQ(theWords.getErrorValue(), oxErr_commandFailed);
    EXPECT_EQ(theWords.getTemplate(), "interface eth9 is unknown");

    // When the output is only blank, the generic text is used instead, and the exit code 1 is
    // shown in hexadecimal.
    fakeScript(uaAppliancePaths::kNetworkGetScript, " \n\n", 1);
    EXPECT_EQ(fail<uaNResGetNetworkConfig>().getText(), "Error while reading network configuration. Got error: 1.");

    // Exit code 42 is written as 2A.
    fakeScript(uaAppliancePaths::kWebServerGetScript, "", 42);
    EXPECT_EQ(fail<uaNResGetWebServerConfig>().getText(),
              "Error while reading webserver configuration. Got error: 2A.");

    // A set form that fails reports its error the same way as a read form.
    fakeScript(uaAppliancePaths::kRemoteLoggingSetScript, "", 2);
    EXPECT_EQ(fail<uaNResSetRemoteLoggingConfig>(eventsOfXML("<log/>")).getText(),
              "Error while setting remote logging configuration. Got error: 2.");
}

TEST_F(ApplianceHandlers, SetDocumentHandsTheScriptCompactXML) {
    // Each case lists a set handler, its script, the script's argument and the prefix of its level
    // 5 log line.
    const struct {
        const char* script;
        Words arguments;
        std::string (ApplianceHandlers::*run)(const std::string&);
        const char* logLine;
    } kCases[] = {
        {uaAppliancePaths::kNetworkSetScript,
         {},
         &ApplianceHandlers::run<uaNResSetNetworkConfig>,
         "setting network config: "},
        {uaAppliancePaths::kNTPSetScript, {}, &ApplianceHandlers::run<uaNResSetNTPConfig>, "setting NTP config: "},
        {uaAppliancePaths::kWebServerSetScript,
         {},
         &ApplianceHandlers::run<uaNResSetWebServerConfig>,
         "setting webserver config: "},
        {uaAppliancePaths::kRemoteAccessSetScript,
         {},
         &ApplianceHandlers::run<uaNResSetRemoteAccessConfig>,
         "setting remote access config: "},
        {uaAppliancePaths::kAnycastScript,
         {"-set"},
         &ApplianceHandlers::run<uaNResSetAnycastConfig>,
         "setting Anycast config: "},
        {uaAppliancePaths::kRemoteLoggingSetScript,
         {},
         &ApplianceHandlers::run<uaNResSetRemoteLoggingConfig>,
         "setting remote logging config: "},
    };
    // The request has line ends and indentation between elements and an escaped ampersand in an
    // attribute. The script must receive it without the blank text between elements but with the
    // escape kept.
    const std::string theRequest = eventsOfXML(
        "<cfg>\n  <server a=\"1 &amp; 2\">ntp.example</server>\n"
        "  <secretKey>k9</secretKey>\n</cfg>");
    for (const auto& theCase : kCases) {
        // A warning printed by a successful script is ignored.
        fakeScript(theCase.script, "warning: nothing changed\n", 0);
        // A set form that succeeds answers with no bytes, even though the script printed a
        // warning.
        EXPECT_EQ((this->*theCase.run)(theRequest), "");
        const std::vector<Call> theCalls = calls(theCase.script);
        ASSERT_EQ(theCalls.size(), 1u) << theCase.script;
        EXPECT_EQ(theCalls[0].arguments, theCase.arguments);
        EXPECT_EQ(theCalls[0].input,
                  "<cfg><server a=\"1 &amp; 2\">ntp.example</server><secretKey>k9</secretKey></cfg>");
        EXPECT_TRUE(logged(5, std::string(theCase.logLine) + "<cfg><server"));
        // Removing every record folder makes each case count its calls from 1. This matters
        // because the Anycast script would otherwise still hold records from earlier cases.
        std::filesystem::remove_all(itsRecords.path());
    }
    EXPECT_FALSE(loggedAnywhere("k9"));
    EXPECT_FALSE(loggedAnywhere("warning: nothing changed"));
}

TEST_F(ApplianceHandlers, SetDocumentThatEndsEarlyRunsNothing) {
    fakeScript(uaAppliancePaths::kNTPSetScript, "");
    std::string theRequest = eventsOfXML("<cfg><a>1</a></cfg>");
    // Dropping the final byte cuts the stream short, so reading the request must throw before the
    // script runs.
    theRequest.pop_back();
    Probe<uaNResSetNTPConfig> theHandler;
    oxNetReader theReader(theRequest.data(), static_cast<uint32_t>(theRequest.size()));
    EXPECT_ANY_THROW(theHandler.execute(theReader));
    EXPECT_TRUE(calls(uaAppliancePaths::kNTPSetScript).empty());
    // The request line is also missing, which shows the body is read before that line is logged.
    EXPECT_FALSE(logged(3, "SetNTPConfig: Request from []."));
}

// ---- Anycast status and state, reboot ------------------------------------------------

TEST_F(ApplianceHandlers, AnycastStatusIsTheOutputAsCString) {
    fakeScript(uaAppliancePaths::kAnycastScript, "running\n");
    // The answer is the script output byte for byte plus a zero terminator: 8 characters and 1
    // byte make 9.
    EXPECT_EQ(run<uaNResGetAnycastStatus>(), std::string("running\n\0", 9));
    EXPECT_EQ(argumentsOf(uaAppliancePaths::kAnycastScript), std::vector<Words>{{"-status"}});
}

TEST_F(ApplianceHandlers, AnycastStateReadsTwoSwitches) {
    // The two answer bytes are the bgp switch and then the ospf switch. A wrong root or text that
    // is not XML gives zeros for both, an empty enabled element counts as on, and the spellings
    // TRUE and t count as on as well.
    const struct {
        const char* output;
        std::string answer;
    } kCases[] = {
        {"not xml", std::string("\0\0", 2)},
        {"<other><bgpConfig><enabled>1</enabled></bgpConfig></other>", std::string("\0\0", 2)},
        {"<anycastConfig><bgpConfig><enabled>TRUE</enabled></bgpConfig></anycastConfig>", std::string("\1\0", 2)},
        {"<anycastConfig><ospfConfig><enabled/></ospfConfig><bgpConfig/></anycastConfig>", std::string("\0\1", 2)},
        {"<?xml version=\"1.0\"?><anycastConfig><bgpConfig><enabled>t</enabled></bgpConfig>"
         "<ospfConfig><enabled>False</enabled></ospfConfig></anycastConfig>",
         std::string("\1\0", 2)},
    };
    for (const auto& theCase : kCases) {
        fakeScript(uaAppliancePaths::kAnycastScript, theCase.output);
        EXPECT_EQ(run<uaNResGetAnycastState>(), theCase.answer) << theCase.output;
    }
    fakeScript(uaAppliancePaths::kAnycastScript,
               "<anycastConfig><bgpConfig><enabled>yes</enabled></bgpConfig></anycastConfig>");
    // yes is not an accepted boolean, so the whole request fails with oxErr_invalidEntry.
    EXPECT_EQ(fail<uaNResGetAnycastState>().getErrorValue(), oxErr_invalidEntry);
}

// The agent reads its update records with their white space as it stands, and leaves how
// the documents of the appliance's scripts are read as it was: blanks and line ends around
// a value go, as TinyXML's default has it.
TEST_F(ApplianceHandlers, ScriptDocumentsReadAsBeforeOnceTheUpdateRecordsAreRead) {
    // The record keeps doubled blanks, a leading blank and a trailing tab. Each must survive
    // storing and a fresh manager that loads the record file again.
    oxtest::TempDir theData;
    uaUpdateInfo theRecord;
    theRecord.updateType = 1;
    theRecord.originalFileName = "two  blanks.tar";
    theRecord.additionalArgs = " lead  and trail\t";
    theRecord.signature = "aa01";
    theRecord.fileSize = 10;
    theRecord.updateStatus = 4;
    // On the first pass the record is stored, and on the second pass a new manager only loads it;
    // both passes must see an equal record.
    for (const bool theRestarted : {false, true}) {
        uaUpdateManager theManager{uaUpdateManager::Settings()};
        oxErrorMessage theError;
        ASSERT_TRUE(theManager.openDataDirectory(theData.str(), theError)) << theError.getText();
        theManager.loadRecordFile();
        if (!theRestarted) theManager.storeUpdateInfo(theRecord);
        EXPECT_EQ(theManager.getUpdateInfos().at("aa01"), theRecord);
    }

    fakeScript(uaAppliancePaths::kAnycastScript,
               "<anycastConfig>\n  <bgpConfig>\n    <enabled>\n      true\n    </enabled>\n  </bgpConfig>\n"
               "</anycastConfig>\n");
    // The value "true" is surrounded by line ends and indentation and still reads as on.
    EXPECT_EQ(run<uaNResGetAnycastState>(), std::string("\1\0", 2));
    fakeScript(uaAppliancePaths::kNTPGetScript, "<ntp>\n  <server> pool.example </server>\n</ntp>\n");
    // The blanks around the server name are dropped when the script's document is read.
    EXPECT_EQ(eventsAsXML(run<uaNResGetNTPConfig>()), "<ntp><server>pool.example</server></ntp>");
}

TEST_F(ApplianceHandlers, RebootNeedsItsByteAndDoesNothing) {
    Probe<uaNResApplianceRebootOrShutdown> theHandler;
    const std::string theByte("\x07", 1);
    oxNetReader theReader(theByte.data(), 1);
    // The handler consumes its single byte and writes nothing.
    EXPECT_EQ(theHandler.execute(theReader), 0);
    EXPECT_EQ(theHandler.body(), "");
    oxNetReader theEmpty(nullptr, 0);
    // With no byte to read, the reader throws std::out_of_range, and execute passes it on.
    EXPECT_THROW(theHandler.execute(theEmpty), std::out_of_range);
}

// ---- Support information -------------------------------------------------------------

class SupportInfo : public ApplianceHandlers {
protected:
    // True once every temporary file that the handler made has been removed.
    bool tempIsEmpty() const { return std::filesystem::is_empty(itsTemp.path()); }

    oxtest::TempDir itsTemp;
    // Declared after itsTemp, so it is constructed after it; the member order is what makes
    // itsTemp.str() valid here.
    oxtest::ScopedTmpDir itsTempScope{itsTemp.str().c_str()};
};

TEST_F(SupportInfo, AnswersTheArchiveAndRemovesIt) {
    // The body writes eight bytes, one of them zero, to the file named by the first argument. The
    // line printed on standard output must not reach the answer.
    shellScript(uaAppliancePaths::kSupportInfoScript, "printf 'tgz\\000data' > \"$1\"\necho noise");
    const std::string theAnswer = run<uaNResGetSupportInfo>();
    // The expected 30 bytes are the 17-character name and its zero byte (18), then four bytes
    // ending in 8, the archive's length, then the 8 archive bytes: 18 + 4 + 8 = 30.
    EXPECT_EQ(theAnswer, std::string("oxSupportInfo.tgz\0\0\0\0\x08tgz\0data", 30));
    const std::vector<Call> theCalls = calls(uaAppliancePaths::kSupportInfoScript);
    ASSERT_EQ(theCalls.size(), 1u);
    ASSERT_EQ(theCalls[0].arguments.size(), 1u);
    // The archive path passed to the script lies in the redirected temporary folder and starts
    // with oxtmp.
    EXPECT_EQ(theCalls[0].arguments[0].rfind(itsTemp.str() + "/oxtmp", 0), 0u) << theCalls[0].arguments[0];
    EXPECT_TRUE(tempIsEmpty());
}

TEST_F(SupportInfo, EmptyArchive) {
    shellScript(uaAppliancePaths::kSupportInfoScript, "exit 0");
    // With no archive written, the answer is the name and its zero byte followed by four zero
    // bytes: 18 + 4 = 22.
    EXPECT_EQ(run<uaNResGetSupportInfo>(), std::string("oxSupportInfo.tgz\0\0\0\0\0", 22));
}

TEST_F(SupportInfo, FailuresLeaveNoTemporaryFile) {
    // The partial file written before exit 2 must still be removed.
    shellScript(uaAppliancePaths::kSupportInfoScript, "echo partial > \"$1\"\nexit 2");
    const oxErrorMessage theFailed = fail<uaNResGetSupportInfo>();
    EXPECT_EQ(theFailed.getErrorValue(), oxErr_commandFailed);
    EXPECT_EQ(theFailed.getText(), "Error while getting support info. Got error: 2.");
    EXPECT_TRUE(tempIsEmpty());

    // When the script deletes its own file, the read fails with oxErr_readFile, whose text names
    // the temporary path.
    shellScript(uaAppliancePaths::kSupportInfoScript, "rm -f \"$1\"");
    const oxErrorMessage theGone = fail<uaNResGetSupportInfo>();
    EXPECT_EQ(theGone.getErrorValue(), oxErr_readFile);
    EXPECT_NE(theGone.getText().find("Error reading from file \"" + itsTemp.str() + "/oxtmp"), std::string::npos);
    EXPECT_TRUE(tempIsEmpty());
}

}  // namespace
