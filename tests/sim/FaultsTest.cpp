/*
 * Injects faults into a virtual probe and checks how its replies change and when they return to
 * normal. A rule names a fault and may add a count and a request tag; a matching request uses it
 * up and is put on record. The last test has the device leave the bus after a set number of
 * answers and counts the calls made once it is gone.
 */
#include "SimHarness.h"

#include "loader/MemoryChecksum.h"

using namespace simtest;

namespace {

class SimFaults : public WorldTest {
protected:
    // The order of these members matters: probe is initialised from device, and members are
    // initialised in the order they are declared.
    sim::VirtualDevice& device = world.attachProbe(sim::ProbeConfig{});
    sim::VirtualProbe& probe = *device.probe();
};

} // namespace

TEST_F(SimFaults, EachFaultChangesItsReply)
{
    // A new probe's memory reads as erased, 0xFF throughout, so the true checksum of its first 16
    // bytes can be worked out here.
    const Bytes erased(16, 0xFF);
    const std::uint32_t erasedSum = memoryChecksum(erased.data(), erased.size());
    struct Case {
        sim::Fault fault;
        Bytes request;
        std::uint32_t replyLength;
        std::optional<Bytes> reply; // none: no answer
    };
    const Case cases[] = {
        {sim::Fault::NoReply, request(loaderTagConnect), 2, std::nullopt},
        {sim::Fault::WrongTag, request(loaderTagConnect), 2, Bytes{0xFF, 0x01}},
        {sim::Fault::StatusZero, request(loaderTagDisconnect), 2, Bytes{0xFD, 0x00}},
        {sim::Fault::StatusZero, memoryRequest(loaderTagEraseMemory, 0, 16), 2, Bytes{0xFA, 0x00}},
        {sim::Fault::Busy, request(loaderTagConnect), 2, Bytes{0xFE, 0xFF}},
        {sim::Fault::CorruptChecksum, memoryRequest(loaderTagCheckMemory, 0, 16), 6, std::nullopt},
    };
    for (const Case& c : cases) {
        Pipes pipes = openPipes(device.devicePath());
        // Without a count the rule applies once, which is why the repeated request below gets its
        // normal answer.
        probe.faults().inject(c.fault);
        std::optional<Bytes> reply = pipes.exchange(c.request, c.replyLength);
        // For this row the empty expectation does not mean silence: the reply does arrive, and
        // only its checksum, the word at offset 2, has to differ from the true one.
        if (c.fault == sim::Fault::CorruptChecksum) {
            ASSERT_TRUE(reply);
            EXPECT_NE(wordAt(*reply, 2), erasedSum);
        } else {
            EXPECT_EQ(reply, c.reply) << static_cast<int>(c.fault);
        }
        // Used up: the same request is answered properly now.
        std::optional<Bytes> again = pipes.exchange(c.request, c.replyLength);
        ASSERT_TRUE(again);
        // For Busy, for example, the first reply is FE FF and the second FE 01; for NoReply an
        // absent answer is compared with a present one.
        EXPECT_NE(again, reply);
    }
}

TEST_F(SimFaults, CountsAndTagFilters)
{
    Pipes pipes = openPipes(device.devicePath());
    probe.faults().inject(sim::Fault::NoReply, 2);
    // Limited to erase requests, so once the two NoReply deliveries are used up the third connect
    // succeeds although this rule still stands.
    probe.faults().inject(sim::Fault::StatusZero, sim::always, loaderTagEraseMemory);

    EXPECT_FALSE(pipes.exchange(request(loaderTagConnect), 2));
    EXPECT_FALSE(pipes.exchange(request(loaderTagConnect), 2));
    EXPECT_EQ(pipes.exchange(request(loaderTagConnect), 2), (Bytes{0xFE, 0x01}));
    for (std::uint32_t address : {0x100u, 0x200u, 0x300u})
        EXPECT_EQ(pipes.exchange(memoryRequest(loaderTagEraseMemory, address, 4), 2), (Bytes{0xFA, 0x00}));
    // A status fault has nothing to spoil in the information reply and is not used up by it.
    std::optional<Bytes> info = pipes.exchange(request(loaderTagGetInfo), 77);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size(), 77u);

    // Each delivery is on record with its request; the rules cleared, the record stays.
    probe.faults().clear();
    // Connect carries no address and is recorded with 0. The third connect and the information
    // request were answered unchanged and leave no record.
    const std::vector<sim::DeliveredFault> expected{
        {sim::Fault::NoReply, loaderTagConnect, 0},
        {sim::Fault::NoReply, loaderTagConnect, 0},
        {sim::Fault::StatusZero, loaderTagEraseMemory, 0x100},
        {sim::Fault::StatusZero, loaderTagEraseMemory, 0x200},
        {sim::Fault::StatusZero, loaderTagEraseMemory, 0x300},
    };
    EXPECT_TRUE(probe.faults().delivered() == expected) << probe.faults().delivered().size() << " delivered";
}

TEST_F(SimFaults, BusyForever)
{
    Pipes pipes = openPipes(device.devicePath());
    probe.faults().inject(sim::Fault::Busy, sim::always);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(pipes.exchange(request(loaderTagConnect), 2), (Bytes{0xFE, 0xFF}));
    // A busy answer must not count as a connection, however often it is given.
    EXPECT_FALSE(probe.connected());
    probe.faults().clear();
    EXPECT_EQ(pipes.exchange(request(loaderTagConnect), 2), (Bytes{0xFE, 0x01}));
}

TEST_F(SimFaults, UnplugAfterAnsweringNRequests)
{
    Pipes pipes = openPipes(device.devicePath());
    // Answers are counted, not sends: the connect is the first, the information reply the second.
    probe.unplugAfter(2);
    EXPECT_EQ(pipes.exchange(request(loaderTagConnect), 2), (Bytes{0xFE, 0x01}));
    // Sent and received in separate steps, so the device can be checked while the last answer is
    // still waiting to be read.
    ASSERT_TRUE(pipes.send(request(loaderTagGetInfo)));
    // The second answer still goes out; then the device is gone.
    EXPECT_TRUE(device.attached());
    std::optional<Bytes> info = pipes.receive(77);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size(), 77u);
    EXPECT_FALSE(device.attached());
    // Reading the last answer happened while the device was still there, so it does not count.
    EXPECT_EQ(device.callsWhileGone(), 0u);
    EXPECT_FALSE(pipes.send(request(loaderTagConnect)));
    EXPECT_TRUE(world.presentDevices().empty());
    // The refused write is on record, and so is a try to open the pipes again.
    EXPECT_EQ(device.callsWhileGone(), 1u);
    EXPECT_FALSE(world.services().pipeFiles->open(device.devicePath() + "\\PIPE00").file);
    EXPECT_EQ(device.callsWhileGone(), 2u);
}
