#pragma once
// Runs the test daemon as a child process with its standard output and error in files,
// an environment of its own and an empty signal mask. Waits are bounded: a daemon that
// does not end in time is killed and reported as such.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "oxTestSupport.h"

extern char** environ;

namespace oxtest {

inline constexpr std::chrono::seconds kDaemonPatience{20};

// How a waited-for process ended.
struct DaemonEnd {
    bool ended = false;  // false: still running when the patience ran out (then killed)
    bool reaped = true;  // false: ended, but another reaper took its status
    int exitCode = -1;   // when it exited
    int signal = 0;      // when a signal ended it
};

inline bool fileExists(const std::string& inPath) { return ::access(inPath.c_str(), F_OK) == 0; }

inline std::string readIfExists(const std::string& inPath) {
    std::ifstream theFile(inPath, std::ios::binary);
    std::ostringstream theText;
    theText << theFile.rdbuf();
    return theText.str();
}

// The end of a child that ended: reaped with its status, or found reaped by another.
inline std::optional<DaemonEnd> endIfEnded(pid_t inPid) {
    int theStatus = 0;
    const pid_t theResult = ::waitpid(inPid, &theStatus, WNOHANG);
    if (theResult == 0) return std::nullopt;
    DaemonEnd theEnd;
    theEnd.ended = true;
    if (theResult != inPid) {
        theEnd.reaped = false;
        return theEnd;
    }
    if (WIFEXITED(theStatus)) theEnd.exitCode = WEXITSTATUS(theStatus);
    if (WIFSIGNALED(theStatus)) theEnd.signal = WTERMSIG(theStatus);
    return theEnd;
}

// Waits for a child (also an adopted grandchild) to end.
inline DaemonEnd waitForEnd(pid_t inPid, std::chrono::milliseconds inPatience = kDaemonPatience) {
    std::optional<DaemonEnd> theEnd;
    if (waitUntil([&] { return (theEnd = endIfEnded(inPid)).has_value(); }, inPatience)) return *theEnd;
    ::kill(inPid, SIGKILL);
    ::waitpid(inPid, nullptr, 0);
    return DaemonEnd{};
}

class DaemonProcess {
public:
    // The test process adopts the detached grandchildren of its daemons, so that it can
    // wait for them like for its own children.
    static void adoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    DaemonProcess(const TempDir& inDir, const std::vector<std::string>& inArguments,
                  const std::map<std::string, std::string>& inEnvironment)
        : itsOutPath(inDir.file("daemon.out")), itsErrPath(inDir.file("daemon.err")) {
        std::vector<std::string> theArgv{OX_TEST_DAEMON_PATH};
        theArgv.insert(theArgv.end(), inArguments.begin(), inArguments.end());
        std::vector<std::string> theEnvironment;
        for (char** theEntry = environ; *theEntry != nullptr; ++theEntry) {
            const std::string theText = *theEntry;
            const std::string theName = theText.substr(0, theText.find('='));
            if (inEnvironment.count(theName) == 0) theEnvironment.push_back(theText);
        }
        for (const auto& [theName, theValue] : inEnvironment) theEnvironment.push_back(theName + "=" + theValue);
        itsPid = spawn(theArgv, theEnvironment);
    }

    ~DaemonProcess() {
        if (itsPid > 0 && !itsEnd) {
            ::kill(itsPid, SIGKILL);
            ::waitpid(itsPid, nullptr, 0);
        }
    }

    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    pid_t pid() const { return itsPid; }
    void signal(int inSignal) const { ::kill(itsPid, inSignal); }
    // True once the daemon has ended; wait then gives that end.
    bool hasEnded() {
        if (!itsEnd) itsEnd = endIfEnded(itsPid);
        return itsEnd.has_value();
    }
    DaemonEnd wait() {
        if (!itsEnd) itsEnd = waitForEnd(itsPid);
        return *itsEnd;
    }
    std::string out() const { return readIfExists(itsOutPath); }
    std::string err() const { return readIfExists(itsErrPath); }

private:
    static std::vector<char*> pointers(std::vector<std::string>& ioTexts) {
        std::vector<char*> thePointers;
        for (std::string& theText : ioTexts) thePointers.push_back(theText.data());
        thePointers.push_back(nullptr);
        return thePointers;
    }

    pid_t spawn(std::vector<std::string>& ioArgv, std::vector<std::string>& ioEnvironment) const {
        posix_spawn_file_actions_t theActions;
        posix_spawn_file_actions_init(&theActions);
        posix_spawn_file_actions_addopen(&theActions, STDOUT_FILENO, itsOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&theActions, STDERR_FILENO, itsErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawnattr_t theAttributes;
        posix_spawnattr_init(&theAttributes);
        sigset_t theEmpty;
        sigemptyset(&theEmpty);
        sigset_t theDefaults;
        sigemptyset(&theDefaults);
        for (int theSignal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&theDefaults, theSignal);
        posix_spawnattr_setsigmask(&theAttributes, &theEmpty);
        posix_spawnattr_setsigdefault(&theAttributes, &theDefaults);
        posix_spawnattr_setflags(&theAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::vector<char*> theArgv = pointers(ioArgv);
        std::vector<char*> theEnvironment = pointers(ioEnvironment);
        pid_t thePid = -1;
        if (::posix_spawn(&thePid, theArgv[0], &theActions, &theAttributes, theArgv.data(), theEnvironment.data()) !=
            0) {
            thePid = -1;
        }
        posix_spawnattr_destroy(&theAttributes);
        posix_spawn_file_actions_destroy(&theActions);
        return thePid;
    }

    std::string itsOutPath;
    std::string itsErrPath;
    pid_t itsPid = -1;
    std::optional<DaemonEnd> itsEnd;
};

}  // namespace oxtest
