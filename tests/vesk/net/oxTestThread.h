#pragma once
// A thread that runs one function: the other side of a loopback conversation, or the
// thread that sets a cancel event while the test thread waits.

#include <functional>
#include <utility>

#include "threads/oxThread.h"

class oxTestThread : public oxThread {
public:
    explicit oxTestThread(std::function<void()> inWork) : itsWork(std::move(inWork)) { setName("oxTestThread"); }
    ~oxTestThread() override { stopAndJoin(0); }
    void run() override { itsWork(); }

private:
    std::function<void()> itsWork;
};
