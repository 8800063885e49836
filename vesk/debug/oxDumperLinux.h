#pragma once
// The dumper of this platform. On a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) its
// handler writes, with async-signal-safe calls only, a dump file into the crash-dump
// directory: signal, code, fault address, time, thread, a backtrace, /proc/self/maps and
// /proc/self/status. The file gets a unique name, mode 0600 and is created exclusively;
// then the signal ends the process as it would have without the handler. A dump on
// request writes the same text (signal 0) and records its path; it is written only into a
// directory that no other user can change, nor any directory above it (oxDirectoryChain),
// else refused with a level-0 line, and everything after the check goes through the
// directory held open.

#include <atomic>
#include <mutex>
#include <string>

#include "debug/oxDumper.h"

class oxDumperLinux : public oxDumper {
public:
    oxDumperLinux() = default;
    ~oxDumperLinux() override = default;

    // Directory and install flag from the settings (without settings: the working
    // directory, installed).
    void initialize() override;
    // The same with both given.
    void initialize(const std::string& inDirectory, bool inInstallHandler);
    bool writeDump() override;

    // Gives the calling thread an alternate signal stack, so that a stack overflow still
    // reaches the handler. initialize does it for its own thread; once the handlers are
    // installed every oxThread does it when it starts (a thread hook). Nothing happens
    // when the thread has one already.
    static void prepareThread();
    // Whether the fault handlers are installed.
    static bool isHandlerInstalled();

private:
    static void installHandlers();

    // Serialises dumps on request.
    std::mutex itsRequestMutex;
    std::atomic<bool> itsHandlerCreated{false};
};
