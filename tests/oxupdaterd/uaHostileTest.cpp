// The real oxupdaterd process (uaAgentProcess.h) under an unlucky operator and hostile
// peers: damaged preference files, many peers that never log in and send what costs
// the agent memory, recorded sessions sent again, wrong logins (tests/peer/
// ua_hostile_peer.py), and logged-in peers that flood the agent with crash dumps or send
// names that are no plain file names (tests/peer/ua_central_peer.py).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "net/oxSecureTCPEndpoint.h"
#include "netobjects/server/oxLoginSlotChoice.h"
#include "oxConnectionFlood.h"
#include "oxPeerProcess.h"
#include "oxTestSupport.h"
#include "uaAgentProcess.h"
#include "util/oxStringUtils.h"
#include "util/oxSysUtil.h"

namespace {

using oxtest::namesIn;

constexpr uint64_t kMiB = 1024;  // in kB, the unit of /proc/<pid>/status

class AgentUnderAttack : public uatest::AgentProcess {
protected:
    // The hostile peer with the command's arguments, against the agent.
    std::unique_ptr<oxtest::PeerProcess> startPeers(std::vector<std::string> inArguments) {
        inArguments.insert(inArguments.end(), {"--port", std::to_string(itsPort)});
        return std::make_unique<oxtest::PeerProcess>("ua_hostile_peer.py", inArguments);
    }
    // A central server's Connect and login: "LOGIN <code>".
    std::string login() { return startPeers({"login"})->readLine(kPeerTimeoutMs); }
    // The same from the source address, with the time it took on the test's output.
    std::string timedLogin(const std::string& inSource) {
        const auto theStart = std::chrono::steady_clock::now();
        std::string theLine = startPeers({"login", "--source", inSource})->readLine(kPeerTimeoutMs);
        std::cerr << "central server from " << inSource << " logged in after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - theStart)
                         .count()
                  << " ms\n";
        return theLine;
    }
    // The agent with grace times far off, so that only a slot given up lets a peer in,
    // after a central server has logged in from 127.0.0.1 (a known address from then on).
    void startAfterALogin() {
        oxtest::writeFile(preferencesPath(), "<ConnectGraceTime value=\"600\" />\n<LoginGraceTime value=\"600\" />\n");
        ASSERT_NO_FATAL_FAILURE(startAgent());
        EXPECT_EQ(login(), "LOGIN 0");
    }
    // "127.0.0.<inFirst>,...,127.0.0.<inLast>" for --sources.
    static std::string loopbackSources(int inFirst, int inLast) {
        std::string theSources;
        for (int i = inFirst; i <= inLast; ++i)
            theSources += (i == inFirst ? "127.0.0." : ",127.0.0.") + std::to_string(i);
        return theSources;
    }
    // Rewrites the preference file in place, its access and modification times set back
    // to what they were.
    void editKeepingTimes(const std::string& inText) {
        struct stat theBefore {};
        ASSERT_EQ(::stat(preferencesPath().c_str(), &theBefore), 0);
        oxtest::writeFile(preferencesPath(), inText);
        const timespec theTimes[2] = {theBefore.st_atim, theBefore.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, preferencesPath().c_str(), theTimes, 0), 0);
    }
    // Replaces the preference file of the running agent with the text (a directory for an
    // empty one), dated later so that the agent reads it again.
    void damagePreferences(const std::string& inText) {
        std::filesystem::remove_all(preferencesPath());
        if (inText.empty()) {
            std::filesystem::create_directory(preferencesPath());
        } else {
            oxtest::writeFile(preferencesPath(), inText);
        }
        std::filesystem::last_write_time(preferencesPath(),
                                         std::filesystem::file_time_type::clock::now() + std::chrono::seconds(2));
    }
};

// An operator's damaged preference file: the agent never rewrites it (a Connect stores
// the GUID) and keeps the settings it read last while it stays damaged: the bound central
// server still logs in, another is still bound elsewhere. (Damaged at start, it lets no
// peer in at all: see below.)
TEST_F(AgentUnderAttack, DamagedPreferenceFileIsKeptAndTheBindingReadLastStands) {
    const std::string theEntries =
        "<UpdateSigningKey value=\"30820122300D06092A864886F70D01010105\" />\n"
        "<fingerPrint value=\"3F:2A:central-one\" />\n"
        "<AllowFingerprintBinding value=\"0\" />\n";
    const std::pair<const char*, std::string> theFiles[] = {
        {"declaration", "<?xml version=\"1.0\"?>\n" + theEntries},
        {"byte-order mark", "\xEF\xBB\xBF" + theEntries},
        {"stray line", "<LogLevel value=\"5\" />\nedited by hand\n" + theEntries},
        {"truncated", theEntries + "<GUID value=\"{4C1A"},
        {"directory", ""},
    };
    for (const auto& [theName, theText] : theFiles) {
        SCOPED_TRACE(theName);
        oxtest::writeFile(preferencesPath(), theEntries);
        ASSERT_NO_FATAL_FAILURE(startAgent());
        damagePreferences(theText);
        EXPECT_EQ(runPeer({"foreign", "--port", std::to_string(itsPort)}),
                  (std::vector<std::string>{"LOGIN 1035", "DONE"}));
        EXPECT_EQ(login(), "LOGIN 0");
        EXPECT_EQ(stopAgent(), 0);
        if (theText.empty()) {
            EXPECT_TRUE(std::filesystem::is_directory(preferencesPath()));
            EXPECT_TRUE(std::filesystem::is_empty(preferencesPath()));
            std::filesystem::remove(preferencesPath());
        } else {
            EXPECT_EQ(oxtest::readFile(preferencesPath()), theText);
        }
    }
}

// "AllowedCentralAddresses" fails closed. Damaged at start, the file holds no list the
// agent has read: no peer gets in, not even from a listed address, and one level-0 line
// says why however many try. Damaged after a good start, the list read last stands: the
// listed address still gets its Connect (its login is refused while the file stays
// damaged), any other is still closed before the handshake.
TEST_F(AgentUnderAttack, AnAllowListThatCannotBeReadFailsClosed) {
    const std::string theList = "<AllowedCentralAddresses value=\"127.0.0.1\" />\n";
    const std::string theDamaged = theList + "edited by hand\n";

    oxtest::writeFile(preferencesPath(), theDamaged);
    ASSERT_NO_FATAL_FAILURE(startAgent());
    EXPECT_EQ(login(), "LOGIN closed");
    EXPECT_EQ(startPeers({"login", "--source", "127.0.0.2"})->readLine(kPeerTimeoutMs), "LOGIN closed");
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_EQ(errorLines("\"AllowedCentralAddresses\" was never read from it: the list allows no one").size(), 1u);
    EXPECT_EQ(oxtest::readFile(preferencesPath()), theDamaged);

    oxtest::writeFile(preferencesPath(), theList);
    ASSERT_NO_FATAL_FAILURE(startAgent());
    EXPECT_EQ(startPeers({"login", "--source", "127.0.0.2"})->readLine(kPeerTimeoutMs), "LOGIN closed");
    damagePreferences(theDamaged);
    EXPECT_EQ(login(), "LOGIN 1031");
    EXPECT_EQ(login(), "LOGIN 1031");
    EXPECT_EQ(startPeers({"login", "--source", "127.0.0.2"})->readLine(kPeerTimeoutMs), "LOGIN closed");
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_EQ(errorLines("\"AllowedCentralAddresses\" keeps the list read last").size(), 1u);
    EXPECT_EQ(oxtest::readFile(preferencesPath()), theDamaged);
}

// An edit within the second of the agent's last read (its modification time set back to
// the old one, as a save in that second leaves it): "AllowedCentralAddresses" narrowed
// keeps the removed address out from the next connection on.
TEST_F(AgentUnderAttack, AnAllowListNarrowedWithinTheSecondIsSeenAtOnce) {
    oxtest::writeFile(preferencesPath(), "<AllowedCentralAddresses value=\"127.0.0.1 127.0.0.2\" />\n");
    ASSERT_NO_FATAL_FAILURE(startAgent());
    EXPECT_EQ(startPeers({"login", "--source", "127.0.0.2"})->readLine(kPeerTimeoutMs), "LOGIN 0");
    // The agent has stored its binding; a login from a listed address reads it back.
    EXPECT_EQ(login(), "LOGIN 0");
    std::string theText = oxtest::readFile(preferencesPath());
    theText.replace(theText.find("127.0.0.1 127.0.0.2"), 19, "127.0.0.1          ");
    editKeepingTimes(theText);
    EXPECT_EQ(startPeers({"login", "--source", "127.0.0.2"})->readLine(kPeerTimeoutMs), "LOGIN closed");
    EXPECT_EQ(login(), "LOGIN 0");
    EXPECT_EQ(stopAgent(), 0);
}

// A save in place read half-way by the agent loses nothing: the bound central server
// still logs in, another is still bound elsewhere, the half-written file is not written
// over; once the save is done its settings count.
TEST_F(AgentUnderAttack, AHalfWrittenSaveLosesNothing) {
    ASSERT_NO_FATAL_FAILURE(startAgent());
    EXPECT_EQ(login(), "LOGIN 0");
    const std::string theSaved = oxtest::readFile(preferencesPath());
    const std::string theHalf = theSaved.substr(0, theSaved.find("<fingerPrint") + 16);
    editKeepingTimes(theHalf);
    EXPECT_EQ(login(), "LOGIN 0");
    EXPECT_EQ(runPeer({"foreign", "--port", std::to_string(itsPort)}),
              (std::vector<std::string>{"LOGIN 1035", "DONE"}));
    EXPECT_EQ(oxtest::readFile(preferencesPath()), theHalf);

    editKeepingTimes(theSaved + "<MaxConnectionsPerAddressBeforeLogin value=\"7\" />\n");
    EXPECT_EQ(login(), "LOGIN 0");
    EXPECT_EQ(runPeer({"foreign", "--port", std::to_string(itsPort)}),
              (std::vector<std::string>{"LOGIN 1035", "DONE"}));
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_EQ(oxtest::readFile(preferencesPath()), theSaved + "<MaxConnectionsPerAddressBeforeLogin value=\"7\" />\n");
    EXPECT_TRUE(errorLines("refused").empty());
}

// Lines of the error, notice and warning levels in a log text.
size_t severeLines(const std::string& inLog) {
    size_t theCount = 0;
    for (const std::string& theLine : oxtest::splitLines(inLog)) {
        for (const char* theLevel : {" error ", " notice ", " warning "}) {
            if (theLine.find(theLevel) != std::string::npos) {
                ++theCount;
                break;
            }
        }
    }
    return theCount;
}

// A flood of connections from an address that the allow-list does not name, then one
// from the central server's address while the central server holds the one slot, leave
// at most one line a second of each kind, with the count since the last line and the
// address seen most, never a line for each. The entries of the list that are no address
// are named once, at start, however often the list is read; they let no one in.
TEST_F(AgentUnderAttack, AFloodOfRefusalsLeavesAtMostOneLineASecondOfEachKind) {
    const std::string kNotAllowed = "Connections refused, the address may not connect";
    const std::string kNoSlot = "Connections rejected, no slot free";
    // A connection of the crowd reset before the agent took it is gone, not refused.
    const std::string kGone = "Connections closed or reset by their clients before they were served";
    oxtest::writeFile(preferencesPath(),
                      "<AllowedCentralAddresses value=\"127.0.0.1, 127.1, 10.0.0.0/8\" />\n"
                      "<MaxCurrentConnections value=\"1\" />\n");
    ASSERT_NO_FATAL_FAILURE(startAgent());
    auto theCentral = startPeers({"logins", "--count", "0", "--right", "--keep", "120"});
    EXPECT_EQ(theCentral->readLine(kPeerTimeoutMs), "LOGIN 0");
    const size_t theLogStart = oxtest::readFile(logPath()).size();
    const auto theLog = [&] { return oxtest::readFile(logPath()).substr(theLogStart); };
    const auto theStart = std::chrono::steady_clock::now();

    // Far more than a second's worth of lines; the agent works them off at its own pace (a
    // connection refused for want of a slot costs it more: a thread answers 1030 to some).
    const size_t theStrangers =
        oxtest::floodConnections(itsPort, "127.0.0.2", "", std::chrono::milliseconds(1000), 1000);
    const size_t theCrowd = oxtest::floodConnections(itsPort, "127.0.0.1", "", std::chrono::milliseconds(1000), 150);
    // Each is counted, in lines that come on the agent's time: what they say so far is
    // judged against the seconds passed so far.
    EXPECT_TRUE(oxtest::waitUntil(
        [&] {
            const std::string theNow = theLog();
            return oxtest::countingLines(theNow, kNotAllowed).counted >= theStrangers / 2 &&
                   oxtest::countingLines(theNow, kNoSlot).counted + oxtest::countingLines(theNow, kGone).counted >=
                       theCrowd / 2;
        },
        std::chrono::seconds(120)))
        << theLog();
    const auto theSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - theStart).count();
    const std::string theFlood = theLog();
    const oxtest::CountingLines theRefused = oxtest::countingLines(theFlood, kNotAllowed);
    const oxtest::CountingLines theRejected = oxtest::countingLines(theFlood, kNoSlot);
    const oxtest::CountingLines theGone = oxtest::countingLines(theFlood, kGone);
    std::cerr << theStrangers << " connections from 127.0.0.2: " << theRefused.lines << " line(s) counting "
              << theRefused.counted << "; " << theCrowd << " from 127.0.0.1: " << theRejected.lines
              << " line(s) counting " << theRejected.counted << " rejected, " << theGone.lines << " counting "
              << theGone.counted << " gone; " << theSeconds << " s\n";
    EXPECT_GT(theStrangers, 100u);
    EXPECT_GT(theCrowd, 100u);
    EXPECT_LE(theRefused.counted, theStrangers);
    EXPECT_LE(theRejected.counted + theGone.counted, theCrowd);
    EXPECT_LE(theRefused.lines, static_cast<size_t>(theSeconds) + 1);
    EXPECT_LE(theRejected.lines, static_cast<size_t>(theSeconds) + 1);
    EXPECT_LE(theGone.lines, static_cast<size_t>(theSeconds) + 1);
    EXPECT_NE(theFlood.find("since the last such line, most from [127.0.0.2] ("), std::string::npos);
    EXPECT_NE(theFlood.find("since the last such line, most from [127.0.0.1] ("), std::string::npos);
    // Nothing else of the default levels for each connection either.
    EXPECT_LE(severeLines(theFlood), theRefused.lines + theRejected.lines + theGone.lines + 2) << theFlood;

    EXPECT_EQ(stopAgent(), 0);
    EXPECT_EQ(errorLines("is not understood and lets no one in.").size(), 2u);
    EXPECT_EQ(errorLines("The entry \"127.1\" of \"AllowedCentralAddresses\"").size(), 1u);
}

// The agent under AddressSanitizer: its runtime and its bookkeeping per thread take some
// 50 MB of their own, and its quarantine holds freed blocks back from the system.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
const std::vector<std::string> kNoQuarantine = {
    "ASAN_OPTIONS=" + std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
    ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0:allocator_release_to_os_interval_ms=100"};

// 95 peers that pass the handshake and then announce the largest packet, or send a small
// zlib packet that inflates to it: the agent's memory stays small while they are there
// and falls back once they are gone; a central server then logs in. (The peers come from
// the central server's address, which has logged in, and one address may hold every
// slot here: all 95 get one.) Under the sanitizer the limits count from the agent's
// resident size after its first login.
TEST_F(AgentUnderAttack, LargePacketsBeforeLoginCostLittleMemory) {
    oxtest::writeFile(preferencesPath(), "<MaxConnectionsPerAddressBeforeLogin value=\"100\" />\n");
    ASSERT_NO_FATAL_FAILURE(startAgent(kSanitized ? kNoQuarantine : std::vector<std::string>{}));
    EXPECT_EQ(login(), "LOGIN 0");
    const uint64_t theStart = statusKiB("VmRSS");
    const uint64_t theAllowance = kSanitized ? theStart : 0;
    std::cerr << "agent resident after its first login: " << theStart << " kB\n";
    for (const char* theKind : {"announce", "inflate"}) {
        SCOPED_TRACE(theKind);
        {
            auto thePeers = startPeers({theKind, "--count", "95", "--hold", "60"});
            EXPECT_EQ(thePeers->readLine(kPeerTimeoutMs), "OPEN 95");
            // The agent closes each of them: its limit before login is far below.
            EXPECT_EQ(thePeers->readLine(kPeerTimeoutMs), "CLOSED 95");
            // The peak since the start.
            EXPECT_LT(statusKiB("VmHWM"), theAllowance + 128 * kMiB) << "resident " << statusKiB("VmRSS") << " kB";
        }
        EXPECT_TRUE(
            oxtest::waitUntil([&] { return statusKiB("VmRSS") < theAllowance + 64 * kMiB; }, std::chrono::seconds(60)))
            << "resident " << statusKiB("VmRSS") << " kB";
        std::cerr << theKind << ": agent resident at most " << statusKiB("VmHWM") << " kB, afterwards "
                  << statusKiB("VmRSS") << " kB\n";
        EXPECT_EQ(login(), "LOGIN 0");
    }
    EXPECT_EQ(stopAgent(), 0);
}

// 100 peers (from an address of their own) that pass the handshake, send keep-alives and
// never log in: they are closed after the grace time, and a central server logs in
// while their peer process still runs.
TEST_F(AgentUnderAttack, PeersThatNeverLogInAreClosedAfterTheGraceTime) {
    oxtest::writeFile(preferencesPath(), "<LoginGraceTime value=\"2\" />\n");
    ASSERT_NO_FATAL_FAILURE(startAgent());
    auto thePeers = startPeers({"idle", "--count", "100", "--source", "127.0.0.2", "--hold", "60"});
    // A few get in at a time (five from one address before login); every one that got
    // in is closed.
    const std::string theOpen = thePeers->readLine(kPeerTimeoutMs);
    ASSERT_EQ(theOpen.rfind("OPEN ", 0), 0u) << theOpen;
    EXPECT_EQ(thePeers->readLine(kPeerTimeoutMs), "CLOSED " + theOpen.substr(5));
    EXPECT_EQ(login(), "LOGIN 0");
    EXPECT_EQ(stopAgent(), 0);
}

// The connections the peer served, from its "OPEN <n>" line.
size_t openedIn(const std::string& inLine) {
    EXPECT_EQ(inLine.rfind("OPEN ", 0), 0u) << inLine;
    return inLine.rfind("OPEN ", 0) == 0 ? std::stoul(inLine.substr(5)) : 0;
}

// While 100 such peers hold their connections (the grace time is far off; one address
// may hold every slot here), a central server from an address that has logged in before
// gets a slot without closing any of theirs: a tenth of them is kept for such addresses.
// A peer beyond the rest is served only in place of one of them whose last step is a
// while ago (its address fills the slots), and is refused otherwise.
TEST_F(AgentUnderAttack, PeersThatNeverLogInLeaveSlotsForTheCentralServer) {
    oxtest::writeFile(preferencesPath(), "<MaxConnectionsPerAddressBeforeLogin value=\"100\" />\n");
    ASSERT_NO_FATAL_FAILURE(startAgent());
    EXPECT_EQ(login(), "LOGIN 0");
    auto thePeers = startPeers({"idle", "--count", "100", "--source", "127.0.0.2", "--hold", "0"});
    const size_t theOpened = openedIn(thePeers->readLine(kPeerTimeoutMs));
    EXPECT_GE(theOpened, 90u);
    EXPECT_EQ(login(), "LOGIN 0");
    const std::string theLog = oxtest::readFile(logPath());
    EXPECT_EQ(oxtest::occurrences(theLog, "and [127.0.0.2] needs its slot."), theOpened - 90);
    EXPECT_EQ(oxtest::occurrences(theLog, "and [127.0.0.1] needs its slot."), 0u);
    EXPECT_EQ(stopAgent(), 0);
}

// The bytes a central server sent for its handshake, Connect and login, sent again
// unchanged on a new connection: the agent has seen their key material and ends that
// connection before any login. The central server itself logs in as before.
TEST_F(AgentUnderAttack, RecordedSessionSentAgainGetsNoLogin) {
    ASSERT_NO_FATAL_FAILURE(startAgent());
    auto thePeer = startPeers({"replay"});
    EXPECT_EQ(thePeer->readLine(kPeerTimeoutMs), "RECORDED 0");
    EXPECT_EQ(thePeer->readLine(kPeerTimeoutMs), "REPLAY closed");
    EXPECT_EQ(thePeer->readLine(kPeerTimeoutMs), "FRESH LOGIN 0");
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_NE(oxtest::readFile(logPath()).find("key material was used before"), std::string::npos);
}

// Wrong logins on one connection: the third closes it. Refused before a login, they are
// counted with those of every other connection, at most one line a second, none per
// attempt or per connection. Two wrong ones leave room for the right one.
TEST_F(AgentUnderAttack, ThirdFailedLoginClosesTheConnection) {
    const std::string kRefused = "Logins refused";
    ASSERT_NO_FATAL_FAILURE(startAgent());
    EXPECT_EQ(login(), "LOGIN 0");
    const auto theStart = std::chrono::steady_clock::now();
    std::vector<std::string> theAnswers;
    auto theWrong = startPeers({"logins", "--count", "5"});
    for (int i = 0; i < 4; ++i) theAnswers.push_back(theWrong->readLine(kPeerTimeoutMs));
    EXPECT_EQ(theAnswers, (std::vector<std::string>{"LOGIN 1035", "LOGIN 1035", "LOGIN 1035", "LOGIN closed"}));
    theAnswers.clear();
    auto theLate = startPeers({"logins", "--count", "2", "--right"});
    for (int i = 0; i < 3; ++i) theAnswers.push_back(theLate->readLine(kPeerTimeoutMs));
    EXPECT_EQ(theAnswers, (std::vector<std::string>{"LOGIN 1035", "LOGIN 1035", "LOGIN 0"}));
    EXPECT_TRUE(
        oxtest::waitUntil([&] { return oxtest::countingLines(oxtest::readFile(logPath()), kRefused).counted >= 5; },
                          std::chrono::seconds(60)));
    const auto theSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - theStart).count();
    EXPECT_EQ(stopAgent(), 0);

    const std::string theLog = oxtest::readFile(logPath());
    const oxtest::CountingLines theRefusals = oxtest::countingLines(theLog, kRefused);
    EXPECT_EQ(theRefusals.counted, 5u) << theLog;
    EXPECT_LE(theRefusals.lines, static_cast<size_t>(theSeconds) + 1) << theLog;
    EXPECT_EQ(oxtest::occurrences(theLog, "failed login"), 0u) << theLog;
    EXPECT_NE(theLog.find("most from [127.0.0.1] ("), std::string::npos) << theLog;
    EXPECT_NE(theLog.find("being used by another Tavelin Central"), std::string::npos) << theLog;
    EXPECT_NE(theLog.find("log onto the server \"" + oxSysUtil::getHostName() + "\""), std::string::npos) << theLog;
}

// A preference file that can be neither read nor written (damaged after a good start that
// read no binding, since one damaged at start lets no peer in at all) refuses every new
// binding: the agent's own fault, logged as an error at once, while the peer still holds
// its connection; the refused login itself is counted as any stranger's (a warning).
TEST_F(AgentUnderAttack, BindingThatCannotBeStoredIsLoggedAtOnce) {
    oxtest::writeFile(preferencesPath(), "<LogLevel value=\"5\" />\n");
    ASSERT_NO_FATAL_FAILURE(startAgent());
    damagePreferences("<LogLevel value=\"5\" />\nedited by hand\n");
    const auto logLine = [this](const std::string& inPart) {
        for (const std::string& theLine : oxtest::splitLines(oxtest::readFile(logPath()))) {
            if (theLine.find(inPart) != std::string::npos) return theLine;
        }
        return std::string();
    };
    const std::string theBinding = "cannot be read or written, so the agent cannot bind itself to a new central server";
    const std::string theRefusal = "Logins refused: 1 since the last such line, most from [127.0.0.1] (1)";
    auto thePeer = startPeers({"logins", "--count", "1", "--keep", "600"});
    EXPECT_EQ(thePeer->readLine(kPeerTimeoutMs), "LOGIN 1031");
    EXPECT_TRUE(oxtest::waitUntil([&] { return !logLine(theBinding).empty(); }, std::chrono::seconds(60)));
    EXPECT_NE(logLine(theBinding).find(" error "), std::string::npos) << logLine(theBinding);
    EXPECT_TRUE(oxtest::waitUntil([&] { return !logLine(theRefusal).empty(); }, std::chrono::seconds(60)));
    EXPECT_NE(logLine(theRefusal).find(" warning "), std::string::npos) << logLine(theRefusal);
    thePeer.reset();
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_EQ(oxtest::occurrences(oxtest::readFile(logPath()), "failed login"), 0u);
}

// A logged-in peer that asks for dump after dump: the newest are kept, by count and by
// total size, and each one removed leaves a line.
TEST_F(AgentUnderAttack, CrashDumpsOnRequestAreHeldToTheirCap) {
    oxtest::writeFile(preferencesPath(), "<CrashDumpMaxCount value=\"3\" />\n");
    ASSERT_NO_FATAL_FAILURE(startAgent());
    const auto dumpFiles = [this] {
        std::vector<std::string> theFiles;
        for (const auto& theEntry : std::filesystem::directory_iterator(itsData)) {
            const std::string theName = theEntry.path().filename().string();
            if (theName.rfind("dump-", 0) == 0) theFiles.push_back(theEntry.path().string());
        }
        std::sort(theFiles.begin(), theFiles.end());
        return theFiles;
    };
    const auto askDumps = [this](int inCount) {
        std::vector<std::string> thePaths;
        for (const std::string& theLine :
             runPeer({"dumps", "--port", std::to_string(itsPort), "--count", std::to_string(inCount)})) {
            EXPECT_EQ(theLine.rfind("DUMP 0 ", 0), 0u) << theLine;
            thePaths.push_back(theLine.substr(7));
        }
        return thePaths;
    };
    std::vector<std::string> thePaths = askDumps(8);
    ASSERT_EQ(thePaths.size(), 8u);
    std::vector<std::string> theNewest(thePaths.end() - 3, thePaths.end());
    std::sort(theNewest.begin(), theNewest.end());
    EXPECT_EQ(dumpFiles(), theNewest);

    // A total size below one dump keeps the newest alone. (The file's time moves on: the
    // agent reads a changed file when its time in seconds changed.)
    oxtest::writeFile(preferencesPath(), "<CrashDumpMaxCount value=\"3\" />\n<CrashDumpMaxSize value=\"1\" />\n");
    std::filesystem::last_write_time(preferencesPath(),
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(2));
    thePaths = askDumps(1);
    ASSERT_EQ(thePaths.size(), 1u);
    EXPECT_EQ(dumpFiles(), thePaths);
    EXPECT_EQ(stopAgent(), 0);

    size_t theRemovedLines = 0;
    for (const std::string& theLine : oxtest::splitLines(oxtest::readFile(logPath()))) {
        if (theLine.find(" info ") != std::string::npos && theLine.find("Crash dump \"") != std::string::npos &&
            theLine.find("\" removed") != std::string::npos) {
            ++theRemovedLines;
        }
    }
    EXPECT_EQ(theRemovedLines, 5u + 3u);
}

// Files planted under dump names, dated far ahead, are neither counted nor removed.
class PlantedDumps : public AgentUnderAttack {
protected:
    static constexpr uid_t kNobody = 65534;
    static constexpr time_t kYear2100 = 4102444800;

    // Writes the file with the owner and a date in 2100.
    static void plant(const std::string& inPath, const std::string& inText, uid_t inOwner) {
        oxtest::writeFile(inPath, inText);
        ASSERT_EQ(::chown(inPath.c_str(), inOwner, inOwner), 0);
        const timespec theTimes[2] = {{kYear2100, 0}, {kYear2100, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, inPath.c_str(), theTimes, 0), 0);
    }
    std::vector<std::string> askDumps(int inCount) {
        return runPeer({"dumps", "--port", std::to_string(itsPort), "--count", std::to_string(inCount)});
    }
};

// A shared directory (1777) in which another user planted dumps of the agent's own form
// and root left a file of the same name pattern: the agent writes no dump there at all.
TEST_F(PlantedDumps, ASharedCrashDumpDirectoryIsRefused) {
    const std::string theShared = itsDir.file("shared");
    std::filesystem::create_directory(theShared);
    ASSERT_EQ(::chmod(theShared.c_str(), 01777), 0);
    for (int i = 0; i < 10; ++i) {
        plant(theShared + "/dump-1-" + std::to_string(kYear2100) + "-" + std::to_string(i) + ".dmp",
              "Dump on request\nprogram: Kestrane Updater\n", kNobody);
    }
    plant(theShared + "/dump-2-" + std::to_string(kYear2100) + "-0.dmp", "not a dump", 0);
    const std::set<std::string> thePlanted = namesIn(theShared);
    oxtest::writeFile(preferencesPath(),
                      "<CrashDumpDirectory value=\"" + theShared + "\" />\n<CrashDumpMaxCount value=\"3\" />\n");
    ASSERT_NO_FATAL_FAILURE(startAgent());
    EXPECT_EQ(askDumps(2),
              (std::vector<std::string>{"DUMP 261 Crash dumping failed.", "DUMP 261 Crash dumping failed."}));
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_EQ(namesIn(theShared), thePlanted);
    EXPECT_EQ(errorLines("The crash-dump directory \"" + theShared + "\" is refused: \"" + theShared +
                         "\" can be written by other users.")
                  .size(),
              2u);
}

// A private directory holding root's look-alikes without the dump header: only the
// agent's own dumps count toward the cap and go, and never the one just written.
TEST_F(PlantedDumps, LookAlikesInAPrivateDirectoryAreLeftAlone) {
    std::set<std::string> theExpected;
    for (int i = 0; i < 10; ++i) {
        const std::string theName = "dump-1-" + std::to_string(kYear2100) + "-" + std::to_string(i) + ".dmp";
        ASSERT_NO_FATAL_FAILURE(plant(itsData + "/" + theName, "not a dump", 0));
        theExpected.insert(theName);
    }
    oxtest::writeFile(preferencesPath(), "<CrashDumpMaxCount value=\"3\" />\n");
    ASSERT_NO_FATAL_FAILURE(startAgent());
    std::vector<std::string> thePaths;
    for (const std::string& theLine : askDumps(5)) {
        EXPECT_EQ(theLine.rfind("DUMP 0 " + itsData + "/dump-", 0), 0u) << theLine;
        thePaths.push_back(std::filesystem::path(theLine.substr(7)).filename().string());
    }
    EXPECT_EQ(stopAgent(), 0);
    ASSERT_EQ(thePaths.size(), 5u);
    theExpected.insert(thePaths.end() - 3, thePaths.end());
    std::set<std::string> theDumps;
    for (const std::string& theName : namesIn(itsData)) {
        if (theName.rfind("dump-", 0) == 0) theDumps.insert(theName);
    }
    EXPECT_EQ(theDumps, theExpected);
}

// Every name a peer sends is a plain file name, or it is refused; log lines show refused
// names with their control bytes replaced, so no name splits a line.
TEST_F(AgentUnderAttack, NamesThatAreNoPlainFileNamesAreRefused) {
    const std::string theKey = makeSigningKey();
    oxtest::writeFile(preferencesPath(), "<UpdateSigningKey value=\"" + theKey + "\" />\n");
    oxtest::writeFile(itsRoot + "/usr/sbin/.fakesvcd", "#!/bin/sh\necho 10.5.0:1234\n");
    ::chmod((itsRoot + "/usr/sbin/.fakesvcd").c_str(), 0755);
    ASSERT_NO_FATAL_FAILURE(startAgent());
    const struct {
        std::string name;
        int code;
    } theUploads[] = {
        {"pkg\n.tar", 772},
        {"tab\t.tar", 772},
        {"del\x7f.tar", 772},
        {"esc\x1b[2J.tar", 772},
        {".hidden.tar", 772},
        {"...tar", 772},
        {"a/b.tar", 772},
        {"", 772},
        {"plain.tar", 0},
        {"with blank.tar", 0},
        {"\xc3\xbcml\xc3\xa4ut.tar", 0},
    };
    const struct {
        std::string name;
        std::string version;
    } theServices[] = {{"fakesvc", "[10.5.0]"}, {".fakesvc", "[]"}, {"fake\nsvc", "[]"}};
    std::vector<std::string> theArguments = {"names", "--port", std::to_string(itsPort), "--key",
                                             itsDir.file("signing.pem")};
    const auto hex = [](const std::string& inText) {
        std::string theHex;
        oxStringUtils::appendHex(theHex, reinterpret_cast<const uint8_t*>(inText.data()),
                                 static_cast<unsigned>(inText.size()));
        return theHex;
    };
    std::vector<std::string> theExpected;
    for (const auto& theCase : theUploads) {
        theArguments.insert(theArguments.end(), {"--name", hex(theCase.name)});
        theExpected.push_back("NAME " + hex(theCase.name) + " " + std::to_string(theCase.code));
    }
    for (const auto& theCase : theServices) {
        theArguments.insert(theArguments.end(), {"--service", hex(theCase.name)});
        theExpected.push_back("SERVICE " + hex(theCase.name) + " " + theCase.version);
    }
    EXPECT_EQ(runPeer(theArguments), theExpected);
    EXPECT_EQ(stopAgent(), 0);

    const std::string theLog = oxtest::readFile(logPath());
    EXPECT_NE(theLog.find("Error updating file \"pkg..tar\". The file name is not valid."), std::string::npos);
    for (const std::string& theLine : oxtest::splitLines(theLog)) {
        EXPECT_EQ(theLine.rfind(".tar", 0), std::string::npos) << theLine;
        for (const char theChar : theLine) EXPECT_FALSE(theChar >= 0 && theChar < 0x20 && theChar != '\t') << theLine;
    }
}

// Right after a start no address has logged in yet. 95 sockets from one address that
// send nothing hold only the few slots one address may hold before login, so the central
// server gets in from another address at once. With "AllowedCentralAddresses" the
// sockets of any other address are closed as they are accepted, before any handshake.
TEST_F(AgentUnderAttack, SilentSocketsRightAfterAStartLeaveTheCentralServerIn) {
    // Left to themselves, silent sockets give their slots back only when their handshake's
    // deadline is over: a login within half of it waited for none of them, however loaded
    // the machine.
    const auto kPatience = std::chrono::milliseconds(oxSecureTCPEndpoint::kHandshakeTimeout / 2);
    // The setting, how long the peer watches its sockets, and how many the agent closes meanwhile.
    const std::tuple<std::string, std::string, std::string> kSettings[] = {
        {"", "0", "CLOSED 0"},
        // Not one handshake: every socket is closed at once.
        {"<AllowedCentralAddresses value=\"127.0.0.1\" />\n", "60", "CLOSED 95"},
    };
    for (const auto& [theSetting, theHold, theClosed] : kSettings) {
        SCOPED_TRACE(theSetting);
        std::filesystem::remove_all(itsData);
        std::filesystem::create_directories(itsData);
        oxtest::writeFile(preferencesPath(), theSetting);
        ASSERT_NO_FATAL_FAILURE(startAgent());
        auto theSilent = startPeers({"silent", "--count", "95", "--source", "127.0.0.2", "--hold", theHold});
        EXPECT_EQ(theSilent->readLine(kPeerTimeoutMs), "OPEN 95");
        EXPECT_EQ(theSilent->readLine(kPeerTimeoutMs), theClosed);
        const auto theStart = std::chrono::steady_clock::now();
        EXPECT_EQ(login(), "LOGIN 0");
        const auto theTaken = std::chrono::steady_clock::now() - theStart;
        std::cerr << "central server logged in after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(theTaken).count() << " ms\n";
        EXPECT_LT(theTaken, kPatience);
        EXPECT_EQ(stopAgent(), 0);
    }
}

// The addresses of the last logins outlive a restart: the slot kept for them serves the
// central server while peers that never log in hold every other slot.
TEST_F(AgentUnderAttack, KnownAddressesOutliveARestart) {
    oxtest::writeFile(preferencesPath(),
                      "<MaxCurrentConnections value=\"10\" />\n"
                      "<MaxConnectionsPerAddressBeforeLogin value=\"10\" />\n");
    ASSERT_NO_FATAL_FAILURE(startAgent());
    EXPECT_EQ(login(), "LOGIN 0");
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_EQ(oxtest::readFile(itsData + "/loginAddresses.txt"), "127.0.0.1\n");

    ASSERT_NO_FATAL_FAILURE(startAgent());
    auto thePeers = startPeers({"idle", "--count", "10", "--source", "127.0.0.2", "--hold", "0"});
    // The last took the slot of one of theirs, or was refused: the kept slot is not theirs.
    const size_t theOpened = openedIn(thePeers->readLine(kPeerTimeoutMs));
    EXPECT_TRUE(theOpened == 9 || theOpened == 10) << theOpened;
    // The address that logged in gets the kept slot; one that never did gets in only in
    // place of a peer that has not logged in.
    EXPECT_EQ(login(), "LOGIN 0");
    EXPECT_EQ(startPeers({"login", "--source", "127.0.0.3"})->readLine(kPeerTimeoutMs), "LOGIN 0");
    const std::string theLog = oxtest::readFile(logPath());
    EXPECT_EQ(oxtest::occurrences(theLog, "and [127.0.0.2] needs its slot."), theOpened - 9);
    EXPECT_EQ(oxtest::occurrences(theLog, "and [127.0.0.1] needs its slot."), 0u);
    EXPECT_EQ(oxtest::occurrences(theLog, "and [127.0.0.3] needs its slot."), 1u);
    EXPECT_EQ(stopAgent(), 0);
}

// After a central server has logged in from 127.0.0.1, 30 other addresses open the five
// connections each that one address may hold before login, pass the handshake and say
// nothing; 90 of them hold their slots. A central server from a new address (a failover)
// takes the slot of one of them and logs in. The grace times are far off here: only the
// slot given up lets it in.
TEST_F(AgentUnderAttack, ACentralServerFromANewAddressGetsInWhileThirtyAddressesHoldTheRest) {
    ASSERT_NO_FATAL_FAILURE(startAfterALogin());
    auto theMute = startPeers({"mute", "--count", "150", "--sources", loopbackSources(2, 31), "--hold", "0"});
    EXPECT_EQ(theMute->readLine(kPeerTimeoutMs), "OPEN 150");

    EXPECT_EQ(timedLogin("127.0.0.200"), "LOGIN 0");
    EXPECT_EQ(oxtest::occurrences(oxtest::readFile(logPath()), "and [127.0.0.200] needs its slot."), 1u);
    EXPECT_EQ(stopAgent(), 0);
}

// Peers that never log in keep their connections alive with a keep-alive every 20 ms,
// five from each of 18 addresses: they fill every slot before login. Keep-alives are no
// step toward a login: a central server from a new address takes the slot of one of
// them, one from the known address its kept slot, and one from an address whose share
// the keepers fill (behind a NAT with them) takes the slot of one of its address's
// keepers once their last step (their Connect) is a while ago, as it could not if their
// keep-alives made them look like peers that are logging in.
TEST_F(AgentUnderAttack, KeepAlivesBeforeLoginAreNoStepAndKeepNoCentralServerOut) {
    ASSERT_NO_FATAL_FAILURE(startAfterALogin());
    auto theKeepers =
        startPeers({"idle", "--count", "90", "--sources", loopbackSources(2, 19), "--every", "0.02", "--hold", "600"});
    EXPECT_EQ(theKeepers->readLine(kPeerTimeoutMs), "OPEN 90");

    EXPECT_EQ(timedLogin("127.0.0.200"), "LOGIN 0");
    EXPECT_EQ(timedLogin("127.0.0.1"), "LOGIN 0");
    std::string theLog = oxtest::readFile(logPath());
    EXPECT_EQ(oxtest::occurrences(theLog, "and [127.0.0.200] needs its slot."), 1u);
    EXPECT_EQ(oxtest::occurrences(theLog, "and [127.0.0.1] needs its slot."), 0u);
    // An address that still holds its five: not the one that gave a slot up.
    const std::string theNat =
        oxtest::occurrences(theLog, "Connection from [127.0.0.2] closed") == 0 ? "127.0.0.2" : "127.0.0.3";
    // The keepers' last steps are old after the pause.
    oxtest::PeerProcess theBehindTheNat(
        "ua_slot_attack.py", {"central", "--port", std::to_string(itsPort), "--sources", theNat, "--pause", "2.5"});
    EXPECT_EQ(theBehindTheNat.readLine(kPeerTimeoutMs), "LOGIN 0");
    theLog = oxtest::readFile(logPath());
    EXPECT_EQ(oxtest::occurrences(theLog, "Connection from [" + theNat + "] closed"), 1u);
    EXPECT_EQ(oxtest::occurrences(theLog, "and [" + theNat + "] needs its slot."), 1u);
    EXPECT_EQ(stopAgent(), 0);
}

// Attackers that never log in answer every close with more connections. A central
// server a round trip of 50 ms away (the peers wait it out) logs in each time:
//  - refresh: 36 connections from 12 addresses hold every slot before login (40 in all,
//    4 kept for known addresses); whenever the agent closes one of them, the others send
//    a packet that the agent drops and 4 more are opened. The agent closes connections
//    of the addresses holding the most, and a dropped packet makes no connection look
//    younger: the central server's own address holds one;
//  - churn: new connections from 12 other addresses (those of the first attack are turned
//    away as they connect for a while, their connections having ended before a login),
//    blind, 40 a second;
//  - the central server's known address shared with 5 attacking connections that answer
//    closes as in the first: the address's newcomers close none of its connections while
//    the central server takes its steps; they are refused instead. (The central server
//    waits before each try, so that the attackers' steps are a while ago.)
// Only logins are counted; the grace times are far off. A try closed while the central
// server's own process sat on its turn as long as the agent's step window (a starved
// peer on a busy machine: the agent rightly saw it quiet) proves nothing either way and
// is made again.
TEST_F(AgentUnderAttack, ACentralServerGetsInThroughRefreshingAndChurningAttackers) {
    oxtest::writeFile(preferencesPath(),
                      "<ConnectGraceTime value=\"600\" />\n<LoginGraceTime value=\"600\" />\n"
                      "<MaxCurrentConnections value=\"40\" />\n");
    ASSERT_NO_FATAL_FAILURE(startAgent());
    EXPECT_EQ(login(), "LOGIN 0");
    const auto slotAttack = [this](std::vector<std::string> inArguments) {
        inArguments.insert(inArguments.end(), {"--port", std::to_string(itsPort), "--rtt", "0.05"});
        return std::make_unique<oxtest::PeerProcess>("ua_slot_attack.py", inArguments);
    };
    const struct {
        const char* name;
        std::vector<std::string> attack;
        std::vector<std::string> central;
    } kAttacks[] = {
        {"refresh",
         {"refresh", "--count", "36", "--sources", loopbackSources(2, 13)},
         {"--sources", "127.0.1.1,127.0.1.2,127.0.1.3", "--pause", "0.2"}},
        {"churn",
         {"churn", "--rate", "40", "--count", "30", "--sources", loopbackSources(14, 25)},
         {"--sources", "127.0.1.4,127.0.1.5,127.0.1.6", "--pause", "0.2"}},
        {"the known address shared",
         {"refresh", "--count", "5", "--sources", "127.0.0.1"},
         {"--sources", "127.0.0.1", "--pause", "2"}},
    };
    for (const auto& theAttack : kAttacks) {
        SCOPED_TRACE(theAttack.name);
        auto theAttackers = slotAttack(theAttack.attack);
        EXPECT_EQ(theAttackers->readLine(kPeerTimeoutMs).rfind("HOLDING ", 0), 0u);
        std::vector<std::string> theCentral = {"central", "--tries", "3", "--void-stall",
                                               std::to_string(oxLoginSlotChoice::kStepWindowMs / 1000.0)};
        theCentral.insert(theCentral.end(), theAttack.central.begin(), theAttack.central.end());
        auto theServer = slotAttack(theCentral);
        std::vector<std::string> theLogins;
        for (std::string theLine; (theLine = theServer->readLine(kPeerTimeoutMs)) != "DONE";) {
            if (theLine.rfind("VOID ", 0) == 0) {
                std::cerr << theAttack.name << ": " << theLine << "\n";
            } else {
                theLogins.push_back(theLine);
            }
        }
        EXPECT_EQ(theLogins, std::vector<std::string>(3, "LOGIN 0"));
    }
    EXPECT_EQ(stopAgent(), 0);
}

}  // namespace
