#pragma once
// A waitable event. An event never blocks by itself: it keeps its state and the threads
// to wake, and a waiting thread blocks in oxThread::waitForEvent on its wake descriptor.

class oxThread;

class oxEvent {
public:
    oxEvent() = default;
    virtual ~oxEvent() = default;

    oxEvent(const oxEvent&) = delete;
    oxEvent& operator=(const oxEvent&) = delete;

    virtual bool isSet() = 0;
    // The single event that is set, or null.
    virtual oxEvent* getSetEvent() = 0;
    // Sets the event and wakes its waiters.
    virtual void set() = 0;
    // Clears the flag and tells whether it was set; wakes nobody.
    virtual bool testAndReset() = 0;
    // Clears the event and wakes its waiters.
    virtual void reset() = 0;
    // Number of single events this event consists of.
    virtual int eventCount() = 0;
    // Number of set and reset operations so far.
    virtual int changeCount() = 0;
    virtual void addWaiter(oxThread* inThread) = 0;
    virtual void removeWaiter(oxThread* inThread) = 0;
};
