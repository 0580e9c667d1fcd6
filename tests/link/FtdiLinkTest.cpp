/*
 * Runs the FTDI data link against scripted pipes and a virtual clock. Control requests and
 * incoming data use PIPE00, outgoing data uses PIPE01; a test queues results or steps on a pipe,
 * calls the link, then looks at the requests, submitted sizes, cancels and elapsed virtual time.
 * Constructing a link already sends control requests, so results meant for the set-up must be
 * queued before it.
 */
#include "ScriptedPipes.h"

#include "link/HException.h"
#include "link/UsbdFtd2xxDataLink.h"
#include "platform/Platform.h"

#include "tests/support/Raised.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

using WaitOutcome = platform::PipeRequest::WaitOutcome;

using testsupport::messageOf;

namespace {

// Lays out the 16-byte block of a vendor request: request at byte 4, value at byte 8, index at
// byte 12, low byte first. For request 11, value 0x02FF and index 3, byte 4 is 0x0B, bytes 8 and 9
// are 0xFF and 0x02, and byte 12 is 3.
std::vector<std::uint8_t> vendorBlock(std::uint32_t request, std::uint32_t value, std::uint32_t index)
{
    return {0, 0, 0, 0, static_cast<std::uint8_t>(request), static_cast<std::uint8_t>(request >> 8), 0, 0,
            static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), 0, 0,
            static_cast<std::uint8_t>(index), 0, 0, 0};
}

// Raw bridge output: `payload` split into 64-byte packets, each led by two status bytes.
std::vector<std::uint8_t> packets(const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> raw;
    // Of 64 bytes two are status, which leaves 62 for payload. A payload of 150 becomes 62 + 62 +
    // 26 and 156 raw bytes; an empty one gives no packet at all.
    for (std::size_t at = 0; at < payload.size(); at += 62) {
        raw.push_back(0x31);
        raw.push_back(0x60);
        raw.insert(raw.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                   payload.begin() + static_cast<std::ptrdiff_t>(std::min(at + 62, payload.size())));
    }
    return raw;
}

std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t from = 0)
{
    std::vector<std::uint8_t> v(n);
    // The values wrap after 255, so beyond 256 bytes they repeat and no longer identify a
    // position.
    std::iota(v.begin(), v.end(), from);
    return v;
}

// A packet without payload that moves the clock on by 1 ms. Without that step a read waiting for
// data would never reach its timeout in virtual time.
const scripted::Step statusOnly{.data = {0x31, 0x60}, .advanceMs = 1};

class FtdiLinkTest : public ::testing::Test {
protected:
    // The order of these members matters: the backend refers to the clock and the scope points to
    // both, so they have to be built before it and destroyed after it.
    platform::VirtualClock clock;
    scripted::Backend backend{clock};
    platform::ScopedServices scope{{&clock, &backend, nullptr}};
    DeviceRecord record{0x7A11, 3, "S", "", "dev", ""};

    FtdiLinkTest()
    {
        // The subscript creates the outgoing pipe's entry, so it exists before a link is opened;
        // the next line does the same for the incoming pipe.
        backend.pipes["dev\\PIPE01"];
        in().idle = statusOnly;
    }
    scripted::Pipe& in() { return backend.pipes["dev\\PIPE00"]; }
    scripted::Pipe& out() { return backend.pipes["dev\\PIPE01"]; }

};

TEST_F(FtdiLinkTest, ConstructionSwitchesResetOnPipeOffSetsLatencyAndPurges)
{
    UsbdFtd2xxDataLink link(record, -1);
    using Control = std::pair<std::uint32_t, std::vector<std::uint8_t>>;
    // The order is part of the check: reset on pipe, latency timer, purge of RX, purge of TX.
    // Channel -1 leads to index 1 in the last three.
    EXPECT_EQ(in().controls, (std::vector<Control>{{0x22000C, {0}},
                                                   {0x220010, vendorBlock(9, 1, 1)},
                                                   {0x220010, vendorBlock(0, 1, 1)},
                                                   {0x220010, vendorBlock(0, 2, 1)}}));
    EXPECT_TRUE(out().controls.empty());
    EXPECT_EQ(link.timeoutMs(), 1000);
    EXPECT_EQ(link.secondTimeoutMs(), 1000);
    EXPECT_EQ(link.text(), "");
}

struct SetupCase {
    const char* name;
    std::deque<bool> controlResults; // in construction order: reset-on-pipe, latency x10, purge RX x10, TX
    const char* message;
    // One pause follows each refused attempt, the tenth included, so ten refusals take 100 ms of
    // virtual time.
    std::uint64_t pauses;
};

class FtdiSetupFailure : public FtdiLinkTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(FtdiSetupFailure, RaisesAfterItsAttemptsAndLeavesNothingOpen)
{
    in().controlResults = GetParam().controlResults;
    EXPECT_EQ(messageOf([&] { UsbdFtd2xxDataLink link(record, -1); }), GetParam().message);
    EXPECT_EQ(clock.sleepCount(), GetParam().pauses);
    EXPECT_EQ(clock.now(), std::chrono::milliseconds(10 * GetParam().pauses));
    // When a constructor throws, the object's own destructor does not run, so the handles opened
    // by then must be released by other means.
    EXPECT_EQ(backend.liveHandles, 0);
}

// Spells out runs of equal results: {true, 1} and {false, 10} become one success followed by ten
// refusals.
std::deque<bool> sequence(std::initializer_list<std::pair<bool, int>> runs)
{
    std::deque<bool> out;
    for (auto [value, count] : runs)
        out.insert(out.end(), static_cast<std::size_t>(count), value);
    return out;
}

// The leading successes let the earlier requests pass, so that the refusals meet the wanted one.
// Reset on pipe is not repeated: a single refusal raises at once, without a pause.
INSTANTIATE_TEST_SUITE_P(
    Cases, FtdiSetupFailure,
    ::testing::Values(
        SetupCase{"ResetOnPipeRefusedOnce", {false}, "Cannot set reset on pipe", 0},
        SetupCase{"LatencyRefusedTenTimes", sequence({{true, 1}, {false, 10}}), "Cannot set latency timer", 10},
        SetupCase{"PurgeRxRefusedTenTimes", sequence({{true, 2}, {false, 10}}), "cannot purge RX", 10},
        SetupCase{"PurgeTxRefusedTenTimes", sequence({{true, 3}, {false, 10}}), "cannot purge TX", 10}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(FtdiLinkTest, AVendorRequestTakenOnTheTenthAttemptSucceeds)
{
    // Nine refusals cost nine pauses, and the tenth attempt is the last one allowed.
    in().controlResults = sequence({{true, 1}, {false, 9}, {true, 1}});
    UsbdFtd2xxDataLink link(record, -1);
    EXPECT_EQ(clock.sleepCount(), 9u);
}

TEST_F(FtdiLinkTest, BitModeSendsModeHighMaskLow)
{
    UsbdFtd2xxDataLink link(record, 2);
    link.setBitMode(0xFF, 0x02);
    // The mode 0x02 forms the high byte and the mask 0xFF the low byte of the value; channel 2
    // gives index 3.
    EXPECT_EQ(in().controls.back().second, vendorBlock(11, 0x02FF, 3));
    in().controlResults = sequence({{false, 10}});
    EXPECT_EQ(messageOf([&] { link.setBitMode(0x0F, 0x01); }), "cannot set bit mode");
}

TEST(FtdiChannel, TableOfChannels)
{
    struct Row {
        std::int32_t channel, number, index, out, in;
    };
    // Channels -1, 0 and 7 all end up as channel 0. For channel number n the index is n + 1, the
    // outgoing endpoint 2(n + 1) and the incoming one 0x81 + 2n, so channel 2 gives 3, 0x06 and
    // 0x85.
    for (Row r : {Row{-1, 0, 1, 0x02, 0x81}, Row{0, 0, 1, 0x02, 0x81}, Row{7, 0, 1, 0x02, 0x81},
                  Row{1, 1, 2, 0x04, 0x83}, Row{2, 2, 3, 0x06, 0x85}, Row{3, 3, 4, 0x08, 0x87}}) {
        // Gives the base class the transfer functions it needs, all of them failing, so that the
        // channel numbers can be read without opening a device.
        struct Probe : Ftd2xxDataLink {
            using Ftd2xxDataLink::Ftd2xxDataLink;
            std::int32_t write(const std::uint8_t*, std::int32_t) override { return -1; }
            std::int32_t readPacket(std::uint8_t*, std::int32_t) override { return -1; }
            bool vendorRequest(std::int32_t, std::int32_t, std::int32_t) override { return false; }
        } link(r.channel);
        EXPECT_EQ(link.channelNumber(), r.number) << r.channel;
        EXPECT_EQ(link.requestIndex(), r.index) << r.channel;
        EXPECT_EQ(link.outEndpoint(), r.out) << r.channel;
        EXPECT_EQ(link.inEndpoint(), r.in) << r.channel;
    }
}

TEST(StripStatusBytes, DropsTwoBytesOfEveryPacket)
{
    struct Row {
        std::int32_t raw, payload;
    };
    // 130 raw bytes are two full packets and a bare status pair, 62 + 62 + 0 = 124. 67 bytes are
    // one packet and three bytes more, 62 + 1 = 63. A single byte is half a status pair and must
    // give 0, not -1.
    for (Row r : {Row{130, 124}, Row{67, 63}, Row{64, 62}, Row{66, 62}, Row{2, 0}, Row{1, 0}, Row{0, 0},
                  Row{4096, 3968}}) {
        std::vector<std::uint8_t> raw = counting(static_cast<std::size_t>(r.raw));
        std::vector<std::uint8_t> out(4096, 0xEE);
        EXPECT_EQ(stripStatusBytes(raw.data(), r.raw, 64, out.data()), r.payload) << r.raw;
        if (r.payload > 62) {
            EXPECT_EQ(out[0], 2);
            EXPECT_EQ(out[61], 63);
            EXPECT_EQ(out[62], 66); // the second packet's payload follows directly
        }
        // The byte just behind the payload must still hold the fill value, so nothing is written
        // past the returned count.
        EXPECT_EQ(out[static_cast<std::size_t>(r.payload)], 0xEE);
    }
}

TEST_F(FtdiLinkTest, StatusOnlyPacketsUntilTheTimeoutGiveWhatArrived)
{
    UsbdFtd2xxDataLink link(record, -1);
    std::uint8_t buffer[10] = {};
    auto before = clock.now();
    EXPECT_EQ(link.read(buffer, 10), 0);
    // The idle packets arrive 1 ms apart, so the read ends shortly after its 1000 ms. The upper
    // bound catches a timeout that starts again with every packet.
    EXPECT_GT(clock.now() - before, std::chrono::milliseconds(1000));
    EXPECT_LT(clock.now() - before, std::chrono::milliseconds(1100));

    link.setTimeout(60000);
    in().steps = {{.data = packets(counting(4, 0x40))}};
    before = clock.now();
    // Running out of time is not a failure: the read returns the four bytes it has, and the minute
    // passes only on the virtual clock.
    EXPECT_EQ(link.read(buffer, 10), 4);
    EXPECT_EQ(buffer[3], 0x43);
    EXPECT_GT(clock.now() - before, std::chrono::milliseconds(60000));
}

TEST_F(FtdiLinkTest, BufferedPayloadIsDeliveredBeforeAnotherRawRead)
{
    UsbdFtd2xxDataLink link(record, -1);
    // Clears what was recorded so far, so that the sizes checked below belong to the reads of this
    // test.
    in().submitted.clear();
    in().steps = {{.data = packets(counting(150))}};
    std::vector<std::uint8_t> buffer(100);
    EXPECT_EQ(link.read(buffer.data(), 100), 100);
    EXPECT_EQ(buffer[99], 99);
    EXPECT_EQ(link.bufferedCount(), 50);
    // A single raw read of 4096 bytes brings in all 150 payload bytes. 100 go to the caller and 50
    // wait in the link, where the next read finds them without asking the pipe.
    EXPECT_EQ(in().submitted, (std::vector<std::uint32_t>{4096}));
    EXPECT_EQ(link.read(buffer.data(), 50), 50);
    EXPECT_EQ(buffer[0], 100);
    EXPECT_EQ(buffer[49], 149);
    EXPECT_EQ(in().submitted.size(), 1u);
}

TEST_F(FtdiLinkTest, PurgeDropsWhatWasBuffered)
{
    UsbdFtd2xxDataLink link(record, -1);
    in().submitted.clear();
    in().steps = {{.data = packets(counting(100))}, {.data = packets(counting(10, 0x80))}};
    std::uint8_t buffer[10] = {};
    EXPECT_EQ(link.read(buffer, 10), 10);
    // 90 bytes are waiting at this point. If they survived the purge, the next read would begin
    // with 10 instead of 0x80 and would need no second raw read.
    link.purge();
    EXPECT_EQ(link.bufferedCount(), 0);
    EXPECT_EQ(link.read(buffer, 10), 10);
    EXPECT_EQ(buffer[0], 0x80);
    EXPECT_EQ(in().submitted.size(), 2u);
}

TEST_F(FtdiLinkTest, AFailedRawReadEndsTheReadWithMinusOne)
{
    UsbdFtd2xxDataLink link(record, -1);
    in().steps = {{.data = packets(counting(62))}, {.started = false}};
    std::vector<std::uint8_t> buffer(100);
    // The 62 bytes that arrived before the failure are not reported, unlike after a timeout. They
    // are not kept for later either, since the next read goes straight to the pipe and fails
    // there.
    EXPECT_EQ(link.read(buffer.data(), 100), -1);
    in().steps = {{.wait = WaitOutcome::TimedOut, .completes = false}};
    EXPECT_EQ(link.read(buffer.data(), 10), -1);
    // Only the request that was started and timed out needs a cancel; the one that never started
    // has nothing to cancel.
    EXPECT_EQ(in().cancels, 1);
    EXPECT_EQ(backend.outstanding, 0);
}

TEST_F(FtdiLinkTest, WritesAreChunkedAndReportFailureByCount)
{
    UsbdFtd2xxDataLink link(record, -1);
    std::vector<std::uint8_t> data(100000, 1);
    EXPECT_EQ(link.write(data.data(), 0), 0);
    EXPECT_TRUE(out().submitted.empty());
    out().steps = {{.count = 0}, {.count = 1000}};
    EXPECT_EQ(link.write(data.data(), 100000), 100000);
    // The first chunk completes with 0 bytes and is sent again, the second takes only 1000. That
    // leaves 99000, sent as 65536 and 33464, so the position moves by what was taken and not by
    // what was offered.
    EXPECT_EQ(out().submitted, (std::vector<std::uint32_t>{65536, 65536, 65536, 33464}));

    for (scripted::Step failing : {scripted::Step{.started = false}, scripted::Step{.completes = false},
                                   scripted::Step{.wait = WaitOutcome::TimedOut, .completes = false}}) {
        out().steps = {failing};
        EXPECT_EQ(link.write(data.data(), 10), -1);
    }
    // Two of the three failing steps had started without completing, and each is cancelled so that
    // no request is left using the caller's buffer.
    EXPECT_EQ(out().cancels, 2);
    EXPECT_EQ(backend.outstanding, 0);
}

} // namespace
