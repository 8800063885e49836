/*
 * Runs the real agent for the gtest fixture. SetUp makes the data, temporary and root folders and
 * a fake service program, then startAgent builds the agent's command line and retries on free
 * ports until its log reports listening. stopAgent and killAgent end the agent with signals, and
 * TearDown kills whatever still runs. The peer helpers run a Python script. captureSystemLog binds
 * a datagram socket and starts a thread that collects entries under a mutex until TearDown sets
 * the done flag and joins it. It must be called before startAgent for the agent to run inside the
 * system log wrapper.
 */
#include "uaAgentProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "oxFreePort.h"

namespace uatest {

namespace {

// Runs the command after it in a mount namespace of its own where /dev holds only the
// devices a daemon needs and "log", a link to the test's socket (the first argument).
const std::vector<std::string> kSystemLogWrapper = {
    "/usr/bin/unshare",
    "--mount",
    "--propagation",
    "private",
    "/bin/sh",
    "-ec",
    "socket=$1; shift\n"
    "kept=$(mktemp -d)\n"
    "mount --bind /dev \"$kept\"\n"
    "mount -t tmpfs -o mode=0755 tmpfs /dev\n"
    "for device in null zero random urandom full tty; do\n"
    "  touch /dev/$device && mount --bind \"$kept/$device\" /dev/$device\n"
    "done\n"
    "umount \"$kept\" && rmdir \"$kept\"\n"
    "ln -s \"$socket\" /dev/log\n"
    "exec \"$@\"\n",
    "wrapper"};

}  // namespace

void AgentProcess::SetUp() {
    if (::geteuid() != 0) GTEST_SKIP() << "the agent runs only as root";
    for (const std::string& theDir : {itsData, itsTemp, itsRoot + "/usr/sbin"})
        std::filesystem::create_directories(theDir);
    const std::string theFake = itsRoot + "/usr/sbin/fakesvcd";
    // The fake prints its line only when called with -vv. With any other argument the test fails,
    // so the script exits 1.
    oxtest::writeFile(theFake, "#!/bin/sh\n[ \"$1\" = -vv ] && echo 10.5.0:1234\n");
    ::chmod(theFake.c_str(), 0755);
}

void AgentProcess::TearDown() {
    // The agent is killed and waited for here, before the reader thread stops and before the
    // fixture's folders go away.
    if (itsAgent && itsAgent->isProcessActive()) {
        ::kill(itsAgent->getPid(), SIGKILL);
        itsAgent->waitForExit(10000, nullptr);
    }
    // The reader checks this flag after each poll timeout of at most 50 ms, so the join below
    // returns soon after.
    itsSystemLogDone.store(true);
    if (itsSystemLogReader.joinable()) itsSystemLogReader.join();
    // The agent's log is printed only for a failed test, and only if the agent wrote one.
    if (HasFailure() && std::filesystem::exists(logPath())) std::cerr << oxtest::readFile(logPath());
}

std::vector<std::string> AgentProcess::runPeer(const std::vector<std::string>& inArguments) {
    std::vector<std::string> theArgv = {oxtest::peerPython(), oxtest::peerDir() + "/ua_central_peer.py"};
    theArgv.insert(theArgv.end(), inArguments.begin(), inArguments.end());
    oxExec thePeer;
    // finished is false when the peer runs past kPeerTimeoutMs. The output is still split and
    // returned, so callers get whatever was printed.
    const oxExec::TextResult theResult = thePeer.runToString(theArgv, kPeerTimeoutMs, nullptr);
    EXPECT_TRUE(theResult.finished);
    EXPECT_EQ(thePeer.getExitCode(), 0) << theResult.output;
    return oxtest::splitLines(theResult.output);
}

std::string AgentProcess::makeSigningKey() {
    const std::vector<std::string> theOutput = runPeer({"keygen", itsDir.str()});
    EXPECT_EQ(theOutput.size(), 1u);
    // Keeps the single line from its fifth character on. When the peer printed nothing, the result
    // is empty and the size check above has already failed the test.
    return theOutput.empty() ? std::string() : theOutput[0].substr(4);
}

void AgentProcess::startAgent(const std::vector<std::string>& inEnvironment) {
    // The callback is tried with candidate ports. itsPort stays 0 when none of them leads to a
    // listening agent, which the assertion below reports.
    itsPort = oxtest::startOnFreePort([&](uint16_t inPort) {
        // A log left by an earlier attempt could hold a matching "Listening started" line, so it
        // is removed before each try.
        std::filesystem::remove(logPath());
        itsAgent = std::make_unique<oxExec>();
        std::vector<std::string> theArgv = {"/usr/bin/env", "TMPDIR=" + itsTemp, "OX_SYSTEM_ROOT=" + itsRoot};
        if (itsSystemLog.isOpen()) {
            std::vector<std::string> theWrapper = kSystemLogWrapper;
            theWrapper.push_back(itsSystemLogSocket);
            // Prepending builds the command from the inside out. With both wrappers the order is
            // itsAgentWrapper, then kSystemLogWrapper plus the socket path (its "wrapper" word is
            // the shell's $0, so the socket becomes $1), then env and its assignments, then the
            // agent and its options.
            theArgv.insert(theArgv.begin(), theWrapper.begin(), theWrapper.end());
        }
        theArgv.insert(theArgv.begin(), itsAgentWrapper.begin(), itsAgentWrapper.end());
        theArgv.insert(theArgv.end(), inEnvironment.begin(), inEnvironment.end());
        // On one loopback address alone, where the peers connect (IPv4 unless the test
        // chose another): a port free there may be held on another address by a test
        // running beside it. On every address only in a network namespace of the test's.
        theArgv.insert(theArgv.end(), {OX_UPDATERD_PATH, "-f", "-d", itsData});
        if (!itsListenAddress.empty()) theArgv.insert(theArgv.end(), {"-a", itsListenAddress});
        theArgv.insert(theArgv.end(), {"-p", std::to_string(inPort), "-ll", "5", "-lf", logPath()});
        if (!itsAgent->startExec(theArgv)) return oxtest::PortStart::failed;
        const std::string theListening = "Listening started on port [" + std::to_string(inPort) + "].";
        // Reads as empty until the agent has created its log file.
        const auto theLog = [this] { return std::filesystem::exists(logPath()) ? oxtest::readFile(logPath()) : ""; };
        // Waiting ends on the listening line, on the agent's exit, or after kStartTimeout. The log
        // getter supplies the text for reporting.
        return oxtest::awaitListening([&] { return theLog().find(theListening) != std::string::npos; },
                                      [this] { return !itsAgent->isProcessActive(); }, theLog, kStartTimeout);
    });
    ASSERT_NE(itsPort, 0) << "the agent did not start listening";
}

int AgentProcess::stopAgent() {
    ::kill(itsAgent->getPid(), SIGTERM);
    EXPECT_TRUE(itsAgent->waitForExit(kStopTimeoutMs, nullptr));
    // The exit code after SIGTERM. A failed wait has already failed the test.
    return itsAgent->getExitCode();
}

void AgentProcess::killAgent() {
    ::kill(itsAgent->getPid(), SIGKILL);
    EXPECT_TRUE(itsAgent->waitForExit(kStopTimeoutMs, nullptr));
}

std::unique_ptr<oxExec> AgentProcess::startPeer(const std::vector<std::string>& inArguments) {
    std::vector<std::string> theArgv = {oxtest::peerPython(), oxtest::peerDir() + "/ua_central_peer.py"};
    theArgv.insert(theArgv.end(), inArguments.begin(), inArguments.end());
    auto thePeer = std::make_unique<oxExec>();
    EXPECT_TRUE(thePeer->startExec(theArgv));
    return thePeer;
}

bool AgentProcess::captureSystemLog() {
    const std::string theSocket = itsDir.file("system-log.sock");
    // A datagram socket, like /dev/log. It is non-blocking so recv never stalls the reader, and
    // close-on-exec so the agent and other children do not inherit it.
    oxFileDescriptor theLog(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un theAddress{};
    theAddress.sun_family = AF_UNIX;
    // The address was zeroed, so a path that is strictly shorter than sun_path stays
    // NUL-terminated after the copy without its terminator.
    if (!theLog.isOpen() || theSocket.size() >= sizeof(theAddress.sun_path)) return false;
    theSocket.copy(theAddress.sun_path, theSocket.size());
    if (::bind(theLog.get(), reinterpret_cast<const sockaddr*>(&theAddress), sizeof(theAddress)) != 0) return false;
    // Whether this machine lets the wrapper do its work, tried once with a command that
    // does nothing.
    std::vector<std::string> theTrial = kSystemLogWrapper;
    theTrial.insert(theTrial.end(), {theSocket, "/bin/true"});
    oxExec theExec;
    // The trial needs both a clean exit within 20 s and exit code 0. Until the trial passes
    // nothing is stored, so startAgent keeps using the plain command.
    if (!theExec.runToString(theTrial, 20000, nullptr).finished || theExec.getExitCode() != 0) return false;
    itsSystemLog = std::move(theLog);
    itsSystemLogSocket = theSocket;
    // Taken as they come, as a system log daemon does: a full socket would hold the agent
    // in its next entry.
    itsSystemLogReader = std::thread([this] {
        char theBuffer[4096];
        while (!itsSystemLogDone.load()) {
            pollfd theWait{itsSystemLog.get(), POLLIN, 0};
            // The 50 ms timeout lets the loop see itsSystemLogDone. Timeouts and poll errors
            // simply retry.
            if (::poll(&theWait, 1, 50) <= 0) continue;
            // Each datagram is one syslog entry. One longer than 4096 bytes arrives cut to the
            // buffer's size.
            const ssize_t theSize = ::recv(itsSystemLog.get(), theBuffer, sizeof(theBuffer), 0);
            if (theSize <= 0) continue;
            // The same mutex guards systemLogEntries, so the test can read entries while the
            // thread appends.
            const std::lock_guard<std::mutex> theLock(itsSystemLogMutex);
            itsSystemLogEntries.emplace_back(theBuffer, static_cast<size_t>(theSize));
        }
    });
    return true;
}

std::vector<std::string> AgentProcess::systemLogEntries() {
    const std::lock_guard<std::mutex> theLock(itsSystemLogMutex);
    // Returns a copy made under the lock, so later appends cannot change what the caller holds.
    return itsSystemLogEntries;
}

std::vector<std::string> AgentProcess::errorLines(const std::string& inText) const {
    std::vector<std::string> theLines;
    for (const std::string& theLine : oxtest::splitLines(oxtest::readFile(logPath()))) {
        // A line qualifies only if it holds " error " with spaces on both sides and also the given
        // text. Both conditions are checked on each line of the log as it is now.
        if (theLine.find(" error ") != std::string::npos && theLine.find(inText) != std::string::npos) {
            theLines.push_back(theLine);
        }
    }
    return theLines;
}

uint64_t AgentProcess::statusKiB(const std::string& inField) const {
    const std::string theStatus = "/proc/" + std::to_string(itsAgent->getPid()) + "/status";
    for (const std::string& theLine : oxtest::splitLines(oxtest::readFile(theStatus))) {
        // The line must start with the field plus a colon, so "VmRSS" does not match "VmRSSx".
        // stoull skips the padding and stops at " kB": "VmRSS:     5120 kB" gives 5120.
        if (theLine.rfind(inField + ":", 0) == 0) return std::stoull(theLine.substr(inField.size() + 1));
    }
    return 0;
}

}  // namespace uatest
