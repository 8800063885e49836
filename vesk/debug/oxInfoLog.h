#pragma once
// The one log of the process. Every entry has a level and a text; it passes the level
// gate, the optional log-once filter and the registered listeners, and is then written
// to one destination: nowhere, the system log, the console (standard error) or a file.
// All operations are static; there are no instances.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "debug/oxLogHook.h"

class oxMessage;

// Low 7 bits: level 0 error, 1 notice, 2 warning, 3-4 info, 5-7 debug.
// Bit 0x80 (oxInfoLog::kLogOnce): write the text only once.
using oxLogLevel = uint8_t;

// Called with every entry whose level is at most the listener's own; returning true
// takes the entry, which is then not written to the destination.
using oxLogListener = bool (*)(unsigned inLevel, size_t inLength, const char* inText);

class oxInfoLog {
public:
    oxInfoLog() = delete;

    static constexpr oxLogLevel kLogOnce = 0x80;
    static constexpr oxLogLevel kDefaultLevel = 3;
    static constexpr size_t kLogOnceCacheLimit = 5000;
    // vsnprintf buffer limit of log(): a text is cut after 2046 characters.
    static constexpr size_t kFormatLimit = 2047;
    static constexpr const char* kDefaultFileName = "infoLog.log";

    // Printf-style entry; the text is formatted only when the level passes the gate.
    static void log(oxLogLevel inLevel, const char* inFormat, ...) __attribute__((format(printf, 2, 3)));
    static void logFormatted(oxLogLevel inLevel, const char* inFormat, va_list inArguments);
    static void logText(oxLogLevel inLevel, size_t inLength, const char* inText);
    // The same as logText (a second entry point for data dumps).
    static void logString(oxLogLevel inLevel, size_t inLength, const char* inText);
    static void logText(oxLogLevel inLevel, const std::string& inText);
    static void logMessage(oxLogLevel inLevel, const oxMessage& inMessage);
    // Every entry is one line: control bytes in its text (CR, LF, NUL, ESC, ...) are written
    // as '.', so values from outside cannot forge entries. This entry point alone, printf-style
    // like log(), keeps the line breaks of a text that is meant to span lines (a dump of a
    // file or of a script's input); its other control bytes are replaced all the same.
    static void logLines(oxLogLevel inLevel, const char* inFormat, ...) __attribute__((format(printf, 2, 3)));

    // True when neither the current level nor any listener wants the level.
    static bool isLevelDisabled(oxLogLevel inLevel);
    static void setLevel(oxLogLevel inLevel);
    static oxLogLevel getLevel();

    static int getDestination();
    static void setDestination(int inDestination);
    static void setDestination(const std::string& inProgramName, int inDestination);
    // Stores program name and log file path, then selects the file destination.
    static void setDestination(const std::string& inProgramName, const std::string& inPath);
    static void setDestination(const std::string& inProgramName, int inDestination, const std::string& inPath);
    static std::string getProgramName();
    // The name alone; the destination stays.
    static void setProgramName(const std::string& inProgramName);

    // Stored made absolute against the current working directory.
    static void setLogFileName(const std::string& inPath);
    static std::string getLogFileName();

    static void addListener(oxLogListener inListener, oxLogLevel inLevel);
    // Removes every registration of the function.
    static void removeListener(oxLogListener inListener);
    static void clearLogOnceCache();

    // Appends one file line to inPath (the log file when empty); inWithThread forces the
    // thread part. A level above 7 throws std::out_of_range. The file is the daemon's own
    // (oxLogFile): one whose way another user could change, or that root may not trust (a
    // link, another user's file, a second name of one), is not written; the entry goes to
    // the system log instead, after one level-0 line there that says why, until the file
    // can be written again (a level-1 line there says so). A file that cannot be opened
    // loses the line, except when the process is out of descriptors: then the line goes
    // through the descriptor of the last line written to that file, which stays open for
    // that.
    static void writeFile(oxLogLevel inLevel, size_t inLength, const char* inText, const std::string& inPath,
                          bool inWithThread);

    // The level names of file lines ("error", "notice", ...); throws std::out_of_range above 7.
    static const char* getLevelName(unsigned inLevel);

    // --- Seams; the defaults are the production values ---
    // Descriptor that console lines are written to (standard error by default).
    static void setConsoleDescriptor(int inDescriptor);
    static int getConsoleDescriptor();
    // What system log entries go to (priority, text); null: syslog(3), the default.
    using SystemLogWriter = void (*)(int inPriority, size_t inLength, const char* inText);
    static void setSystemLogWriter(SystemLogWriter inWriter);

    // Makes the log the sink of failed assertions and of the thread layer's log lines.
    // Done before main; callable again after another sink was set.
    static void plugIn();

    // The exit hook: closes the system log when it is the destination.
    static void onExit();
};
