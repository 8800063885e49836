#pragma once
// Runs the independent Python peer (tests/peer/) as a child process with its standard
// output on a pipe, so that a test can read the lines the peer prints (its port, its
// results) while it talks to the code under test.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace oxtest {

// The next line (without its line end) from a descriptor, buffering what follows it in
// ioPending; throws when none arrives within the time (grown by the machine's TimeScale)
// or the other side closed.
std::string readLineFrom(int inDescriptor, std::string& ioPending, int inTimeoutMs);

class PeerProcess {
public:
    // Starts peerPython() with the script (a path inside peerDir()) and its arguments.
    PeerProcess(const std::string& inScript, const std::vector<std::string>& inArguments);
    // Kills a peer that still runs and reaps it.
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The next line of the peer's output without its line end; throws when none arrives
    // within the time (grown by the machine's TimeScale) or the peer ended.
    std::string readLine(int inTimeoutMs = 20000);
    // The port from the "PORT <n>" line a listening peer prints first; another line fails
    // the test.
    uint16_t readPort();
    // Waits for the peer to end; its exit status (-1 when it did not end in time, grown by
    // the machine's TimeScale).
    int wait(int inTimeoutMs = 20000);

private:
    pid_t itsPid = -1;
    int itsOutput = -1;
    std::string itsPending;
    int itsStatus = -1;
};

}  // namespace oxtest
