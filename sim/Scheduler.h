#pragma once

#include "sim/Timeline.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace sim {

// Something outstanding that completes at a time the world can work out from its state.
class Pending {
public:
    // When it completes as things stand now; `never` when nothing in sight would complete it.
    // Asked again after every event, since each one may change the answer.
    virtual Nanos readyTime() = 0;
    // Completes it; `at` is the time it fell due. It is no longer outstanding when this runs.
    virtual void complete(Nanos at) = 0;

protected:
    ~Pending() = default;
};

// The world's one event loop. Everything runs inside the calls the links make: a wait lets time
// pass up to its bound and completes whatever falls due on the way, in time order. Its callers
// hold the world's lock; on real time a wait gives it up while time passes, and whichever thread
// is in the world when something falls due completes it. A waiting thread wakes for what it
// waits for, for the timed events and for what it started itself and waits for nothing else;
// what another waiting thread waits for is that thread's to wake for. After every event the
// threads waiting whose condition now holds, or whose next time came nearer, are woken: no
// other thread is.
class Scheduler {
public:
    Scheduler(Timeline& timeline, WorldLock& lock) : timeline_(timeline), lock_(lock) {}

    Nanos now() { return timeline_.now(); }

    void add(Pending& pending);
    void remove(Pending& pending);
    std::size_t outstanding() const { return pending_.size(); }

    // Runs `action` once the time `when` has been reached.
    void at(Nanos when, std::function<void()> action);

    // Completes what falls due until `deadline`, letting time pass, and stops as soon as `done`
    // holds (checked before every event). `awaited`, when given, is what the caller waits for.
    // Time has reached `deadline` when it returns false.
    bool runUntil(Nanos deadline, const std::function<bool()>& done, const Pending* awaited = nullptr);
    // Completes what is due by now; lets no time pass.
    void settle() { runUntil(now(), nullptr); }

    // Says that the world changed in a way a waiting thread may care about, outside what the
    // scheduler runs itself (a device left, a wire or a latency changed).
    void changed() { wakeAffected(); }

private:
    struct Queued {
        Pending* pending;
        std::thread::id adder; // the thread that started it
    };
    struct Timed {
        Nanos when;
        std::uint64_t order;
        std::function<void()> action;
    };
    // A thread inside runUntil that has waited at least once.
    struct Waiting {
        const std::function<bool()>* done;
        const Pending* awaited;
        std::thread::id thread;
        Nanos deadline;
        Nanos target = never; // when its wait ends on its own
        WorldLock::Waiter waiter;
    };

    bool awaitedByAnother(const Pending* pending, const Waiting& self) const;
    // Whether `self` wakes on its own for `queued`.
    bool watches(const Waiting& self, const Queued& queued) const;
    Nanos earliestTimed() const;
    // Wakes every waiting thread, but the caller's, whose condition holds now or whose next
    // time came nearer than the time it waits for.
    void wakeAffected();

    Timeline& timeline_;
    WorldLock& lock_;
    std::vector<Queued> pending_; // in the order they were added: ties go to the earlier one
    std::vector<Timed> timed_;
    std::vector<Waiting*> waiting_;
    std::uint64_t nextOrder_ = 0;
};

} // namespace sim
