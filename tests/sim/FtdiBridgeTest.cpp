/*
 * Checks the virtual FTDI bridge that sits between the host and some probes. Replies reach the
 * host in packets of up to 64 bytes, each led by two status bytes, and an idle read ends with the
 * status bytes alone once the latency time is over. Control requests on the in pipe set the
 * latency, purge either direction or set the bit mode; the device records them and can be told to
 * refuse them.
 */
#include "SimHarness.h"

#include "sim/FtdiFraming.h"

using namespace simtest;

namespace {

class SimFtdiBridge : public WorldTest {
protected:
    // Product 5 is reached through the bridge. The default product, 16, returns its replies
    // without packets or status bytes.
    sim::VirtualDevice& attachBridgeProbe()
    {
        sim::ProbeConfig config;
        config.productId = 5;
        config.loadAddress = 0x2000;
        return world.attachProbe(config);
    }

    // Builds the 16-byte block by hand: four zero bytes, then request, value and index as 32-bit
    // little-endian numbers at offsets 4, 8 and 12. A value of 0x02FF, for example, becomes FF 02
    // 00 00 at offset 8.
    static bool vendorRequest(platform::PipeFile& pipe, std::uint32_t request, std::uint32_t value, std::uint32_t index = 1)
    {
        Bytes block(16, 0);
        for (int i = 0; i < 4; ++i) {
            block[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(request >> (8 * i));
            block[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(value >> (8 * i));
            block[static_cast<std::size_t>(12 + i)] = static_cast<std::uint8_t>(index >> (8 * i));
        }
        return pipe.control(platform::controlVendorRequest, block.data(), 16);
    }
};

} // namespace

TEST_F(SimFtdiBridge, RepliesComeAsPacketsWithStatusBytes)
{
    sim::VirtualDevice& device = attachBridgeProbe();
    Pipes pipes = openPipes(device.devicePath());
    ASSERT_TRUE(pipes.send(request(loaderTagGetInfo)));
    ASSERT_TRUE(pipes.send(request(loaderTagGetInfo)));

    // Both replies are queued before the read, so they are framed as one stream: the second starts
    // at payload byte 77, in the middle of the second packet, which holds bytes 62 to 123.
    std::optional<Bytes> raw = pipes.receive(4096);
    ASSERT_TRUE(raw);
    // 154 payload bytes: 62 + 62 + 30, each packet after two status bytes.
    ASSERT_EQ(raw->size(), 64u + 64u + 32u);
    Bytes payload;
    // Packets start at 0, 64 and 128. The last has only 32 bytes, hence the min, which makes its
    // payload run from 130 to 160.
    for (std::size_t at = 0; at < raw->size(); at += 64) {
        EXPECT_EQ(raw->at(at), 0x31);
        EXPECT_EQ(raw->at(at + 1), 0x60);
        payload.insert(payload.end(), raw->begin() + static_cast<std::ptrdiff_t>(at + 2),
                       raw->begin() + static_cast<std::ptrdiff_t>(std::min(at + 64, raw->size())));
    }
    ASSERT_EQ(payload.size(), 154u);
    EXPECT_EQ(payload[0], 0xF7);
    EXPECT_EQ(payload[77], 0xF7);
    EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + 77, payload.begin() + 77));
}

TEST(SimFtdiFraming, FitsTheRoomOfTheRead)
{
    struct Case {
        std::size_t payload;
        std::uint32_t room;
        std::uint32_t framed;
        std::size_t left;
    };
    // 130 bytes split into 62 + 62 + 6. With a room of 130 only two whole packets fit, as the 2
    // bytes left over could hold no payload, so 6 bytes stay queued. Rooms of 2 and 1 get status
    // bytes only and take nothing from the payload.
    const Case cases[] = {
        {130, 4096, 64 + 64 + 8, 0}, {130, 130, 128, 6}, {2, 4096, 4, 0}, {0, 4096, 2, 0}, {5, 2, 2, 5}, {5, 1, 1, 5},
    };
    for (const Case& c : cases) {
        std::deque<std::uint8_t> payload(c.payload, 0x42);
        // The size is asked first because frameForHost removes the bytes it sends from the queue.
        EXPECT_EQ(sim::framedSize(payload.size(), c.room), c.framed);
        EXPECT_EQ(sim::frameForHost(payload, c.room).size(), c.framed) << c.payload << " in " << c.room;
        EXPECT_EQ(payload.size(), c.left);
    }
}

TEST_F(SimFtdiBridge, IdleReadGetsStatusOnlyAfterTheLatency)
{
    sim::VirtualDevice& device = attachBridgeProbe();
    Pipes pipes = openPipes(device.devicePath());

    auto before = elapsed();
    EXPECT_EQ(pipes.receive(4096), (Bytes{0x31, 0x60}));
    // 16 ms is the latency before any request changes it.
    EXPECT_EQ(elapsed() - before, std::chrono::milliseconds(16));

    ASSERT_TRUE(vendorRequest(*pipes.in, sim::ftdiRequestSetLatencyTimer, 1));
    EXPECT_EQ(device.latencyMs(), 1u);
    before = elapsed();
    EXPECT_EQ(pipes.receive(4096), (Bytes{0x31, 0x60}));
    EXPECT_EQ(elapsed() - before, std::chrono::milliseconds(1));

    // A wait shorter than the latency times out and leaves the read outstanding.
    ASSERT_TRUE(vendorRequest(*pipes.in, sim::ftdiRequestSetLatencyTimer, 16));
    Bytes buffer(64);
    ASSERT_TRUE(pipes.inRequest->submitRead(buffer.data(), 64));
    EXPECT_EQ(pipes.inRequest->wait(10), platform::PipeRequest::WaitOutcome::TimedOut);
    EXPECT_EQ(world.outstandingRequests(), 1u);
    // The buffer is destroyed before the pipes, so the read still pointing at it has to be ended
    // here.
    pipes.inRequest->cancel();
}

TEST_F(SimFtdiBridge, VendorRequestsAreRecordedAndAct)
{
    sim::VirtualDevice& device = attachBridgeProbe();
    Pipes pipes = openPipes(device.devicePath());

    ASSERT_TRUE(pipes.send(request(loaderTagConnect)));
    // The count is of payload waiting for the host, without the status bytes. The receive purge
    // then throws this unread reply away.
    EXPECT_EQ(device.pendingToHost(), 2u);
    EXPECT_TRUE(vendorRequest(*pipes.in, sim::ftdiRequestReset, sim::ftdiPurgeRx));
    EXPECT_EQ(device.pendingToHost(), 0u);

    // A request received in part is dropped by the transmit purge, so the next one is understood.
    Bytes info = request(loaderTagGetInfo);
    // Without the purge these three bytes would be taken as the start of the next request, and the
    // complete one sent after them would be read out of step.
    ASSERT_TRUE(pipes.send(Bytes(info.begin(), info.begin() + 3)));
    EXPECT_TRUE(vendorRequest(*pipes.in, sim::ftdiRequestReset, sim::ftdiPurgeTx));
    ASSERT_TRUE(pipes.send(info));
    EXPECT_EQ(device.pendingToHost(), 77u);

    EXPECT_TRUE(vendorRequest(*pipes.in, sim::ftdiRequestSetBitMode, 0x02FF, 3));
    EXPECT_EQ(device.bitMode(), 0x02FF);

    const std::vector<sim::VendorRequestRecord>& log = device.vendorRequests();
    // Only the control requests are logged; the requests sent through the out pipe are not.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].value, 1u);
    EXPECT_EQ(log[1].value, 2u);
    EXPECT_EQ(log[2].request, 11u);
    EXPECT_EQ(log[2].index, 3u);
}

TEST_F(SimFtdiBridge, VendorRequestsCanBeRefused)
{
    sim::VirtualDevice& device = attachBridgeProbe();
    Pipes pipes = openPipes(device.devicePath());

    // Refuses the next two requests of this number. The reset sent in between is accepted and uses
    // up neither refusal.
    device.refuseVendorRequest(sim::ftdiRequestSetLatencyTimer, 2);
    EXPECT_TRUE(vendorRequest(*pipes.in, sim::ftdiRequestReset, sim::ftdiPurgeRx));
    EXPECT_FALSE(vendorRequest(*pipes.in, sim::ftdiRequestSetLatencyTimer, 1));
    EXPECT_FALSE(vendorRequest(*pipes.in, sim::ftdiRequestSetLatencyTimer, 1));
    EXPECT_EQ(device.latencyMs(), sim::ftdiDefaultLatencyMs);
    EXPECT_TRUE(vendorRequest(*pipes.in, sim::ftdiRequestSetLatencyTimer, 1));
    EXPECT_EQ(device.latencyMs(), 1u);

    // With no number given, the refusal applies to each of the different requests tried below.
    device.refuseVendorRequest(std::nullopt);
    for (std::uint32_t request : {0u, 9u, 11u})
        EXPECT_FALSE(vendorRequest(*pipes.in, request, 0));
    // Four requests before this and three after it: refused ones are recorded as well.
    EXPECT_EQ(device.vendorRequests().size(), 7u);
    EXPECT_FALSE(device.vendorRequests().back().accepted);
}

TEST_F(SimFtdiBridge, ResetOnPipeIsRecordedAndRefusable)
{
    sim::VirtualDevice& device = attachBridgeProbe();
    Pipes pipes = openPipes(device.devicePath());
    const std::uint8_t off = 0;

    // Only the first request is refused, yet both are recorded below.
    device.refuseResetOnPipe(1);
    EXPECT_FALSE(pipes.in->control(platform::controlResetOnPipe, &off, 1));
    EXPECT_TRUE(pipes.in->control(platform::controlResetOnPipe, &off, 1));
    ASSERT_EQ(device.resetOnPipeRequests().size(), 2u);
    EXPECT_EQ(device.resetOnPipeRequests()[1].setting, 0);
    EXPECT_TRUE(device.resetOnPipeRequests()[1].accepted);

    // Only "PIPE00" takes control requests, and only well-formed ones.
    EXPECT_FALSE(pipes.out->control(platform::controlResetOnPipe, &off, 1));
    // This code needs the 16-byte block and gets a single byte; the code on the next line is
    // neither of the two the pipe knows.
    EXPECT_FALSE(pipes.in->control(platform::controlVendorRequest, &off, 1));
    EXPECT_FALSE(pipes.in->control(0x220000, &off, 1));
}
