#pragma once
// The real oxupdaterd process for the process tests: started as root in the foreground on
// a free loopback port with its own data directory, temporary directory and system root,
// stopped with SIGTERM. Tests that are not run as root are skipped.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oxTestSupport.h"
#include "threads/oxExec.h"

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
    // A value in kB of the agent's status file in /proc ("VmRSS", "VmHWM"); 0 when it
    // cannot be read.
    uint64_t statusKiB(const std::string& inField) const;

    // The level-0 lines of the agent's log that hold the text.
    std::vector<std::string> errorLines(const std::string& inText) const;

    std::string logPath() const { return itsDir.file("agent.log"); }
    std::string preferencesPath() const { return itsData + "/preferences.cfg"; }

    oxtest::TempDir itsDir;
    std::string itsData = itsDir.file("data");
    std::string itsTemp = itsDir.file("tmp");
    std::string itsRoot = itsDir.file("root");
    uint16_t itsPort = 0;
    std::unique_ptr<oxExec> itsAgent;
};

}  // namespace uatest
