#include "debug/oxInfoLog.h"

#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "debug/oxAssert.h"
#include "debug/oxLogFile.h"
#include "debug/oxLogHook.h"
#include "messages/oxMessage.h"
#include "threads/oxMemMutex.h"
#include "threads/oxStMutex.h"
#include "threads/oxThread.h"
#include "util/oxClock.h"
#include "util/oxDateTime.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"
#include "util/oxTime.h"

namespace {

constexpr unsigned kLevelMask = 0x7F;
// Month abbreviation and day, then the time of day ("May 7 14:03:22").
constexpr oxDateFormat kFileStampFormat = 6;
constexpr oxLogLevel kNoticeLevel = 2;
constexpr const char* kClearingNotice =
    "Clearing all messages from the log_once cache as the maximum size of cache has been reached.";
constexpr const char* kMalformedPrefix = "Failing to log a message because it was malformed. Message template was (";

struct LevelRow {
    const char* name;
    int priority;
};
constexpr LevelRow kLevels[] = {
    {"error", LOG_ERR}, {"notice", LOG_NOTICE}, {"warning", LOG_WARNING}, {"info", LOG_INFO},
    {"info", LOG_INFO}, {"debug", LOG_DEBUG},   {"debug", LOG_DEBUG},     {"debug", LOG_DEBUG},
};
constexpr unsigned kLevelCount = sizeof(kLevels) / sizeof(kLevels[0]);

struct Listener {
    oxLogListener function;
    oxLogLevel level;
};

// The process-wide log state. Created on first use and never destroyed, so threads
// that log while the process exits still find it.
struct LogState {
    std::atomic<oxLogLevel> level{oxInfoLog::kDefaultLevel};
    std::atomic<oxLogLevel> highestListenerLevel{0};
    std::atomic<int> destination{oxLogDestination_console};
    std::atomic<int> consoleDescriptor{STDERR_FILENO};
    std::atomic<bool> hookSet{false};
    std::atomic<oxInfoLog::SystemLogWriter> systemLogWriter{nullptr};

    // Guarded by mutex from here on.
    oxMemMutex mutex{"oxInfoLog"};
    std::string programName;
    std::string logFilePath{oxInfoLog::kDefaultFileName};
    // The identity handed to openlog: the system log keeps the pointer, so this text is
    // changed only while the system log is closed.
    std::string syslogIdentity;
    std::set<std::string> logOnceCache;
    std::vector<Listener> listeners;
    // The log file, written below its directory held open.
    oxLogFile file;
    // Why the log file was last refused, while its lines go to the system log; empty
    // while it is written.
    std::string fileRefusal;
};

LogState& state() {
    static LogState* theState = new LogState;
    return *theState;
}

// What the layers below the log reach through oxLogHook.
constexpr oxLogHook::Entries kHookEntries{
    [](uint8_t inLevel, const std::string& inText) { oxInfoLog::logText(inLevel, inText); },
    &oxInfoLog::logFormatted,
    &oxInfoLog::isLevelDisabled,
    &oxInfoLog::setLevel,
    &oxInfoLog::getDestination,
    [](int inDestination) { oxInfoLog::setDestination(inDestination); },
    &oxInfoLog::setProgramName,
    &oxInfoLog::setLogFileName,
    &oxInfoLog::getLogFileName,
};

// Plugs the log in before main.
struct SinkInstaller {
    SinkInstaller() { oxInfoLog::plugIn(); }
};
const SinkInstaller gSinkInstaller;

// Line stamps are local wall-clock times.
bool localTime(std::tm& outTime) { return oxClock::breakDown(oxClock::wallNow(), false, outTime); }

// " [<id> <name>] " of the calling thread's object (the main thread's when it has none).
std::string threadPart() {
    const oxThread* theThread = oxThread::getCurrentThread();
    std::string thePart = " [";
    if (theThread) {
        thePart += oxThread::idToString(theThread->getThreadID());
        thePart += ' ';
        thePart += theThread->getName();
    }
    thePart += "] ";
    return thePart;
}

bool wantsThreadPart() { return (state().level.load(std::memory_order_relaxed) & kLevelMask) > 4; }

void writeConsole(size_t inLength, const char* inText) {
    std::tm theTime{};
    std::string theLine;
    theLine.reserve(inLength + 64);
    if (localTime(theTime)) {
        theLine = oxTime(static_cast<uint16_t>(theTime.tm_hour), static_cast<uint16_t>(theTime.tm_min),
                         static_cast<uint16_t>(theTime.tm_sec), 0)
                      .toString(":", true, true);
    } else {
        theLine = oxTime().toString(":", true, true);
    }
    if (wantsThreadPart()) theLine += threadPart();
    theLine += ' ';
    theLine.append(inText, inLength);
    theLine += '\n';
    // One write per line; a short write (a signal, a full pipe) goes on with the rest.
    oxStream::writeAll(state().consoleDescriptor.load(std::memory_order_relaxed), theLine.data(), theLine.size());
}

void writeSystemLog(int inPriority, size_t inLength, const char* inText) {
    const oxInfoLog::SystemLogWriter theWriter = state().systemLogWriter.load();
    if (theWriter != nullptr) {
        theWriter(inPriority, inLength, inText);
        return;
    }
    ::syslog(inPriority, "%.*s", static_cast<int>(inLength), inText);
}

void writeSyslog(unsigned inLevel, size_t inLength, const char* inText) {
    int thePriority = LOG_DEBUG;
    if (inLevel < kLevelCount) {
        thePriority = kLevels[inLevel].priority;
    } else {
        OX_ASSERT(false);
    }
    writeSystemLog(thePriority, inLength, inText);
}

// After a line for the log file: when it was refused, the entry goes to the system log,
// the first of a run after a line there that says why; a line written after a run says
// so there. The caller holds the log mutex.
void settleFileOutcome(const oxLogFile::Result& inResult, const std::string& inPath, unsigned inLevel, size_t inLength,
                       const char* inText) {
    LogState& theState = state();
    std::string theNotice;
    if (inResult.outcome == oxLogFile::Outcome::refused && inResult.why != theState.fileRefusal) {
        theNotice = "The log file \"" + inPath + "\" is not written: " + inResult.why +
                    ". Its lines go to the system log until it can be written again.";
        writeSystemLog(kLevels[0].priority, theNotice.size(), theNotice.c_str());
        theState.fileRefusal = inResult.why;
    } else if (inResult.outcome == oxLogFile::Outcome::written && !theState.fileRefusal.empty()) {
        theNotice = "The log file \"" + inPath + "\" is written again.";
        writeSystemLog(kLevels[1].priority, theNotice.size(), theNotice.c_str());
        theState.fileRefusal.clear();
    }
    if (inResult.outcome == oxLogFile::Outcome::refused) writeSyslog(inLevel, inLength, inText);
}

void writeDestination(unsigned inLevel, size_t inLength, const char* inText) {
    switch (state().destination.load(std::memory_order_relaxed)) {
        case oxLogDestination_syslog:
            writeSyslog(inLevel, inLength, inText);
            break;
        case oxLogDestination_console:
            writeConsole(inLength, inText);
            break;
        case oxLogDestination_file:
            oxInfoLog::writeFile(static_cast<oxLogLevel>(inLevel), inLength, inText, std::string(), false);
            break;
        default:
            break;
    }
}

// Calls every listener that wants the level; true when one of them took the entry.
bool callListeners(unsigned inLevel, size_t inLength, const char* inText) {
    LogState& theState = state();
    if (theState.highestListenerLevel.load(std::memory_order_relaxed) < inLevel) return false;
    oxStMutex theLock(theState.mutex);
    if (theState.listeners.empty()) return false;
    // A listener may add or remove listeners (it runs under the recursive log mutex),
    // so the calls go over a copy.
    const std::vector<Listener> theListeners = theState.listeners;
    bool theTaken = false;
    for (const Listener& theListener : theListeners) {
        if (theListener.level >= inLevel && theListener.function(inLevel, inLength, inText)) theTaken = true;
    }
    return theTaken;
}

void deliver(unsigned inLevel, size_t inLength, const char* inText) {
    if (callListeners(inLevel, inLength, inText)) return;
    writeDestination(inLevel, inLength, inText);
}

// Log-once filter; false when the text was written once already.
bool passLogOnce(size_t inLength, const char* inText) {
    LogState& theState = state();
    oxStMutex theLock(theState.mutex);
    if (!theState.logOnceCache.emplace(inText, inLength).second) return false;
    if (theState.logOnceCache.size() > oxInfoLog::kLogOnceCacheLimit) {
        if (!oxInfoLog::isLevelDisabled(kNoticeLevel)) {
            deliver(kNoticeLevel, std::strlen(kClearingNotice), kClearingNotice);
        }
        theState.logOnceCache.clear();
    }
    return true;
}

// Steps after the gate and the formatting. An entry is one line: its texts carry values
// from outside (request paths, header values, login names), whose line ends (LF, CR, NEL,
// U+2028), terminal controls and stray bytes would forge entries of their own for some
// reader or steer a terminal, so they are replaced here, once, for every destination and
// listener alike. Only an entry whose line breaks are meant keeps its LFs.
void process(oxLogLevel inLevel, size_t inLength, const char* inText, bool inKeepLineBreaks = false) {
    const std::string_view theText(inText, inLength);
    const oxPrintableForm& theForm = inKeepLineBreaks ? oxStringUtils::kLogLines : oxStringUtils::kLogLine;
    std::string theSafe;
    if (oxStringUtils::printableLength(theText, theForm) < theText.size()) {
        theSafe = oxStringUtils::makePrintable(theText, theForm);
        inText = theSafe.c_str();
        inLength = theSafe.size();
    }
    if ((inLevel & oxInfoLog::kLogOnce) && !passLogOnce(inLength, inText)) return;
    deliver(inLevel & kLevelMask, inLength, inText);
}

void formatAndProcess(oxLogLevel inLevel, const char* inFormat, va_list inArguments, bool inKeepLineBreaks) {
    if (oxInfoLog::isLevelDisabled(inLevel)) return;
    char theBuffer[oxInfoLog::kFormatLimit + 1];
    const int theResult = std::vsnprintf(theBuffer, oxInfoLog::kFormatLimit, inFormat ? inFormat : "", inArguments);
    if (theResult < 0) {
        std::string theText = std::string(kMalformedPrefix) + (inFormat ? inFormat : "") + ")";
        process(inLevel, theText.size(), theText.c_str());
        return;
    }
    process(inLevel, std::strlen(theBuffer), theBuffer, inKeepLineBreaks);
}

void storeProgramName(const std::string& inProgramName) {
    LogState& theState = state();
    oxStMutex theLock(theState.mutex);
    theState.programName = inProgramName;
}

void storeLogFilePath(const std::string& inPath) {
    std::string theAbsolute = oxStream::makeAbsolutePath(inPath);
    LogState& theState = state();
    oxStMutex theLock(theState.mutex);
    theState.logFilePath = std::move(theAbsolute);
}

void exitHook() { oxInfoLog::onExit(); }

}  // namespace

const char* oxInfoLog::getLevelName(unsigned inLevel) {
    if (inLevel >= kLevelCount) {
        throw std::out_of_range("Value (" + std::to_string(inLevel) + ") not found in map");
    }
    return kLevels[inLevel].name;
}

bool oxInfoLog::isLevelDisabled(oxLogLevel inLevel) {
    const LogState& theState = state();
    const unsigned theLevel = inLevel & kLevelMask;
    return theLevel > theState.level.load(std::memory_order_relaxed) &&
           theLevel > theState.highestListenerLevel.load(std::memory_order_relaxed);
}

void oxInfoLog::log(oxLogLevel inLevel, const char* inFormat, ...) {
    va_list theArgs;
    va_start(theArgs, inFormat);
    logFormatted(inLevel, inFormat, theArgs);
    va_end(theArgs);
}

void oxInfoLog::logFormatted(oxLogLevel inLevel, const char* inFormat, va_list inArguments) {
    formatAndProcess(inLevel, inFormat, inArguments, false);
}

void oxInfoLog::logText(oxLogLevel inLevel, size_t inLength, const char* inText) {
    if (isLevelDisabled(inLevel)) return;
    process(inLevel, inText ? inLength : 0, inText ? inText : "");
}

void oxInfoLog::logLines(oxLogLevel inLevel, const char* inFormat, ...) {
    va_list theArgs;
    va_start(theArgs, inFormat);
    formatAndProcess(inLevel, inFormat, theArgs, true);
    va_end(theArgs);
}

void oxInfoLog::logString(oxLogLevel inLevel, size_t inLength, const char* inText) {
    logText(inLevel, inLength, inText);
}

void oxInfoLog::logText(oxLogLevel inLevel, const std::string& inText) {
    logText(inLevel, inText.size(), inText.data());
}

void oxInfoLog::logMessage(oxLogLevel inLevel, const oxMessage& inMessage) {
    // The gate comes first: a disabled entry costs no substitution.
    if (isLevelDisabled(inLevel)) return;
    const std::string theText = inMessage.getText();
    process(inLevel, theText.size(), theText.c_str());
}

void oxInfoLog::setLevel(oxLogLevel inLevel) { state().level.store(inLevel, std::memory_order_relaxed); }

oxLogLevel oxInfoLog::getLevel() { return state().level.load(std::memory_order_relaxed); }

int oxInfoLog::getDestination() { return state().destination.load(std::memory_order_relaxed); }

void oxInfoLog::setDestination(int inDestination) {
    LogState& theState = state();
    {
        oxStMutex theLock(theState.mutex);
        theState.destination.store(inDestination, std::memory_order_relaxed);
    }
    {
        oxStMutex theLock(theState.mutex);
        // The system log is opened only by the very first destination setting.
        if (inDestination == oxLogDestination_syslog && !theState.hookSet.load()) {
            theState.syslogIdentity = theState.programName;
            ::openlog(theState.syslogIdentity.c_str(), LOG_PID | LOG_NOWAIT, LOG_USER);
        }
        if (!theState.hookSet.exchange(true)) std::atexit(&exitHook);
    }
}

void oxInfoLog::setDestination(const std::string& inProgramName, int inDestination) {
    storeProgramName(inProgramName);
    setDestination(inDestination);
}

void oxInfoLog::setDestination(const std::string& inProgramName, const std::string& inPath) {
    storeProgramName(inProgramName);
    storeLogFilePath(inPath);
    setDestination(oxLogDestination_file);
}

void oxInfoLog::setDestination(const std::string& inProgramName, int inDestination, const std::string& inPath) {
    storeProgramName(inProgramName);
    storeLogFilePath(inPath);
    setDestination(inDestination);
}

std::string oxInfoLog::getProgramName() {
    LogState& theState = state();
    oxStMutex theLock(theState.mutex);
    return theState.programName;
}

void oxInfoLog::setLogFileName(const std::string& inPath) { storeLogFilePath(inPath); }

void oxInfoLog::setProgramName(const std::string& inProgramName) { storeProgramName(inProgramName); }

std::string oxInfoLog::getLogFileName() {
    LogState& theState = state();
    oxStMutex theLock(theState.mutex);
    return theState.logFilePath;
}

void oxInfoLog::addListener(oxLogListener inListener, oxLogLevel inLevel) {
    LogState& theState = state();
    oxStMutex theLock(theState.mutex);
    theState.listeners.push_back({inListener, inLevel});
    if (inLevel > theState.highestListenerLevel.load(std::memory_order_relaxed)) {
        theState.highestListenerLevel.store(inLevel, std::memory_order_relaxed);
    }
}

void oxInfoLog::removeListener(oxLogListener inListener) {
    LogState& theState = state();
    oxStMutex theLock(theState.mutex);
    std::erase_if(theState.listeners, [inListener](const Listener& inEntry) { return inEntry.function == inListener; });
    oxLogLevel theHighest = 0;
    for (const Listener& theEntry : theState.listeners) theHighest = std::max(theHighest, theEntry.level);
    theState.highestListenerLevel.store(theHighest, std::memory_order_relaxed);
}

void oxInfoLog::clearLogOnceCache() {
    LogState& theState = state();
    oxStMutex theLock(theState.mutex);
    theState.logOnceCache.clear();
}

void oxInfoLog::writeFile(oxLogLevel inLevel, size_t inLength, const char* inText, const std::string& inPath,
                          bool inWithThread) {
    LogState& theState = state();
    std::string thePath;
    std::string theProgramName;
    {
        oxStMutex theLock(theState.mutex);
        thePath = inPath.empty() ? theState.logFilePath : inPath;
        theProgramName = theState.programName;
    }
    std::tm theTime{};
    oxDateTime theStamp;
    if (localTime(theTime)) {
        theStamp = oxDateTime(static_cast<uint16_t>(theTime.tm_mday), static_cast<uint16_t>(theTime.tm_mon + 1),
                              static_cast<uint16_t>(theTime.tm_year + 1900), static_cast<uint16_t>(theTime.tm_hour),
                              static_cast<uint16_t>(theTime.tm_min), static_cast<uint16_t>(theTime.tm_sec));
    }
    std::string theLine = theStamp.toString(kFileStampFormat, false, false, true);
    theLine += ' ';
    theLine += getLevelName(inLevel & kLevelMask);
    theLine += ' ';
    if (!theProgramName.empty()) {
        theLine += theProgramName;
        theLine += ": ";
    }
    if (inWithThread || wantsThreadPart()) theLine += threadPart();
    theLine += ' ';
    theLine.append(inText ? inText : "", inText ? inLength : 0);
    theLine += '\n';

    // The lock keeps lines of concurrent entries whole and in one piece each.
    oxStMutex theLock(theState.mutex);
    const oxLogFile::Result theResult = theState.file.append(thePath, theLine);
    settleFileOutcome(theResult, thePath, inLevel & kLevelMask, inText ? inLength : 0, inText ? inText : "");
}

void oxInfoLog::setConsoleDescriptor(int inDescriptor) {
    state().consoleDescriptor.store(inDescriptor, std::memory_order_relaxed);
}

int oxInfoLog::getConsoleDescriptor() { return state().consoleDescriptor.load(std::memory_order_relaxed); }

void oxInfoLog::setSystemLogWriter(SystemLogWriter inWriter) { state().systemLogWriter.store(inWriter); }

void oxInfoLog::plugIn() {
    state();
    // Failed assertions are debugging output: built only when level 6 is on, logged at 5.
    oxAssert::setSink([](const std::string& inLine) { logText(5, inLine); }, [] { return !isLevelDisabled(6); });
    oxLogHook::install(&kHookEntries);
}

void oxInfoLog::onExit() {
    LogState& theState = state();
    if (!theState.hookSet.load()) return;
    if (theState.destination.load(std::memory_order_relaxed) == oxLogDestination_syslog) ::closelog();
    theState.hookSet.store(false);
}
