#include "sim/Scheduler.h"

#include <algorithm>

namespace sim {

void Scheduler::add(Pending& pending)
{
    pending_.push_back(&pending);
    lock_.changed();
}

void Scheduler::remove(Pending& pending)
{
    std::erase(pending_, &pending);
    lock_.changed();
}

void Scheduler::at(Nanos when, std::function<void()> action)
{
    timed_.push_back({when, nextOrder_++, std::move(action)});
    lock_.changed();
}

bool Scheduler::runUntil(Nanos deadline, const std::function<bool()>& done)
{
    for (;;) {
        if (done && done())
            return true;

        Nanos next = never;
        Pending* transfer = nullptr;
        for (Pending* pending : pending_) {
            Nanos ready = pending->readyTime();
            if (ready < next) {
                next = ready;
                transfer = pending;
            }
        }
        auto timed = std::min_element(timed_.begin(), timed_.end(), [](const Timed& a, const Timed& b) {
            return a.when < b.when || (a.when == b.when && a.order < b.order);
        });
        // A timed event due no later than the next transfer goes first.
        if (timed != timed_.end() && timed->when <= next) {
            next = timed->when;
            transfer = nullptr;
        } else {
            timed = timed_.end();
        }
        // Time passes before anything more happens; then the world is looked at afresh, since on
        // real time other threads may have been in it meanwhile.
        if (next == never || next > deadline) {
            if (deadline == never || now() >= deadline)
                break;
            timeline_.passHolding(lock_, deadline);
            continue;
        }
        if (next > now()) {
            timeline_.passHolding(lock_, next);
            continue;
        }
        if (transfer) {
            remove(*transfer);
            transfer->complete(next);
        } else {
            std::function<void()> action = std::move(timed->action);
            timed_.erase(timed);
            action();
            lock_.changed();
        }
    }
    return done && done();
}

} // namespace sim
