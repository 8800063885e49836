#pragma once
// An allow-list kept in the preference file that fails closed. While the file cannot be
// read (it exists but does not read to its end, or it was read before and is gone), the
// list read last stands; when no list was ever read, the list allows no one. A file that
// was never there reads as an empty one: the list is then the key's default. The file is
// only read, never written.
//
// Each change between these states leaves one line: level 0 when the file cannot be read,
// level 1 when it reads again; asking for the list over and over writes nothing more.
//
// A list's entries are separated by commas and white space. With an entry check, each
// entry of a newly read list that the check does not understand is named in a level-0
// line, once per list read: it stays in the list, where it matches no one.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class oxPreferences;
class oxProperties;

class oxAllowListSetting {
public:
    // Whether the owner understands an entry of the list.
    using EntryCheck = std::function<bool(const std::string& inEntry)>;

    oxAllowListSetting(std::string inKey, std::string inDefault, EntryCheck inCheck = EntryCheck());

    // The entries of a list text, in order.
    static std::vector<std::string> entriesOf(const std::string& inList);

    // Reads the list from the preference file: its text, or nothing when it allows no one.
    std::optional<std::string> read(oxPreferences& ioPreferences);
    // The same from a store read before; inReadable: whether the store holds the file.
    std::optional<std::string> take(bool inReadable, const oxProperties& inStore);

private:
    enum class State { unknown, read, held, closed };

    // Records what a read gave (nothing: the file cannot be read) and logs a change of state.
    std::optional<std::string> settle(std::optional<std::string> inRead);
    // A level-0 line for each entry of a newly read list that the check does not understand.
    void logUnknownEntries(const std::string& inList) const;

    const std::string itsKey;
    const std::string itsDefault;
    const EntryCheck itsCheck;
    std::mutex itsMutex;
    State itsState = State::unknown;
    std::optional<std::string> itsLastRead;
};
