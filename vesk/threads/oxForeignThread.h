#pragma once
// What a platform thread that was not created as an oxThread (a std::thread of a test or
// of a library) waits as: an object of its own, never started, whose wake descriptor only
// that thread waits on. Such threads share the main thread object for everything else
// (parent, stop event, name), but not its wake descriptor: two of them waiting on that
// one descriptor at once took each other's wake-ups, for each wait begins by draining it
// and a wake-up that ends one thread's wait in select ends the other's too.

#include "threads/oxThread.h"

class oxForeignThread : public oxThread {
public:
    oxForeignThread();
    ~oxForeignThread() override = default;

    // The object is never started.
    void run() override;
};
