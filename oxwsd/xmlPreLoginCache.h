#pragma once
// The pre-login information of the central servers, fetched at most once a second for
// each central server (and API version) and shared by every caller of that second, so
// that clients without credentials who ask for it as fast as they can cost a central
// server one connection a second, not one each.
//
// A fetch serves the callers that come while it is under way and, once done, those that
// come within kLifetimeMs of its start; a failed fetch is shared alike (each of them gets
// its error). A fetch cut off by its own caller's stop (closed to make room) serves
// nobody: a caller that waited for it fetches in its place. Waiting ends with the
// waiting thread's own stop (oxException 257). At most one fetch per key runs at a time.
// Any thread may use it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class TiXmlElement;

class xmlPreLoginCache {
public:
    static constexpr int64_t kLifetimeMs = 1000;

    // Milliseconds on a clock that only goes forward; the default reads CLOCK_MONOTONIC.
    using Clock = std::function<int64_t()>;
    // Fetches the information: appends the central server's answer to the element; a
    // failure is raised (oxException).
    using Fetch = std::function<void(TiXmlElement& ioAnswer)>;

    // A null clock is the monotonic clock.
    explicit xmlPreLoginCache(Clock inClock = {});
    ~xmlPreLoginCache();
    xmlPreLoginCache(const xmlPreLoginCache&) = delete;
    xmlPreLoginCache& operator=(const xmlPreLoginCache&) = delete;

    // Appends copies of the answer's children for the key (central server and API version)
    // to ioAnswer: those of a fetch shared as above, or of one that inFetch makes now.
    // Raises the fetch's error, or 257 when this thread is told to stop while it waits.
    void get(const std::string& inKey, TiXmlElement& ioAnswer, const Fetch& inFetch);

private:
    struct Entry;
    using EntryPtr = std::shared_ptr<Entry>;

    // The entry that serves a caller now; outFetches: the caller is to fetch it.
    EntryPtr join(const std::string& inKey, bool& outFetches);
    void runFetch(const std::string& inKey, const EntryPtr& inEntry, const Fetch& inFetch);
    // Waits for the entry's fetch; false when it was cut off and serves nobody.
    static bool awaitFetch(Entry& ioEntry);
    static void copyAnswer(const Entry& inEntry, TiXmlElement& ioAnswer);

    Clock itsClock;
    std::mutex itsMutex;
    std::map<std::string, EntryPtr> itsEntries;
};
