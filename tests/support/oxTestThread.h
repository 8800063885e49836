#pragma once
// A thread that runs one function: the other side of a loopback conversation, the thread
// that sets a cancel event while the test thread waits, or a thread under test. The
// function may take the thread itself (to wait for its stop, say).

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "threads/oxSingleEvent.h"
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

// Sets the event once the waiter is registered with it: the set ends a wait that is under
// way, never one that has not begun (which a set would end before it starts).
class oxSetWhenWaiting : public oxTestThread {
public:
    oxSetWhenWaiting(oxSingleEvent& ioEvent, oxThread* inWaiter)
        : oxTestThread(
              [&ioEvent, inWaiter](oxTestThread& inSelf) {
                  while (!inSelf.needsToStop() && !ioEvent.hasWaiter(inWaiter)) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  }
                  ioEvent.set();
              },
              "SetWhenWaiting") {}
    // Joined before the base's destructor changes the object's type under the thread,
    // which calls its virtual operations until it ends.
    ~oxSetWhenWaiting() override { stopAndJoin(0); }
};
