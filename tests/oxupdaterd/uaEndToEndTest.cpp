// The real oxupdaterd process (uaAgentProcess.h) driven by the Python central-server peer
// (tests/peer/ua_central_peer.py).

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "messages/oxErrorCodes.h"
#include "net/oxTCPEndpoint.h"
#include "oxFreePort.h"
#include "oxTestSupport.h"
#include "threads/oxExec.h"
#include "uaAgentProcess.h"
#include "uaTestPackages.h"

namespace {

using oxtest::modeOf;

class AgentEndToEnd : public uatest::AgentProcess {};

TEST_F(AgentEndToEnd, CentralServerBindsUploadsInstallsAndQueries) {
    const std::string theKey = makeSigningKey();
    // Crash dumps are turned off: the request is answered with 4096.
    oxtest::writeFile(preferencesPath(),
                      "<UpdateSigningKey value=\"" + theKey + "\" />\n<CrashDumpEnabled value=\"0\" />\n");
    ASSERT_NO_FATAL_FAILURE(startAgent());

    const std::string theOutput = itsDir.file("installer.out");
    std::vector<std::string> thePeerLines =
        runPeer({"run", "--port", std::to_string(itsPort), "--key", itsDir.file("signing.pem"), "--output", theOutput});
    // The peer's digest of its many-packet package, compared with the stored file below.
    std::string thePeerDigest;
    for (std::string& theLine : thePeerLines) {
        if (theLine.rfind("MULTI-PACKET ", 0) != 0) continue;
        thePeerDigest = theLine.substr(theLine.rfind(' ') + 1);
        theLine.resize(theLine.rfind(' '));
    }
    const std::string thePreferenceText = oxtest::readFile(preferencesPath());
    const size_t theGuidAt = thePreferenceText.find("<GUID value=\"");
    ASSERT_NE(theGuidAt, std::string::npos) << thePreferenceText;
    const std::string theGuid = thePreferenceText.substr(theGuidAt + 13, 38);

    const std::vector<std::string> theExpected = {
        "CONNECT 769 1 " + theGuid,
        "UPDATE-BEFORE-LOGIN 770",
        "LOGIN 0",
        "LOGIN-AGAIN 0",
        "LOGIN-SECOND-CENTRAL 1035 Unable to log onto the server \"$s\" because it is being used by another "
        "Tavelin Central.",
        "UPDATE-AFTER-REFUSED-LOGIN 770",
        "LOGIN-INCOMPLETE 772",
        "LOGIN-EMPTY-FINGERPRINT 772",
        "UPDATE 0",
        "PACKAGE-STATUS 04",
        "PACKAGE-STATUS-OTHER-CASE 04",
        "PACKAGE-STATUS-UNKNOWN 00",
        "BAD-SIGNATURE 1541",
        "TOO-LARGE 772",
        "PATH-IN-NAME 772",
        "UPLOAD 0",
        "DUPLICATE 1545",
        "PACKAGE-STATUS-UPLOADED 02",
        "UPDATE-SERVER 0",
        "UPDATE-SERVER-AGAIN 288",
        "MULTI-PACKET 0",
        "CUT-OFF-STATUS 00",
        "SERVICE-VERSION 10.5.0 1234",
        "SERVICE-VERSION-BAD-NAME []",
        "SERVICE-VERSION-MISSING []",
        "APPLIANCE-TYPE 771",
        "INCOMPLETE-BODY 261",
        "CRASH-DUMP 4096 Crash dumping is not enabled.",
        "PARALLEL 0 0",
        "DONE",
    };
    EXPECT_EQ(thePeerLines, theExpected);

    // The installers ran with their arguments as words, nothing expanded.
    EXPECT_EQ(oxtest::readFile(theOutput), "one\ntwo words\n$HOME\nlater\n");
    // The binding and the data directory are private.
    EXPECT_NE(thePreferenceText.find("<fingerPrint value=\"3F:2A:central-one\" />"), std::string::npos);
    EXPECT_EQ(modeOf(itsData), 0700u);
    EXPECT_EQ(modeOf(preferencesPath()), 0600u);
    // The packages lie in the data directory, not in the shared temporary directory.
    // Nothing of the refused package is left; the two parallel uploads wait for
    // installation; the package of many packets is stored byte for byte.
    const std::string theWork = itsData + "/packages";
    EXPECT_EQ(modeOf(theWork), 0700u);
    for (const auto& theEntry : std::filesystem::directory_iterator(itsTemp)) {
        EXPECT_FALSE(theEntry.is_directory()) << theEntry.path();
    }
    size_t thePackages = 0;
    std::string theStoredDigest;
    for (const auto& theEntry : std::filesystem::recursive_directory_iterator(theWork)) {
        const std::string theName = theEntry.path().filename().string();
        EXPECT_EQ(theName.find("bad.tar"), std::string::npos);
        EXPECT_EQ(theName.find("evil"), std::string::npos);
        if (theName.find("par") == 0) ++thePackages;
        if (theName == "multi.tar") theStoredDigest = uatest::sha256Hex(oxtest::readFile(theEntry.path().string()));
    }
    EXPECT_EQ(thePackages, 2u);
    EXPECT_EQ(theStoredDigest, thePeerDigest);

    EXPECT_EQ(stopAgent(), 0);
    // The upload cut off in its data left no file behind (and no record, below).
    for (const auto& theEntry : std::filesystem::recursive_directory_iterator(theWork)) {
        const std::string theName = theEntry.path().filename().string();
        EXPECT_EQ(theName.find("cut.tar"), std::string::npos);
        EXPECT_FALSE(theEntry.is_regular_file() && theName.rfind("oxupload", 0) == 0) << theName;
    }
    // The records lie in the data directory too, for root alone.
    const std::string theRecordFile = itsData + "/oxUpdateInfo.xml";
    const std::string theRecords = oxtest::readFile(theRecordFile);
    EXPECT_EQ(theRecords.find("cut.tar"), std::string::npos);
    EXPECT_NE(theRecords.find("<originalFileName>pkg.tar</originalFileName>"), std::string::npos);
    EXPECT_NE(theRecords.find("<originalFileName>par1.tar</originalFileName>"), std::string::npos);
    EXPECT_NE(theRecords.find("<originalFileName>par2.tar</originalFileName>"), std::string::npos);
    EXPECT_EQ(modeOf(theRecordFile), 0600u);
    EXPECT_FALSE(std::filesystem::exists(itsTemp + "/oxUpdateInfo.xml"));

    // A new agent reads the records back (and keeps the file): the uploaded package still
    // installs. Only the loopback address may log in now: the peer's real address
    // must reach the check (the resumed run logs in first).
    oxtest::writeFile(preferencesPath(), oxtest::readFile(preferencesPath()) +
                                             "<AllowedCentralAddresses value=\"10.9.9.9, 127.0.0.1\" />\n");
    // Records that an older agent left in the temporary directory are not its to read or
    // remove: another user could have written them.
    const std::string theOldRecords = itsTemp + "/oxUpdateInfo.xml";
    oxtest::writeFile(theOldRecords, theRecords);
    ::chmod(theOldRecords.c_str(), 0600);
    ASSERT_NO_FATAL_FAILURE(startAgent());
    EXPECT_EQ(oxtest::readFile(theRecordFile), theRecords);
    const std::vector<std::string> theResumed =
        runPeer({"resume", "--port", std::to_string(itsPort), "--key", itsDir.file("signing.pem")});
    EXPECT_EQ(theResumed,
              (std::vector<std::string>{"RESUMED-STATUS 02", "RESUMED-INSTALL 0", "RESUMED-STATUS 04", "DONE"}));
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_EQ(oxtest::readFile(theOldRecords), theRecords);
    // The moved paths are never silent.
    EXPECT_NE(oxtest::readFile(logPath()).find("System root moved to \"" + itsRoot + "\" (OX_SYSTEM_ROOT)"),
              std::string::npos);
}

}  // namespace

namespace {

// The program's own answers at start, without a central server.
class AgentStart : public AgentEndToEnd {
protected:
    oxExec::TextResult runAgent(const std::vector<std::string>& inArguments, int& outExitCode) {
        std::vector<std::string> theArgv = {"/usr/bin/env", "TMPDIR=" + itsTemp, OX_UPDATERD_PATH};
        theArgv.insert(theArgv.end(), inArguments.begin(), inArguments.end());
        oxExec theAgent;
        oxExec::TextResult theResult = theAgent.runToString(theArgv, 60000, nullptr);
        outExitCode = theAgent.getExitCode();
        return theResult;
    }
};

TEST_F(AgentStart, VersionCarriesTheAgentMark) {
    int theExitCode = -1;
    const oxExec::TextResult theResult = runAgent({"-v"}, theExitCode);
    EXPECT_EQ(theExitCode, 0);
    ASSERT_FALSE(theResult.output.empty());
    const std::string theFirstLine = theResult.output.substr(0, theResult.output.find('\n'));
    EXPECT_EQ(theFirstLine.substr(0, 26), "Kestrane Updater, version ");
    EXPECT_EQ(theFirstLine.substr(theFirstLine.size() - 5), "[3.1]");
}

TEST_F(AgentStart, RelativeSystemRootIsRefused) {
    oxExec theAgent;
    const oxExec::TextResult theResult =
        theAgent.runToString({"/usr/bin/env", "OX_SYSTEM_ROOT=relative/root", OX_UPDATERD_PATH, "-f"}, 60000, nullptr);
    EXPECT_EQ(theAgent.getExitCode(), 1);
    EXPECT_NE(theResult.output.find("OX_SYSTEM_ROOT must name an absolute directory"), std::string::npos)
        << theResult.output;
    EXPECT_FALSE(std::filesystem::exists("relative"));
}

// Listening on every address with the port held on every IPv4 address: the agent does
// not start on IPv6 alone, where the central server's IPv4 connection would reach the
// holder; it ends as for a port in use and names address, port and cause.
TEST_F(AgentStart, APortHeldOnEveryIPv4AddressEndsTheStart) {
    oxTCPEndpoint theHolder(nullptr, 1000);
    theHolder.itsAddressFamily = AF_INET;
    ASSERT_EQ(theHolder.startListen(0, oxIPv6()), oxErr_noError);
    const std::string thePort = std::to_string(theHolder.getListenPort());
    int theExitCode = -1;
    runAgent({"-f", "-d", itsData, "-p", thePort, "-lf", logPath()}, theExitCode);
    EXPECT_EQ(theExitCode, 100);
    EXPECT_EQ(errorLines("Unable to listen on [0.0.0.0] port [" + thePort + "]: Address already in use.").size(), 1u);
    const std::string theLog = oxtest::readFile(logPath());
    EXPECT_NE(theLog.find("Unable to create endpoint. Port might be in use."), std::string::npos);
    EXPECT_EQ(theLog.find("Listening started"), std::string::npos);
}

TEST_F(AgentStart, RefusesToRunAsAnotherUser) {
    int theExitCode = -1;
    // The log goes to the console: the switched user could not write a file here.
    const oxExec::TextResult theResult =
        runAgent({"-f", "-u", "nobody", "-d", itsData, "-p", std::to_string(oxtest::pickFreePort()), "-lf", "console"},
                 theExitCode);
    EXPECT_EQ(theExitCode, 100);
    EXPECT_NE(theResult.output.find("Kestrane Updater must be run as root."), std::string::npos) << theResult.output;
}

// What writes of the agent's files left beside them (a crash during a write, a removal that
// failed after one: temporary names that hold a file before or one half written) goes at
// its start: the preference file's, the login addresses' and the record file's. The files
// themselves stay, and so does a file of that form that belongs to no file of the agent.
TEST_F(AgentStart, WhatWritesOfItsFilesLeftGoesAtTheStart) {
    std::filesystem::create_directories(itsData);
    ::chmod(itsData.c_str(), 0700);
    oxtest::writeFile(preferencesPath(), "<UpdateSigningKey value=\"" + makeSigningKey() + "\" />\n");
    ::chmod(preferencesPath().c_str(), 0600);
    const std::set<std::string> theLeftovers = {"preferences.cfg.tmpA1b2C3", "loginAddresses.txt.tmpZz09Yy",
                                                "oxUpdateInfo.xml.tmpQq11Rr"};
    for (const std::string& theName : theLeftovers) oxtest::writeFile(itsData + "/" + theName, "before");
    oxtest::writeFile(itsData + "/notes.txt.tmpA1b2C3", "not the agent's");
    ASSERT_NO_FATAL_FAILURE(startAgent());
    EXPECT_EQ(stopAgent(), 0);
    const std::set<std::string> theNames = oxtest::namesIn(itsData);
    for (const std::string& theName : theLeftovers) EXPECT_EQ(theNames.count(theName), 0u) << theName;
    EXPECT_EQ(theNames.count("notes.txt.tmpA1b2C3"), 1u);
    EXPECT_EQ(theNames.count("preferences.cfg"), 1u);
}

}  // namespace
