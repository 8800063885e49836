/*
 * Starts a Python peer script with its standard output on a pipe, then reads that output line by
 * line and reaps the child. The constructor spawns the child and keeps the pipe's read end.
 * readLine and readPort drain it through readLineFrom, which keeps any bytes after the last line
 * end in itsPending for the next call. wait reaps the child and caches its status, and the
 * destructor kills and reaps a child that still runs.
 */
#include "oxPeerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "oxTestSupport.h"
#include "oxTimeScale.h"

extern char** environ;

namespace oxtest {

PeerProcess::PeerProcess(const std::string& inScript, const std::vector<std::string>& inArguments) {
    int thePipe[2];
    // O_CLOEXEC keeps both pipe ends out of the child; only the copy that dup2 puts on its
    // standard output stays open there, so the parent sees end of file once the child exits.
    if (::pipe2(thePipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // "-u" keeps Python from buffering its output, so each printed line reaches the pipe at once.
    std::vector<std::string> theArguments{peerPython(), "-u", peerDir() + "/" + inScript};
    theArguments.insert(theArguments.end(), inArguments.begin(), inArguments.end());
    std::vector<char*> theArgv;
    for (std::string& theArgument : theArguments) theArgv.push_back(theArgument.data());
    theArgv.push_back(nullptr);

    posix_spawn_file_actions_t theActions;
    posix_spawn_file_actions_init(&theActions);
    posix_spawn_file_actions_adddup2(&theActions, thePipe[1], STDOUT_FILENO);
    const int theStatus = ::posix_spawnp(&itsPid, theArgv[0], &theActions, nullptr, theArgv.data(), environ);
    posix_spawn_file_actions_destroy(&theActions);
    ::close(thePipe[1]);
    itsOutput = thePipe[0];
    if (theStatus != 0) {
        ::close(itsOutput);
        throw std::runtime_error("cannot start the peer");
    }
}

PeerProcess::~PeerProcess() {
    // wait(0) checks once without waiting; -1 means the peer still runs, so it is killed and
    // reaped.
    if (itsPid > 0 && wait(0) == -1) {
        ::kill(itsPid, SIGKILL);
        ::waitpid(itsPid, nullptr, 0);
    }
    if (itsOutput >= 0) ::close(itsOutput);
}

std::string readLineFrom(int inDescriptor, std::string& ioPending, int inTimeoutMs) {
    const auto theDeadline =
        std::chrono::steady_clock::now() + TimeScale::scaled(std::chrono::milliseconds(inTimeoutMs));
    for (;;) {
        const size_t theEnd = ioPending.find('\n');
        if (theEnd != std::string::npos) {
            std::string theLine = ioPending.substr(0, theEnd);
            ioPending.erase(0, theEnd + 1);
            return theLine;
        }
        const auto theLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(theDeadline - std::chrono::steady_clock::now());
        if (theLeft.count() <= 0) throw std::runtime_error("no line from the peer in time");
        pollfd theWait{inDescriptor, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the deadline check, which throws once the
        // time is used up.
        if (::poll(&theWait, 1, static_cast<int>(theLeft.count())) <= 0) continue;
        char theBuffer[65536];
        const ssize_t theCount = ::read(inDescriptor, theBuffer, sizeof(theBuffer));
        // read returns 0 at end of file when the peer exited; the partial text gathered so far
        // goes into the message.
        if (theCount <= 0) throw std::runtime_error("the peer ended without the line; got: " + ioPending);
        ioPending.append(theBuffer, static_cast<size_t>(theCount));
    }
}

std::string PeerProcess::readLine(int inTimeoutMs) { return readLineFrom(itsOutput, itsPending, inTimeoutMs); }

uint16_t PeerProcess::readPort() {
    const std::string theLine = readLine();
    EXPECT_EQ(theLine.rfind("PORT ", 0), 0u) << theLine;
    // For "PORT 8443" the number starts at index 5, giving 8443; a rest that is not a number makes
    // std::stoi throw.
    return static_cast<uint16_t>(std::stoi(theLine.substr(5)));
}

int PeerProcess::wait(int inTimeoutMs) {
    if (itsPid <= 0) return itsStatus;
    const auto theDeadline =
        std::chrono::steady_clock::now() + TimeScale::scaled(std::chrono::milliseconds(inTimeoutMs));
    for (;;) {
        int theStatus = 0;
        if (::waitpid(itsPid, &theStatus, WNOHANG) == itsPid) {
            itsPid = -1;
            // A normal exit gives its code; a signal gives 128 plus its number, so SIGKILL (9)
            // gives 137. Setting itsPid to -1 makes later calls return this cached status.
            itsStatus = WIFEXITED(theStatus) ? WEXITSTATUS(theStatus) : 128 + WTERMSIG(theStatus);
            return itsStatus;
        }
        if (std::chrono::steady_clock::now() >= theDeadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace oxtest
