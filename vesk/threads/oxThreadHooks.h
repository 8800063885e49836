#pragma once
// Per-thread set-up and clean-up that layers above the threads bring along: the crash
// dumper gives every new thread its own signal stack, the network layer releases every
// ending thread's TLS state. The thread layer runs what is registered here without
// knowing who registered it. Registering is lock-free and allowed at any time, also
// during static initialisation.

#include <cstddef>

class oxThreadHooks {
public:
    using Hook = void (*)();

    enum class Moment {
        // On every oxThread's own thread, before preRun.
        threadStart,
        // On every oxThread's own thread, after postRun and before it counts as stopped.
        threadEnd,
        // When the main thread object is destroyed at program exit.
        mainThreadEnd,
    };

    static constexpr size_t kMaxHooks = 4;

    oxThreadHooks() = delete;

    // Adds the hook once: adding it again changes nothing. False when every slot of the
    // moment is taken.
    static bool add(Moment inMoment, Hook inHook);
    // Runs the moment's hooks in the order they were added.
    static void run(Moment inMoment);
};
