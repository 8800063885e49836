#pragma once
// An allow-list kept in the preference file that fails closed. While the file cannot be
// read (it exists but does not read to its end, or it was read before and is gone), the
// list read last stands; when no list was ever read, the list allows no one. A file that
// was never there reads as an empty one: the list is then the key's default. The file is
// only read, never written.
//
// Each change between these states leaves one line: level 0 when the file cannot be read,
// level 1 when it reads again; asking for the list over and over writes nothing more.

#include <mutex>
#include <optional>
#include <string>

class oxPreferences;
class oxProperties;

class oxAllowListSetting {
public:
    oxAllowListSetting(std::string inKey, std::string inDefault);

    // Reads the list from the preference file: its text, or nothing when it allows no one.
    std::optional<std::string> read(oxPreferences& ioPreferences);
    // The same from a store read before; inReadable: whether the store holds the file.
    std::optional<std::string> take(bool inReadable, const oxProperties& inStore);

private:
    enum class State { unknown, read, held, closed };

    // Records what a read gave (nothing: the file cannot be read) and logs a change of state.
    std::optional<std::string> settle(std::optional<std::string> inRead);

    const std::string itsKey;
    const std::string itsDefault;
    std::mutex itsMutex;
    State itsState = State::unknown;
    std::optional<std::string> itsLastRead;
};
