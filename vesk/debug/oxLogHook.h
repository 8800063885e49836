#pragma once
// The narrow path by which the thread layer writes log lines. The thread layer sits
// below the process log, so it cannot call the log directly: the log installs its own
// entry point here once it exists. Until then every line is dropped (as the default
// log level would drop the debug lines that make up most of this traffic).

#include <cstdint>
#include <string>

#include <fmt/format.h>

class oxLogHook {
public:
    // Writes one entry of the given level (0 error ... 7 debug) with a ready text.
    using Writer = void (*)(uint8_t inLevel, const std::string& inText);
    // True when entries of the level would be dropped (the log's level gate).
    using LevelTest = bool (*)(uint8_t inLevel);

    // Installs the log's entry points; null pointers restore the dropping default.
    static void install(Writer inWriter, LevelTest inIsLevelDisabled);

    // The installed entry points (null when none), so that a caller can put them back.
    static Writer getWriter();
    static LevelTest getLevelTest();

    static bool isLevelDisabled(uint8_t inLevel);
    static void write(uint8_t inLevel, const std::string& inText);

    // Formats with "{}" placeholders only when the level is enabled.
    template <typename... Args>
    static void format(uint8_t inLevel, fmt::format_string<Args...> inFormat, Args&&... inArgs) {
        if (isLevelDisabled(inLevel)) return;
        write(inLevel, fmt::format(inFormat, std::forward<Args>(inArgs)...));
    }
};
