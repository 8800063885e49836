/*
 * Attaches strace to a process and reaps strace as a child of its own. attach spawns strace on a
 * pid and polls /proc until every thread of the target shows a tracer. hasEnded reaps strace
 * without blocking, and waitForEnd, end and the destructor build on it. exitCodeTraced forks a
 * child that blocks on a pipe until attach succeeds, so the body runs traced from its first system
 * call.
 */
#include "oxSyscallTracer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "oxTestSupport.h"

extern char** environ;

namespace oxtest {

namespace {
constexpr const char* kStrace = "/usr/bin/strace";

// Whether every thread of the process has a tracer.
bool isTracedWhole(pid_t inPid) {
    std::error_code theError;
    // If the task folder cannot be opened, for example because the process is gone, theError is
    // set and the loop runs zero times, so the result is false.
    for (const auto& theTask :
         std::filesystem::directory_iterator("/proc/" + std::to_string(inPid) + "/task", theError)) {
        const std::string theStatus = readFile(theTask.path().string() + "/status");
        // A thread whose TracerPid is 0 has no tracer yet.
        if (theStatus.find("\nTracerPid:\t0\n") != std::string::npos) return false;
    }
    return !theError;
}
}  // namespace

bool SyscallTracer::available() { return ::access(kStrace, X_OK) == 0; }

int SyscallTracer::exitCodeTraced(const std::vector<std::string>& inOptions, const std::function<int()>& inBody,
                                  std::chrono::milliseconds inPatience) {
    // The child waits for a byte on the pipe, which comes once strace traces it.
    int theGo[2];
    // O_CLOEXEC keeps the write end out of strace, which is spawned after the fork; if strace held
    // it, the child would never see end of file after the parent closes it.
    if (::pipe2(theGo, O_CLOEXEC) != 0) return -1;
    const pid_t theChild = ::fork();
    if (theChild == 0) {
        ::close(theGo[1]);
        char theByte = 0;
        // Reading zero bytes means the parent closed the pipe without a byte, as when attach
        // failed; the child then exits with 127 without running inBody.
        const bool theLetGo = ::read(theGo[0], &theByte, 1) == 1;
        ::_exit(theLetGo ? inBody() : 127);
    }
    ::close(theGo[0]);
    if (theChild < 0) {
        ::close(theGo[1]);
        return -1;
    }
    SyscallTracer theTracer;
    theTracer.attach(theChild, inOptions, inPatience);
    // attach's ASSERTs return only from attach itself, so the fatal failure is checked here.
    const bool theAttached = !::testing::Test::HasFatalFailure();
    const char theByte = 1;
    if (theAttached && ::write(theGo[1], &theByte, 1) != 1) ADD_FAILURE() << "the traced child was not let go";
    ::close(theGo[1]);
    int theStatus = 0;
    const bool theEnded = waitUntil([&] { return ::waitpid(theChild, &theStatus, WNOHANG) == theChild; }, inPatience);
    if (!theEnded) {
        ::kill(theChild, SIGKILL);
        ::waitpid(theChild, nullptr, 0);
    }
    theTracer.waitForEnd(inPatience);
    // The traced child's end makes strace end, so this reaps it. -1 covers a failed attach, a
    // child killed for lasting too long, and a child ended by a signal.
    return theAttached && theEnded && WIFEXITED(theStatus) ? WEXITSTATUS(theStatus) : -1;
}

SyscallTracer::~SyscallTracer() {
    if (itsPid > 0 && !hasEnded()) {
        ::kill(itsPid, SIGKILL);
        ::waitpid(itsPid, nullptr, 0);
    }
}

void SyscallTracer::attach(pid_t inPid, const std::vector<std::string>& inOptions,
                           std::chrono::milliseconds inPatience) {
    ASSERT_LT(itsPid, 0) << "one process per tracer";
    // -f also traces threads and children made later, -qq silences attach and exit messages, and
    // signal=none leaves out signal lines. For options {"-e", "inject=read:error=EIO"} and pid
    // 4242, the command ends "-e inject=read:error=EIO -p 4242".
    std::vector<std::string> theArgv = {kStrace, "-f", "-qq", "-e", "signal=none"};
    theArgv.insert(theArgv.end(), inOptions.begin(), inOptions.end());
    theArgv.insert(theArgv.end(), {"-p", std::to_string(inPid)});
    std::vector<char*> thePointers;
    for (std::string& theText : theArgv) thePointers.push_back(theText.data());
    thePointers.push_back(nullptr);
    // The test process may block or catch the signals that end strace: its child starts
    // with none blocked and each at its default.
    posix_spawnattr_t theAttributes;
    posix_spawnattr_init(&theAttributes);
    sigset_t theNone;
    sigemptyset(&theNone);
    sigset_t theDefaults;
    sigfillset(&theDefaults);
    posix_spawnattr_setsigmask(&theAttributes, &theNone);
    posix_spawnattr_setsigdefault(&theAttributes, &theDefaults);
    posix_spawnattr_setflags(&theAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t thePid = -1;
    const int theResult = ::posix_spawn(&thePid, kStrace, nullptr, &theAttributes, thePointers.data(), environ);
    posix_spawnattr_destroy(&theAttributes);
    ASSERT_EQ(theResult, 0) << std::strerror(theResult);
    itsPid = thePid;
    // The wait also stops when strace ends early, as when it cannot attach; the !hasEnded() term
    // then fails the assertion.
    ASSERT_TRUE(waitUntil([&] { return isTracedWhole(inPid) || hasEnded(); }, inPatience) && !hasEnded())
        << "strace did not come to trace every thread of " << inPid;
}

bool SyscallTracer::hasEnded() {
    if (itsPid <= 0) return true;
    const pid_t theResult = ::waitpid(itsPid, nullptr, WNOHANG);
    // ECHILD: another reaper of the test process's children took it.
    if (theResult == itsPid || (theResult < 0 && errno == ECHILD)) itsPid = -1;
    return itsPid <= 0;
}

bool SyscallTracer::waitForEnd(std::chrono::milliseconds inPatience) {
    return waitUntil([&] { return hasEnded(); }, inPatience);
}

bool SyscallTracer::end(std::chrono::milliseconds inPatience) {
    // SIGTERM makes strace detach, which lets the traced process go on.
    if (itsPid > 0) ::kill(itsPid, SIGTERM);
    return waitForEnd(inPatience);
}

}  // namespace oxtest
