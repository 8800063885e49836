#pragma once
// strace attached to a process under test: it shows the system calls the process makes,
// or changes what they give (strace's inject=... options: an error, a delay), which
// brings about failures that a test could not cause otherwise.
//
// strace is started as a plain child that only this object reaps, so that it fits beside
// any other way the test waits for its children.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace oxtest {

class SyscallTracer {
public:
    // Whether this machine has strace.
    static bool available();
    // Runs inBody in a child process of the test under strace with the options, attached
    // before inBody begins; the child's exit code (inBody's result), -1 when it did not
    // end within the patience, grown by the machine's TimeScale, or strace did not attach.
    static int exitCodeTraced(const std::vector<std::string>& inOptions, const std::function<int()>& inBody,
                              std::chrono::milliseconds inPatience = std::chrono::seconds(120));

    SyscallTracer() = default;
    // Kills a tracer that still runs (the traced process goes on) and reaps it.
    ~SyscallTracer();
    SyscallTracer(const SyscallTracer&) = delete;
    SyscallTracer& operator=(const SyscallTracer&) = delete;

    // strace with the options, attached to the running process inPid; returns once it
    // traces every thread of it (threads made later it traces from their start). Fails the
    // test when that did not happen within the patience, grown by the machine's TimeScale.
    void attach(pid_t inPid, const std::vector<std::string>& inOptions,
                std::chrono::milliseconds inPatience = std::chrono::seconds(120));
    // Waits until strace has ended (as it does when the traced process ends); false when
    // the patience, grown by the machine's TimeScale, ran out first.
    bool waitForEnd(std::chrono::milliseconds inPatience = std::chrono::seconds(120));
    // Ends strace, which lets the traced process go on at once (from an injected delay
    // too), and waits for that end.
    bool end(std::chrono::milliseconds inPatience = std::chrono::seconds(120));

private:
    bool hasEnded();

    pid_t itsPid = -1;
};

}  // namespace oxtest
