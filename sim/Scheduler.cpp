#include "sim/Scheduler.h"

#include <algorithm>

namespace sim {

void Scheduler::add(Pending& pending)
{
    // Its starter waits for it or wakes for it: nobody else has to hear of it.
    pending_.push_back({&pending, std::this_thread::get_id()});
}

void Scheduler::remove(Pending& pending)
{
    std::erase_if(pending_, [&](const Queued& queued) { return queued.pending == &pending; });
    wakeAffected();
}

void Scheduler::at(Nanos when, std::function<void()> action)
{
    timed_.push_back({when, nextOrder_++, std::move(action)});
    wakeAffected();
}

Nanos Scheduler::earliestTimed() const
{
    Nanos earliest = never;
    for (const Timed& timed : timed_)
        earliest = std::min(earliest, timed.when);
    return earliest;
}

bool Scheduler::awaitedByAnother(const Pending* pending, const Waiting& self) const
{
    return std::any_of(waiting_.begin(), waiting_.end(),
                       [&](const Waiting* other) { return other != &self && other->awaited == pending; });
}

bool Scheduler::watches(const Waiting& self, const Queued& queued) const
{
    if (queued.pending == self.awaited || !timeline_.othersGoOn())
        return true;
    return queued.adder == self.thread && !awaitedByAnother(queued.pending, self);
}

void Scheduler::wakeAffected()
{
    if (waiting_.empty())
        return;
    const std::thread::id me = std::this_thread::get_id();
    const Nanos timed = earliestTimed();
    for (Waiting* other : waiting_) {
        if (other->thread == me)
            continue;
        bool wake = (other->done && *other->done && (*other->done)()) || timed < other->target;
        if (!wake && other->awaited) {
            const auto queued = std::find_if(pending_.begin(), pending_.end(),
                                             [&](const Queued& q) { return q.pending == other->awaited; });
            // Gone from the queue means it completed or was given up: its waiter looks again.
            wake = queued == pending_.end() || queued->pending->readyTime() < other->target;
        }
        if (wake)
            lock_.wake(other->waiter);
    }
}

bool Scheduler::runUntil(Nanos deadline, const std::function<bool()>& done, const Pending* awaited)
{
    Waiting self{&done, awaited, std::this_thread::get_id(), deadline, never, {}};
    bool registered = false;
    struct Unregister {
        std::vector<Waiting*>& waiting;
        const bool& registered;
        Waiting& self;
        ~Unregister()
        {
            if (registered)
                std::erase(waiting, &self);
        }
    } unregister{waiting_, registered, self};

    for (;;) {
        if (done && done())
            return true;

        // The next event of all, which goes first once due, and the next this thread wakes for.
        Nanos next = never;
        Nanos watched = never;
        Pending* transfer = nullptr;
        for (const Queued& queued : pending_) {
            const Nanos ready = queued.pending->readyTime();
            if (ready < next) {
                next = ready;
                transfer = queued.pending;
            }
            if (ready < watched && watches(self, queued))
                watched = ready;
        }
        auto timed = std::min_element(timed_.begin(), timed_.end(), [](const Timed& a, const Timed& b) {
            return a.when < b.when || (a.when == b.when && a.order < b.order);
        });
        if (timed != timed_.end())
            watched = std::min(watched, timed->when);
        // A timed event due no later than the next transfer goes first.
        if (timed != timed_.end() && timed->when <= next) {
            next = timed->when;
            transfer = nullptr;
        } else {
            timed = timed_.end();
        }

        const Nanos current = now();
        if (next != never && next <= deadline && next <= current) {
            if (transfer) {
                std::erase_if(pending_, [&](const Queued& queued) { return queued.pending == transfer; });
                transfer->complete(next);
            } else {
                std::function<void()> action = std::move(timed->action);
                timed_.erase(timed);
                action();
            }
            wakeAffected();
            continue;
        }
        if (current >= deadline || (next == never && deadline == never))
            break;
        // Time passes before anything more happens; then the world is looked at afresh, since on
        // real time other threads may have been in it meanwhile.
        if (!registered) {
            waiting_.push_back(&self);
            registered = true;
        }
        self.target = deadline == never ? next : std::min(deadline, watched);
        timeline_.passHolding(lock_, self.waiter, self.target);
    }
    return done && done();
}

} // namespace sim
