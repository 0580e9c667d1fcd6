/*
 * Plays a script in place of a device. Reads and writes each take steps from the front of their
 * own queue, and the calls made are appended to one event list shared by both directions. A call
 * first notes time that passed on the watched clock, then records itself, so a pause stands before
 * the call that followed it. The factory functions build the steps and events that tests put in
 * and compare, and the stream operator prints events legibly.
 */
#include "tests/support/ScriptedLink.h"

#include "link/HException.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace testsupport {

LinkStep LinkStep::reply(Bytes bytes)
{
    LinkStep step;
    step.bytes = std::move(bytes);
    return step;
}

// A default step is Full with no bytes: a write takes everything offered, while a read given this
// step places nothing and returns 0.
LinkStep LinkStep::accept() { return LinkStep{}; }

LinkStep LinkStep::returns(std::int32_t count, Bytes bytes)
{
    LinkStep step;
    step.kind = Kind::Count;
    step.count = count;
    step.bytes = std::move(bytes);
    return step;
}

LinkStep LinkStep::raise(std::string message)
{
    LinkStep step;
    step.kind = Kind::Raise;
    step.message = std::move(message);
    return step;
}

LinkEvent LinkEvent::read(std::int32_t length, Bytes placed)
{
    LinkEvent event;
    event.kind = Kind::Read;
    event.length = length;
    event.bytes = std::move(placed);
    return event;
}

LinkEvent LinkEvent::write(Bytes offered)
{
    LinkEvent event;
    event.kind = Kind::Write;
    // Taken before the bytes are moved out, as the move may leave the vector empty.
    event.length = static_cast<std::int32_t>(offered.size());
    event.bytes = std::move(offered);
    return event;
}

LinkEvent LinkEvent::purge() { return LinkEvent{}; }

LinkEvent LinkEvent::setTimeouts(std::int32_t first, std::int32_t second)
{
    LinkEvent event;
    event.kind = Kind::SetTimeouts;
    event.first = first;
    event.second = second;
    return event;
}

LinkEvent LinkEvent::pause(std::uint32_t ms)
{
    LinkEvent event;
    event.kind = Kind::Pause;
    event.ms = ms;
    return event;
}

std::ostream& operator<<(std::ostream& out, const LinkEvent& event)
{
    constexpr std::size_t shown = 24;
    auto bytes = [&] {
        out << " [";
        // std::hex stays set on the stream, so the flags are saved here and put back before the
        // byte count is printed: 30 bytes end in "... 30 bytes", not "1e", on a decimal stream.
        std::ios_base::fmtflags flags = out.flags();
        for (std::size_t i = 0; i < std::min(event.bytes.size(), shown); ++i)
            out << (i ? " " : "") << std::hex << std::setw(2) << std::setfill('0')
                << static_cast<unsigned>(event.bytes[i]);
        out.flags(flags);
        if (event.bytes.size() > shown)
            out << " ... " << event.bytes.size() << " bytes";
        out << "]";
    };
    switch (event.kind) {
    case LinkEvent::Kind::Read:
        out << "read " << event.length;
        bytes();
        break;
    case LinkEvent::Kind::Write:
        out << "write " << event.length;
        bytes();
        break;
    case LinkEvent::Kind::Purge:
        out << "purge";
        break;
    case LinkEvent::Kind::SetTimeouts:
        out << "setTimeouts " << event.first << " " << event.second;
        break;
    case LinkEvent::Kind::Pause:
        out << "pause " << event.ms << " ms";
        break;
    }
    return out;
}

ScriptedLink::ScriptedLink(std::vector<LinkStep> reads, std::vector<LinkStep> writes,
                           platform::Clock* watched)
    : reads_(reads.begin(), reads.end()), writes_(writes.begin(), writes.end()), watched_(watched)
{
    // Starting at the clock's present tick keeps time from before the link existed out of the
    // first pause.
    if (watched_)
        lastTick_ = watched_->tickCount();
}

void ScriptedLink::addRead(LinkStep step) { reads_.push_back(std::move(step)); }
void ScriptedLink::addWrite(LinkStep step) { writes_.push_back(std::move(step)); }

std::int32_t ScriptedLink::read(std::uint8_t* buffer, std::int32_t length)
{
    notePause();
    if (reads_.empty()) {
        record(LinkEvent::read(length));
        return 0;
    }
    LinkStep step = std::move(reads_.front());
    reads_.pop_front();
    if (step.kind == LinkStep::Kind::Raise) {
        // Recorded before the throw, so a failed read still shows in the events, with no bytes
        // placed.
        record(LinkEvent::read(length));
        throw HException(step.message);
    }
    // Checked before the copy, so the buffer is never overrun. It holds for Count steps too, and a
    // negative length fails whatever the step holds. The step is already used up by then, and the
    // read is not recorded.
    if (length < 0 || step.bytes.size() > static_cast<std::size_t>(length))
        throw std::logic_error("scripted reply is longer than the read asked for");
    std::copy(step.bytes.begin(), step.bytes.end(), buffer);
    // The count must be taken before the next line moves the bytes into the event.
    auto placed = static_cast<std::int32_t>(step.bytes.size());
    record(LinkEvent::read(length, std::move(step.bytes)));
    return step.kind == LinkStep::Kind::Count ? step.count : placed;
}

std::int32_t ScriptedLink::write(const std::uint8_t* buffer, std::int32_t length)
{
    notePause();
    // The whole offer is recorded before the step is looked at, so a short or raising write still
    // shows all its bytes. A negative length is recorded as an empty write of length 0.
    record(LinkEvent::write(Bytes(buffer, buffer + std::max(length, std::int32_t{0}))));
    if (writes_.empty())
        return length;
    LinkStep step = std::move(writes_.front());
    writes_.pop_front();
    switch (step.kind) {
    case LinkStep::Kind::Raise:
        throw HException(step.message);
    case LinkStep::Kind::Count:
        return step.count;
    case LinkStep::Kind::Full:
        break;
    }
    return length;
}

void ScriptedLink::purge()
{
    notePause();
    record(LinkEvent::purge());
}

void ScriptedLink::setTimeouts(std::int32_t first, std::int32_t second)
{
    notePause();
    record(LinkEvent::setTimeouts(first, second));
    HDataLink::setTimeouts(first, second);
}

void ScriptedLink::notePause()
{
    if (!watched_)
        return;
    std::uint32_t now = watched_->tickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 4294967291 to 5 gives 10
    // ms. Calls within the same tick record no pause.
    if (now != lastTick_)
        record(LinkEvent::pause(now - lastTick_));
    lastTick_ = now;
}

void ScriptedLink::record(LinkEvent event) { events_.push_back(std::move(event)); }

} // namespace testsupport
