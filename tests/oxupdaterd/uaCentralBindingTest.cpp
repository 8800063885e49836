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
#include "oxLogCapture.h"
#include "oxNetTestObjects.h"
#include "oxTestSupport.h"
#include "uaCentralBinding.h"
#include "uaServer.h"
#include "util/oxIPv6.h"
#include "util/oxPreferences.h"
#include "util/oxStream.h"
#include "util/oxSysUtil.h"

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
        // The answer leaves the server's name to the central server; the log names this host.
        EXPECT_EQ(itsLastError.getText(),
                  "Unable to log onto the server \"$s\" because it is being used by another Tavelin Central.");
        EXPECT_EQ(uaCentralBinding::refusalForLog(itsLastError).getText(),
                  "Unable to log onto the server \"" + oxSysUtil::getHostName() +
                      "\" because it is being used by another Tavelin Central.");
        EXPECT_EQ(itsLastError.getParamCount(), 0u);
    }
    // Refusals are the connection's to log, once for all its attempts.
    EXPECT_FALSE(itsLog.has(2, "10.1.2.3:5000"));
    // No log line carries a fingerprint.
    for (const auto& theLine : itsLog.lines())
        EXPECT_EQ(theLine.second.find("FP-"), std::string::npos) << theLine.second;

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
    EXPECT_EQ(itsLog.linesAt(0),
              (std::vector<std::string>{"Login from [10.1.2.3:5000] refused: the way to the data directory is not safe "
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
    EXPECT_FALSE(uaCentralBinding::isAddressAllowed("10.9.9.9/32, 10.9.9", address("10.9.9.9")));
    EXPECT_TRUE(uaCentralBinding::isAddressAllowed("::ffff:10.9.9.9", address("10.9.9.9")));
}

// While the file cannot be read (a save read half-way, emptied for a save in place, gone),
// the binding read last stands: the bound central server keeps logging in, another is
// bound elsewhere, and the file is left as it is. Once the save is done it counts again.
TEST_F(CentralBinding, WhileTheFileCannotBeReadTheBindingReadLastStands) {
    const std::string theFile = itsDir.file("preferences.cfg");
    const char* const theFaults[] = {"<LogLevel value=\"5\" />\n<fingerPrint value=\"FP-o", "", nullptr};
    for (const char* theFault : theFaults) {
        SCOPED_TRACE(theFault ? theFault : "gone");
        std::filesystem::remove(theFile);
        oxPreferences thePreferences(false, true);
        thePreferences.setPath(theFile);
        uaCentralBinding theBinding(thePreferences);
        const auto loginWith = [&](const char* inFingerprint) {
            oxErrorMessage theError;
            theBinding.accept(inFingerprint, address("10.1.2.3"), "10.1.2.3:5000", theError);
            return theError.getErrorValue();
        };
        EXPECT_EQ(loginWith("FP-one"), 0);
        if (theFault) {
            oxtest::writeFile(theFile, theFault);
        } else {
            std::filesystem::remove(theFile);
        }
        itsLog.clear();
        EXPECT_EQ(loginWith("FP-one"), 0);
        EXPECT_EQ(loginWith("FP-two"), 1035);
        EXPECT_EQ(loginWith("FP-one"), 0);
        EXPECT_EQ(std::filesystem::exists(theFile), theFault != nullptr);
        if (theFault) {
            EXPECT_EQ(oxtest::readFile(theFile), theFault);
        }
        EXPECT_TRUE(itsLog.linesAt(0).empty());

        oxtest::writeFile(theFile, "<LogLevel value=\"5\" />\n<fingerPrint value=\"FP-one\" />\n");
        EXPECT_EQ(loginWith("FP-one"), 0);
        EXPECT_EQ(loginWith("FP-two"), 1035);
    }
}

// A binding that cannot be stored is none: while the file cannot be read, no central
// server is bound anew (1031, one level-0 line however many try), and once it reads
// again the next one binds.
TEST_F(CentralBinding, ANewBindingWaitsUntilTheFileReadsAgain) {
    const std::string theFile = itsDir.file("preferences.cfg");
    oxtest::writeFile(theFile, "<LogLevel value=\"5\" />\n");
    ASSERT_TRUE(itsPreferences.read());
    const std::string theCut = "<LogLevel value=\"5\" />\n<AllowFingerprintBind";
    oxtest::writeFile(theFile, theCut);
    itsLog.clear();
    for (int theTime = 0; theTime < 3; ++theTime) EXPECT_EQ(login("FP-one"), 1031);
    EXPECT_EQ(login("FP-two", "10.4.5.6"), 1031);
    EXPECT_EQ(itsLastError.getText(), "Unable to set fingerprint on server.");
    EXPECT_EQ(itsLog.linesAt(0),
              (std::vector<std::string>{
                  "Not writing the preference file \"" + theFile + "\": it could not be read past line 2.",
                  "Login from [10.1.2.3:5000] refused: the preference file \"" + theFile +
                      "\" cannot be read or written, so the agent cannot bind itself to a new central server; new "
                      "bindings are refused until it can, while a central server bound before still logs in."}));
    EXPECT_EQ(oxtest::readFile(theFile), theCut);

    oxtest::writeFile(theFile, "<LogLevel value=\"5\" />\n<AllowFingerprintBinding value=\"1\" />\n");
    EXPECT_EQ(login("FP-two", "10.4.5.6"), 0);
    EXPECT_TRUE(itsLog.has(1, "can be used again"));
    EXPECT_EQ(login("FP-one"), 1035);
}

// Any peer can log in again and again while nothing can be read from the file: the
// agent's fault is logged as it begins and as it ends, however many logins come between.
// A login that the binding read last decides (the file damaged after it) logs nothing.
TEST_F(CentralBinding, AFileThatCannotBeUsedIsLoggedOncePerChange) {
    const std::string theFile = itsDir.file("preferences.cfg");
    const std::string theFault = "Login from [10.1.2.3:5000] refused: the preference file \"" + theFile +
                                 "\" cannot be read and never was, so the agent's binding to its central server is not "
                                 "known; logins are refused until it can be read.";
    const std::string theRepaired = "The preference file \"" + theFile +
                                    "\" can be used again: the agent's binding to its central server is checked and "
                                    "stored.";
    enum class File { damaged, bound };
    const struct {
        File file;
        int code;
        std::vector<std::string> errors;   // level 0
        std::vector<std::string> notices;  // level 1
    } theSteps[] = {
        {File::damaged, 1031, {theFault}, {}},
        {File::damaged, 1031, {}, {}},
        {File::bound, 0, {}, {theRepaired}},
        {File::bound, 0, {}, {}},
        {File::damaged, 0, {}, {}},
        {File::bound, 0, {}, {}},
    };
    int theStepNumber = 1;
    for (const auto& theStep : theSteps) {
        SCOPED_TRACE(theStepNumber++);
        oxtest::writeFile(theFile, theStep.file == File::damaged ? "<fingerPrint value=\"FP-one\" />\nedited by hand\n"
                                                                 : "<fingerPrint value=\"FP-one\" />\n");
        itsLog.clear();
        for (int theTime = 0; theTime < 3; ++theTime) EXPECT_EQ(login("FP-one"), theStep.code);
        EXPECT_EQ(itsLog.linesAt(0), theStep.errors);
        EXPECT_EQ(itsLog.linesAt(1), theStep.notices);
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
        {0, 0},           {1, 1000},          {999, 1000},        {1000, 1000},
        {30000, 30000},   {3600000, 3600000}, {3600001, 3600000}, {0x7FFFFFFF, 3600000},
        {0x80000000u, 0}, {0xFFFFFFFFu, 0},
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
