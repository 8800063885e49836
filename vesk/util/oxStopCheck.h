#pragma once
// Long passes over a peer's input (a request's tree, its texts, its checks, its reshaping)
// ask now and then whether their thread is to stop, so that a daemon that is told to stop
// does not first finish them. The thread installs what it asks for the time of the work
// (a Scope, from the layer that knows what stopping means there: an HTTP connection's
// handler asks its stop event); a pass counts its steps (an element, a member) with step(),
// which asks once every kStepsPerAsk steps and throws oxException(oxErr_stopped) once the
// answer is yes. A thread without a scope is never stopped here. The state is the
// thread's own: no other thread reads it.

#include <cstdint>
#include <functional>

class oxStopCheck {
public:
    oxStopCheck() = delete;

    // Steps between two questions: a few microseconds of work, so that asking costs nothing
    // that shows and the answer comes within a millisecond.
    static constexpr uint32_t kStepsPerAsk = 4096;
    // True: the thread is to stop.
    using Probe = std::function<bool()>;

    // Installs a probe on the calling thread while it lives; the one it replaced comes back
    // after it.
    class Scope {
    public:
        explicit Scope(Probe inProbe);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        friend class oxStopCheck;
        Probe itsProbe;
        Scope* itsOuter;
    };

    // One step of a pass.
    static void step() {
        if (++theSteps >= kStepsPerAsk) askNow();
    }
    // Asks at once (between passes); throws oxException(oxErr_stopped) on yes.
    static void askNow();

private:
    static inline thread_local uint32_t theSteps = 0;
    static inline thread_local Scope* theScope = nullptr;
};
