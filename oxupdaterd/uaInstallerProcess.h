#pragma once
// The process of a package's installer, known by its pid and its start time (field 22 of
// /proc/<pid>/stat, clock ticks since boot), so that another process that later gets the
// same pid is never taken for it. An installer may outlive the agent that started it (a
// stop or a crash of the agent leaves it running, and a self-update's installer replaces
// the agent): before run.sh execs, its process is noted in a small file beside the
// unpacked directory in the work directory ("<directory>.installer": "<pid> <start
// time>"), so that a start can tell whether an installation that had not ended is still
// under way. The note is made, its room taken, before the installation is recorded as
// running, and filled in once run.sh's process is forked: a full disk stops the
// installation before it is recorded, never between that and the installer's start. Until
// it is filled in it names no process. The note is not flushed to disk: after a crash of
// the machine no installer runs any more.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "util/oxFileDescriptor.h"

class uaWorkDirectory;

class uaInstallerProcess {
public:
    static constexpr const char* kNoteSuffix = ".installer";

    uaInstallerProcess() = default;
    uaInstallerProcess(pid_t inPid, uint64_t inStartTime) : itsPid(inPid), itsStartTime(inStartTime) {}

    // The process that has the pid now; an empty one when there is none.
    static uaInstallerProcess of(pid_t inPid);
    // Whether this very process still runs: one of the pid with the same start time that
    // has not ended (a zombie has).
    bool isRunning() const;
    bool isEmpty() const { return itsPid <= 0; }
    pid_t getPid() const { return itsPid; }

    // --- The note beside the unpacked directory of that name in the work directory
    static std::string noteName(const std::string& inDirectoryName);
    // The directory's name when the name is a note's; empty else.
    static std::string directoryOfNote(const std::string& inName);
    // Makes the note (created exclusively, mode 0600) with room for any process's; it names
    // none yet. Closed with outErrno set when it cannot be made or written; then it is gone.
    static oxFileDescriptor reserveNote(uaWorkDirectory& ioDirectory, const std::string& inDirectoryName,
                                        int& outErrno);
    // Fills the note that reserveNote made in with this process and closes it; false with
    // outErrno set.
    bool fillNote(oxFileDescriptor& ioNote, int& outErrno) const;
    // The process that the note names; empty when there is no note or it cannot be read.
    static uaInstallerProcess readNote(uaWorkDirectory& ioDirectory, const std::string& inDirectoryName);
    static void removeNote(uaWorkDirectory& ioDirectory, const std::string& inDirectoryName);

private:
    // The start time and state letter of the pid's process; false when there is none.
    static bool readStat(pid_t inPid, uint64_t& outStartTime, char& outState);

    pid_t itsPid = 0;
    uint64_t itsStartTime = 0;
};
