#include "threads/oxExec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "debug/oxAssert.h"
#include "debug/oxLogHook.h"
#include "threads/oxMultiEvent.h"
#include "threads/oxSignalThread.h"
#include "threads/oxStMutex.h"
#include "threads/oxThread.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"
#include "util/oxTimer.h"

namespace {

constexpr const char* kShellPath = "/bin/sh";
constexpr const char* kDefaultSearchPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
constexpr int kSignalExitBase = 128;

// Children by process id, so that the SIGCHLD handler finds the object of a child that
// ended. Never destroyed: the handler may run while the process exits.
struct ProcessMap {
    oxMemMutex mutex{"oxExec"};
    std::map<pid_t, oxExec*> children;
};

ProcessMap& processMap() {
    static ProcessMap* theMap = new ProcessMap;
    return *theMap;
}

// Set once the SIGCHLD handler is registered with a running signal thread.
std::atomic<bool> gHandlerRegistered{false};

// Erases the entry of the pid when it names the object; true when it did. While the entry
// exists the child has not been reaped, so the pid is still that child's. Caller holds the
// map mutex.
bool forget(pid_t inPid, const oxExec* inExec) {
    auto& theChildren = processMap().children;
    auto theEntry = theChildren.find(inPid);
    if (theEntry == theChildren.end() || theEntry->second != inExec) return false;
    theChildren.erase(theEntry);
    return true;
}

// A close-on-exec pipe; the two descriptors are left as they were when it cannot be made.
bool openPipe(int& outRead, int& outWrite) {
    int thePipe[2];
    if (::pipe2(thePipe, O_CLOEXEC) != 0) return false;
    outRead = thePipe[0];
    outWrite = thePipe[1];
    return true;
}

bool setNonBlocking(int inDescriptor) {
    const int theFlags = ::fcntl(inDescriptor, F_GETFL);
    return theFlags >= 0 && ::fcntl(inDescriptor, F_SETFL, theFlags | O_NONBLOCK) == 0;
}

// Waits for the descriptors and the event together: the thread's wake descriptor joins the
// descriptor list. Returns true when the event fired; the items carry the results.
bool waitDescriptorsOrEvent(std::vector<oxThread::SelectItem>& ioItems, int32_t inMs, oxEvent* inEvent) {
    oxThread* theThread = oxThread::getWaitingThread();
    if (oxThread::prepareWait(theThread, inEvent)) return true;
    ioItems.push_back({theThread->getWakeDescriptor(), oxThread::kReadable, 0});
    oxThread::select(ioItems, inMs);
    ioItems.pop_back();
    return oxThread::finishWait(theThread, inEvent) != nullptr;
}

// Text for a write(2) from the child between fork and exec.
void childMessage(const char* inText) {
    const ssize_t theIgnored = ::write(STDERR_FILENO, inText, std::strlen(inText));
    (void)theIgnored;
}

// A name without '/' is looked up in PATH, as a shell would. The path found is absolute:
// an entry of PATH that is not counts from this process's working directory, where the
// program was looked for, not from the directory the child changes into. A name found
// nowhere gives no path, so that the start fails (ENOENT) instead of running a file of
// that name in the child's directory.
std::string findProgram(const std::string& inName) {
    if (inName.empty() || inName.find('/') != std::string::npos) return inName;
    const char* theSearch = ::getenv("PATH");
    std::stringstream theDirectories(theSearch && *theSearch ? theSearch : kDefaultSearchPath);
    std::string theDirectory;
    while (std::getline(theDirectories, theDirectory, ':')) {
        std::string theCandidate =
            oxStream::makeAbsolutePath(oxStream::joinPath(theDirectory.empty() ? "." : theDirectory, inName));
        if (::access(theCandidate.c_str(), X_OK) == 0) return theCandidate;
    }
    return std::string();
}

}  // namespace

// What the child execs, built completely before the fork.
struct oxExec::Launch {
    std::string path;
    std::vector<std::string> arguments;
    // What /bin/sh runs when the kernel cannot run the program (empty: nothing).
    std::vector<std::string> shellArguments;
    std::string commandLine;
};

oxExec::Launch oxExec::shellLaunch(const std::string& inCommand, const std::string& inArguments) {
    Launch theLaunch;
    theLaunch.commandLine = inArguments.empty() ? inCommand : inCommand + " " + inArguments;
    theLaunch.path = kShellPath;
    theLaunch.arguments = {"sh", "-c", theLaunch.commandLine};
    return theLaunch;
}

oxExec::Launch oxExec::programLaunch(const std::vector<std::string>& inArgv) {
    Launch theLaunch;
    theLaunch.arguments = inArgv;
    if (!inArgv.empty()) {
        theLaunch.path = findProgram(inArgv.front());
        // As a shell does with a file that has no "#!" line: /bin/sh runs it, by its path.
        theLaunch.shellArguments = {"sh", theLaunch.path};
        theLaunch.shellArguments.insert(theLaunch.shellArguments.end(), inArgv.begin() + 1, inArgv.end());
    }
    for (const std::string& theWord : inArgv) {
        if (!theLaunch.commandLine.empty()) theLaunch.commandLine += ' ';
        theLaunch.commandLine += oxStringUtils::shellQuote(theWord);
    }
    return theLaunch;
}

std::vector<char*> oxExec::execArgv(const std::vector<std::string>& inWords) {
    std::vector<char*> theArgv;
    theArgv.reserve(inWords.size() + 1);
    for (const std::string& theWord : inWords) theArgv.push_back(const_cast<char*>(theWord.c_str()));
    theArgv.push_back(nullptr);
    return theArgv;
}

oxExec::oxExec(uint32_t inReadBufferSize, uint32_t inWriteBufferSize)
    : itsReadPipeSize(inReadBufferSize), itsWritePipeSize(inWriteBufferSize) {
    OX_ASSERT(itsReadPipeSize >= 64);
    OX_ASSERT(itsWritePipeSize >= 64);
    if (itsReadPipeSize < kMinimumBufferSize) itsReadPipeSize = kMinimumBufferSize;
    if (itsWritePipeSize < kMinimumBufferSize) itsWritePipeSize = kMinimumBufferSize;
    if (!gHandlerRegistered.load() && oxThread::setSignalHandler(SIGCHLD, &oxExec::signalCHLD)) {
        gHandlerRegistered.store(true);
    }
}

oxExec::~oxExec() {
    closeAll();
    stopWatching(false);
}

// --- Descriptors -----------------------------------------------------------------------

void oxExec::closeFd(int& ioDescriptor) {
    if (ioDescriptor != -1) {
        ::close(ioDescriptor);
        ioDescriptor = -1;
    }
}

bool oxExec::createOutputPipe() { return openPipe(itsOutputRead, itsOutputWrite); }

bool oxExec::createInputPipe() { return openPipe(itsInputRead, itsInputWrite); }

void oxExec::closeInput() {
    closeFd(itsInputRead);
    closeFd(itsInputWrite);
}

void oxExec::closeAll() {
    closeFd(itsOutputWrite);
    closeFd(itsInputRead);
    closeFd(itsInputWrite);
    closeFd(itsOutputRead);
}

// --- Starting ----------------------------------------------------------------------------

bool oxExec::startExec(const std::string& inCommand, const std::string& inArguments) {
    return start(shellLaunch(inCommand, inArguments), inputPrepared());
}

bool oxExec::startExec(const std::vector<std::string>& inArgv) { return start(programLaunch(inArgv), inputPrepared()); }

bool oxExec::inputPrepared() const { return itsInputWrite != -1 && itsInputRead != -1; }

bool oxExec::start(const Launch& inLaunch, bool inFeedsInput) {
    // A second start waits for its own child, not for the end of the first one, which may
    // still be running: from here on that end records nothing here.
    stopWatching(false);
    itsDoneEvent.testAndReset();
    itsExitCode = kNotEnded;
    itsStartError = 0;
    itsCommandLine = inLaunch.commandLine;
    itsPendingLineEnd = 0;
    // Both ends are needed: the parent's for the sync byte, the child's as its input when
    // the caller feeds it. A run that went before may have left one of them.
    if (!inputPrepared()) {
        closeInput();
        if (!createInputPipe()) {
            const int theError = errno;
            oxLogHook::log(6, "oxExec::startExec() - no pipe for the start-up byte, error %i", theError);
            return startFailed(theError);
        }
    }
    itsFeedsInput = inFeedsInput;

    // Everything the child needs exists before the fork: between fork and exec the child
    // of a threaded process may only call async-signal-safe functions.
    std::vector<char*> theArgv = execArgv(inLaunch.arguments);
    std::vector<char*> theShellArgv = execArgv(inLaunch.shellArguments);
    const char* thePath = inLaunch.path.c_str();
    const bool theVerbose = !oxLogHook::isLevelDisabled(6);
    const int theDescriptorLimit = ::getdtablesize();

    oxLogHook::log(6, "%s", "oxExec::startExec() - forking");
    const pid_t thePid = ::fork();
    if (thePid < 0) {
        const int theError = errno;
        oxLogHook::log(6, "oxExec::startExec() - fork error %i", theError);
        return startFailed(theError);
    }
    if (thePid == 0) {
        runChild(thePath, theArgv.data(), inLaunch.shellArguments.empty() ? nullptr : theShellArgv.data(), theVerbose,
                 theDescriptorLimit);
    }

    itsPid = thePid;
    oxLogHook::log(6, "fork(%p) has been started for pid %i", static_cast<void*>(this), static_cast<int>(thePid));
    {
        ProcessMap& theMap = processMap();
        oxStMutex theLock(theMap.mutex);
        theMap.children[thePid] = this;
    }
    itsWatching = true;
    closeFd(itsOutputWrite);
    closeFd(itsInputRead);
    // A child that the hook does not let go on reads the end of the pipe and exits.
    if (itsForkedHook && !itsForkedHook(thePid)) {
        closeInput();
        return true;
    }
    // Only now may the child go on to exec (and so end): its pid is in the map, so the
    // SIGCHLD handler finds this object.
    if (!sendSyncByte()) {
        // The child never runs the program: it reads the end of the pipe and exits, or
        // has ended already (the write found no reader).
        const int theError = errno != 0 ? errno : EIO;
        closeInput();
        stopWatching(true);
        oxLogHook::log(6, "oxExec::startExec() - the start-up byte was not written, error %i", theError);
        return startFailed(theError);
    }
    // A pipe that only carried the sync byte is the caller's no longer: a child that reads
    // it all the same (no /dev/null in its root) sees its end at once.
    if (!itsFeedsInput) closeInput();
    oxLogHook::log(6, "%s", "oxExec::startExec() - my child is on its way");
    return true;
}

bool oxExec::startFailed(int inErrno) {
    itsExitCode = inErrno;
    itsStartError = inErrno;
    return false;
}

bool oxExec::sendSyncByte() {
    errno = 0;
    ssize_t theBytes;
    do {
        theBytes = ::write(itsInputWrite, &kSyncByte, 1);
    } while (theBytes < 0 && errno == EINTR);
    return theBytes == 1;
}

void oxExec::runChild(const char* inPath, char* const* inArgv, char* const* inShellArgv, bool inVerbose,
                      int inDescriptorLimit) {
    // The parent blocks almost every signal in all its threads, and ignores SIGPIPE and
    // SIGHUP; the program gets the default dispositions back.
    if (!oxSignalThread::unblockAllSignals() && inVerbose) {
        childMessage("oxExec::startExec() - error uninitialize the signal thread\n");
    }
    struct sigaction theDefault {};
    theDefault.sa_handler = SIG_DFL;
    ::sigemptyset(&theDefault.sa_mask);
    ::sigaction(SIGPIPE, &theDefault, nullptr);
    ::sigaction(SIGHUP, &theDefault, nullptr);

    // Only the parent writes the sync byte: a parent that does not send it closes its end,
    // and the child then reads the end of the pipe at once.
    if (itsInputWrite >= 0) ::close(itsInputWrite);
    char theByte = 0;
    struct pollfd theSync {
        itsInputRead, POLLIN, 0
    };
    int theReady;
    do {
        theReady = ::poll(&theSync, 1, kSyncTimeoutMs);
    } while (theReady < 0 && errno == EINTR);
    if (theReady != 1 || ::read(itsInputRead, &theByte, 1) != 1 || theByte != kSyncByte) {
        if (inVerbose) childMessage("oxExec::startExec() - error syncronizing with parent\n");
        ::_exit(1);
    }
    if (itsWorkingDirectory >= 0 && ::fchdir(itsWorkingDirectory) != 0) {
        const int theError = errno;
        childMessage("oxExec: the working directory could not be entered\n");
        ::_exit(theError);
    }
    int theOutput = itsOutputWrite;
    if (theOutput == -1) theOutput = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Input that nobody feeds is /dev/null: a child that reads it (a prompt, a bare cat)
    // ends at once instead of waiting for a pipe that the parent holds open while it waits.
    int theInput = itsStandardInput;
    if (theInput < 0 && itsFeedsInput) theInput = itsInputRead;
    if (theInput < 0) theInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (theInput < 0) theInput = itsInputRead;
    // Copies above the standard descriptors first, so that no dup2 below overwrites a
    // source that sits at 0 to 2.
    const int theFirstCopy = STDERR_FILENO + 1;
    const int theInputCopy = ::fcntl(theInput, F_DUPFD_CLOEXEC, theFirstCopy);
    const int theOutputCopy = theOutput == -1 ? -1 : ::fcntl(theOutput, F_DUPFD_CLOEXEC, theFirstCopy);
    ::dup2(theInputCopy, STDIN_FILENO);
    ::dup2(theOutputCopy, STDOUT_FILENO);
    ::dup2(theOutputCopy, STDERR_FILENO);
    // Kernels before 5.9 have no close_range: then every descriptor is closed one by one.
    if (::close_range(static_cast<unsigned>(theFirstCopy), ~0U, 0) != 0) {
        for (int theDescriptor = theFirstCopy; theDescriptor < inDescriptorLimit; ++theDescriptor) {
            ::close(theDescriptor);
        }
    }
    errno = 0;
    ::execv(inPath, inArgv);
    if (errno == ENOEXEC && inShellArgv != nullptr) ::execv(kShellPath, inShellArgv);
    const int theError = errno;
    childMessage("oxExec: the program could not be executed\n");
    ::_exit(theError);
}

// --- Reaping -------------------------------------------------------------------------

int oxExec::exitCodeFromStatus(int inStatus) {
    if (WIFEXITED(inStatus)) return WEXITSTATUS(inStatus);
    if (WIFSIGNALED(inStatus)) return kSignalExitBase + WTERMSIG(inStatus);
    return kNotEnded;
}

void oxExec::recordEnd(int inStatus) {
    itsExitCode = exitCodeFromStatus(inStatus);
    itsDoneEvent.set();
}

void oxExec::signalCHLD(int inSignal) {
    oxLogHook::log(6, "Got signal %i for process %i", inSignal, static_cast<int>(::getpid()));
    ProcessMap& theMap = processMap();
    oxStMutex theLock(theMap.mutex);
    int theStatus = 0;
    pid_t thePid;
    while ((thePid = ::waitpid(-1, &theStatus, WNOHANG)) > 0) {
        auto theEntry = theMap.children.find(thePid);
        if (theEntry == theMap.children.end()) continue;  // not ours to observe
        oxExec* theExec = theEntry->second;
        theMap.children.erase(theEntry);
        theExec->recordEnd(theStatus);
        oxLogHook::log(6, "signalCHLD(%i) - DONE exit code %i", static_cast<int>(thePid), theExec->getExitCode());
    }
}

bool oxExec::checkEnded() {
    ProcessMap& theMap = processMap();
    // Under the map mutex: when the handler reaped the child first, it has recorded the
    // exit code before it let go of the mutex.
    oxStMutex theLock(theMap.mutex);
    if (itsDoneEvent.isSet()) return true;
    int theStatus = 0;
    const pid_t theResult = ::waitpid(itsPid, &theStatus, WNOHANG);
    if (theResult == itsPid) {
        forget(itsPid, this);
        recordEnd(theStatus);
        oxLogHook::log(6, "isProcessActive(%i) result(%i) status(%i) - DONE exit code %i", static_cast<int>(itsPid),
                       static_cast<int>(theResult), theStatus, getExitCode());
        return true;
    }
    oxLogHook::log(6, "isProcessActive(%i) result(%i) status(%i)", static_cast<int>(itsPid),
                   static_cast<int>(theResult), theStatus);
    return theResult != 0;
}

void oxExec::stopWatching(bool inKill) {
    if (itsPid <= 0) return;
    ProcessMap& theMap = processMap();
    oxStMutex theLock(theMap.mutex);
    if (forget(itsPid, this) && inKill) {
        ::kill(itsPid, SIGKILL);
        oxLogHook::log(6, "oxExec - time-out, killed pid %i", static_cast<int>(itsPid));
    }
    itsWatching = false;
}

// --- Checking and waiting --------------------------------------------------------------

bool oxExec::isProcessActive() {
    if (itsPid == -1 || !itsWatching || itsDoneEvent.isSet()) return false;
    return !checkEnded();
}

bool oxExec::waitForExit(int inTimeoutMs, oxEvent* inStopEvent) {
    if (itsPid == -1 || !itsWatching || itsDoneEvent.isSet()) return true;
    if (checkEnded()) return true;
    oxMultiEvent theEvents(&itsDoneEvent, inStopEvent);
    if (!oxThread::waitUntilSet(inTimeoutMs, &theEvents)) return true;
    // A time-out of 0 only looks; a real time-out ends the child.
    if (inTimeoutMs > 0) stopWatching(true);
    return false;
}

bool oxExec::closeAndWait(int inTimeoutMs, oxEvent* inStopEvent) {
    closeAll();
    return waitForExit(inTimeoutMs, inStopEvent);
}

// --- Input and output ----------------------------------------------------------------

uint32_t oxExec::foldLineEnds(char* ioBuffer, uint32_t inLength, char& ioPending) {
    uint32_t theOut = 0;
    for (uint32_t theIn = 0; theIn < inLength; ++theIn) {
        const char theChar = ioBuffer[theIn];
        if (theChar != '\r' && theChar != '\n') {
            ioBuffer[theOut++] = theChar;
            ioPending = 0;
            continue;
        }
        // The second half of a "\r\n" or "\n\r" pair adds nothing.
        if (ioPending != 0 && ioPending != theChar) {
            ioPending = 0;
            continue;
        }
        ioBuffer[theOut++] = '\n';
        ioPending = theChar;
    }
    return theOut;
}

bool oxExec::readChunk(char* inBuffer, uint32_t& ioLength, bool inLookFirst) {
    if (inLookFirst) {
        const uint16_t theResult = oxThread::waitForDescriptor(itsOutputRead, oxThread::kReadable, 0);
        oxLogHook::log(6, "oxThread::select(%i) error(%i) read(%i) write(%i) xcpt(%i)", theResult, theResult == 1,
                       (theResult & oxThread::kReadable) != 0, (theResult & oxThread::kWritable) != 0,
                       (theResult & oxThread::kExceptional) != 0);
        if (theResult == 0) {
            ioLength = 0;
            return true;
        }
        if (theResult == 1) {
            oxLogHook::log(6, "%s", "error: while checking for data");
            ioLength = 0;
            return false;
        }
    }
    errno = 0;
    ssize_t theRead;
    do {
        theRead = ::read(itsOutputRead, inBuffer, ioLength);
    } while (theRead < 0 && errno == EINTR);
    if (theRead < 0 && errno == EAGAIN) {
        ioLength = 0;
        return true;
    }
    if (theRead <= 0) {
        if (theRead < 0) oxLogHook::log(6, "error: reading data - Error code: %i", errno);
        ioLength = 0;
        return false;
    }
    ioLength = foldLineEnds(inBuffer, static_cast<uint32_t>(theRead), itsPendingLineEnd);
    return true;
}

bool oxExec::readAll(std::ostream& outStream, int inTimeoutMs, oxEvent* inStopEvent) {
    std::vector<char> theBuffer(kChunkSize);
    oxTimer theSilence(1);
    while (!(inStopEvent && inStopEvent->isSet())) {
        uint32_t theLength = kChunkSize;
        if (!readChunk(theBuffer.data(), theLength, inTimeoutMs != -1)) break;
        if (theLength > 0) {
            outStream.write(theBuffer.data(), theLength);
            theSilence.start();
            continue;
        }
        const int32_t theLeft = theSilence.msLeft(inTimeoutMs);
        if (theLeft == 0) return false;
        std::vector<oxThread::SelectItem> theItems{{itsOutputRead, oxThread::kReadable, 0}};
        waitDescriptorsOrEvent(theItems, theLeft, inStopEvent);
    }
    return !(inStopEvent && inStopEvent->isSet());
}

bool oxExec::writeInput(const void* inData, uint32_t inLength) {
    if (itsInputWrite == -1) return false;
    ssize_t theWritten;
    do {
        theWritten = ::write(itsInputWrite, inData, inLength);
    } while (theWritten < 0 && errno == EINTR);
    return theWritten == static_cast<ssize_t>(inLength);
}

// Feeds the input and drains the output of one run in a single loop, so that neither
// side can block the other, within one time-out for the whole run.
class oxExec::Pump {
public:
    Pump(oxExec& inExec, const std::string& inInput, std::ostream* inOut, int inTimeoutMs, oxEvent* inStopEvent)
        : itsExec(inExec),
          itsInput(inInput),
          itsOut(inOut),
          itsTimeoutMs(inTimeoutMs),
          itsStopEvent(inStopEvent),
          itsEvents(&inExec.itsDoneEvent, inStopEvent),
          itsBuffer(inExec.itsReadPipeSize) {}

    enum class End { complete, timedOut, stopped };

    End run(const oxTimer& inTimer) {
        if (itsInput.empty()) itsExec.closeInput();
        if (itsExec.itsInputWrite != -1) setNonBlocking(itsExec.itsInputWrite);
        setNonBlocking(itsExec.itsOutputRead);
        while (true) {
            if (itsStopEvent && itsStopEvent->isSet()) return End::stopped;
            std::vector<oxThread::SelectItem> theItems;
            if (itsExec.itsInputWrite != -1) theItems.push_back({itsExec.itsInputWrite, oxThread::kWritable, 0});
            if (itsExec.itsOutputRead != -1) theItems.push_back({itsExec.itsOutputRead, oxThread::kReadable, 0});
            if (theItems.empty()) return End::complete;
            const int32_t theLeft = inTimer.msLeft(itsTimeoutMs);
            if (theLeft == 0) return End::timedOut;
            // Once the child has ended only what is already in the pipe is read: a
            // background grandchild may keep the output open.
            const bool theChildEnded = itsExec.itsDoneEvent.isSet();
            if (theChildEnded) {
                oxThread::select(theItems, 0);
            } else {
                waitDescriptorsOrEvent(theItems, theLeft, &itsEvents);
            }
            bool theProgress = false;
            for (const oxThread::SelectItem& theItem : theItems) {
                if (theItem.result == 0) continue;
                theProgress = true;
                if (theItem.descriptor == itsExec.itsInputWrite) {
                    feed();
                } else {
                    drain();
                }
            }
            if (theChildEnded && !theProgress) return End::complete;
        }
    }

private:
    void feed() {
        const size_t theChunk = std::min<size_t>(itsInput.size() - itsOffset, itsExec.itsWritePipeSize);
        const ssize_t theWritten = ::write(itsExec.itsInputWrite, itsInput.data() + itsOffset, theChunk);
        if (theWritten < 0) {
            if (errno == EAGAIN || errno == EINTR) return;
            // The child closed its input (EPIPE) or the pipe failed: it gets no more.
            itsExec.closeInput();
            return;
        }
        itsOffset += static_cast<size_t>(theWritten);
        if (itsOffset >= itsInput.size()) itsExec.closeInput();
    }

    void drain() {
        uint32_t theLength = static_cast<uint32_t>(itsBuffer.size());
        if (!itsExec.readChunk(itsBuffer.data(), theLength, false)) {
            closeFd(itsExec.itsOutputRead);
            return;
        }
        if (theLength > 0 && itsOut) itsOut->write(itsBuffer.data(), theLength);
    }

    oxExec& itsExec;
    const std::string& itsInput;
    std::ostream* itsOut;
    const int itsTimeoutMs;
    oxEvent* itsStopEvent;
    oxMultiEvent itsEvents;
    std::vector<char> itsBuffer;
    size_t itsOffset = 0;
};

// --- Run forms -------------------------------------------------------------------------

bool oxExec::startRun(const Launch& inLaunch, bool inFeedsInput) {
    if (!createOutputPipe() || !createInputPipe()) {
        const int theError = errno;
        closeAll();
        oxLogHook::log(6, "%s", "oxExec::run() - error creating pipes");
        return startFailed(theError);
    }
    return start(inLaunch, inFeedsInput);
}

bool oxExec::runFull(const Launch& inLaunch, const std::string& inInput, std::ostream* inOut, int inTimeoutMs,
                     oxEvent* inStopEvent) {
    const oxTimer theTimer(1);
    if (!startRun(inLaunch, !inInput.empty())) {
        closeAll();
        return false;
    }
    const Pump::End theEnd = Pump(*this, inInput, inOut, inTimeoutMs, inStopEvent).run(theTimer);
    closeAll();
    if (theEnd == Pump::End::stopped) return false;
    if (theEnd == Pump::End::timedOut) {
        stopWatching(true);
        return false;
    }
    const int32_t theLeft = theTimer.msLeft(inTimeoutMs);
    if (theLeft == 0 && !checkEnded()) {
        stopWatching(true);
        return false;
    }
    // True only for a child that has ended: a stop leaves it running.
    return waitForExit(theLeft, inStopEvent) && itsDoneEvent.isSet();
}

bool oxExec::execute(const Launch& inLaunch, int inTimeoutMs, oxEvent* inStopEvent) {
    if (!start(inLaunch, false)) return false;
    return waitForExit(inTimeoutMs, inStopEvent);
}

bool oxExec::runToFile(const Launch& inLaunch, const std::string& inPath, int inTimeoutMs, oxEvent* inStopEvent) {
    errno = 0;
    itsOutputWrite = ::open(inPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0744);
    if (itsOutputWrite < 0) {
        itsOutputWrite = -1;
        return startFailed(errno);
    }
    if (!start(inLaunch, false)) {
        closeAll();
        return false;
    }
    const bool theResult = waitForExit(inTimeoutMs, inStopEvent);
    closeAll();
    return theResult;
}

oxExec::TextResult oxExec::runToString(const Launch& inLaunch, int inTimeoutMs, oxEvent* inStopEvent) {
    std::ostringstream theOutput;
    TextResult theResult;
    theResult.finished = runFull(inLaunch, std::string(), &theOutput, inTimeoutMs, inStopEvent);
    theResult.output = theOutput.str();
    return theResult;
}

bool oxExec::execute(const std::string& inCommand, const std::string& inArguments, int inTimeoutMs,
                     oxEvent* inStopEvent) {
    return execute(shellLaunch(inCommand, inArguments), inTimeoutMs, inStopEvent);
}

bool oxExec::execute(const std::vector<std::string>& inArgv, int inTimeoutMs, oxEvent* inStopEvent) {
    return execute(programLaunch(inArgv), inTimeoutMs, inStopEvent);
}

bool oxExec::runToFile(const std::string& inCommand, const std::string& inArguments, const std::string& inPath,
                       int inTimeoutMs, oxEvent* inStopEvent) {
    return runToFile(shellLaunch(inCommand, inArguments), inPath, inTimeoutMs, inStopEvent);
}

bool oxExec::runToFile(const std::vector<std::string>& inArgv, const std::string& inPath, int inTimeoutMs,
                       oxEvent* inStopEvent) {
    return runToFile(programLaunch(inArgv), inPath, inTimeoutMs, inStopEvent);
}

oxExec::TextResult oxExec::runToString(const std::string& inCommand, const std::string& inArguments, int inTimeoutMs,
                                       oxEvent* inStopEvent) {
    return runToString(shellLaunch(inCommand, inArguments), inTimeoutMs, inStopEvent);
}

oxExec::TextResult oxExec::runToString(const std::vector<std::string>& inArgv, int inTimeoutMs, oxEvent* inStopEvent) {
    return runToString(programLaunch(inArgv), inTimeoutMs, inStopEvent);
}

bool oxExec::run(const std::string& inCommand, const std::string& inArguments) {
    return startRun(shellLaunch(inCommand, inArguments), true);
}

bool oxExec::run(const std::vector<std::string>& inArgv) { return startRun(programLaunch(inArgv), true); }

bool oxExec::run(const std::string& inCommand, const std::string& inArguments, const std::string& inInput,
                 std::ostream* inOut, int inTimeoutMs, oxEvent* inStopEvent) {
    return runFull(shellLaunch(inCommand, inArguments), inInput, inOut, inTimeoutMs, inStopEvent);
}

bool oxExec::run(const std::vector<std::string>& inArgv, const std::string& inInput, std::ostream* inOut,
                 int inTimeoutMs, oxEvent* inStopEvent) {
    return runFull(programLaunch(inArgv), inInput, inOut, inTimeoutMs, inStopEvent);
}
