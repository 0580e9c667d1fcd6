#pragma once

#include "link/HDataLink.h"
#include "platform/Clock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

// A data link for tests: it plays back a script of what each read and each write does, and
// records every call made on it, in order, so a test can compare the traffic byte for byte.
//
//   ScriptedLink link({LinkStep::reply({0xFE, 0x01})});
//   loaderConnect(link, true);
//   EXPECT_EQ(link.events(), (std::vector<LinkEvent>{LinkEvent::purge(),
//             LinkEvent::write(connectRequest), LinkEvent::read(2, {0xFE, 0x01})}));
namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// What one read or one write of the link does. Reads and writes each take their own steps in
// order; a read with no step left returns 0 (nothing arrived), a write with none left takes all.
struct LinkStep {
    enum class Kind {
        Full,  // read: places `bytes` and returns their count (short when fewer than asked);
               // write: takes everything and returns the asked count
        Count, // places `bytes` (reads only) and returns `count`, whatever was asked
        Raise, // throws HException(`message`)
    };

    Kind kind = Kind::Full;
    Bytes bytes;
    std::int32_t count = 0;
    std::string message;

    static LinkStep reply(Bytes bytes);
    static LinkStep accept();
    static LinkStep returns(std::int32_t count, Bytes bytes = {});
    static LinkStep raise(std::string message);
};

// One call made on the link.
struct LinkEvent {
    enum class Kind { Read, Write, Purge, SetTimeouts, Pause };

    Kind kind = Kind::Purge;
    std::int32_t length = 0; // Read, Write: the count asked for
    Bytes bytes;             // Write: the bytes offered; Read: the bytes placed in the buffer
    std::int32_t first = 0;  // SetTimeouts
    std::int32_t second = 0; // SetTimeouts
    std::uint32_t ms = 0;    // Pause: time that passed on the watched clock since the last call

    static LinkEvent read(std::int32_t length, Bytes placed = {});
    static LinkEvent write(Bytes offered);
    static LinkEvent purge();
    static LinkEvent setTimeouts(std::int32_t first, std::int32_t second);
    static LinkEvent pause(std::uint32_t ms);

    bool operator==(const LinkEvent&) const = default;
};

// "write 5 [01 51 56 4c 44]", "pause 1000 ms", ... (long byte lists are cut short).
std::ostream& operator<<(std::ostream& out, const LinkEvent& event);

class ScriptedLink : public HDataLink {
public:
    // With `watched` set, time that passes on that clock between two calls is recorded as a
    // Pause event before the later call (tick resolution, milliseconds).
    explicit ScriptedLink(std::vector<LinkStep> reads = {}, std::vector<LinkStep> writes = {},
                          platform::Clock* watched = nullptr);

    void addRead(LinkStep step);
    void addWrite(LinkStep step);

    // A Full read step with more bytes than asked is a mistake in the script: std::logic_error.
    std::int32_t read(std::uint8_t* buffer, std::int32_t length) override;
    std::int32_t write(const std::uint8_t* buffer, std::int32_t length) override;
    void purge() override;
    // Recorded, then stored as the base does; setTimeout(ms) shows up as setTimeouts(ms, ms).
    void setTimeouts(std::int32_t first, std::int32_t second) override;

    const std::vector<LinkEvent>& events() const { return events_; }
    std::size_t readStepsLeft() const { return reads_.size(); }
    std::size_t writeStepsLeft() const { return writes_.size(); }

private:
    void notePause();
    void record(LinkEvent event);

    std::deque<LinkStep> reads_;
    std::deque<LinkStep> writes_;
    platform::Clock* watched_;
    std::uint32_t lastTick_ = 0;
    std::vector<LinkEvent> events_;
};

} // namespace testsupport
