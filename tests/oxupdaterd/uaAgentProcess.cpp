#include "uaAgentProcess.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "oxFreePort.h"

namespace uatest {

void AgentProcess::SetUp() {
    if (::geteuid() != 0) GTEST_SKIP() << "the agent runs only as root";
    for (const std::string& theDir : {itsData, itsTemp, itsRoot + "/usr/sbin"}) std::filesystem::create_directories(theDir);
    const std::string theFake = itsRoot + "/usr/sbin/fakesvcd";
    oxtest::writeFile(theFake, "#!/bin/sh\n[ \"$1\" = -vv ] && echo 10.5.0:1234\n");
    ::chmod(theFake.c_str(), 0755);
}

void AgentProcess::TearDown() {
    if (itsAgent && itsAgent->isProcessActive()) {
        ::kill(itsAgent->getPid(), SIGKILL);
        itsAgent->waitForExit(10000, nullptr);
    }
    if (HasFailure() && std::filesystem::exists(logPath())) std::cerr << oxtest::readFile(logPath());
}

std::vector<std::string> AgentProcess::runPeer(const std::vector<std::string>& inArguments) {
    std::vector<std::string> theArgv = {oxtest::peerPython(), oxtest::peerDir() + "/ua_central_peer.py"};
    theArgv.insert(theArgv.end(), inArguments.begin(), inArguments.end());
    oxExec thePeer;
    const oxExec::TextResult theResult = thePeer.runToString(theArgv, kPeerTimeoutMs, nullptr);
    EXPECT_TRUE(theResult.finished);
    EXPECT_EQ(thePeer.getExitCode(), 0) << theResult.output;
    return oxtest::splitLines(theResult.output);
}

std::string AgentProcess::makeSigningKey() {
    const std::vector<std::string> theOutput = runPeer({"keygen", itsDir.str()});
    EXPECT_EQ(theOutput.size(), 1u);
    return theOutput.empty() ? std::string() : theOutput[0].substr(4);
}

void AgentProcess::startAgent(const std::vector<std::string>& inEnvironment) {
    itsPort = oxtest::startOnFreePort([&](uint16_t inPort) {
        std::filesystem::remove(logPath());
        itsAgent = std::make_unique<oxExec>();
        std::vector<std::string> theArgv = {"/usr/bin/env", "TMPDIR=" + itsTemp, "OX_SYSTEM_ROOT=" + itsRoot};
        theArgv.insert(theArgv.end(), inEnvironment.begin(), inEnvironment.end());
        // On the IPv4 loopback address alone, where the peers connect: a port free there
        // may be held on another address by a test running beside it.
        theArgv.insert(theArgv.end(), {OX_UPDATERD_PATH, "-f", "-d", itsData, "-a", "127.0.0.1", "-p",
                                       std::to_string(inPort), "-ll", "5", "-lf", logPath()});
        if (!itsAgent->startExec(theArgv)) return oxtest::PortStart::failed;
        const std::string theListening = "Listening started on port [" + std::to_string(inPort) + "].";
        const auto theLog = [this] { return std::filesystem::exists(logPath()) ? oxtest::readFile(logPath()) : ""; };
        return oxtest::awaitListening([&] { return theLog().find(theListening) != std::string::npos; },
                                      [this] { return !itsAgent->isProcessActive(); }, theLog, kStartTimeout);
    });
    ASSERT_NE(itsPort, 0) << "the agent did not start listening";
}

int AgentProcess::stopAgent() {
    ::kill(itsAgent->getPid(), SIGTERM);
    EXPECT_TRUE(itsAgent->waitForExit(kStopTimeoutMs, nullptr));
    return itsAgent->getExitCode();
}

std::vector<std::string> AgentProcess::errorLines(const std::string& inText) const {
    std::vector<std::string> theLines;
    for (const std::string& theLine : oxtest::splitLines(oxtest::readFile(logPath()))) {
        if (theLine.find(" error ") != std::string::npos && theLine.find(inText) != std::string::npos) {
            theLines.push_back(theLine);
        }
    }
    return theLines;
}

uint64_t AgentProcess::statusKiB(const std::string& inField) const {
    const std::string theStatus = "/proc/" + std::to_string(itsAgent->getPid()) + "/status";
    for (const std::string& theLine : oxtest::splitLines(oxtest::readFile(theStatus))) {
        if (theLine.rfind(inField + ":", 0) == 0) return std::stoull(theLine.substr(inField.size() + 1));
    }
    return 0;
}

}  // namespace uatest
