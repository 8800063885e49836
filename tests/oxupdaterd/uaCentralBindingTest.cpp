// Binding the agent to one central server by its fingerprint.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "debug/oxInfoLog.h"
#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxNetWriter.h"
#include "netobjects/uaNResLogin.h"
#include "oxNetTestObjects.h"
#include "oxTestSupport.h"
#include "oxLogCapture.h"
#include "uaCentralBinding.h"
#include "uaServer.h"
#include "util/oxIPv6.h"
#include "util/oxPreferences.h"
#include "util/oxStream.h"

namespace {

oxIPv6 address(const char* inText) {
    oxIPv6 theAddress;
    EXPECT_TRUE(theAddress.fromString(inText));
    return theAddress;
}

class CentralBinding : public ::testing::Test {
protected:
    CentralBinding() { itsPreferences.setPath(itsDir.file("preferences.cfg")); }

    int login(const std::string& inFingerprint, const char* inPeer = "10.1.2.3") {
        oxErrorMessage theError;
        const bool theAccepted =
            itsBinding.accept(inFingerprint, address(inPeer), std::string(inPeer) + ":5000", theError);
        EXPECT_EQ(theAccepted, theError.getErrorValue() == 0);
        itsLastError = theError;
        return theError.getErrorValue();
    }

    void setPreference(const char* inKey, const std::string& inValue) {
        ASSERT_TRUE(itsPreferences.setValue(inKey, inValue));
    }

    oxtest::TempDir itsDir;
    oxPreferences itsPreferences{false, true};
    uaCentralBinding itsBinding{itsPreferences};
    oxErrorMessage itsLastError;
    oxtest::LogCapture itsLog;
};

TEST_F(CentralBinding, FirstFingerprintBindsAndOnlyItIsAcceptedAfterwards) {
    EXPECT_EQ(login("FP-one"), 0);
    EXPECT_TRUE(itsLog.has(1, "10.1.2.3:5000"));
    EXPECT_NE(oxtest::readFile(itsDir.file("preferences.cfg")).find("FP-one"), std::string::npos);
    EXPECT_EQ(login("FP-one"), 0);

    for (const std::string theOther : {"FP-two", "fp-one", "FP-on", "FP-one "}) {
        SCOPED_TRACE(theOther);
        EXPECT_EQ(login(theOther), 1035);
        EXPECT_EQ(itsLastError.getText(),
                  "Unable to log onto the server \"$s\" because it is being used by another Tavelin Central.");
    }
    // Refusals are the connection's to log, once for all its attempts.
    EXPECT_FALSE(itsLog.has(2, "10.1.2.3:5000"));
    // No log line carries a fingerprint.
    for (const auto& theLine : itsLog.lines()) EXPECT_EQ(theLine.second.find("FP-"), std::string::npos) << theLine.second;

    // A new process reads the binding from the file.
    oxPreferences theReloaded(false, true);
    theReloaded.setPath(itsDir.file("preferences.cfg"));
    oxErrorMessage theError;
    EXPECT_FALSE(uaCentralBinding(theReloaded).accept("FP-two", address("10.1.2.3"), "peer", theError));
    EXPECT_EQ(theError.getErrorValue(), 1035);
}

// While another user could change the way to the data directory, the preference file
// might be theirs and a binding stored might land in their directory: no login is
// accepted, nothing is stored, and the fault is logged as it begins and as it ends.
TEST_F(CentralBinding, NoLoginWhileTheWayToTheDataDirectoryIsNotSafe) {
    oxDirectoryChain::Result theWay{oxDirectoryChain::Fault::writableByOthers, "/var/oxsuite", 0};
    uaCentralBinding theBinding(itsPreferences, [&theWay] { return theWay; });
    const auto theLogin = [&theBinding](const std::string& inFingerprint) {
        oxErrorMessage theError;
        theBinding.accept(inFingerprint, address("10.1.2.3"), "10.1.2.3:5000", theError);
        return theError.getErrorValue();
    };
    EXPECT_EQ(theLogin("FP-one"), 1031);
    EXPECT_EQ(theLogin("FP-one"), 1031);
    EXPECT_FALSE(std::filesystem::exists(itsDir.file("preferences.cfg")));
    EXPECT_EQ(itsLog.linesAt(0), (std::vector<std::string>{
                                     "Login from [10.1.2.3:5000] refused: the way to the data directory is not safe "
                                     "(\"/var/oxsuite\" can be written by other users); logins are refused until it "
                                     "is repaired."}));
    theWay = oxDirectoryChain::Result();
    EXPECT_EQ(theLogin("FP-one"), 0);
    EXPECT_TRUE(itsLog.has(1, "The way to the data directory is safe again: logins are accepted."));
    EXPECT_NE(oxtest::readFile(itsDir.file("preferences.cfg")).find("FP-one"), std::string::npos);
}

TEST_F(CentralBinding, EmptyFingerprintIsRefusedWithoutBinding) {
    EXPECT_EQ(login(""), 772);
    EXPECT_EQ(login("FP-one"), 0);
}

TEST_F(CentralBinding, BindingTurnedOffAcceptsOnlyAPresetFingerprint) {
    setPreference(uaCentralBinding::kAllowBindingKey, "0");
    EXPECT_EQ(login("FP-one"), 1031);
    EXPECT_EQ(itsLastError.getText(), "Unable to set fingerprint on server.");
    setPreference(uaCentralBinding::kFingerPrintKey, "FP-preset");
    EXPECT_EQ(login("FP-one"), 1035);
    EXPECT_EQ(login("FP-preset"), 0);
}

TEST_F(CentralBinding, OnlyListedAddressesMayLogIn) {
    setPreference(uaCentralBinding::kAllowedAddressesKey, "10.0.0.1, 2001:db8::7 10.0.0.2");
    EXPECT_EQ(login("FP-one", "10.0.0.3"), 770);
    EXPECT_EQ(login("FP-one", "10.0.0.2"), 0);
    EXPECT_EQ(login("FP-one", "2001:db8::7"), 0);
    EXPECT_EQ(login("FP-one", "2001:db8::8"), 770);

    EXPECT_TRUE(uaCentralBinding::isAddressAllowed("", address("10.9.9.9")));
    EXPECT_TRUE(uaCentralBinding::isAddressAllowed(" , ", address("10.9.9.9")));
    EXPECT_FALSE(uaCentralBinding::isAddressAllowed("nonsense", address("10.9.9.9")));
}

TEST_F(CentralBinding, UnreadablePreferencesRefuseInsteadOfRebinding) {
    EXPECT_EQ(login("FP-one"), 0);
    // A file that exists but cannot be parsed.
    oxtest::writeFile(itsDir.file("preferences.cfg"), "<fingerPrint value=\"broken");
    itsPreferences.itsFileDate = oxDate();
    EXPECT_EQ(login("FP-two"), 1031);
    EXPECT_EQ(oxtest::readFile(itsDir.file("preferences.cfg")), "<fingerPrint value=\"broken");
}

// The binding's file read once and gone now is no empty store: nothing is bound anew, and
// the file is not made again, until it is back.
TEST_F(CentralBinding, FileGoneAfterAReadRefusesInsteadOfRebinding) {
    EXPECT_EQ(login("FP-one"), 0);
    std::filesystem::remove(itsDir.file("preferences.cfg"));
    EXPECT_EQ(login("FP-two"), 1031);
    EXPECT_EQ(login("FP-one"), 1031);
    EXPECT_FALSE(std::filesystem::exists(itsDir.file("preferences.cfg")));
    oxtest::writeFile(itsDir.file("preferences.cfg"), "<fingerPrint value=\"FP-one\" />\n");
    EXPECT_EQ(login("FP-one"), 0);
    EXPECT_EQ(login("FP-two"), 1035);
}

// Any peer can log in again and again while the file cannot be used: the agent's fault is
// logged as it begins and as it ends, however many logins come between.
TEST_F(CentralBinding, AFileThatCannotBeUsedIsLoggedOncePerChange) {
    const std::string theFile = itsDir.file("preferences.cfg");
    const std::string theFault = "Login from [10.1.2.3:5000] refused: the preference file \"" + theFile +
                                 "\" cannot be read or written, so the agent's binding to its central server can be "
                                 "neither checked nor stored; logins are refused until it can.";
    const std::string theRepaired = "The preference file \"" + theFile +
                                    "\" can be used again: the agent's binding to its central server is checked and "
                                    "stored.";
    enum class File { damaged, bound, unbound };
    const struct {
        File file;
        int code;
        std::vector<std::string> errors;   // level 0
        std::vector<std::string> notices;  // level 1, the binding's own lines aside
    } theSteps[] = {
        {File::bound, 0, {}, {}},
        {File::damaged, 1031, {theFault}, {}},
        {File::damaged, 1031, {}, {}},
        {File::bound, 0, {}, {theRepaired}},
        {File::bound, 0, {}, {}},
        {File::damaged, 1031, {theFault}, {}},
        // Usable again as it binds anew.
        {File::unbound, 0, {}, {theRepaired}},
    };
    int theDay = 1;
    for (const auto& theStep : theSteps) {
        SCOPED_TRACE(theDay);
        const char* kTexts[] = {"<fingerPrint value=\"FP-one\" />\nedited by hand\n", "<fingerPrint value=\"FP-one\" />\n",
                                "<LogLevel value=\"5\" />\n"};
        oxtest::writeFile(theFile, kTexts[static_cast<int>(theStep.file)]);
        // A new time, as an edit of another day: the file is read again.
        ASSERT_TRUE(oxStream::setFileTime(theFile, oxDate(theDay++, 3, 2024), oxTime(10, 0, 0)));
        itsLog.clear();
        for (int theTime = 0; theTime < 3; ++theTime) EXPECT_EQ(login("FP-one"), theStep.code);
        EXPECT_EQ(itsLog.linesAt(0), theStep.errors);
        std::vector<std::string> theNotices = itsLog.linesAt(1);
        theNotices.erase(std::remove_if(theNotices.begin(), theNotices.end(),
                                        [](const std::string& inLine) { return inLine.find("now bound") != std::string::npos; }),
                         theNotices.end());
        EXPECT_EQ(theNotices, theStep.notices);
    }
}

// A file read only up to a declaration: the binding after it is not known, so no login
// is accepted and nothing is bound.
TEST_F(CentralBinding, FileReadOnlyInPartRefusesEveryLogin) {
    const std::string theText =
        "<?xml version=\"1.0\"?>\n<fingerPrint value=\"FP-one\" />\n<AllowFingerprintBinding value=\"0\" />\n";
    oxtest::writeFile(itsDir.file("preferences.cfg"), theText);
    EXPECT_EQ(login("FP-two"), 1031);
    EXPECT_EQ(login("FP-one"), 1031);
    EXPECT_EQ(oxtest::readFile(itsDir.file("preferences.cfg")), theText);
}

TEST_F(CentralBinding, TwoFirstLoginsCannotBothBind) {
    constexpr int kThreads = 8;
    std::vector<int> theResults(kThreads);
    std::vector<std::thread> theThreads;
    for (int i = 0; i < kThreads; ++i) {
        theThreads.emplace_back([&, i] {
            oxErrorMessage theError;
            itsBinding.accept("FP-" + std::to_string(i), oxIPv6(), "peer", theError);
            theResults[i] = theError.getErrorValue();
        });
    }
    for (auto& theThread : theThreads) theThread.join();
    EXPECT_EQ(std::count(theResults.begin(), theResults.end(), 0), 1);
    EXPECT_EQ(std::count(theResults.begin(), theResults.end(), 1035), kThreads - 1);
}

TEST(CentralBindingTimes, LoginTimesAreClampedOrIgnored) {
    const std::pair<uint32_t, int32_t> theCases[] = {
        {0, 0}, {1, 1000}, {999, 1000}, {1000, 1000}, {30000, 30000}, {3600000, 3600000},
        {3600001, 3600000}, {0x7FFFFFFF, 3600000}, {0x80000000u, 0}, {0xFFFFFFFFu, 0},
    };
    for (const auto& [theSent, theUsed] : theCases) EXPECT_EQ(uaCentralBinding::loginTime(theSent), theUsed) << theSent;
}

TEST(CentralBindingSecrets, CompareWholeTexts) {
    EXPECT_TRUE(uaCentralBinding::equalSecret("abc", "abc"));
    EXPECT_TRUE(uaCentralBinding::equalSecret("", ""));
    EXPECT_FALSE(uaCentralBinding::equalSecret("abc", "abd"));
    EXPECT_FALSE(uaCentralBinding::equalSecret("abc", "ab"));
    EXPECT_FALSE(uaCentralBinding::equalSecret("ab", "abc"));
    EXPECT_FALSE(uaCentralBinding::equalSecret(std::string("a\0b", 3), std::string("a\0c", 3)));
}

// A login on a connection that the accept loop closed to make room a moment before is
// refused with 1030: the connection stays unauthorised and the server hears of no login.
// On an open connection the same login is accepted.
// The agent as a login sees it, with its preference file in the test's directory and the
// logins it is told of noted rather than stored.
class LoginAgent : public uaServer {
public:
    explicit LoginAgent(const std::string& inPreferences)
        : uaServer(uaServer::makeNames(), uaServer::kDefaultPort, uaServer::kMaxConnections) {
        getPreferences().setPath(inPreferences);
    }
    void noteLogin(const oxIPv6& inPeer) override { itsLogins.push_back(inPeer); }
    std::vector<oxIPv6> itsLogins;
};

TEST_F(CentralBinding, ALoginOnAConnectionClosedForRoomIsRefused) {
    // The agent keeps its update records in the temporary directory: the test's own.
    const oxtest::ScopedTmpDir theTemporary(itsDir.str().c_str());
    LoginAgent theServer(itsDir.file("agent-preferences.cfg"));
    const auto loginOn = [&](bool inClosedForRoom) {
        oxnettest::EndpointPair thePair = oxnettest::makePair();
        oxNetObjectHandler theHandler(nullptr, std::move(thePair.server), false, oxNetObjectHandler::kDefaultMaxPacket);
        theHandler.setServerSettings(&theServer);
        if (inClosedForRoom) {
            EXPECT_TRUE(theHandler.closeToMakeRoom());
        }
        uint8_t theBody[256];
        oxNetWriter theWriter(theBody, sizeof(theBody));
        for (const char* theText : {"central", "", "FP-one"}) theWriter.putString(theText);
        theWriter.putUInt32(0);
        theWriter.putUInt32(0);
        oxNetReader theReader(theBody, theWriter.count());
        uaNResLogin theLogin;
        theLogin.setNetObjectHandler(&theHandler);
        const uint16_t theCode = theLogin.readFromNet(theReader);
        EXPECT_EQ(theHandler.isAuthorised(), theCode == 0);
        return theCode;
    };
    EXPECT_EQ(loginOn(true), 1030);
    EXPECT_TRUE(theServer.itsLogins.empty());
    EXPECT_EQ(loginOn(false), 0);
    EXPECT_EQ(theServer.itsLogins.size(), 1u);
}

}  // namespace
