#include "debug/oxDumperLinux.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "debug/oxAssert.h"
#include "debug/oxDumpRetention.h"
#include "debug/oxInfoLog.h"
#include "threads/oxProcess.h"
#include "threads/oxThreadHooks.h"
#include "util/oxDirectoryChain.h"
#include "util/oxFileDescriptor.h"
#include "util/oxStream.h"

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kPathLimit = 4096;
constexpr size_t kProgramLimit = 256;
constexpr int kBacktraceDepth = 64;
constexpr int kCreateAttempts = 100;
// Dumps of crashes; the retention of dumps on request never touches them.
constexpr const char* kCrashPrefix = "crash-";
constexpr size_t kAlternateStackSize = 64 * 1024;
// How long a second faulting thread waits for the first one's dump (10 ms steps).
constexpr int kWaitSteps = 500;

enum CrashPhase : int { kIdle = 0, kWriting = 1, kWritten = 2 };

// Everything the fault handler reads: fixed buffers filled at initialise, so that the
// handler needs no allocation and no lock.
struct CrashState {
    char directory[kPathLimit] = {};
    // The directory held open at initialise when no other user could change it or a
    // directory above it; -1 (no dump) else.
    std::atomic<int> directoryFd{-1};
    char program[kProgramLimit] = {};
    std::atomic<bool> installed{false};
    std::atomic<unsigned> counter{0};
    std::atomic<int> phase{kIdle};
};

CrashState gCrash;

oxDumperLinux gDumperLinux;

// Async-signal-safe text output into one descriptor; remembers the first failure.
class SafeWriter {
public:
    explicit SafeWriter(int inDescriptor) : itsDescriptor(inDescriptor) {}

    void bytes(const char* inData, size_t inLength) {
        while (inLength > 0) {
            const ssize_t theWritten = ::write(itsDescriptor, inData, inLength);
            if (theWritten < 0 && errno == EINTR) continue;
            if (theWritten <= 0) {
                itsOk = false;
                return;
            }
            inData += theWritten;
            inLength -= static_cast<size_t>(theWritten);
        }
    }
    void text(const char* inText) { bytes(inText, ::strlen(inText)); }
    void number(uint64_t inValue, unsigned inBase = 10) {
        char theDigits[32];
        size_t thePos = sizeof theDigits;
        do {
            theDigits[--thePos] = "0123456789abcdef"[inValue % inBase];
            inValue /= inBase;
        } while (inValue != 0);
        bytes(theDigits + thePos, sizeof theDigits - thePos);
    }
    void signedNumber(int64_t inValue) {
        if (inValue < 0) {
            text("-");
            number(static_cast<uint64_t>(-(inValue + 1)) + 1);
        } else {
            number(static_cast<uint64_t>(inValue));
        }
    }
    void line(const char* inLabel, uint64_t inValue) {
        text(inLabel);
        number(inValue);
        text("\n");
    }
    // Copies a whole file (a /proc file) into the output.
    void file(const char* inPath) {
        const int theSource = ::open(inPath, O_RDONLY | O_CLOEXEC);
        if (theSource < 0) {
            text("(unreadable)\n");
            return;
        }
        char theBuffer[4096];
        for (;;) {
            const ssize_t theRead = ::read(theSource, theBuffer, sizeof theBuffer);
            if (theRead < 0 && errno == EINTR) continue;
            if (theRead <= 0) break;
            bytes(theBuffer, static_cast<size_t>(theRead));
        }
        ::close(theSource);
    }
    bool ok() const { return itsOk; }

private:
    int itsDescriptor;
    bool itsOk = true;
};

// Appends text to a fixed buffer; false when it does not fit.
bool appendText(char* ioBuffer, size_t& ioLength, const char* inText) {
    const size_t theLength = ::strlen(inText);
    if (ioLength + theLength + 1 > kPathLimit) return false;
    ::memcpy(ioBuffer + ioLength, inText, theLength);
    ioLength += theLength;
    ioBuffer[ioLength] = '\0';
    return true;
}

bool appendNumber(char* ioBuffer, size_t& ioLength, uint64_t inValue) {
    char theDigits[24];
    size_t thePos = sizeof theDigits - 1;
    theDigits[thePos] = '\0';
    do {
        theDigits[--thePos] = static_cast<char>('0' + inValue % 10);
        inValue /= 10;
    } while (inValue != 0);
    return appendText(ioBuffer, ioLength, theDigits + thePos);
}

uint64_t wallClockSeconds() {
    timespec theNow{};
    ::clock_gettime(CLOCK_REALTIME, &theNow);
    return static_cast<uint64_t>(theNow.tv_sec);
}

// Creates "<prefix><pid>-<seconds>-<n>.dmp" in the open directory exclusively with mode
// 0600, without following a link; the descriptor, or -1. outName holds the name.
int createDumpFile(int inDirectory, const char* inPrefix, char* outName) {
    for (int theAttempt = 0; theAttempt < kCreateAttempts; ++theAttempt) {
        size_t theLength = 0;
        outName[0] = '\0';
        const bool theFits =
            appendText(outName, theLength, inPrefix) &&
            appendNumber(outName, theLength, static_cast<uint64_t>(::getpid())) &&
            appendText(outName, theLength, "-") && appendNumber(outName, theLength, wallClockSeconds()) &&
            appendText(outName, theLength, "-") && appendNumber(outName, theLength, gCrash.counter.fetch_add(1)) &&
            appendText(outName, theLength, oxDumpRetention::kSuffix);
        if (!theFits) return -1;
        const int theDescriptor =
            ::openat(inDirectory, outName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (theDescriptor >= 0 || errno != EEXIST) return theDescriptor;
    }
    return -1;
}

// The dump text; inInfo is null for a dump on request.
bool writeDumpContent(int inDescriptor, int inSignal, const siginfo_t* inInfo) {
    SafeWriter theOut(inDescriptor);
    theOut.text(inInfo != nullptr ? "Crash dump\n" : oxDumpRetention::kRequestHeading);
    theOut.text(oxDumpRetention::kProgramLabel);
    theOut.text(gCrash.program);
    theOut.text("\n");
    theOut.line("pid: ", static_cast<uint64_t>(::getpid()));
    theOut.line("thread: ", static_cast<uint64_t>(::syscall(SYS_gettid)));
    theOut.line("signal: ", static_cast<uint64_t>(inSignal));
    theOut.text("code: ");
    theOut.signedNumber(inInfo != nullptr ? inInfo->si_code : 0);
    theOut.text("\nfault address: 0x");
    theOut.number(inInfo != nullptr ? reinterpret_cast<uintptr_t>(inInfo->si_addr) : 0, 16);
    theOut.text("\n");
    theOut.line("time: ", wallClockSeconds());
    theOut.text("backtrace:\n");
    void* theFrames[kBacktraceDepth];
    const int theDepth = ::backtrace(theFrames, kBacktraceDepth);
    ::backtrace_symbols_fd(theFrames, theDepth, inDescriptor);
    theOut.text("maps:\n");
    theOut.file("/proc/self/maps");
    theOut.text("status:\n");
    theOut.file("/proc/self/status");
    return theOut.ok();
}

void sleepTenMilliseconds() {
    timespec theStep{0, 10 * 1000 * 1000};
    ::nanosleep(&theStep, nullptr);
}

void crashHandler(int inSignal, siginfo_t* inInfo, void*) {
    const int theSavedErrno = errno;
    int theExpected = kIdle;
    if (gCrash.phase.compare_exchange_strong(theExpected, kWriting)) {
        char theName[kPathLimit];
        const int theDirectory = gCrash.directoryFd.load();
        const int theDescriptor = theDirectory >= 0 ? createDumpFile(theDirectory, kCrashPrefix, theName) : -1;
        if (theDescriptor >= 0) {
            writeDumpContent(theDescriptor, inSignal, inInfo);
            ::close(theDescriptor);
        }
        gCrash.phase.store(kWritten);
    } else {
        // Another thread is writing its dump: give it the time to finish.
        for (int theStep = 0; theStep < kWaitSteps && gCrash.phase.load() == kWriting; ++theStep) {
            sleepTenMilliseconds();
        }
    }
    // Back to the default action: a fault repeats on return, a sent signal is raised
    // again, and either ends the process as it would have without the handler.
    struct sigaction theDefault {};
    theDefault.sa_handler = SIG_DFL;
    sigemptyset(&theDefault.sa_mask);
    ::sigaction(inSignal, &theDefault, nullptr);
    ::raise(inSignal);
    errno = theSavedErrno;
}

// A thread's alternate signal stack; switched off before its memory goes with the thread.
class AlternateStack {
public:
    AlternateStack() = default;
    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;
    ~AlternateStack() {
        if (!itsMemory) return;
        stack_t theOff{};
        theOff.ss_flags = SS_DISABLE;
        ::sigaltstack(&theOff, nullptr);
    }
    void install() {
        if (itsMemory) return;
        itsMemory = std::make_unique<char[]>(kAlternateStackSize);
        stack_t theStack{};
        theStack.ss_sp = itsMemory.get();
        theStack.ss_size = kAlternateStackSize;
        if (::sigaltstack(&theStack, nullptr) != 0) itsMemory.reset();
    }

private:
    std::unique_ptr<char[]> itsMemory;
};

void copyText(char* outBuffer, size_t inSize, const std::string& inText) {
    const size_t theLength = inText.size() < inSize ? inText.size() : inSize - 1;
    ::memcpy(outBuffer, inText.data(), theLength);
    outBuffer[theLength] = '\0';
}

// The directory that dumps of crashes go to, opened now through the checked walk and held:
// a crash never walks a path that another user could have turned elsewhere since. One
// that fails the check gets no dump of a crash.
void holdCrashDirectory(const std::string& inDirectory) {
    oxFileDescriptor theWay;
    const oxDirectoryChain::Result theCheck = oxDirectoryChain(::geteuid()).check(inDirectory, &theWay);
    oxFileDescriptor theDirectory(theCheck.isSafe() ? ::openat(theWay.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                                    : -1);
    if (!theCheck.isSafe() && theCheck.fault != oxDirectoryChain::Fault::unreachable &&
        theCheck.fault != oxDirectoryChain::Fault::notDirectory) {
        oxInfoLog::log(0, "Dumps of crashes are not written to \"%s\": \"%s\" %s.", inDirectory.c_str(),
                       theCheck.directory.c_str(), theCheck.reason().c_str());
    }
    // The daemons initialise once, before a crash can use the directory; a test that
    // initialises again gets the old one closed.
    const oxFileDescriptor theOld(gCrash.directoryFd.exchange(theDirectory.release()));
}

}  // namespace

oxDumper& gDumper = gDumperLinux;

void oxDumperLinux::initialize() {
    const Settings theSettings = getSettings();
    const std::string theDirectory =
        theSettings.getDirectory ? theSettings.getDirectory() : oxStream::getCurrentDirectory();
    initialize(theDirectory, theSettings.isEnabled ? theSettings.isEnabled() : true);
}

void oxDumperLinux::initialize(const std::string& inDirectory, bool inInstallHandler) {
    OX_ASSERT_TEXT(inDirectory.size() < kPathLimit, "Crash dump directory path too long.");
    setDumpDirectory(inDirectory);
    copyText(gCrash.directory, sizeof gCrash.directory, inDirectory);
    holdCrashDirectory(inDirectory);
    if (oxProcess* theProcess = oxProcess::instance()) {
        copyText(gCrash.program, sizeof gCrash.program, theProcess->getName());
    }
    // The first backtrace loads the unwinder; the handler must not be the one to do it.
    void* theFrames[2];
    ::backtrace(theFrames, 2);
    itsHandlerCreated = true;
    if (inInstallHandler) {
        prepareThread();
        installHandlers();
    }
    setInitialized();
}

void oxDumperLinux::installHandlers() {
    for (int theSignal : kFaultSignals) {
        struct sigaction theAction {};
        theAction.sa_sigaction = crashHandler;
        sigemptyset(&theAction.sa_mask);
        theAction.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigaction(theSignal, &theAction, nullptr);
    }
    gCrash.installed.store(true);
    // From now on every new thread gets its own signal stack, so that a stack overflow
    // there still reaches the handler.
    oxThreadHooks::add(oxThreadHooks::Moment::threadStart, &oxDumperLinux::prepareThread);
}

bool oxDumperLinux::isHandlerInstalled() { return gCrash.installed.load(); }

void oxDumperLinux::prepareThread() {
    stack_t theCurrent{};
    if (::sigaltstack(nullptr, &theCurrent) == 0 && (theCurrent.ss_flags & SS_DISABLE) == 0) return;
    thread_local AlternateStack tStack;
    tStack.install();
}

bool oxDumperLinux::writeDump() {
    if (!itsHandlerCreated) return false;
    // Asked before the lock: the answer reads the preference file.
    const oxDumpRetention::Limits theLimits = getLimits();
    std::lock_guard theLock(itsRequestMutex);
    setDumpPath({});
    // Held open from the check to the last removal: nothing goes by the path again.
    oxFileDescriptor theWay;
    const oxDirectoryChain::Result theCheck = oxDirectoryChain(::geteuid()).check(gCrash.directory, &theWay);
    if (!theCheck.isSafe()) {
        oxInfoLog::log(0, "The crash-dump directory \"%s\" is refused: \"%s\" %s. No dump is written there.",
                       gCrash.directory, theCheck.directory.c_str(), theCheck.reason().c_str());
        return false;
    }
    const oxFileDescriptor theDirectory(::openat(theWay.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!theDirectory.isOpen()) return false;
    char theName[kPathLimit];
    const int theFile = createDumpFile(theDirectory.get(), oxDumpRetention::kPrefix, theName);
    if (theFile < 0) return false;
    setDumpPath(std::string(gCrash.directory) + "/" + theName);
    const bool theWritten = writeDumpContent(theFile, 0, nullptr);
    const bool theClosed = ::close(theFile) == 0;
    // Under the request lock: the dump just written is the newest and stays.
    oxDumpRetention::apply(theDirectory.get(), theName, oxDumpRetention::makeHeader(gCrash.program), theLimits);
    return theClosed && theWritten;
}
