/*
 * Drives the simulated devices through the platform seam and checks what opens, transfers, cancels
 * and unplugging do to pipes and requests. A test usually opens both pipes, sets up a fault on the
 * probe, submits a transfer, waits for it and then asks for its result. The wait tells only that
 * the transfer ended; the result tells whether bytes moved, so the two are checked apart. The
 * fixture's world runs on virtual time, which allows exact checks of elapsed time, and its
 * teardown wants no handle or transfer left over.
 */
#include "SimHarness.h"

#include "sim/SimPipeFiles.h"

using namespace simtest;
using Outcome = platform::PipeRequest::WaitOutcome;

namespace {

class SimPipeFiles : public WorldTest {
protected:
    // The base class holds the world, so it is already built when this initializer attaches the
    // probe.
    sim::VirtualDevice& probe = world.attachProbe(sim::ProbeConfig{});

    platform::PipeOpenResult open(const std::string& pipe) { return platform::pipeFiles().open(probe.devicePath() + "\\" + pipe); }
};

} // namespace

TEST_F(SimPipeFiles, SecondOpenOfAnOpenPipeIsBusy)
{
    for (const char* name : {"PIPE00", "PIPE01"}) {
        platform::PipeOpenResult first = open(name);
        ASSERT_TRUE(first.file);
        EXPECT_EQ(first.failure, platform::OpenFailure::None);
        platform::PipeOpenResult second = open(name);
        EXPECT_FALSE(second.file);
        EXPECT_EQ(second.failure, platform::OpenFailure::Busy);
        // `first` lives until the end of the round, so without this reset the open below would be
        // Busy too. That one's file is a temporary and closes with its statement, which leaves the
        // pipe free.
        first.file.reset();
        EXPECT_TRUE(open(name).file);
    }
}

TEST_F(SimPipeFiles, OnlyTheTwoPipesOfAnAttachedProbeOpen)
{
    // Attached, but not as a probe: even a well-formed PIPE00 path below it must be refused.
    sim::VirtualDevice& other = world.attachDevice(0x046D, 0xC52B, "ABC");
    // In order: a pipe number that does not exist, the right name in the wrong case, a device path
    // without a pipe, a device that is not attached, and a pipe of a device that is no probe.
    const std::string names[] = {
        probe.devicePath() + "\\PIPE02", probe.devicePath() + "\\pipe00", probe.devicePath(),
        "\\\\?\\usb#vid_7a11&pid_0010#nobody#{a5dcbf10-6530-11d2-901f-00c04fb951ed}\\PIPE00",
        other.devicePath() + "\\PIPE00",
    };
    for (const std::string& name : names) {
        platform::PipeOpenResult result = platform::pipeFiles().open(name);
        EXPECT_FALSE(result.file) << name;
        EXPECT_EQ(result.failure, platform::OpenFailure::Other) << name;
    }
    // Refused opens count as attempts as well: five names, five attempts.
    EXPECT_EQ(world.pipeOpenAttempts(), std::size(names));
}

TEST_F(SimPipeFiles, RefusedOpens)
{
    struct Case {
        sim::Pipe pipe;
        platform::OpenFailure failure;
    };
    for (const Case& c : {Case{sim::Pipe::In, platform::OpenFailure::Busy}, Case{sim::Pipe::In, platform::OpenFailure::Other},
                          Case{sim::Pipe::Out, platform::OpenFailure::Busy}, Case{sim::Pipe::Out, platform::OpenFailure::Other}}) {
        // One refusal for one pipe. Both pipes are opened in each round, so the other one shows
        // that the refusal does not spread.
        probe.refuseOpen(c.pipe, c.failure, 1);
        platform::PipeOpenResult in = open("PIPE00");
        platform::PipeOpenResult out = open("PIPE01");
        const platform::PipeOpenResult& refused = c.pipe == sim::Pipe::In ? in : out;
        const platform::PipeOpenResult& opened = c.pipe == sim::Pipe::In ? out : in;
        EXPECT_FALSE(refused.file);
        // A refused open holds nothing, so the same pipe can be opened again below while `in` and
        // `out` are still alive.
        EXPECT_EQ(refused.failure, c.failure);
        EXPECT_TRUE(opened.file);
        // Refused once only.
        EXPECT_TRUE((c.pipe == sim::Pipe::In ? open("PIPE00") : open("PIPE01")).file);
    }
}

TEST_F(SimPipeFiles, RequestCreationCanFail)
{
    platform::PipeOpenResult in = open("PIPE00");
    platform::PipeOpenResult out = open("PIPE01");
    // The argument picks which creation fails, not how many: the first succeeds, the second fails,
    // the third succeeds. The count runs across both pipes of the probe.
    probe.failRequestCreation(2);
    std::unique_ptr<platform::PipeRequest> first = in.file->createRequest();
    std::unique_ptr<platform::PipeRequest> second = out.file->createRequest();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    std::unique_ptr<platform::PipeRequest> third = out.file->createRequest();
    EXPECT_TRUE(third);
    // The failed creation leaves no handle behind, so only `first` and `third` count.
    EXPECT_EQ(world.handles().requests, 2u);
}

TEST_F(SimPipeFiles, ReadCompletesAtOnceWithWhatIsThere)
{
    Pipes pipes = openPipes(probe.devicePath());
    ASSERT_TRUE(pipes.send(request(loaderTagConnect)));
    // Taken after the send, so that only the read is timed. The two-byte reply is already waiting,
    // and a read of 100 bytes ends with those two instead of waiting for more.
    const auto before = elapsed();
    EXPECT_EQ(pipes.receive(100), (Bytes{0xFE, 0x01}));
    EXPECT_EQ(elapsed(), before);
}

TEST_F(SimPipeFiles, ShortCompletions)
{
    Pipes pipes = openPipes(probe.devicePath());
    // Pieces of at most 5 bytes mean at least sixteen reads for the 77-byte answer (15 × 5 + 2).
    // The loop ends when a further read finds nothing within its 10 ms.
    probe.limitReadCompletion(5);
    ASSERT_TRUE(pipes.send(request(loaderTagGetInfo)));
    std::size_t total = 0;
    while (std::optional<Bytes> part = pipes.receive(77, 10)) {
        EXPECT_LE(part->size(), 5u);
        total += part->size();
    }
    EXPECT_EQ(total, 77u);
    EXPECT_EQ(probe.transfers().back().length, 77u);
}

TEST_F(SimPipeFiles, ReadWithoutDataTimesOutOnVirtualTime)
{
    Pipes pipes = openPipes(probe.devicePath());
    Bytes buffer(8);
    ASSERT_TRUE(pipes.inRequest->submitRead(buffer.data(), 8));
    EXPECT_FALSE(pipes.inRequest->submitRead(buffer.data(), 8)); // one transfer at a time
    const auto before = elapsed();
    // A wait that times out does not end the transfer: it stays outstanding, without a result,
    // until the cancel. The minute passes on the virtual clock only.
    EXPECT_EQ(pipes.inRequest->wait(60000), Outcome::TimedOut);
    EXPECT_EQ(elapsed() - before, std::chrono::milliseconds(60000));
    EXPECT_FALSE(pipes.inRequest->result());
    EXPECT_EQ(world.outstandingRequests(), 1u);
    pipes.inRequest->cancel();
    EXPECT_EQ(world.outstandingRequests(), 0u);
    pipes.inRequest->cancel(); // nothing outstanding: nothing happens

    // Data that comes after the cancel is there for the next read.
    ASSERT_TRUE(pipes.send(request(loaderTagConnect)));
    EXPECT_EQ(pipes.receive(2), (Bytes{0xFE, 0x01}));
}

TEST_F(SimPipeFiles, CompletionEventResetsOnceSeen)
{
    Pipes pipes = openPipes(probe.devicePath());
    const Bytes connect = request(loaderTagConnect);
    // Five bytes are the whole request: the tag and the four-byte key.
    ASSERT_TRUE(pipes.outRequest->submitWrite(connect.data(), 5));
    EXPECT_EQ(pipes.outRequest->wait(0), Outcome::Signalled);
    // The first wait used up the signal, so this one runs its full 500 ms although the write is
    // long done. The result is not used up and can be read again.
    EXPECT_EQ(pipes.outRequest->wait(500), Outcome::TimedOut);
    EXPECT_EQ(pipes.outRequest->result(), 5u);
    EXPECT_EQ(pipes.outRequest->result(), 5u);
    // Just the second wait took time; in this world the write itself costs none.
    EXPECT_EQ(elapsed(), std::chrono::milliseconds(500));
}

TEST_F(SimPipeFiles, DestroyingARequestCancelsItsTransfer)
{
    Pipes pipes = openPipes(probe.devicePath());
    Bytes buffer(8);
    ASSERT_TRUE(pipes.inRequest->submitRead(buffer.data(), 8));
    EXPECT_EQ(world.outstandingRequests(), 1u);
    // Two pipe files and two requests. Destroying the request takes its transfer and one handle
    // away.
    EXPECT_EQ(world.openHandles(), 4u);
    pipes.inRequest.reset();
    EXPECT_EQ(world.outstandingRequests(), 0u);
    EXPECT_EQ(world.openHandles(), 3u);
}

// A cancellation the device does not let end: the canceller waits its bound, then the read stays
// with the driver and takes the next reply into its own memory, never into the caller's buffer.
class ACancellationThatDoesNotEnd : public SimPipeFiles, public ::testing::WithParamInterface<bool> {};

TEST_P(ACancellationThatDoesNotEnd, NeverWritesIntoTheCallersBuffer)
{
    const bool destroy = GetParam(); // the request goes while the driver still holds its transfer
    Pipes pipes = openPipes(probe.devicePath());
    probe.holdCancellations(1);
    // The filler differs from both reply bytes, 0xFE and 0x01, so a stray write would show.
    auto caller = std::make_unique<Bytes>(2, 0xEE);
    ASSERT_TRUE(pipes.inRequest->submitRead(caller->data(), 2));
    EXPECT_EQ(pipes.inRequest->wait(100), Outcome::TimedOut);
    const auto before = elapsed();
    pipes.inRequest->cancel();
    EXPECT_EQ(elapsed() - before, std::chrono::milliseconds(sim::SimPipeRequest::cancelBoundMs));
    EXPECT_EQ(world.outstandingRequests(), 1u);
    EXPECT_FALSE(pipes.inRequest->result());
    EXPECT_FALSE(pipes.inRequest->submitRead(caller->data(), 2)) << "a transfer the driver holds is not started again";
    if (destroy) {
        pipes.inRequest.reset();
        caller.reset(); // gone with its owner: a late write into it would be a use after free
        EXPECT_EQ(world.abandonedTransfers(), 1u);
        // The outgoing request is the one left; the abandoned transfer is counted apart from the
        // request handles.
        EXPECT_EQ(world.handles().requests, 1u);
    }

    ASSERT_TRUE(pipes.send(request(loaderTagConnect))); // its reply ends the held read
    EXPECT_EQ(world.outstandingRequests(), 0u);
    if (destroy)
        return;
    // The held read has ended with the reply, but its caller had cancelled it, so no result
    // appears. That reply is used up, which is why a second connect is needed before the request
    // can read one.
    EXPECT_FALSE(pipes.inRequest->result());
    EXPECT_EQ(*caller, Bytes(2, 0xEE));
    ASSERT_TRUE(pipes.send(request(loaderTagConnect)));
    EXPECT_EQ(pipes.receive(2), (Bytes{0xFE, 0x01}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ACancellationThatDoesNotEnd, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Destroyed" : "Cancelled"; });

TEST_F(SimPipeFiles, WritesThatNeverCompleteOrFail)
{
    Pipes pipes = openPipes(probe.devicePath());
    const Bytes connect = request(loaderTagConnect);

    // A stalled write neither signals nor gives a result, so it has to be cancelled before the
    // request can carry the next one.
    probe.stallWrites(1);
    ASSERT_TRUE(pipes.outRequest->submitWrite(connect.data(), 5));
    EXPECT_EQ(pipes.outRequest->wait(10000), Outcome::TimedOut);
    EXPECT_FALSE(pipes.outRequest->result());
    pipes.outRequest->cancel();

    probe.failWrites(1);
    ASSERT_TRUE(pipes.outRequest->submitWrite(connect.data(), 5));
    // A failed write signals as well: Signalled means ended, not succeeded.
    EXPECT_EQ(pipes.outRequest->wait(10000), Outcome::Signalled);
    EXPECT_FALSE(pipes.outRequest->result());

    // Neither write reached the probe, so the good one below leaves the only tag.
    EXPECT_TRUE(probe.probe()->requestTags().empty());
    EXPECT_TRUE(pipes.send(connect));
    EXPECT_EQ(probe.probe()->requestTags(), (Bytes{loaderTagConnect}));
}

TEST_F(SimPipeFiles, TransfersInTheWrongDirectionAreNotStarted)
{
    Pipes pipes = openPipes(probe.devicePath());
    Bytes buffer(8);
    // Refused when submitted, so nothing is outstanding and no cancel is needed.
    EXPECT_FALSE(pipes.inRequest->submitWrite(buffer.data(), 8));
    EXPECT_FALSE(pipes.outRequest->submitRead(buffer.data(), 8));
    EXPECT_TRUE(probe.transfers().empty());
}

TEST_F(SimPipeFiles, UnpluggedDeviceEndsItsPipes)
{
    Pipes pipes = openPipes(probe.devicePath());
    Bytes buffer(8);
    ASSERT_TRUE(pipes.inRequest->submitRead(buffer.data(), 8));
    probe.unplug();
    // Unplugging ends the pending read early, with a signal but no result.
    EXPECT_EQ(pipes.inRequest->wait(1000), Outcome::Signalled);
    EXPECT_FALSE(pipes.inRequest->result());
    EXPECT_FALSE(pipes.inRequest->submitRead(buffer.data(), 8));
    EXPECT_FALSE(pipes.outRequest->submitWrite(buffer.data(), 8));
    const std::uint8_t off = 0;
    EXPECT_FALSE(pipes.in->control(platform::controlResetOnPipe, &off, 1));
    // Other, not Busy, although `pipes` still holds the old file.
    EXPECT_EQ(open("PIPE00").failure, platform::OpenFailure::Other);

    // Plugged in again: the old handles stay dead, new ones work.
    probe.plugIn();
    EXPECT_FALSE(pipes.outRequest->submitWrite(buffer.data(), 8));
    // The dead handles are still held here, yet they do not make the new opens Busy.
    Pipes fresh = openPipes(probe.devicePath());
    EXPECT_EQ(fresh.exchange(request(loaderTagConnect), 2), (Bytes{0xFE, 0x01}));
}

TEST(SimWireModel, CostsVirtualTime)
{
    sim::VirtualWorld slow({.realTime = false, .wire = {1000, std::chrono::milliseconds(1)}, .startTick = 0});
    // openPipes goes through the platform services, so this scope must be in place before it runs.
    platform::ScopedServices scope(slow.services());
    sim::VirtualDevice& device = slow.attachProbe(sim::ProbeConfig{});
    Pipes pipes = openPipes(device.devicePath());

    ASSERT_TRUE(pipes.send(request(loaderTagConnect)));
    // 1 ms for the transfer plus 1 ms for each of its five bytes. The two-byte read then adds 1 +
    // 2, from 6 to 9.
    EXPECT_EQ(slow.now(), std::chrono::milliseconds(1 + 5));
    EXPECT_EQ(pipes.receive(2), (Bytes{0xFE, 0x01}));
    EXPECT_EQ(slow.now(), std::chrono::milliseconds(6 + 1 + 2));
}

TEST(SimRealTimeWorld, ServesTheSystemClock)
{
    sim::VirtualWorld world({.realTime = true, .wire = sim::WireModel::usbFullSpeed(), .startTick = 0});
    EXPECT_EQ(world.virtualClock(), nullptr);
    EXPECT_NE(dynamic_cast<platform::RealClock*>(world.services().clock), nullptr);
    EXPECT_EQ(sim::WireModel::usbFullSpeed().transferTime(1216), std::chrono::milliseconds(2));
}
