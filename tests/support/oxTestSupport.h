#pragma once
// Helpers shared by every test program.

#include <sys/types.h>
#include <filesystem>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "messages/oxException.h"
#include "util/oxClock.h"

namespace oxtest {

// A fresh directory under the system temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return itsPath; }
    std::string str() const { return itsPath.string(); }
    // Path of a name inside the directory.
    std::string file(const std::string& inName) const { return (itsPath / inName).string(); }

private:
    std::filesystem::path itsPath;
};

// Sets an environment variable (unsets it for null) while it lives and puts the old state
// back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* inName, const char* inValue);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string itsName;
    std::optional<std::string> itsOld;
};

// The same for TMPDIR.
class ScopedTmpDir : public ScopedEnvironment {
public:
    explicit ScopedTmpDir(const char* inValue) : ScopedEnvironment("TMPDIR", inValue) {}
};

// Puts a source of the monotonic clock in place while it lives and the system clock back
// afterwards, however the test leaves (a failed ASSERT returns early).
class ScopedMonotonicSource {
public:
    explicit ScopedMonotonicSource(oxClock::MonotonicSource inSource) { oxClock::setMonotonicSource(inSource); }
    ~ScopedMonotonicSource() { oxClock::setMonotonicSource(nullptr); }
    ScopedMonotonicSource(const ScopedMonotonicSource&) = delete;
    ScopedMonotonicSource& operator=(const ScopedMonotonicSource&) = delete;
};

// Puts TinyXML's white-space setting (one for the whole process) back as it was, however
// the test leaves.
class ScopedWhiteSpaceSetting {
public:
    ScopedWhiteSpaceSetting() : itsCondensed(TiXmlBase::IsWhiteSpaceCondensed()) {}
    ~ScopedWhiteSpaceSetting() { TiXmlBase::SetCondenseWhiteSpace(itsCondensed); }
    ScopedWhiteSpaceSetting(const ScopedWhiteSpaceSetting&) = delete;
    ScopedWhiteSpaceSetting& operator=(const ScopedWhiteSpaceSetting&) = delete;

private:
    bool itsCondensed;
};

// Whole-file helpers for fixtures.
std::string readFile(const std::string& inPath);
void writeFile(const std::string& inPath, const std::string& inText);
// The permission bits (07777) of the path itself (a link is not followed); a path that
// cannot be looked at fails the test.
mode_t modeOf(const std::string& inPath);
// The lines of a text, without their line ends.
std::vector<std::string> splitLines(const std::string& inText);
// How often the part occurs in the text, without overlap.
size_t occurrences(const std::string& inText, const std::string& inPart);
// The names of a directory's entries.
std::set<std::string> namesIn(const std::string& inDirectory);

// Polls every 20 ms until the condition holds; false when the patience, grown by the
// machine's TimeScale, ran out first.
bool waitUntil(const std::function<bool()>& inCondition,
               std::chrono::milliseconds inPatience = std::chrono::seconds(20));

// Runs inBody in a child process of its own (limits, filters and signal settings that it
// sets stay there) and gives the exit code it returns; -1, the child killed, when it did
// not end within the patience (grown by the machine's TimeScale).
int exitCodeInChild(const std::function<int()>& inBody,
                    std::chrono::milliseconds inPatience = std::chrono::seconds(60));

// The code and text of the oxException that inCall throws; {0, "nothing thrown"} when it
// throws none.
template <typename Call>
std::pair<int, std::string> thrown(Call&& inCall) {
    try {
        inCall();
    } catch (const oxException& inError) {
        return {inError.errorMessage.getErrorValue(), inError.what()};
    }
    return {0, "nothing thrown"};
}

// The Python interpreter of the independent peers in tests/peer/: the one the build
// chose, the first python3 on PATH that has the peers' modules (see tests/CMakeLists.txt).
std::string peerPython();
// Folder of tests/peer/.
std::string peerDir();

}  // namespace oxtest
