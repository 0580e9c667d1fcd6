/*
 * Runs the two driver-based links over scripted pipes and a virtual clock, from opening through
 * chunked and single transfers to time-outs and failures. A test queues steps on a pipe; each
 * submitted request takes the next one, and once the queue is empty the pipe's idle behaviour
 * applies. The links find clock and backend through the scoped services, so these must be in place
 * before a link is built. The backend's counts of live handles and outstanding requests then show
 * whether a link has cleaned up after itself.
 */
#include "ScriptedPipes.h"

#include "link/HException.h"
#include "link/UsbQuorvexWinDataLink.h"
#include "link/UsbdFtd2xxDataLink.h"
#include "platform/Platform.h"

#include "tests/support/Raised.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using platform::OpenFailure;
using WaitOutcome = platform::PipeRequest::WaitOutcome;

using testsupport::messageOf;

namespace {

// These are the names a link composes from the device path and a fixed suffix. The path is "dev"
// in the fixture's record, so the two have to change together.
const char* const in00 = "dev\\PIPE00";
const char* const out01 = "dev\\PIPE01";

// Declaration order matters: the backend refers to the clock and the scope to both, so each is
// built after what it uses and destroyed before it.
class PipeLinkTest : public ::testing::Test {
protected:
    platform::VirtualClock clock;
    scripted::Backend backend{clock};
    platform::ScopedServices scope{{&clock, &backend, nullptr}};
    DeviceRecord record{0x7A11, 4, "S", "", "dev", ""};

    // Indexing creates the two entries with their default behaviour, and that alone makes the
    // names known to the backend. A path without an entry cannot be opened.
    PipeLinkTest()
    {
        backend.pipes[in00];
        backend.pipes[out01];
    }
    scripted::Pipe& in() { return backend.pipes[in00]; }
    scripted::Pipe& out() { return backend.pipes[out01]; }

};

// Both driver-based links open their pipes the same way and must leave nothing behind.
struct OpenCase {
    const char* name;
    std::function<void(scripted::Pipe& in, scripted::Pipe& out)> arrange;
    const char* message;
};

class PipeOpening : public PipeLinkTest, public ::testing::WithParamInterface<OpenCase> {};

// The arranged fault stays on the pipe, so one arrangement serves both links in turn. The first
// must have let go of everything before the second is tried, or the last count would not be 0.
TEST_P(PipeOpening, RaisesTheDriverMessageAndLeavesNothingOpen)
{
    GetParam().arrange(in(), out());
    EXPECT_EQ(messageOf([&] { UsbQuorvexWinDataLink link(record); }), GetParam().message);
    EXPECT_EQ(backend.liveHandles, 0);
    EXPECT_EQ(messageOf([&] { UsbdFtd2xxDataLink link(record, -1); }), GetParam().message);
    EXPECT_EQ(backend.liveHandles, 0);
}

// In the two event cases the pipe itself opens and only its request block fails, so the
// constructor has to close what it already holds. No destructor runs for an object whose
// constructor throws; only its finished members are cleaned up.
INSTANTIATE_TEST_SUITE_P(
    Cases, PipeOpening,
    ::testing::Values(
        OpenCase{"InBusy", [](auto& i, auto&) { i.openFailure = OpenFailure::Busy; }, "device already in use"},
        OpenCase{"InMissing", [](auto& i, auto&) { i.openFailure = OpenFailure::Other; }, "cannot open device driver"},
        OpenCase{"OutBusy", [](auto&, auto& o) { o.openFailure = OpenFailure::Busy; }, "device already in use"},
        OpenCase{"OutMissing", [](auto&, auto& o) { o.openFailure = OpenFailure::Other; }, "cannot open device driver"},
        OpenCase{"InEvent", [](auto& i, auto&) { i.requestFails = true; }, "cannot create in overlapped event"},
        OpenCase{"OutEvent", [](auto&, auto& o) { o.requestFails = true; }, "cannot create out overlapped event"}),
    [](const auto& p) { return std::string(p.param.name); });

// The list is compared in order, so the in pipe has to be opened before the out pipe. Deletion
// goes through the interface type.
TEST_F(PipeLinkTest, OpensBothPipesUnderThePathAndClosesThemOnDelete)
{
    std::unique_ptr<HIOInterface> link = std::make_unique<UsbQuorvexWinDataLink>(record);
    EXPECT_EQ(backend.opened, (std::vector<std::string>{in00, out01}));
    EXPECT_EQ(backend.liveHandles, 4); // two pipes, two request blocks
    link.reset();
    EXPECT_EQ(backend.liveHandles, 0);
}

// The suffix has 7 characters: 249 + 7 = 256 is too long, 248 + 7 = 255 just fits. Both raise the
// same message, so only the list of opened names tells a refusal from a failed open. It holds one
// name because the out pipe is not tried after the in pipe has failed.
TEST_F(PipeLinkTest, AComposedNameOver255CharactersIsRefusedUnopened)
{
    record.devicePath = std::string(249, 'p'); // + "\PIPE00" = 256 characters
    EXPECT_EQ(messageOf([&] { UsbQuorvexWinDataLink link(record); }), "cannot open device driver");
    EXPECT_TRUE(backend.opened.empty());
    record.devicePath = std::string(248, 'p'); // exactly 255: opened (and fails as unknown)
    EXPECT_EQ(messageOf([&] { UsbQuorvexWinDataLink link(record); }), "cannot open device driver");
    EXPECT_EQ(backend.opened.size(), 1u);
}

// One call to setTimeout sets both values, and setTimeouts, used further down, sets them
// separately.
TEST_F(PipeLinkTest, ConstructionSetsTenSecondTimeouts)
{
    UsbQuorvexWinDataLink link(record);
    EXPECT_EQ(link.timeoutMs(), 10000);
    EXPECT_EQ(link.secondTimeoutMs(), 10000);
    link.setTimeout(60000);
    EXPECT_EQ(link.timeoutMs(), 60000);
    EXPECT_EQ(link.secondTimeoutMs(), 60000);
}

// A transfer is cut into requests of at most 65536 bytes, and 100000 becomes 65536 + 34464. A
// request that completes short is followed by another for what is left.
TEST_F(PipeLinkTest, TransfersGoOutIn65536ByteChunksAndShortCompletionsContinue)
{
    UsbQuorvexWinDataLink link(record);
    std::vector<std::uint8_t> buffer(100000, 0);
    EXPECT_EQ(link.read(buffer.data(), 100000), 100000);
    EXPECT_EQ(in().submitted, (std::vector<std::uint32_t>{65536, 34464}));
    // The last byte lies in the second chunk, so it carries the pipe's fill value only if that
    // chunk was written at its proper offset.
    EXPECT_EQ(buffer.back(), 0xA5);

    in().steps = {scripted::Step{.count = 1000}, scripted::Step{.count = 0}};
    EXPECT_EQ(link.read(buffer.data(), 100000), 100000);
    // 1000 bytes, then nothing, then the rest: 99000 = 65536 + 33464.
    EXPECT_EQ(in().submitted, (std::vector<std::uint32_t>{65536, 34464, 65536, 65536, 65536, 33464}));

    // Writing follows the same rule: 70000 = 65536 + 4464.
    EXPECT_EQ(link.write(buffer.data(), 70000), 70000);
    EXPECT_EQ(out().submitted, (std::vector<std::uint32_t>{65536, 4464}));

    // A length of 0 succeeds without submitting a request, which the unchanged list sizes confirm.
    EXPECT_EQ(link.read(buffer.data(), 0), 0);
    EXPECT_EQ(link.write(buffer.data(), 0), 0);
    EXPECT_EQ(in().submitted.size(), 6u);
    EXPECT_EQ(out().submitted.size(), 2u);
}

struct FailureCase {
    const char* name;
    bool reading;
    scripted::Step step;
    const char* message;
    // Tells whether the link must cancel the request. One that never started has nothing to
    // cancel, while one that is still pending would go on using the caller's buffer.
    bool cancelled;
};

class BufferedTransferFailure : public PipeLinkTest, public ::testing::WithParamInterface<FailureCase> {};

// Only one step is queued, so the second transfer meets the pipe's normal behaviour and must
// deliver all 16 bytes. It would fail if the first had left its request occupied.
TEST_P(BufferedTransferFailure, RaisesItsMessageWithNothingLeftOutstanding)
{
    const FailureCase& c = GetParam();
    UsbQuorvexWinDataLink link(record);
    scripted::Pipe& pipe = c.reading ? in() : out();
    pipe.steps = {c.step};
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(messageOf([&] { c.reading ? link.read(buffer, 16) : link.write(buffer, 16); }), c.message);
    EXPECT_EQ(pipe.cancels, c.cancelled ? 1 : 0);
    EXPECT_EQ(backend.outstanding, 0);
    // The link stays usable after a failure.
    EXPECT_EQ(c.reading ? link.read(buffer, 16) : link.write(buffer, 16), 16);
}

// Reading has a separate text for each of the three stages: start, wait and result. Writing uses
// the same text for start and result, and only the cancel flag tells those two cases apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferedTransferFailure,
    ::testing::Values(
        FailureCase{"ReadNotPending", true, {.started = false}, "read operation failed (I/O pending)", false},
        FailureCase{"ReadTimedOut", true, {.wait = WaitOutcome::TimedOut, .completes = false}, "read operation timed out", true},
        FailureCase{"ReadResultFailed", true, {.completes = false}, "read operation failed (GetOverlappedResult)", true},
        FailureCase{"WriteNotPending", false, {.started = false}, "write operation failed", false},
        FailureCase{"WriteTimedOut", false, {.wait = WaitOutcome::TimedOut, .completes = false}, "write operation timed out", true},
        FailureCase{"WriteResultFailed", false, {.completes = false}, "write operation failed", true}),
    [](const auto& p) { return std::string(p.param.name); });

// The pair 2000 and 5000 shows which value counts: the read gives up after 2000 ms, so the second
// timeout plays no part here. The fault is set as idle behaviour because it has to last for all
// three reads.
TEST_F(PipeLinkTest, ATimeOutWaitsExactlyTheFirstTimeout)
{
    UsbQuorvexWinDataLink link(record);
    in().idle = {.wait = WaitOutcome::TimedOut, .completes = false};
    std::uint8_t byte = 0;
    for (auto [first, second] : {std::pair{10000, 10000}, {60000, 60000}, {2000, 5000}}) {
        link.setTimeouts(first, second);
        auto before = clock.now();
        EXPECT_EQ(messageOf([&] { link.read(&byte, 1); }), "read operation timed out");
        EXPECT_EQ(clock.now() - before, std::chrono::milliseconds(first));
    }
}

// Each request completes successfully but brings nothing, so the wait itself never times out and
// the link has to watch the clock over its passes. At 500 ms each, four passes fill the 2000 ms,
// and the bound of six leaves little room beyond that.
TEST_F(PipeLinkTest, EmptyCompletionsForeverStillEndAtTheTimeout)
{
    UsbQuorvexWinDataLink link(record);
    link.setTimeout(2000);
    in().idle = {.count = 0, .advanceMs = 500};
    std::uint8_t byte = 0;
    EXPECT_EQ(messageOf([&] { link.read(&byte, 1); }), "read operation timed out");
    EXPECT_LE(in().submitted.size(), 6u);
}

// The buffered transfers of both driver-based links, read and write, each with its own way of
// reporting a time-out.
struct SlowTransferCase {
    const char* name;
    bool ftdi;
    bool reading;
    const char* afterIdle; // the outcome of passes of nothing beyond the time-out after data
};

// The link is a member of the derived class and is therefore destroyed before the services and the
// backend it uses.
class ALongTransfer : public PipeLinkTest, public ::testing::WithParamInterface<SlowTransferCase> {
protected:
    std::unique_ptr<HDataLink> link;

    // A raised message, or the count returned.
    std::string outcome(std::vector<std::uint8_t>& buffer)
    {
        const auto length = static_cast<std::int32_t>(buffer.size());
        try {
            return std::to_string(GetParam().reading ? link->read(buffer.data(), length)
                                                     : link->write(buffer.data(), length));
        } catch (const HException& e) {
            return e.message();
        }
    }
};

// The timeout limits the gap since the last data and not the length of the whole transfer, so a
// slow but steady transfer may take longer than the timeout.
TEST_P(ALongTransfer, TimesOutOnlyAfterTheTimeoutWithoutData)
{
    const SlowTransferCase& c = GetParam();
    if (c.ftdi)
        link = std::make_unique<UsbdFtd2xxDataLink>(record, -1);
    else
        link = std::make_unique<UsbQuorvexWinDataLink>(record);
    link->setTimeout(2000);
    scripted::Pipe& pipe = c.reading ? in() : out();

    // Through the bridge a pass brings one packet: two status bytes, then the payload.
    const bool framed = c.ftdi && c.reading;
    // A packet of 64 bytes less its 2 status bytes leaves 62 bytes of payload. Writes through the
    // bridge carry no such framing and use the plain 1000.
    const std::uint32_t chunk = framed ? 62 : 1000;
    std::vector<std::uint8_t> packet(64, 0x5A);
    packet[0] = 0x31;
    packet[1] = 0x60;
    const scripted::Step data = framed ? scripted::Step{.data = packet, .advanceMs = 900}
                                       : scripted::Step{.count = chunk, .advanceMs = 900};
    // For a framed read, nothing means a packet with only the two status bytes, so the request
    // itself does not complete with 0 bytes.
    const scripted::Step empty = framed ? scripted::Step{.data = {0x31, 0x60}, .advanceMs = 100}
                                        : scripted::Step{.count = 0, .advanceMs = 100};

    // 2800 ms in all, more than the time-out, but no pass waited longer than 900 ms for data.
    pipe.steps = {data, data, data, empty, data};
    // Four data passes fill the buffer exactly. The longest gap is the empty pass and the data
    // pass after it, 100 + 900 = 1000 ms, which is well under 2000.
    std::vector<std::uint8_t> buffer(4 * chunk);
    EXPECT_EQ(outcome(buffer), std::to_string(buffer.size()));

    // After data, passes of nothing end it once more than the time-out has gone by since.
    pipe.steps = {data};
    // Data arrives at 900 ms and each empty pass then takes 500. After four of them the gap is
    // exactly 2000, which is not yet more than the timeout. The fifth ends the transfer at 900 +
    // 2500 = 3400 ms, the upper bound checked below.
    pipe.idle = empty;
    pipe.idle.advanceMs = 500;
    const auto before = clock.now();
    EXPECT_EQ(outcome(buffer), c.afterIdle);
    EXPECT_GT(clock.now() - before, std::chrono::milliseconds(900 + 2000));
    EXPECT_LE(clock.now() - before, std::chrono::milliseconds(900 + 2000 + 500));
    EXPECT_EQ(backend.outstanding, 0);
}

// The bridge link raises nothing: its read returns the 62 payload bytes that did arrive, and its
// write returns -1 although one chunk had gone out.
INSTANTIATE_TEST_SUITE_P(Cases, ALongTransfer,
                         ::testing::Values(SlowTransferCase{"NativeRead", false, true, "read operation timed out"},
                                           SlowTransferCase{"NativeWrite", false, false, "write operation timed out"},
                                           SlowTransferCase{"FtdiRead", true, true, "62"},
                                           SlowTransferCase{"FtdiWrite", true, false, "-1"}),
                         [](const auto& p) { return std::string(p.param.name); });

// The 100000 bytes go out as one request, unlike in the buffered calls, because a packet call
// stands for exactly one transfer. Failures come back as -1, and a short count is returned without
// a second request.
TEST_F(PipeLinkTest, SinglePacketsNeverSplitNorRaise)
{
    UsbQuorvexWinDataLink link(record);
    std::vector<std::uint8_t> buffer(100000);
    EXPECT_EQ(link.readPacket(buffer.data(), 100000), 100000);
    EXPECT_EQ(in().submitted, (std::vector<std::uint32_t>{100000}));

    // One step for each of the five reads below, in that order. In the last the wait times out but
    // the request has completed, so the link must still ask for the result, or 7 bytes already
    // delivered would be lost.
    in().steps = {{.count = 10}, {.started = false}, {.completes = false},
                  {.wait = WaitOutcome::TimedOut, .completes = false}, {.wait = WaitOutcome::TimedOut, .count = 7}};
    EXPECT_EQ(link.readPacket(buffer.data(), 64), 10);
    EXPECT_EQ(link.readPacket(buffer.data(), 64), -1);
    EXPECT_EQ(link.readPacket(buffer.data(), 64), -1);
    EXPECT_EQ(link.readPacket(buffer.data(), 64), -1);
    EXPECT_EQ(link.readPacket(buffer.data(), 64), 7); // done just as the wait gave up
    EXPECT_EQ(in().cancels, 2);

    // A time-out on the out pipe must free its request again, so the next write goes through in
    // full.
    out().steps = {{.wait = WaitOutcome::TimedOut, .completes = false}};
    EXPECT_EQ(link.writePacket(buffer.data(), 64), -1);
    EXPECT_EQ(link.writePacket(buffer.data(), 64), 64);
    EXPECT_EQ(out().cancels, 1);
    EXPECT_EQ(backend.outstanding, 0);
}

// Single-transfer results of the driver-based links stay within the length asked, whatever the
// driver reports, and a negative length is a failure.
struct BoundCase {
    const char* name;
    std::function<std::int32_t(UsbQuorvexWinDataLink&, UsbdFtd2xxDataLink&, std::uint8_t*)> call;
    scripted::Step step;
    std::int32_t expected;
};

class SingleTransferBound : public PipeLinkTest, public ::testing::WithParamInterface<BoundCase> {};

// The step is put on both pipes, so a case need not say which direction it uses. Where the length
// is refused or 0, the expected result comes without a reported count.
TEST_P(SingleTransferBound, ReportsNoMoreThanTheLengthAsked)
{
    UsbQuorvexWinDataLink native(record);
    UsbdFtd2xxDataLink bridge(record, -1);
    in().steps = {GetParam().step};
    out().steps = {GetParam().step};
    std::uint8_t buffer[64] = {};
    EXPECT_EQ(GetParam().call(native, bridge, buffer), GetParam().expected);
    EXPECT_EQ(backend.outstanding, 0);
}

// This is 2147483647, the largest length the signed interface can express.
constexpr std::int32_t huge = std::numeric_limits<std::int32_t>::max();

// Counts arrive unsigned and results are signed, so the limit has to be applied before the
// conversion. UINT32_MAX taken as signed would be -1 and look like a failure, and 0x80000000 is
// just one more than huge but would turn into the most negative value.
INSTANTIATE_TEST_SUITE_P(
    Cases, SingleTransferBound,
    ::testing::Values(
        BoundCase{"ReadPacketOverReported", [](auto& n, auto&, auto* b) { return n.readPacket(b, 64); },
                  {.count = 64, .reports = 65}, 64},
        BoundCase{"WritePacketReportsAllOnes", [](auto& n, auto&, auto* b) { return n.writePacket(b, 64); },
                  {.reports = UINT32_MAX}, 64},
        // Nothing moves into the small buffer; only the count is the driver's fault.
        BoundCase{"ReadPacketOfAHugeLength", [](auto& n, auto&, auto* b) { return n.readPacket(b, huge); },
                  {.count = 0, .reports = 0x80000000u}, huge},
        BoundCase{"WritePacketOfAHugeLength", [](auto& n, auto&, auto* b) { return n.writePacket(b, huge); },
                  {.count = 0, .reports = 0xFFFFFFF0u}, huge},
        BoundCase{"ReadPacketNegativeLength", [](auto& n, auto&, auto* b) { return n.readPacket(b, -1); }, {}, -1},
        BoundCase{"WritePacketNegativeLength", [](auto& n, auto&, auto* b) { return n.writePacket(b, -5); }, {}, -1},
        BoundCase{"BridgeReadPacketOverReported", [](auto&, auto& f, auto* b) { return f.readPacket(b, 64); },
                  {.count = 10, .reports = 100}, 64},
        BoundCase{"BridgeReadNegativeLength", [](auto&, auto& f, auto* b) { return f.read(b, -1); }, {}, -1},
        BoundCase{"BridgeReadMostNegativeLength",
                  [](auto&, auto& f, auto* b) { return f.read(b, std::numeric_limits<std::int32_t>::min()); }, {}, -1},
        BoundCase{"BridgeReadNothing", [](auto&, auto& f, auto* b) { return f.read(b, 0); }, {}, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// The calls are accepted because the interface has them, but nothing may reach the driver: no
// transfer on the in pipe, no control request, and 0 as the count read.
TEST_F(PipeLinkTest, UnsupportedOperationsOfTheNativeLinkDoNothing)
{
    UsbQuorvexWinDataLink link(record);
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(link.readEndpoint(1, buffer, 8), 0);
    link.resetDevice();
    link.purge();
    EXPECT_TRUE(in().submitted.empty());
    EXPECT_TRUE(in().controls.empty());
}

} // namespace
