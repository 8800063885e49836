#pragma once
// A thread that runs one function: the other side of a loopback conversation, the thread
// that sets a cancel event while the test thread waits, or a thread under test. The
// function may take the thread itself (to wait for its stop, say).

#include <functional>
#include <string>
#include <utility>

#include "threads/oxThread.h"

class oxTestThread : public oxThread {
public:
    explicit oxTestThread(std::function<void(oxTestThread&)> inBody, const std::string& inName = "oxTestThread")
        : itsBody(std::move(inBody)) {
        setName(inName);
    }
    explicit oxTestThread(std::function<void()> inWork, const std::string& inName = "oxTestThread")
        : oxTestThread([theWork = std::move(inWork)](oxTestThread&) { theWork(); }, inName) {}
    ~oxTestThread() override { stopAndJoin(0); }
    void run() override { itsBody(*this); }

private:
    std::function<void(oxTestThread&)> itsBody;
};
