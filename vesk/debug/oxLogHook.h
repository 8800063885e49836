#pragma once
// The narrow path by which the layers below the process log (threads, processes, the
// utilities) write log lines and the process frame sets the log up from its options.
// They sit below the log, so they cannot call it directly: the log installs its entry
// points here once it exists. Until then every line is dropped (as the default log
// level would drop the debug lines that make up most of this traffic) and the settings
// go nowhere.

#include <cstdarg>
#include <cstdint>
#include <string>

#include <fmt/format.h>

class oxMessage;

// The log's destinations.
enum oxLogDestination : int {
    oxLogDestination_none = 0,
    oxLogDestination_syslog = 1,
    oxLogDestination_console = 2,
    oxLogDestination_file = 3,
};

class oxLogHook {
public:
    // The log's entry points; the log installs one constant table of them.
    struct Entries {
        // Writes one entry of the given level (0 error ... 7 debug) with a ready text.
        void (*write)(uint8_t inLevel, const std::string& inText);
        // Printf-style entry with the log's own limits and fallbacks.
        void (*writeFormatted)(uint8_t inLevel, const char* inFormat, va_list inArguments);
        // True when entries of the level would be dropped (the log's level gate).
        bool (*isLevelDisabled)(uint8_t inLevel);
        void (*setLevel)(uint8_t inLevel);
        int (*getDestination)();
        void (*setDestination)(int inDestination);
        void (*setProgramName)(const std::string& inName);
        // The log file's path; a relative one is taken against the working directory.
        void (*setLogFileName)(const std::string& inPath);
        std::string (*getLogFileName)();
    };

    oxLogHook() = delete;

    // Installs the log's table (which must live for the rest of the process); null
    // restores the dropping default.
    static void install(const Entries* inEntries);
    static const Entries* getEntries();

    static bool isLevelDisabled(uint8_t inLevel);
    static void write(uint8_t inLevel, const std::string& inText);
    // Printf-style; formatted only when the level is enabled.
    static void log(uint8_t inLevel, const char* inFormat, ...) __attribute__((format(printf, 2, 3)));
    // The message's text, substituted only when the level is enabled.
    static void logMessage(uint8_t inLevel, const oxMessage& inMessage);

    // Formats with "{}" placeholders only when the level is enabled.
    template <typename... Args>
    static void format(uint8_t inLevel, fmt::format_string<Args...> inFormat, Args&&... inArgs) {
        if (isLevelDisabled(inLevel)) return;
        write(inLevel, fmt::format(inFormat, std::forward<Args>(inArgs)...));
    }

    // --- The log's settings (nothing happens without a log; the getters then give
    // oxLogDestination_none and an empty name).
    static void setLevel(uint8_t inLevel);
    static int getDestination();
    static void setDestination(int inDestination);
    // The name in file and system-log lines; set it before choosing the system log,
    // which takes it as its identity.
    static void setProgramName(const std::string& inName);
    static void setLogFileName(const std::string& inPath);
    static std::string getLogFileName();
};
