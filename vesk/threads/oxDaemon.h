#pragma once
// A process that detaches: unless a foreground word is given it checks the options,
// moves console logging to the system log, changes root, creates its pid directory,
// switches user and group and forks once. The parent returns 0; the child writes the pid
// file (oxPidFile: the pid directory, or the run directory when that fails), runs the
// process sequence and removes the pid file at the end.

#include <csignal>
#include <string>

#include "threads/oxProcess.h"

class oxDaemon : public oxProcess {
public:
    using oxProcess::oxProcess;

    int run(int argc, char** argv) override;

    // sigaction with an empty mask and SA_RESTART; true on success.
    static bool setSignalDisposition(int inSignal, void (*inHandler)(int));

    // "/var/run/<application name>" below the system root.
    static std::string getPidDirectory();
    // The pid directory, "/", the application name and ".pid".
    static std::string getPidFilePath();
    // "/var/run/<application name>.pid" below the system root.
    static std::string getFallbackPidFilePath();

private:
    void changePidDirectoryOwner(const std::string& inDirectory);
};
