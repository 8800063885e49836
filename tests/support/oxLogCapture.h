#pragma once
// Takes the process log's lines (level and text) while it lives, as the log's listener at
// level 7; the lines it takes are not written anywhere else. Lines may come from any
// thread. One capture at a time.

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "debug/oxInfoLog.h"

namespace oxtest {

class LogCapture {
public:
    using Line = std::pair<unsigned, std::string>;

    LogCapture() {
        current().store(this);
        oxInfoLog::addListener(&LogCapture::listen, 7);
    }
    ~LogCapture() {
        oxInfoLog::removeListener(&LogCapture::listen);
        current().store(nullptr);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const {
        const std::lock_guard theLock(itsMutex);
        return itsLines;
    }
    // The texts of the lines at the level.
    std::vector<std::string> linesAt(unsigned inLevel) const {
        std::vector<std::string> theResult;
        for (const auto& [theLevel, theText] : lines()) {
            if (theLevel == inLevel) theResult.push_back(theText);
        }
        return theResult;
    }
    // How many lines of the level hold the text.
    size_t count(unsigned inLevel, const std::string& inPart) const {
        size_t theCount = 0;
        for (const auto& [theLevel, theText] : lines()) {
            if (theLevel == inLevel && theText.find(inPart) != std::string::npos) ++theCount;
        }
        return theCount;
    }
    // Whether a line of the level holds the text.
    bool has(unsigned inLevel, const std::string& inPart) const { return count(inLevel, inPart) > 0; }
    // Whether a line of any level holds the text.
    bool contains(const std::string& inPart) const {
        for (const auto& theLine : lines()) {
            if (theLine.second.find(inPart) != std::string::npos) return true;
        }
        return false;
    }
    void clear() {
        const std::lock_guard theLock(itsMutex);
        itsLines.clear();
    }

private:
    static std::atomic<LogCapture*>& current() {
        static std::atomic<LogCapture*> theCurrent{nullptr};
        return theCurrent;
    }
    static bool listen(unsigned inLevel, size_t inLength, const char* inText) {
        if (LogCapture* theCapture = current().load()) {
            const std::lock_guard theLock(theCapture->itsMutex);
            theCapture->itsLines.emplace_back(inLevel, std::string(inText, inLength));
        }
        return true;
    }

    mutable std::mutex itsMutex;
    std::vector<Line> itsLines;
};

}  // namespace oxtest
