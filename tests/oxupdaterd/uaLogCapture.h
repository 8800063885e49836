/*
 * Collects every log line reported to the registered listener into one store shared by all
 * instances. The constructor empties the store under the lock and then registers the listener, and
 * the destructor unregisters it. Lines stay in the store after that until the next construction.
 */
#pragma once
// Takes the process log's lines (level and text) while it lives, guarded against lines
// from other threads.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "debug/oxInfoLog.h"

class uaLogCapture {
public:
    uaLogCapture() {
        const std::lock_guard<std::mutex> theGuard(lock());
        lines().clear();
        oxInfoLog::addListener(capture, 7);
    }
    ~uaLogCapture() { oxInfoLog::removeListener(capture); }
    uaLogCapture(const uaLogCapture&) = delete;
    uaLogCapture& operator=(const uaLogCapture&) = delete;

    // Copies the store under the lock, so callers can read it while lines keep arriving.
    std::vector<std::pair<unsigned, std::string>> taken() const {
        const std::lock_guard<std::mutex> theGuard(lock());
        return lines();
    }
    // Whether a line of the level holds the text.
    bool has(unsigned inLevel, const std::string& inText) const {
        // Matches a substring: a line (3, "disk full") satisfies has(3, "full") but not has(2,
        // "full").
        for (const auto& [theLevel, theLine] : taken()) {
            if (theLevel == inLevel && theLine.find(inText) != std::string::npos) return true;
        }
        return false;
    }

private:
    // Function-local statics give one lock and store to every instance.
    static std::mutex& lock() {
        static std::mutex theLock;
        return theLock;
    }
    static std::vector<std::pair<unsigned, std::string>>& lines() {
        static std::vector<std::pair<unsigned, std::string>> theLines;
        return theLines;
    }
    static bool capture(unsigned inLevel, size_t inLength, const char* inText) {
        const std::lock_guard<std::mutex> theGuard(lock());
        // Copies exactly inLength bytes, so the text need not end in a null.
        lines().emplace_back(inLevel, std::string(inText, inLength));
        return true;
    }
};
