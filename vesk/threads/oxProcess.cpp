/*
 * Implements the daemon frame. run() copies the command-line words into itsOptions, and
 * handleOptions and its helpers mark the words they consume while filling the user, group,
 * root-directory and log settings. run() then starts the signal thread, calls init and brings up
 * the registered network layer. After that it either answers a status query or does chroot, the
 * user switch and the guarded preRun, mainLoop and postRun. Failures along the way are logged and
 * stored in itsExitCode, which run returns. The one process object is published through an atomic
 * pointer so the static signal handler can reach its stop event, and service control runs an
 * external control script and reads its output.
 */
#include "threads/oxProcess.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cxxabi.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <vector>

#include <fmt/format.h>

#include "debug/oxAssert.h"
#include "debug/oxLogHook.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "messages/oxMessage.h"
#include "parser/oxStreamLexer.h"
#include "threads/oxEvent.h"
#include "threads/oxExec.h"
#include "threads/oxMainThread.h"
#include "threads/oxThread.h"
#include "util/oxBuildInfo.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"
#include "util/oxSysUtil.h"

namespace {

// Set by the constructor and cleared by the destructor. It is read by signalHandler on the signal
// thread, so it is atomic.
std::atomic<oxProcess*> gProcess{nullptr};
// Constant-initialised, so that the network layer can register itself before main.
constinit std::atomic<oxProcess::NetworkSwitch> gNetworkStart{nullptr};
// Both stay null until setNetworkLayer is called; a null start counts as success and a null stop
// is skipped.
constinit std::atomic<oxProcess::NetworkSwitch> gNetworkStop{nullptr};

constexpr const char kCanceledText[] = "This thread is being canceled.";
// Message templates for oxMessage: the 'a' argument replaces $a with the option letters or the
// offending word.
constexpr const char kRequiresArgumentText[] = "Option \"$a\" requires an argument.";
constexpr const char kIncorrectArgumentText[] = "Incorrect argument for option \"$a\".";
constexpr const char kUnknownOptionText[] = "Unknown option \"$a\".";
// Limits for one control-script run: a 30000 ms timeout, and 10240 given as both size arguments of
// oxExec.
constexpr int32_t kServiceScriptTimeoutMs = 30000;
constexpr uint32_t kServiceScriptBufferSize = 10240;
// Where an inline argument starts within the word: "-uNAME" and "-t/dir" take it after two
// characters, "-ll5", "-lfPATH" and "-dl3" after three.
constexpr size_t kUserArgumentPosition = 2;
constexpr size_t kLogArgumentPosition = 3;

// Buffer size for the reentrant password and group lookups.
size_t lookupBufferSize(int inName) {
    // sysconf returns -1 when the limit is indeterminate; 16384 bytes are used then.
    const long theSize = ::sysconf(inName);
    return theSize > 0 ? static_cast<size_t>(theSize) : 16384;
}

// The password-entry fields that the user switch needs, copied out so they outlive the lookup
// buffer.
struct UserEntry {
    uint32_t uid = 0;
    uint32_t gid = 0;
    std::string name;
};

// Reentrant lookup by login name. It returns false both when the lookup fails and when no entry
// exists, because getpwnam_r returns 0 with a null result for an unknown name.
bool findUserByName(const std::string& inName, UserEntry& outEntry) {
    std::vector<char> theBuffer(lookupBufferSize(_SC_GETPW_R_SIZE_MAX));
    passwd theEntry{};
    passwd* theResult = nullptr;
    if (::getpwnam_r(inName.c_str(), &theEntry, theBuffer.data(), theBuffer.size(), &theResult) != 0 ||
        theResult == nullptr) {
        return false;
    }
    outEntry = {theEntry.pw_uid, theEntry.pw_gid, theEntry.pw_name};
    return true;
}

// Same as findUserByName, keyed by numeric uid; used to find the group and login name of a numeric
// "-u".
bool findUserById(uint32_t inUid, UserEntry& outEntry) {
    std::vector<char> theBuffer(lookupBufferSize(_SC_GETPW_R_SIZE_MAX));
    passwd theEntry{};
    passwd* theResult = nullptr;
    if (::getpwuid_r(inUid, &theEntry, theBuffer.data(), theBuffer.size(), &theResult) != 0 || theResult == nullptr) {
        return false;
    }
    outEntry = {theEntry.pw_uid, theEntry.pw_gid, theEntry.pw_name};
    return true;
}

// Group lookup by name; only the gid is kept.
bool findGroupByName(const std::string& inName, uint32_t& outGid) {
    std::vector<char> theBuffer(lookupBufferSize(_SC_GETGR_R_SIZE_MAX));
    group theEntry{};
    group* theResult = nullptr;
    if (::getgrnam_r(inName.c_str(), &theEntry, theBuffer.data(), theBuffer.size(), &theResult) != 0 ||
        theResult == nullptr) {
        return false;
    }
    outGid = theEntry.gr_gid;
    return true;
}

std::string errorText(int inErrno) { return oxSysUtil::getErrorText(inErrno); }

// The internal-error exception that the guards pass on for a foreign exception.
oxException internalError(int inLine) {
    // The 'f' and 'l' arguments fill the internal-error text with this file's path and the line of
    // the catch site.
    return oxException(oxErr_internal, kOxInternalErrorAtText, 'f', oxAssert::unitPath(__FILE__), 'l',
                       std::to_string(inLine));
}

// Flushed at once because usage and version output is followed by run returning without any
// further work.
void writeToStandardOutput(const std::string& inText) { std::cout << inText << std::flush; }

}  // namespace

// ------------------------------------------------------------------ construction

oxProcess::oxProcess(const oxProcessNames& inNames)
    : itsName(inNames.name),
      itsDescription(inNames.description),
      itsServiceName(inNames.serviceName),
      itsVersion(oxBuildInfo::getVersion()),
      itsFullVersion(oxBuildInfo::getFullVersion()),
      itsStopEvent(oxThread::getMainThread()->getStopEvent()) {
    // A later construction replaces the published object; the earlier object's destructor then
    // leaves the pointer alone.
    gProcess.store(this);
}

oxProcess::~oxProcess() {
    oxProcess* theSelf = this;
    // Clears the pointer only if it still points at this object, so destroying an older process
    // object cannot unpublish a newer one.
    gProcess.compare_exchange_strong(theSelf, nullptr);
}

oxProcess* oxProcess::instance() { return gProcess.load(); }

void oxProcess::setNetworkLayer(NetworkSwitch inStart, NetworkSwitch inStop) {
    gNetworkStart.store(inStart);
    gNetworkStop.store(inStop);
}

bool oxProcess::startNetworkLayer() {
    NetworkSwitch theStart = gNetworkStart.load();
    // No registered start function means there is nothing to start, which counts as success.
    return theStart == nullptr || theStart();
}

void oxProcess::stopNetworkLayer() {
    if (NetworkSwitch theStop = gNetworkStop.load()) theStop();
}

// ------------------------------------------------------------------ the run sequence

void oxProcess::collectOptions(int argc, char** argv, bool inSkipFrameWords, bool& outStatus) {
    // argv[0] is the program path, so scanning starts at 1; null and empty words never become
    // options.
    for (int theIndex = 1; theIndex < argc; ++theIndex) {
        if (argv[theIndex] == nullptr || argv[theIndex][0] == '\0') continue;
        const std::string theWord = argv[theIndex];
        if (inSkipFrameWords) {
            // Frame words get no Option entry, so the later unused-option check never reports them
            // as unknown.
            if (isForegroundWord(theWord)) continue;
            if (isStatusWord(theWord)) {
                outStatus = true;
                continue;
            }
        }
        itsOptions.push_back(Option{theWord, false});
    }
}

bool oxProcess::isForegroundWord(const std::string& inWord) {
    return oxStringUtils::compare(inWord, "-f") == 0 || oxStringUtils::compare(inWord, "-debug") == 0;
}

bool oxProcess::isStatusWord(const std::string& inWord) { return oxStringUtils::compare(inWord, "-status") == 0; }

// The returned pointer points into the vector and stays valid only while that list is unchanged.
const oxProcess::Option* oxProcess::firstUnusedOption(const OptionList& inOptions) {
    for (const Option& theOption : inOptions) {
        if (!theOption.used) return &theOption;
    }
    return nullptr;
}

void oxProcess::logUnknownOption(const std::string& inWord) {
    oxLogHook::logMessage(0, oxMessage(kUnknownOptionText, 'a', inWord));
}

int oxProcess::run(int argc, char** argv) {
    itsExitCode = 0;
    bool theStatusWanted = false;
    collectOptions(argc, argv, true, theStatusWanted);

    // Options are handled before the signal thread exists. A refused option, "-h" or "-v"
    // therefore still runs through the signal-thread start, init and the network start before run
    // returns.
    const bool theOptionsOk = handleOptions(itsOptions);

    // First thread of the process: every later thread inherits its blocked signals.
    oxThread::startSignalThread();
    if (theOptionsOk) oxLogHook::log(5, "Preparing to start.");
    // Replaces the SIGINT and SIGTERM handlers that startSignalThread installed with
    // signalHandler, which sets this object's stop event; SIGQUIT keeps the main thread's handler.
    oxThread::setSignalHandler(SIGINT, signalHandler);
    oxThread::setSignalHandler(SIGTERM, signalHandler);
    if (argc > 0 && argv[0] != nullptr) oxStream::setApplicationPath(argv[0]);

    // The network layer has not been started yet, so nothing needs stopping on this path.
    if (!callInit()) return itsExitCode;

    // Returns 1 without calling stopNetworkLayer.
    if (!startNetworkLayer()) {
        oxLogHook::log(0, "Unable to start network library.");
        return 1;
    }
    // The exit code is the one the handlers left: 0 after "-h", "-v" or a missing argument, 1 for
    // an unknown user or group.
    if (!theOptionsOk) {
        stopNetworkLayer();
        return itsExitCode;
    }
    // Any word the handlers left unmarked is an error, including words without a leading '-', and
    // only the first one is logged. Example: "app -x" reaches the default case, stays unused, logs
    // Unknown option "-x" and exits with 1.
    if (const Option* theUnused = firstUnusedOption(itsOptions)) {
        logUnknownOption(theUnused->word);
        return 1;
    }

    // The status query's result becomes the exit code; no chroot, user switch or work follows.
    if (theStatusWanted) {
        itsExitCode = getStatus();
    } else {
        // chroot runs before switchUser, while the process still has the identity it was started
        // with.
        if (!changeRoot()) {
            stopNetworkLayer();
            return itsExitCode;
        }
        // When the switch fails, run returns the errno or 1 that switchUser stored.
        if (switchUser()) execute();
    }
    stopNetworkLayer();
    return itsExitCode;
}

// Returns init()'s result. Any exception is passed to handleException and turned into false, which
// leaves itsExitCode as it was, so run returns that value.
bool oxProcess::callInit() {
    try {
        return init();
    } catch (abi::__forced_unwind&) {
        oxLogHook::log(6, kCanceledText);
        throw;
    } catch (const std::exception& theException) {
        handleException(theException);
    } catch (...) {
        // A foreign exception trips the assertion in checking builds and is otherwise reported as
        // an internal error.
        OX_ASSERT(false);
        handleException(internalError(__LINE__));
    }
    return false;
}

void oxProcess::execute() {
    // A stop requested before this point must not end the work at once.
    if (itsStopEvent != nullptr) itsStopEvent->testAndReset();
    callWorkSteps();
    // postRun is reached even after a failed work step, because callWorkSteps catches what preRun
    // and mainLoop throw.
    callPostRun();
}

void oxProcess::callWorkSteps() {
    try {
        preRun();
        mainLoop();
    } catch (abi::__forced_unwind&) {
        oxLogHook::log(6, kCanceledText);
        throw;
    } catch (const std::exception& theException) {
        handleException(theException);
        // Assigned after handleException, so it replaces any exit code the handler may have set.
        itsExitCode = kExitWorkFailed;
    } catch (...) {
        OX_ASSERT(false);
        handleException(internalError(__LINE__));
        itsExitCode = kExitWorkFailedForeign;
    }
}

void oxProcess::callPostRun() {
    try {
        postRun();
    } catch (abi::__forced_unwind&) {
        oxLogHook::log(6, kCanceledText);
        throw;
    } catch (const std::exception& theException) {
        // A std::exception from postRun is only logged at level 6 and leaves the exit code alone.
        // A foreign one sets kExitCleanupFailedForeign, replacing any code from the work steps.
        oxLogHook::log(6, "%s", theException.what());
    } catch (...) {
        OX_ASSERT(false);
        itsExitCode = kExitCleanupFailedForeign;
    }
}

// ------------------------------------------------------------------ default operations

bool oxProcess::isStopping() { return itsStopEvent != nullptr && itsStopEvent->isSet(); }

// The default status query reports 0, which run uses as the exit code.
int oxProcess::getStatus() { return 0; }

bool oxProcess::init() { return true; }

void oxProcess::preRun() {}

void oxProcess::postRun() {}

// Logs the exception at level 0 as the error message that oxThread derives from it.
void oxProcess::handleException(const std::exception& inException) {
    oxLogHook::logMessage(0, oxThread::exceptionToErrorMessage(inException));
}

void oxProcess::stop() {
    // Without a stop event this does nothing.
    if (itsStopEvent != nullptr) itsStopEvent->set();
}

void oxProcess::signalHandler(int inSignal) {
    // Called by the signal thread after sigwait, not in signal context, so logging here is
    // allowed.
    oxLogHook::log(6, "Got signal %i for process %i", inSignal, static_cast<int>(::getpid()));
    // The process object may already be gone, in which case the signal is only logged.
    if (oxProcess* theProcess = instance()) theProcess->stop();
}

// ------------------------------------------------------------------ root and user

bool oxProcess::changeRoot() {
    // Without "-t" the root directory is left as it is.
    if (itsRootDirectory.empty()) return true;
    if (::chroot(itsRootDirectory.c_str()) != 0) {
        // errno becomes the exit code, for example EPERM (1) when the process lacks the right to
        // chroot.
        itsExitCode = errno;
        oxLogHook::log(0, "error: chroot(%s) : %s.", itsRootDirectory.c_str(), errorText(itsExitCode).c_str());
        return false;
    }
    return true;
}

bool oxProcess::setGroupId(uint32_t inGid) {
    if (::setgid(inGid) != 0) {
        itsExitCode = errno;
        oxLogHook::log(0, "error: setgid(%d) : %s.", static_cast<int>(inGid), errorText(itsExitCode).c_str());
        return false;
    }
    return true;
}

// The order is primary group, then supplementary groups, then uid. After setuid to an ordinary
// user, setgid and initgroups would be refused.
bool oxProcess::switchUser() {
    if (!itsGroup.empty()) {
        if (!setGroupId(itsGid)) return false;
    } else {
        // Without "-g" the current gid is recorded, so getGid reports the group actually in force.
        itsGid = ::getgid();
    }
    if (itsUser.empty()) {
        // Without "-u" only the current uid is recorded and the uid stays unchanged.
        itsUid = ::getuid();
        return true;
    }
    if (itsGroup.empty()) {
        // A numeric user without a password entry has no group of its own: switching
        // would keep root's groups, so it is refused.
        if (!itsUserGidKnown) {
            itsExitCode = 1;
            oxLogHook::log(0, "error: user \"%s\" unknown.", itsUser.c_str());
            return false;
        }
        // Without "-g" the user's primary group from its password entry is used.
        if (!setGroupId(itsUserGid)) return false;
    }
    // initgroups is only tried as root. It is given the entry's login name, because a numeric "-u"
    // holds digits in itsUser: "-u 1001" whose entry is named svc calls initgroups("svc", its
    // gid).
    if (::getuid() == 0) {
        const std::string& theName = itsUserEntryName.empty() ? itsUser : itsUserEntryName;
        const gid_t theGroup = itsGroup.empty() ? itsUserGid : itsGid;
        if (::initgroups(theName.c_str(), theGroup) != 0) {
            itsExitCode = errno;
            oxLogHook::log(0, "error: initgroups(%s) : %s.", itsUser.c_str(), errorText(itsExitCode).c_str());
            return false;
        }
    }
    ::endgrent();
    ::endpwent();
    if (::setuid(itsUid) != 0) {
        itsExitCode = errno;
        oxLogHook::log(0, "error: setuid(%s) : %s.", itsUser.c_str(), errorText(itsExitCode).c_str());
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ options

bool oxProcess::getOptionArgument(size_t inPosition, OptionList& ioList, OptionList::iterator& ioCurrent,
                                  std::string& outArgument) {
    // The option word is marked used even when its argument turns out to be missing.
    ioCurrent->used = true;
    // "-uroot" has size 6 > 2 and yields "root"; "-u root" has size 2, so the next word "root" is
    // taken.
    if (ioCurrent->word.size() > inPosition) {
        outArgument = ioCurrent->word.substr(inPosition);
        return true;
    }
    auto theNext = std::next(ioCurrent);
    // A following word that starts with '-' is another option, not an argument.
    if (theNext == ioList.end() || theNext->word.empty() || theNext->word[0] == '-') return false;
    // Moving the caller's iterator onto the argument makes the handleOptions loop continue after
    // it.
    ioCurrent = theNext;
    ioCurrent->used = true;
    outArgument = ioCurrent->word;
    return true;
}

void oxProcess::logMissingArgument(const std::string& inOption) {
    oxLogHook::logMessage(0, oxMessage(kRequiresArgumentText, 'a', inOption));
}

void oxProcess::logIncorrectArgument(const std::string& inOption) {
    oxLogHook::logMessage(0, oxMessage(kIncorrectArgumentText, 'a', inOption));
}

bool oxProcess::handleOptions(OptionList& ioOptions) {
    for (auto theOption = ioOptions.begin(); theOption != ioOptions.end(); ++theOption) {
        const std::string& theWord = theOption->word;
        // Skipped words stay unused, so run rejects them unless another handler consumed them as
        // arguments.
        if (theOption->used || theWord.size() < 2 || theWord[0] != '-') continue;
        // The upper-cased third character tells "-ll", "-lf", "-ld" and "-dl" apart.
        const char theThird = theWord.size() > 2 ? oxStringUtils::toUpper(theWord[2]) : '\0';
        // The upper-cased second character selects the option, so "-U" acts like "-u" and "-help"
        // like "-h".
        switch (oxStringUtils::toUpper(theWord[1])) {
            case 'H':
            case '?':
                theOption->used = true;
                printUsage();
                // Returning false makes run end without doing the work, with exit code 0.
                return false;
            case 'V':
                theOption->used = true;
                // Only the exact word "-vv" prints version and build; any other "-v…" word prints
                // the version lines.
                writeToStandardOutput(theWord == "-vv" ? oxBuildInfo::getVersionAndBuild() + "\n" : getVersionLines());
                return false;
            case 'U':
                if (!handleUserOption(ioOptions, theOption)) return false;
                break;
            case 'G':
                if (!handleGroupOption(ioOptions, theOption)) return false;
                break;
            case 'T': {
                std::string theDirectory;
                if (!getOptionArgument(kUserArgumentPosition, ioOptions, theOption, theDirectory)) {
                    logMissingArgument("t");
                    return false;
                }
                itsRootDirectory = theDirectory;
                break;
            }
            // "-l" with no third letter or another one stays unused, and run later reports it as
            // unknown.
            case 'L':
                if (theThird == 'L') {
                    if (!handleLogLevelOption(ioOptions, theOption)) return false;
                } else if (theThird == 'F') {
                    handleLogFileOption(ioOptions, theOption);
                } else if (theThird == 'D') {
                    if (!handleDebugLevelOption(ioOptions, theOption, false)) return false;
                }
                break;
            case 'D':
                // Other "-d…" words stay unused; "-debug" itself was already dropped by
                // collectOptions.
                if (theThird == 'L' && !handleDebugLevelOption(ioOptions, theOption, true)) return false;
                break;
            default:
                break;
        }
    }
    return true;
}

bool oxProcess::handleUserOption(OptionList& ioList, OptionList::iterator& ioCurrent) {
    std::string theUser;
    if (!getOptionArgument(kUserArgumentPosition, ioList, ioCurrent, theUser)) {
        logMissingArgument("u");
        return false;
    }
    itsUser = theUser;
    // Reset first, so a repeated "-u" never keeps the previous user's group or entry name.
    itsUid = ::getuid();
    itsUserGidKnown = false;
    itsUserEntryName.clear();
    UserEntry theEntry;
    uint32_t theNumber = 0;
    // A numeric value is taken as the uid even without a password entry. switchUser refuses it
    // later only when no "-g" supplies a group.
    if (oxStringUtils::toUInt32(theUser.c_str(), theNumber)) {
        itsUid = theNumber;
        // The group of a numeric user comes from its password entry, when it has one.
        if (findUserById(theNumber, theEntry)) {
            itsUserGid = theEntry.gid;
            itsUserEntryName = theEntry.name;
            itsUserGidKnown = true;
        }
        return true;
    }
    // A non-numeric name must exist in the password database, otherwise option handling fails with
    // exit code 1.
    if (!findUserByName(theUser, theEntry)) {
        itsExitCode = 1;
        oxLogHook::log(0, "error: user \"%s\" unknown.", theUser.c_str());
        return false;
    }
    itsUid = theEntry.uid;
    itsUserGid = theEntry.gid;
    itsUserEntryName = theEntry.name;
    itsUserGidKnown = true;
    return true;
}

bool oxProcess::handleGroupOption(OptionList& ioList, OptionList::iterator& ioCurrent) {
    std::string theGroup;
    if (!getOptionArgument(kUserArgumentPosition, ioList, ioCurrent, theGroup)) {
        logMissingArgument("g");
        return false;
    }
    itsGroup = theGroup;
    // A numeric group is used as given without a lookup; a name must resolve through the group
    // database.
    itsGid = ::getgid();
    uint32_t theNumber = 0;
    if (oxStringUtils::toUInt32(theGroup.c_str(), theNumber)) {
        itsGid = theNumber;
        return true;
    }
    if (!findGroupByName(theGroup, theNumber)) {
        itsExitCode = 1;
        oxLogHook::log(0, "error: group \"%s\" unknown.", theGroup.c_str());
        return false;
    }
    itsGid = theNumber;
    return true;
}

void oxProcess::setLogDestination(int inDestination, const std::string* inLogFile) const {
    // The name first: the system log takes it as its identity when it opens.
    oxLogHook::setProgramName(itsName);
    if (inLogFile) oxLogHook::setLogFileName(*inLogFile);
    oxLogHook::setDestination(inDestination);
}

bool oxProcess::handleLogLevelOption(OptionList& ioList, OptionList::iterator& ioCurrent) {
    std::string theLevel;
    // Only the first character counts and must be 0 to 7: "-ll5" and "-ll 57" both set level 5.
    if (!getOptionArgument(kLogArgumentPosition, ioList, ioCurrent, theLevel) || theLevel[0] < '0' ||
        theLevel[0] > '7') {
        logIncorrectArgument("ll");
        return false;
    }
    oxLogHook::setLevel(static_cast<uint8_t>(theLevel[0] - '0'));
    return true;
}

void oxProcess::handleLogFileOption(OptionList& ioList, OptionList::iterator& ioCurrent) {
    std::string theTarget;
    if (!getOptionArgument(kLogArgumentPosition, ioList, ioCurrent, theTarget)) {
        // "-lf" with no argument switches to the file destination and keeps the current log file
        // name.
        const std::string theCurrentFile = oxLogHook::getLogFileName();
        setLogDestination(oxLogDestination_file, &theCurrentFile);
    } else if (oxStringUtils::compare(theTarget, "system") == 0) {
        setLogDestination(oxLogDestination_syslog);
    } else if (oxStringUtils::compare(theTarget, "console") == 0) {
        setLogDestination(oxLogDestination_console);
    } else {
        setLogDestination(oxLogDestination_file, &theTarget);
    }
}

bool oxProcess::handleDebugLevelOption(OptionList& ioList, OptionList::iterator& ioCurrent, bool inFileFlag) {
    // The word itself: "-dl3f" asks for the file destination with its fifth character.
    const std::string theWord = ioCurrent->word;
    std::string theLevel;
    // The level must start with 0 to 5; only the first character is checked.
    if (!getOptionArgument(kLogArgumentPosition, ioList, ioCurrent, theLevel) || theLevel[0] < '0' ||
        theLevel[0] > '5') {
        logIncorrectArgument("dl");
        return false;
    }
    // Only the "-dl" form passes inFileFlag; "-ld3f" never switches the destination.
    if (inFileFlag && theWord.size() > 4 && oxStringUtils::toUpper(theWord[4]) == 'F') {
        oxLogHook::setDestination(oxLogDestination_file);
    }
    return true;
}

// ------------------------------------------------------------------ texts

std::string oxProcess::getVersionLines() const {
    return fmt::format("{}, version {}\nBuild date: {}\nPlatform: {}\n", itsName, itsFullVersion,
                       oxBuildInfo::getBuildDate(), oxSysUtil::getPlatformText());
}

std::string oxProcess::getUsageBanner() const {
    std::string theTitle = itsName + ", version " + itsFullVersion;
    if (!itsDescription.empty()) theTitle += " -- " + itsDescription;
    const std::string theBuildDate = oxBuildInfo::getBuildDate();
    return fmt::format("\n{}.\nCopyright (c) {} Kestrane. All rights reserved.\nBuild date: {}\nPlatform: {}\n\n",
                       theTitle, oxBuildInfo::yearOf(theBuildDate), theBuildDate, oxSysUtil::getPlatformText());
}

void oxProcess::printUsage() { writeToStandardOutput(getUsageBanner()); }

// ------------------------------------------------------------------ service control

oxProcess::serviceStatus oxProcess::parseServiceStatus(const std::string& inOutput) {
    // The first recognised text token decides. "svc is not running" yields stopped and "svc is
    // running" yields running; other tokens are passed over.
    oxStreamLexer theLexer(inOutput);
    for (int theToken = theLexer.nextToken(); theToken != oxStreamLexer::tokenEndOfFile;
         theToken = theLexer.nextToken()) {
        if (theToken != oxStreamLexer::tokenText) continue;
        if (theLexer.currTokenIs("running") || theLexer.currTokenIs("running...")) return serviceStatus::running;
        if (theLexer.currTokenIs("stopped") || theLexer.currTokenIs("unused")) return serviceStatus::stopped;
        if (theLexer.currTokenIs("exited")) return serviceStatus::exited;
        if (theLexer.currTokenIs("fatal")) return serviceStatus::fatal;
        if (theLexer.currTokenIs("not")) {
            // The word after "not" is consumed whatever it is.
            const int theNext = theLexer.nextToken();
            if (theNext == oxStreamLexer::tokenEndOfFile) break;
            if (theNext == oxStreamLexer::tokenText &&
                (theLexer.currTokenIs("running") || theLexer.currTokenIs("access"))) {
                return serviceStatus::stopped;
            }
        }
    }
    // Reached when the output is empty or no status word occurs in it.
    return serviceStatus::undetermined;
}

namespace {

// Runs "<script> <verb> [argument]" without a shell; the output, or oxException 262.
std::string runControlScript(const std::string& inScript, const char* inVerb, const std::string& inArgument,
                             const char* inFailureText) {
    std::vector<std::string> theArgv{inScript, inVerb};
    // An empty argument is left out, so the script gets only the verb.
    if (!inArgument.empty()) theArgv.push_back(inArgument);
    oxExec theExec(kServiceScriptBufferSize, kServiceScriptBufferSize);
    oxExec::TextResult theResult =
        theExec.runToString(theArgv, kServiceScriptTimeoutMs, oxThread::getCurrentThread()->getStopEvent());
    // A run that did not finish or exited non-zero throws, with the exit code in hexadecimal: exit
    // 255 shows as FF.
    if (!theResult.finished || theExec.getExitCode() != 0) {
        throw oxException(oxErr_commandFailed, inFailureText, 's', inScript, 'i',
                          fmt::format("{:X}", static_cast<unsigned>(theExec.getExitCode())));
    }
    return theResult.output;
}

}  // namespace

oxProcess::serviceStatus oxProcess::getServiceStatus(const std::string& inScript, const std::string& inArgument) {
    // Without a script nothing runs and the status stays undetermined.
    if (inScript.empty()) return serviceStatus::undetermined;
    const std::string theOutput = runControlScript(inScript, "status", inArgument,
                                                   "Error while retrieving service status for \"$s\". Got Error: $i.");
    return parseServiceStatus(theOutput);
}

void oxProcess::setServiceStatus(const std::string& inScript, const std::string& inArgument,
                                 serviceStatus inServiceStatus) {
    // Only running, stopped and exited are valid targets. running maps to "start" and both others
    // to "stop"; the script's output is discarded.
    OX_ASSERT((inServiceStatus == serviceStatus::running) || (inServiceStatus == serviceStatus::stopped) ||
              (inServiceStatus == serviceStatus::exited));
    if (inScript.empty()) throw oxException(oxErr_controlScript, "Could not find a control script");
    runControlScript(inScript, inServiceStatus == serviceStatus::running ? "start" : "stop", inArgument,
                     "Error while setting service status for \"$s\". Got Error: $i.");
}
