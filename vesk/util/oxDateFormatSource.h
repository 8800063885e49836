#pragma once
// Where date format 0 gets the calling thread's date-format preference. Until the
// thread layer installs its own reader, every thread's preference is 1.

#include <cstdint>

class oxDateFormatSource {
public:
    using Provider = std::uint16_t (*)();

    // The preference of the calling thread.
    static std::uint16_t current();
    // Installs the reader of the calling thread's preference; null restores the default (1).
    // Returns the reader it replaces.
    static Provider setProvider(Provider inProvider);
};
