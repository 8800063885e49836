/*
 * Runs a process as a detached daemon unless a foreground or status word appears, in which case
 * the full argument list goes straight to oxProcess::run. The detached path checks options, moves
 * console logging to syslog, changes root, prepares the pid directory, switches user and forks.
 * The parent returns 0. The child writes the pid file, runs the process sequence and removes the
 * file.
 */
#include "threads/oxDaemon.h"

#include <unistd.h>

#include <cerrno>

#include "debug/oxLogHook.h"
#include "threads/oxPidFile.h"
#include "util/oxStream.h"
#include "util/oxSysUtil.h"
#include "util/oxSystemRoot.h"

namespace {
constexpr unsigned kPidDirectoryMode = 0755;
constexpr const char kRunDirectory[] = "/var/run/";
}  // namespace

// For an application named "vesk" this gives "/var/run/vesk" below the system root, the pid file
// "/var/run/vesk/vesk.pid" and the fallback "/var/run/vesk.pid".
std::string oxDaemon::getPidDirectory() { return oxSystemRoot::path(kRunDirectory + oxStream::getApplicationName()); }

std::string oxDaemon::getPidFilePath() { return getPidDirectory() + "/" + oxStream::getApplicationName() + ".pid"; }

std::string oxDaemon::getFallbackPidFilePath() {
    return oxSystemRoot::path(kRunDirectory + oxStream::getApplicationName() + ".pid");
}

bool oxDaemon::setSignalDisposition(int inSignal, void (*inHandler)(int)) {
    struct sigaction theAction {};
    theAction.sa_handler = inHandler;
    sigemptyset(&theAction.sa_mask);
    // SA_RESTART resumes system calls interrupted by the signal instead of letting them fail with
    // EINTR.
    theAction.sa_flags = SA_RESTART;
    return ::sigaction(inSignal, &theAction, nullptr) == 0;
}

void oxDaemon::changePidDirectoryOwner(const std::string& inDirectory) {
    if (itsUser.empty() && itsGroup.empty()) return;
    // A -1 id tells chown to leave that id as it is, so only the named user or group changes.
    const uid_t theUid = itsUser.empty() ? static_cast<uid_t>(-1) : itsUid;
    const gid_t theGid = itsGroup.empty() ? static_cast<gid_t>(-1) : itsGid;
    if (::chown(inDirectory.c_str(), theUid, theGid) != 0) {
        oxLogHook::log(0, "error: chown(%s, %d, %d) : %s.", inDirectory.c_str(), static_cast<int>(theUid),
                       static_cast<int>(theGid), oxSysUtil::getErrorText(errno).c_str());
    }
}

int oxDaemon::run(int argc, char** argv) {
    if (argc > 0 && argv[0] != nullptr) oxStream::setApplicationPath(argv[0]);
    for (int theIndex = 1; theIndex < argc; ++theIndex) {
        if (argv[theIndex] == nullptr) continue;
        const std::string theWord = argv[theIndex];
        if (isForegroundWord(theWord) || isStatusWord(theWord)) {
            itsForeground = true;
            return oxProcess::run(argc, argv);
        }
    }

    bool theStatusUnused = false;
    collectOptions(argc, argv, false, theStatusUnused);
    const bool theOptionsOk = handleOptions(itsOptions);
    // An unknown word yields exit code 1 even when option handling also failed.
    if (const Option* theUnused = firstUnusedOption(itsOptions)) {
        logUnknownOption(theUnused->word);
        return 1;
    }
    if (!theOptionsOk) return itsExitCode;

    if (oxLogHook::getDestination() == oxLogDestination_console) setLogDestination(oxLogDestination_syslog);
    if (!changeRoot()) return itsExitCode;

    const std::string thePidDirectory = getPidDirectory();
    oxStream::makeDirectory(thePidDirectory, kPidDirectoryMode);
    // Ownership is set before switchUser, while the process still runs with its starting identity.
    changePidDirectoryOwner(thePidDirectory);
    if (!switchUser()) return itsExitCode;
    // The child must neither change root nor switch user a second time.
    itsUser.clear();
    itsGroup.clear();
    itsRootDirectory.clear();

    const pid_t theChild = ::fork();
    if (theChild > 0) return 0;
    if (theChild < 0) {
        oxLogHook::log(0, "error: forking \"%s\"", oxSysUtil::getErrorText(errno).c_str());
        return 2;
    }

    // Ignoring SIGHUP keeps the child alive when its controlling terminal hangs up.
    if (!setSignalDisposition(SIGHUP, SIG_IGN)) oxLogHook::log(0, "error: setting SIGHUP handler");
    oxPidFile thePidFile;
    thePidFile.write({getPidFilePath(), getFallbackPidFilePath()});
    // Every word is marked used already, so the second pass applies nothing.
    oxProcess::run(1, argv);
    thePidFile.remove();
    return itsExitCode;
}
