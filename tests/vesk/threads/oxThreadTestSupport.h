#pragma once
// Helpers of the thread tests: capturing log lines and failed assertions, and a thread
// whose run is a function.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "debug/oxInfoLog.h"
#include "threads/oxThread.h"

namespace oxthreadtest {

// Collects every log line and failed assertion (as the log's listener at level 7) while
// it lives; the lines it takes are not written anywhere else.
class LogCapture {
public:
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

    std::vector<std::pair<int, std::string>> lines() const {
        std::lock_guard theLock(itsMutex);
        return itsLines;
    }
    bool contains(const std::string& inPart) const {
        for (const auto& theLine : lines()) {
            if (theLine.second.find(inPart) != std::string::npos) return true;
        }
        return false;
    }
    std::vector<std::string> linesAt(int inLevel) const {
        std::vector<std::string> theResult;
        for (const auto& theLine : lines()) {
            if (theLine.first == inLevel) theResult.push_back(theLine.second);
        }
        return theResult;
    }

private:
    static std::atomic<LogCapture*>& current() {
        static std::atomic<LogCapture*> theCurrent{nullptr};
        return theCurrent;
    }
    static bool listen(unsigned inLevel, size_t inLength, const char* inText) {
        if (LogCapture* theCapture = current().load()) {
            std::lock_guard theLock(theCapture->itsMutex);
            theCapture->itsLines.emplace_back(static_cast<int>(inLevel), std::string(inText, inLength));
        }
        return true;
    }

    mutable std::mutex itsMutex;
    std::vector<std::pair<int, std::string>> itsLines;
};

// A thread whose run is the given function.
class FunctionThread : public oxThread {
public:
    explicit FunctionThread(std::function<void(FunctionThread&)> inBody, const std::string& inName = "")
        : itsBody(std::move(inBody)) {
        setName(inName);
    }
    ~FunctionThread() override { stopAndJoin(0); }
    void run() override { itsBody(*this); }

private:
    std::function<void(FunctionThread&)> itsBody;
};

}  // namespace oxthreadtest
