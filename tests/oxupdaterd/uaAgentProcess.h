#pragma once
// The real oxupdaterd process for the process tests: started as root in the foreground on
// a free loopback port with its own data directory, temporary directory and system root,
// stopped with SIGTERM. Tests that are not run as root are skipped.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "oxTestSupport.h"
#include "threads/oxExec.h"
#include "util/oxFileDescriptor.h"

namespace uatest {

class AgentProcess : public ::testing::Test {
protected:
    // Bounds that only end a hung run: CI may run every test at once on two cores.
    static constexpr int kPeerTimeoutMs = 240000;
    static constexpr auto kStartTimeout = std::chrono::seconds(120);
    static constexpr int kStopTimeoutMs = 120000;

    void SetUp() override;
    // Kills an agent that still runs; shows its log when the test failed.
    void TearDown() override;

    // Runs the central-server peer (tests/peer/ua_central_peer.py) to its end; its output
    // as lines.
    std::vector<std::string> runPeer(const std::vector<std::string>& inArguments);
    // A signing key pair made by the peer in the test's directory; the public key's hex.
    std::string makeSigningKey();
    // Starts the agent on a free port and waits until its log says that it listens there;
    // inEnvironment: more NAME=value words for its environment.
    void startAgent(const std::vector<std::string>& inEnvironment = {});
    // SIGTERM; the exit code.
    int stopAgent();
    // SIGKILL, as a crash ends the agent; waits until it is gone.
    void killAgent();
    // Starts the central-server peer with the arguments and leaves it running.
    std::unique_ptr<oxExec> startPeer(const std::vector<std::string>& inArguments);
    // A value in kB of the agent's status file in /proc ("VmRSS", "VmHWM"); 0 when it
    // cannot be read.
    uint64_t statusKiB(const std::string& inField) const;

    // The level-0 lines of the agent's log that hold the text.
    std::vector<std::string> errorLines(const std::string& inText) const;
    // Makes the system log entries of the agents started from now on come to the test:
    // each runs in a mount namespace of its own whose /dev/log leads to a socket of the
    // test's. False where that cannot be done (no unshare(1), no right to mount).
    bool captureSystemLog();
    // The entries that came so far, as syslog(3) sent them ("<priority>", the stamp, the
    // identity and the text).
    std::vector<std::string> systemLogEntries();

    std::string logPath() const { return itsLogPath; }
    std::string preferencesPath() const { return itsData + "/preferences.cfg"; }

    oxtest::TempDir itsDir;
    std::string itsData = itsDir.file("data");
    std::string itsTemp = itsDir.file("tmp");
    std::string itsRoot = itsDir.file("root");
    std::string itsLogPath = itsDir.file("agent.log");
    uint16_t itsPort = 0;
    // Words that the agent's command starts with (a program that runs it, nsenter say).
    std::vector<std::string> itsAgentWrapper;
    // The address the agent listens on (startAgent): the IPv4 loopback address unless a
    // test chooses another; empty: every address of each family.
    std::string itsListenAddress = "127.0.0.1";
    // The socket that captured system log entries come to (closed while none are), its
    // path, the entries taken from it so far and the thread that takes them.
    oxFileDescriptor itsSystemLog;
    std::string itsSystemLogSocket;
    std::mutex itsSystemLogMutex;
    std::vector<std::string> itsSystemLogEntries;
    std::atomic<bool> itsSystemLogDone{false};
    std::thread itsSystemLogReader;
    std::unique_ptr<oxExec> itsAgent;
};

}  // namespace uatest
