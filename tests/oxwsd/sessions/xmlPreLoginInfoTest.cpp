// The pre-login information the daemon adds to (or writes in place of) the central
// server's answer, and the query-parameter lookups.

#include <gtest/gtest.h>

#include <string>

#include "sessions/xmlSessionManager.h"
#include "util/oxBuildInfo.h"
#include "util/oxProperties.h"
#include "util/oxXMLUtil.h"

namespace {

// The Body element after the daemon's part was added, printed without blanks before "/>".
std::string preLoginAnswer(const std::map<std::string, std::string>& inPreferences, const std::string& inCentral,
                           bool inSSO = false) {
    // Each call builds a new manager, so one row's preferences never carry over into the next; the
    // SSO flag is passed apart from the properties.
    xmlSessionManager theManager;
    theManager.setPreferences(oxProperties(inPreferences), inSSO);
    TiXmlDocument theDocument;
    // The central answer is wrapped in a Body; with an empty central answer the Body has no child,
    // and the table shows the daemon then writes a whole web_getPreLoginInfo of its own.
    theDocument.Parse(("<Body>" + inCentral + "</Body>").c_str());
    theManager.addPreLoginInfo(theDocument.RootElement());
    std::string theText = oxXMLUtil::print(theDocument.RootElement(), false, false, false);
    // After the erase, the match's "/>" starts at thePos, so the next search from there finds the
    // next blank; "<form />" becomes "<form/>", matching the table's spelling.
    for (size_t thePos = theText.find(" />"); thePos != std::string::npos; thePos = theText.find(" />", thePos))
        theText.erase(thePos, 1);
    return theText;
}

TEST(xmlPreLoginInfo, table) {
    // The daemon's own part with the default settings.
    const std::string theOwn =
        "<centralServer>localhost</centralServer><centralServerFixed type=\"boolean\">0</centralServerFixed>"
        "<ssoEnabled type=\"boolean\">0</ssoEnabled><version>" +
        oxBuildInfo::getVersion() + "</version>";
    // The name is printed only when its row fails; itsCentral goes inside the Body, and itsAnswer
    // is the Body's expected content.
    struct row {
        const char* itsName;
        std::map<std::string, std::string> itsPreferences;
        std::string itsCentral;
        std::string itsAnswer;
    };
    // The rows show that HideDefaultLoginForm drops the form only beside another sign-in option,
    // and that PreferExternalAuthentication 0 drops the central's element, 1 puts a typed one in
    // its place, and no key leaves it as it was.
    const row kRows[] = {
        {"no central answer",
         {},
         "",
         "<web_getPreLoginInfo><signInOptions><form/></signInOptions>" + theOwn + "</web_getPreLoginInfo>"},
        {"footnote, fixed server",
         {{"LoginFootnote", "Call 1234"}, {"DefaultCentralServer", "central.example"}, {"FixedCentralServer", "1"}},
         "",
         "<web_getPreLoginInfo><signInOptions><form/></signInOptions><centralServer>central.example</centralServer>"
         "<centralServerFixed type=\"boolean\">1</centralServerFixed><loginFootnote>Call 1234</loginFootnote>"
         "<ssoEnabled type=\"boolean\">0</ssoEnabled><version>" +
             oxBuildInfo::getVersion() + "</version></web_getPreLoginInfo>"},
        {"form alone stays although hidden",
         {{"HideDefaultLoginForm", "1"}},
         "<A><signInOptions><form/></signInOptions></A>",
         "<A><signInOptions><form/></signInOptions>" + theOwn + "</A>"},
        {"form goes beside another option",
         {{"HideDefaultLoginForm", "1"}},
         "<A><signInOptions><form/><saml/></signInOptions></A>",
         "<A><signInOptions><saml/></signInOptions>" + theOwn + "</A>"},
        {"prefer external 0 drops the central's",
         {{"PreferExternalAuthentication", "0"}},
         "<A><preferExternalAuth>1</preferExternalAuth><x/></A>",
         "<A><x/>" + theOwn + "</A>"},
        {"prefer external 1 replaces it",
         {{"PreferExternalAuthentication", "1"}},
         "<A><preferExternalAuth>0</preferExternalAuth></A>",
         "<A><preferExternalAuth type=\"boolean\">1</preferExternalAuth>" + theOwn + "</A>"},
        {"without the key the central's stays",
         {},
         "<A><preferExternalAuth>1</preferExternalAuth></A>",
         "<A><preferExternalAuth>1</preferExternalAuth>" + theOwn + "</A>"},
    };
    for (const row& theRow : kRows) {
        EXPECT_EQ(preLoginAnswer(theRow.itsPreferences, theRow.itsCentral), "<Body>" + theRow.itsAnswer + "</Body>")
            << theRow.itsName;
    }
}

// Only the SSO argument differs from the defaults, whose own part reads 0.
TEST(xmlPreLoginInfo, ssoFlagComesFromTheServerSettings) {
    EXPECT_NE(preLoginAnswer({}, "", true).find("<ssoEnabled type=\"boolean\">1</ssoEnabled>"), std::string::npos);
}

// A name that is present with an empty value still counts as found, which the empty "ns" proves.
TEST(xmlQueryParameter, namesIgnoreCase) {
    const xmlSessionManager::QueryMap theQuery = {{"SERVER", "central"}, {"ns", ""}};
    std::string theValue;
    EXPECT_TRUE(xmlSessionManager::getQueryParameter(theQuery, "server", theValue));
    EXPECT_EQ(theValue, "central");
    EXPECT_TRUE(xmlSessionManager::getQueryParameter(theQuery, "NS", theValue));
    EXPECT_EQ(theValue, "");
    EXPECT_FALSE(xmlSessionManager::getQueryParameter(theQuery, "session", theValue));
    // The overload with a default returns the stored value when the name matches in any case, and
    // the default only when the name is absent.
    EXPECT_EQ(xmlSessionManager::getQueryParameter(theQuery, "Server", "dflt"), "central");
    EXPECT_EQ(xmlSessionManager::getQueryParameter(theQuery, "pretty", "0"), "0");
}

}  // namespace
