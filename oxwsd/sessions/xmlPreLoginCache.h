#pragma once
// The pre-login information of the central servers, fetched at most once a second for
// each central server (and API version) and shared, so that clients without credentials
// who ask for it as fast as they can cost a central server one connection a second, not one
// each, and wait there only for the very first answer.
//
// A fetch serves every caller within kLifetimeMs of its start. After that the next caller
// fetches anew, and while it does, the others get the latest answer at once, as long as it
// is younger than kLongestUseMs; only a caller that finds no such answer (the first one of
// a key) waits for the fetch under way. A failed fetch is shared alike (each caller gets
// its error). A fetch cut off by its own caller's stop (closed to make room) serves nobody;
// the next fetch of its key begins no sooner than kLifetimeMs after it began (a caller that
// waited for it fetches in its place then), and a caller that finds no answer meanwhile
// gets oxException 514 at once: however often callers are closed, a central server is
// asked at most once in kLifetimeMs. Waiting ends with the waiting thread's own stop
// (oxException 257). At most one fetch per key runs at a time.
//
// Clients may name the central server, so at most kMaxKeys keys are kept: a new key takes
// the place of the one fetched longest ago that has no fetch under way, and when every key
// kept has one, the new key's caller fetches for itself alone. Any thread may use it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class TiXmlElement;

class xmlPreLoginCache {
public:
    static constexpr int64_t kLifetimeMs = 1000;
    // How old an answer may be that callers get while the next one is fetched.
    static constexpr int64_t kLongestUseMs = 300000;
    static constexpr std::size_t kMaxKeys = 64;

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
    // The fetches of one key: the latest one done, the one under way, and when the last
    // one began (whether it was done or cut off).
    struct Slot {
        EntryPtr latest;
        EntryPtr pending;
        std::optional<int64_t> lastStart;
    };

    // The fetch that serves a caller now; outFetches: the caller is to make it.
    EntryPtr join(const std::string& inKey, bool& outFetches);
    // Under the lock: the slot of the key, made room for when it is new; null when every
    // slot kept has a fetch under way.
    Slot* slotOf(const std::string& inKey);
    // A fetch of the key began within kLifetimeMs and was cut off, and no answer is known.
    static EntryPtr brokenOff();
    void runFetch(const std::string& inKey, const EntryPtr& inEntry, const Fetch& inFetch);
    // Waits for the entry's fetch; false when it was cut off and serves nobody.
    static bool awaitFetch(Entry& ioEntry);
    static void copyAnswer(const Entry& inEntry, TiXmlElement& ioAnswer);

    Clock itsClock;
    std::mutex itsMutex;
    std::map<std::string, Slot> itsSlots;
};
