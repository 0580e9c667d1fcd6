/*
 * Checks the pipe layer over emulated usbfs nodes, from opening a pipe by name to the URBs and
 * control transfers that reach the device. A test opens a pipe file, creates a request from it,
 * submits a read or write, waits, and then reads the result; the emulator's counters show what
 * happened underneath. Most cases share a fixture with one probe at address 2 and a scripted far
 * end that supplies or refuses data. The two pipes of a node share one descriptor and one
 * interface claim, so the order in which files and requests are released matters throughout.
 */
#include "ScriptedFarEnd.h"
#include "UsbTestbed.h"
#include "UsbfsEmulator.h"

#include "platform/linux/UniqueFd.h"
#include "platform/linux/UsbfsPipeFiles.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <array>

using namespace sim::usbfs;
using namespace usbfs_test;
using platform::OpenFailure;
using Outcome = platform::PipeRequest::WaitOutcome;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Lays out four 32-bit words, the first of them zero, as 16 bytes with the low byte first,
// whatever the host's byte order. A value of 0x02FF therefore fills bytes 8 to 11 with FF 02 00
// 00. The parameters are wider than a setup packet's fields so that tests can pass values that do
// not fit.
std::array<std::uint8_t, 16> vendorBlock(std::uint32_t request, std::uint32_t value, std::uint32_t index)
{
    std::array<std::uint8_t, 16> block{};
    const std::uint32_t words[] = {0, request, value, index};
    for (std::size_t w = 0; w < 4; ++w)
        for (std::size_t b = 0; b < 4; ++b)
            block[w * 4 + b] = static_cast<std::uint8_t>(words[w] >> (8 * b));
    return block;
}

class UsbfsPipes : public ::testing::Test {
protected:
    // Runs after the test body has returned, when its local files and requests are already
    // destroyed. A URB still in flight here was left behind by their destructors, and an unknown
    // request means that the emulator was sent an ioctl it does not model.
    void TearDown() override
    {
        EXPECT_EQ(probe.usbfs.urbsInFlight(), 0u);
        EXPECT_TRUE(probe.usbfs.unknownRequests().empty());
    }

    platform::PipeOpenResult open(const std::string& pipe) { return pipes.open(probe.node + "\\" + pipe); }
    // A failed open is recorded but does not stop the test: the caller then gets whatever file the
    // result holds, so tests that use the pipe further check the request they create from it.
    std::unique_ptr<platform::PipeFile> opened(const std::string& pipe)
    {
        platform::PipeOpenResult result = open(pipe);
        EXPECT_EQ(result.failure, OpenFailure::None) << pipe;
        return std::move(result.file);
    }

    // The order of these members matters. The probe is built from the testbed and the far end, so
    // both come before it, and since destruction runs backwards the pipe layer goes first, while
    // the node it talks to still exists.
    UsbTestbed testbed;
    ScriptedFarEnd farEnd;
    EmulatedDevice probe{testbed, {.sysName = "1-1", .serial = "HERON001", .address = 2}, farEnd};
    platform::linux_backend::UsbfsPipeFiles pipes;
};

} // namespace

TEST_F(UsbfsPipes, OnlyThePipesOfAUsbfsNodeOpen)
{
    // In turn: a pipe number that does not exist, the right name in lower case, an empty pipe
    // name, no separator at all, a pipe without a node, and a node that the testbed does not have.
    const std::string names[] = {
        probe.node + "\\PIPE02", probe.node + "\\pipe00", probe.node + "\\", probe.node, "\\PIPE00",
        "/dev/bus/usb/001/077\\PIPE00",
    };
    for (const std::string& name : names) {
        platform::PipeOpenResult result = pipes.open(name);
        EXPECT_FALSE(result.file) << name;
        EXPECT_EQ(result.failure, OpenFailure::Other) << name;
    }
    // A refused name must not leave the node open, even where the node part itself was valid.
    EXPECT_EQ(testbed.openDescriptors(probe.node), 0u);
}

TEST_F(UsbfsPipes, BothPipesShareOneClaimedDescriptorUntilTheLastCloses)
{
    std::unique_ptr<platform::PipeFile> in = opened("PIPE00");
    EXPECT_EQ(testbed.openDescriptors(probe.node), 1u);
    EXPECT_TRUE(probe.usbfs.interfaceClaimed(0));
    std::unique_ptr<platform::PipeFile> out = opened("PIPE01");
    EXPECT_EQ(testbed.openDescriptors(probe.node), 1u);
    // The second pipe joined the descriptor of the first: the node was opened once in total, not
    // opened twice with one descriptor closed again.
    EXPECT_EQ(probe.usbfs.opens(), 1u);

    // The read pipe opened the node, yet closing it first must not end the claim that the write
    // pipe still relies on.
    in.reset();
    EXPECT_TRUE(probe.usbfs.interfaceClaimed(0));
    EXPECT_EQ(testbed.openDescriptors(probe.node), 1u);
    out.reset();
    EXPECT_FALSE(probe.usbfs.interfaceClaimed(0));
    EXPECT_EQ(testbed.openDescriptors(probe.node), 0u);
}

TEST_F(UsbfsPipes, AnOpenPipeIsBusyForASecondOpener)
{
    for (const char* name : {"PIPE00", "PIPE01"}) {
        std::unique_ptr<platform::PipeFile> first = opened(name);
        platform::PipeOpenResult second = open(name);
        EXPECT_FALSE(second.file) << name;
        EXPECT_EQ(second.failure, OpenFailure::Busy) << name;
        // The name is free again as soon as its holder is gone. The file opened in the next line
        // is a temporary and closes at the end of that statement, so the next round starts with
        // both pipes closed.
        first.reset();
        EXPECT_TRUE(opened(name)) << name;
    }
}

TEST_F(UsbfsPipes, AnInterfaceClaimedByAnotherProgramIsBusy)
{
    // A descriptor opened directly, past the pipe layer, stands for the other program. Claims
    // belong to a descriptor, so this one competes with the layer's own as a separate process
    // would.
    platform::linux_backend::UniqueFd other(::open(probe.node.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(other.valid());
    unsigned int interface = 0;
    ASSERT_EQ(::ioctl(other.get(), USBDEVFS_CLAIMINTERFACE, &interface), 0);

    for (const char* name : {"PIPE00", "PIPE01"}) {
        platform::PipeOpenResult result = open(name);
        EXPECT_FALSE(result.file) << name;
        EXPECT_EQ(result.failure, OpenFailure::Busy) << name;
    }
    EXPECT_EQ(testbed.openDescriptors(probe.node), 1u); // the other program's only

    // Giving up the claim is enough: the other descriptor stays open, and an open node without a
    // claim does not make the pipe busy.
    ASSERT_EQ(::ioctl(other.get(), USBDEVFS_RELEASEINTERFACE, &interface), 0);
    EXPECT_TRUE(opened("PIPE00"));
}

TEST_F(UsbfsPipes, NoBulkOutEndpointMeansNoWritePipe)
{
    ScriptedFarEnd readOnlyEnd;
    // The only endpoint is 0x81. Bit 7 of an endpoint address marks the IN direction, so there is
    // nothing to write to, while the read pipe of the same node still opens.
    EmulatedDevice readOnly{testbed, {.sysName = "1-2", .serial = "RO", .address = 3, .endpoints = {{0x81}}}, readOnlyEnd};
    platform::PipeOpenResult out = pipes.open(readOnly.node + "\\PIPE01");
    EXPECT_FALSE(out.file);
    EXPECT_EQ(out.failure, OpenFailure::Other);
    EXPECT_TRUE(pipes.open(readOnly.node + "\\PIPE00").file);
}

TEST_F(UsbfsPipes, TransfersGoToTheFirstBulkEndpointsOfInterfaceZero)
{
    ScriptedFarEnd end;
    // The list holds decoys around the two endpoints expected below. 0x83 comes first but is not
    // taken for reading, 0x84 is the first IN endpoint that qualifies, 0x05 is the first OUT
    // endpoint, and 0x86 and 0x07 come too late.
    EmulatedDevice device{testbed,
                          {.sysName = "1-2",
                           .serial = "EP",
                           .address = 3,
                           .endpoints = {{0x83, 3}, {0x84}, {0x05}, {0x86}, {0x07}}},
                          end};
    // With the echo on, the bytes written become the answer to the next read, so the write has to
    // complete before the read can find its five bytes.
    end.setEcho(true);
    std::unique_ptr<platform::PipeFile> in = pipes.open(device.node + "\\PIPE00").file;
    std::unique_ptr<platform::PipeFile> out = pipes.open(device.node + "\\PIPE01").file;
    ASSERT_TRUE(in && out);
    std::unique_ptr<platform::PipeRequest> reading = in->createRequest();
    std::unique_ptr<platform::PipeRequest> writing = out->createRequest();
    ASSERT_TRUE(reading && writing);

    const Bytes hello{'h', 'e', 'l', 'l', 'o'};
    ASSERT_TRUE(writing->submitWrite(hello.data(), 5));
    EXPECT_EQ(writing->wait(1000), Outcome::Signalled);
    EXPECT_EQ(writing->result(), 5u);

    // The device has five bytes for a read of 64: the read completes short.
    Bytes buffer(64, 0);
    ASSERT_TRUE(reading->submitRead(buffer.data(), 64));
    EXPECT_EQ(reading->wait(1000), Outcome::Signalled);
    ASSERT_EQ(reading->result(), 5u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), hello);

    ASSERT_EQ(end.received().size(), 1u);
    EXPECT_EQ(end.received()[0].endpoint, 0x05);
    // The comparison is with the whole list, so a read that also tried 0x83 or 0x86 would fail
    // here.
    EXPECT_EQ(end.inEndpointsAsked(), Bytes{0x84});
    EXPECT_EQ(device.usbfs.urbsInFlight(), 0u);
}

TEST_F(UsbfsPipes, AWaitThatRunsOutLeavesTheTransferToCancel)
{
    std::unique_ptr<platform::PipeFile> in = opened("PIPE00");
    std::unique_ptr<platform::PipeRequest> request = in->createRequest();
    ASSERT_TRUE(request);
    Bytes buffer(64, 0xAA);

    ASSERT_TRUE(request->submitRead(buffer.data(), 64));
    // Running out of time only ends the wait. The transfer stays in flight and still owns the
    // request, which is why there is no result yet and a second submission is refused.
    EXPECT_EQ(request->wait(30), Outcome::TimedOut);
    EXPECT_EQ(request->result(), std::nullopt);
    EXPECT_EQ(probe.usbfs.urbsInFlight(), 1u);
    EXPECT_FALSE(request->submitRead(buffer.data(), 64)); // one transfer at a time

    // Cancelling discards the URB and also waits for it to come back, so nothing is in flight by
    // the time the call returns. A discarded read has no result, not a result of zero bytes.
    request->cancel();
    EXPECT_EQ(probe.usbfs.urbsDiscarded(), 1u);
    EXPECT_EQ(probe.usbfs.urbsInFlight(), 0u);
    EXPECT_EQ(request->result(), std::nullopt);

    // The request block serves the next transfer.
    farEnd.queue({1, 2, 3});
    ASSERT_TRUE(request->submitRead(buffer.data(), 64));
    EXPECT_EQ(request->wait(1000), Outcome::Signalled);
    EXPECT_EQ(request->result(), 3u);
    EXPECT_EQ(buffer[2], 3);
}

TEST_F(UsbfsPipes, DestroyingARequestCancelsItsTransfer)
{
    std::unique_ptr<platform::PipeFile> in = opened("PIPE00");
    std::unique_ptr<platform::PipeRequest> request = in->createRequest();
    ASSERT_TRUE(request);
    Bytes buffer(64);
    ASSERT_TRUE(request->submitRead(buffer.data(), 64));
    // No explicit cancel comes first: the destructor has to discard the URB and collect it itself,
    // before the buffer goes out of scope.
    request.reset();
    EXPECT_EQ(probe.usbfs.urbsDiscarded(), 1u);
    EXPECT_EQ(probe.usbfs.urbsInFlight(), 0u);
}

// A cancellation that does not end within its bound: the read ends later, when the device
// serves it, and its bytes must land in the request's own memory, not in the caller's buffer.
class ACancellationThatDoesNotEnd : public UsbfsPipes, public ::testing::WithParamInterface<bool> {};

TEST_P(ACancellationThatDoesNotEnd, NeverLetsTheTransferWriteIntoTheCallersBuffer)
{
    const bool destroy = GetParam(); // the request goes while libusb still holds its transfer
    // From here a discarded URB stays in flight until the device serves it. That is why the cancel
    // below counts one discard and still leaves one URB outstanding.
    probe.usbfs.holdDiscarded(true);
    std::unique_ptr<platform::PipeFile> in = opened("PIPE00");
    std::unique_ptr<platform::PipeRequest> request = in->createRequest();
    ASSERT_TRUE(request);
    Bytes caller(4, 0xEE);
    ASSERT_TRUE(request->submitRead(caller.data(), 4));
    EXPECT_EQ(request->wait(10), Outcome::TimedOut);
    request->cancel();
    EXPECT_EQ(probe.usbfs.urbsDiscarded(), 1u);
    EXPECT_EQ(probe.usbfs.urbsInFlight(), 1u);
    EXPECT_EQ(request->result(), std::nullopt);
    EXPECT_FALSE(request->submitRead(caller.data(), 4)) << "a transfer libusb holds is not submitted again";
    if (destroy)
        request.reset();

    // Reads are served in the order they were submitted, so the abandoned transfer takes 1 to 4
    // and the next one gets 5 to 8. If the first four bytes reached the new read, the comparison
    // with 5 to 8 would fail.
    farEnd.queue({1, 2, 3, 4}); // for the transfer given up on
    farEnd.queue({5, 6, 7, 8});
    // A destroyed request is replaced by a new one from the same pipe, which can be submitted at
    // once. A request that was only cancelled is used again, and first has to see its old transfer
    // end.
    std::unique_ptr<platform::PipeRequest> next = destroy ? in->createRequest() : std::move(request);
    ASSERT_TRUE(next);
    if (!destroy) {
        EXPECT_EQ(next->wait(1000), Outcome::Signalled);
        // The old transfer did end with four bytes, but it was cancelled, so the wait is signalled
        // and no result is given. Only after this can the request take a new transfer.
        EXPECT_EQ(next->result(), std::nullopt);
    }
    Bytes got(4, 0);
    ASSERT_TRUE(next->submitRead(got.data(), 4));
    EXPECT_EQ(next->wait(1000), Outcome::Signalled);
    EXPECT_EQ(next->result(), 4u);
    EXPECT_EQ(got, (Bytes{5, 6, 7, 8}));
    // The caller's buffer keeps its 0xEE filling although the abandoned read has since completed
    // with data.
    EXPECT_EQ(caller, Bytes(4, 0xEE));
}

INSTANTIATE_TEST_SUITE_P(Cases, ACancellationThatDoesNotEnd, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Destroyed" : "Cancelled"; });

TEST_F(UsbfsPipes, WithNothingOutstandingAWaitRunsOutAndCancelDoesNothing)
{
    std::unique_ptr<platform::PipeFile> in = opened("PIPE00");
    std::unique_ptr<platform::PipeRequest> request = in->createRequest();
    ASSERT_TRUE(request);
    // An idle request behaves like one whose transfer has not finished: the wait uses up its time
    // and does not report a completion that never took place.
    EXPECT_EQ(request->wait(10), Outcome::TimedOut);
    EXPECT_EQ(request->result(), std::nullopt);
    request->cancel();
    EXPECT_EQ(probe.usbfs.urbsSubmitted(), 0u);
    EXPECT_EQ(probe.usbfs.urbsDiscarded(), 0u);
}

TEST_F(UsbfsPipes, EachPipeTransfersInItsOwnDirectionOnly)
{
    std::unique_ptr<platform::PipeFile> in = opened("PIPE00");
    std::unique_ptr<platform::PipeFile> out = opened("PIPE01");
    std::unique_ptr<platform::PipeRequest> reading = in->createRequest();
    std::unique_ptr<platform::PipeRequest> writing = out->createRequest();
    ASSERT_TRUE(reading && writing);
    Bytes buffer(8);
    // The direction is checked before anything is submitted, so the refusal comes from the call
    // itself and the URB counter stays at zero.
    EXPECT_FALSE(reading->submitWrite(buffer.data(), 8));
    EXPECT_FALSE(writing->submitRead(buffer.data(), 8));
    EXPECT_EQ(probe.usbfs.urbsSubmitted(), 0u);
}

TEST_F(UsbfsPipes, AStalledWriteCompletesWithFailure)
{
    farEnd.setStallOut(true);
    std::unique_ptr<platform::PipeFile> out = opened("PIPE01");
    std::unique_ptr<platform::PipeRequest> request = out->createRequest();
    ASSERT_TRUE(request);
    const Bytes bytes(10, 0x55);
    ASSERT_TRUE(request->submitWrite(bytes.data(), 10));
    // Signalled says only that the transfer has ended. Whether it succeeded is told by the result,
    // which is empty after a stall, so callers need to look at both.
    EXPECT_EQ(request->wait(1000), Outcome::Signalled);
    EXPECT_EQ(request->result(), std::nullopt);
}

TEST_F(UsbfsPipes, VendorRequestsBecomeVendorControlTransfersToTheDevice)
{
    std::unique_ptr<platform::PipeFile> in = opened("PIPE00");
    // The last entry has a value with both bytes set, 0x02FF, and an index other than 1, so
    // swapped bytes or a constant index would show up in the record.
    const ScriptedFarEnd::Vendor requests[] = {{9, 1, 1}, {0, 1, 1}, {0, 2, 1}, {11, 0x02FF, 3}};
    for (const ScriptedFarEnd::Vendor& r : requests) {
        const auto block = vendorBlock(r.request, r.value, r.index);
        EXPECT_TRUE(in->control(platform::controlVendorRequest, block.data(), 16));
        ASSERT_FALSE(probe.usbfs.controlTransfers().empty());
        // Request type 0x40 is a vendor request from host to device, addressed to the device and
        // not to an interface or endpoint.
        EXPECT_EQ(probe.usbfs.controlTransfers().back(), (ControlRecord{0x40, r.request, r.value, r.index, 0}));
    }
    EXPECT_EQ(farEnd.vendorRequests(), std::vector<ScriptedFarEnd::Vendor>(std::begin(requests), std::end(requests)));
}

TEST_F(UsbfsPipes, RefusedOrMalformedControlRequestsFail)
{
    std::unique_ptr<platform::PipeFile> in = opened("PIPE00");
    farEnd.setRefuseVendor(true);
    const auto refused = vendorBlock(9, 1, 1);
    EXPECT_FALSE(in->control(platform::controlVendorRequest, refused.data(), 16));
    // The device did receive this request and turned it down. The count of one is the baseline for
    // the malformed requests below, which must not raise it.
    EXPECT_EQ(farEnd.vendorRequests().size(), 1u);

    // Fields that do not fit the setup packet, a short block, an unknown request: nothing is sent.
    const auto wideRequest = vendorBlock(0x100, 1, 1);
    // 0x10000 is the first number beyond a 16-bit field, as 0x100 is beyond the 8-bit request. Cut
    // down to the field, both would become 0 and go out as a different, valid request.
    const auto wideValue = vendorBlock(9, 0x10000, 1);
    const auto wideIndex = vendorBlock(9, 1, 0x10000);
    EXPECT_FALSE(in->control(platform::controlVendorRequest, wideRequest.data(), 16));
    EXPECT_FALSE(in->control(platform::controlVendorRequest, wideValue.data(), 16));
    EXPECT_FALSE(in->control(platform::controlVendorRequest, wideIndex.data(), 16));
    EXPECT_FALSE(in->control(platform::controlVendorRequest, refused.data(), 15));
    EXPECT_FALSE(in->control(0x220014, refused.data(), 16));
    EXPECT_EQ(farEnd.vendorRequests().size(), 1u);
}

TEST_F(UsbfsPipes, TheResetOnPipeSettingIsAcceptedAndSendsNothing)
{
    std::unique_ptr<platform::PipeFile> in = opened("PIPE00");
    // Counted after the open, so that control transfers made while opening do not matter to the
    // comparison.
    const std::size_t before = probe.usbfs.controlTransfers().size();
    for (std::uint8_t setting : {std::uint8_t{0}, std::uint8_t{1}})
        EXPECT_TRUE(in->control(platform::controlResetOnPipe, &setting, 1));
    // Both bytes would be acceptable settings; it is the length of two that is refused.
    const std::uint8_t two[2] = {0, 0};
    EXPECT_FALSE(in->control(platform::controlResetOnPipe, two, 2));
    EXPECT_EQ(probe.usbfs.controlTransfers().size(), before);
}

// The kernel hands device numbers out again. While a link still holds a probe that has left, the
// node it had may already belong to another device: an open of that node is an open of the
// device there now, not of the one held.
TEST(UsbfsNodeGivenAgain, OpensTheDeviceNowAtTheNode)
{
    UsbTestbed testbed;
    platform::linux_backend::UsbfsPipeFiles pipes;
    const FakeUsbDevice leaving{.sysName = "1-1", .serial = "LEFT", .address = 5};
    ScriptedFarEnd leavingEnd;
    // Held by pointer so that the device can leave in the middle of the test while the two pipe
    // files opened on it stay alive.
    auto left = std::make_unique<EmulatedDevice>(testbed, leaving, leavingEnd);
    const std::string node = left->node;
    platform::PipeOpenResult heldIn = pipes.open(node + "\\PIPE00");
    platform::PipeOpenResult heldOut = pipes.open(node + "\\PIPE01");
    ASSERT_TRUE(heldIn.file && heldOut.file);
    left.reset();
    testbed.remove(leaving);

    ScriptedFarEnd arrivedEnd;
    EmulatedDevice arrived{testbed, {.sysName = "1-2", .serial = "NEXT", .address = 5}, arrivedEnd};
    // The same address gives the same node path; without that the test would not cover a number
    // given out again.
    ASSERT_EQ(arrived.node, node);
    platform::PipeOpenResult in = pipes.open(node + "\\PIPE00");
    ASSERT_EQ(in.failure, OpenFailure::None);
    ASSERT_TRUE(in.file);
    // The new device saw an open and a claim of its own, so the file was not attached to the
    // descriptor still held for the old one.
    EXPECT_EQ(arrived.usbfs.opens(), 1u);
    EXPECT_TRUE(arrived.usbfs.interfaceClaimed(0));
    // The second pipe joins the device now at the node, not the one held.
    platform::PipeOpenResult out = pipes.open(node + "\\PIPE01");
    ASSERT_EQ(out.failure, OpenFailure::None);
    EXPECT_EQ(arrived.usbfs.opens(), 1u);
}
