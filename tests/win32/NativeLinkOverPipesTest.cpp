// The driver-based links on the real Win32 backend, against named pipes served by a test thread.
#include "tests/win32/PipeStandIn.h"
#include "tests/win32/RecordingPipeFiles.h"

#include "link/HException.h"
#include "link/UsbQuorvexWinDataLink.h"
#include "link/UsbdFtd2xxDataLink.h"
#include "platform/CapturingServices.h"
#include "platform/Pcapng.h"
#include "platform/Platform.h"
#include "platform/UsbCapture.h"
#include "platform/win32/Win32PipeFiles.h"

#include "tests/support/Raised.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <tuple>
#include <ostream>
#include <thread>

using testsupport::messageOf;

namespace {

// The product alone repeats every 256 bytes, so i >> 9 shifts the sequence by one every 512 bytes.
// Byte 0 is 0, byte 512 is 1 and byte 65536 is 128, so a second request's data put at the wrong
// offset shows up in the comparison.
std::vector<std::uint8_t> pattern(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    return bytes;
}


// Until `done` holds, or the stand-in's guard time has gone by.
bool eventually(const std::function<bool()>& done)
{
    // The unsigned difference of two tick counts stays right even when the counter wraps to zero
    // in between.
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > standin::guardMs)
            return false;
        Sleep(1);
    }
    return true;
}

// Puts a recording layer over the real pipe files for the life of each test. The member order
// matters: realPipes and log exist before pipes, which refers to them, and scope comes last so
// that the services are restored before anything they point to is destroyed.
class NativeLinkOverPipes : public ::testing::Test {
protected:
    standin::Driver driver;
    recording::Log log;
    platform::win32::Win32PipeFiles realPipes;
    recording::PipeFiles pipes{realPipes, log};
    platform::ScopedServices scope{{nullptr, &pipes, nullptr}};

    DeviceRecord record() const { return DeviceRecord{0x7A11, 4, "S", "", driver.devicePath(), ""}; }
};

TEST_F(NativeLinkOverPipes, ReadAsksForWhatIsLeftInRequestsOfAtMost65536Bytes)
{
    UsbQuorvexWinDataLink link(record());
    const std::vector<std::uint8_t> sent = pattern(100000);
    bool served = false;
    // The link's read blocks this thread, so the device side needs a thread of its own. `served`
    // is declared first, so it outlives the thread that writes it, and it is read only after the
    // join.
    std::jthread server([&] { served = driver.send(sent); });

    std::vector<std::uint8_t> got(sent.size());
    EXPECT_EQ(link.read(got.data(), static_cast<std::int32_t>(got.size())), 100000);
    server.join();
    EXPECT_TRUE(served);
    EXPECT_EQ(got, sent);

    // The loop below indexes both lists with one counter, so they must be equally long.
    ASSERT_EQ(log.readsSubmitted.size(), log.readsCompleted.size());
    ASSERT_FALSE(log.readsSubmitted.empty());
    EXPECT_EQ(log.readsSubmitted.front(), 65536u);
    // A byte pipe may complete a read with less than was asked, so the number of requests is not
    // fixed. Each is checked against what the earlier ones left: after a full first request 100000
    // - 65536 = 34464 remain, and the second must ask for exactly that.
    std::uint32_t left = 100000;
    for (std::size_t i = 0; i < log.readsSubmitted.size(); ++i) {
        EXPECT_EQ(log.readsSubmitted[i], std::min<std::uint32_t>(left, 65536)) << "request " << i;
        left -= log.readsCompleted[i];
    }
    EXPECT_EQ(left, 0u);
}

TEST_F(NativeLinkOverPipes, WriteOf100000BytesReachesTheDriverAsRequestsOf65536And34464)
{
    UsbQuorvexWinDataLink link(record());
    const std::vector<std::uint8_t> sent = pattern(100000);
    std::vector<std::vector<std::uint8_t>> messages;
    std::jthread server([&] {
        // Counts bytes rather than messages, so a write split in some other way is still collected
        // whole and then fails on the sizes below. A receive that gives none ends the thread, so
        // the join cannot hang.
        for (std::size_t total = 0; total < sent.size();) {
            std::optional<std::vector<std::uint8_t>> message = driver.receiveMessage();
            if (!message)
                return;
            total += message->size();
            messages.push_back(std::move(*message));
        }
    });

    EXPECT_EQ(link.write(sent.data(), static_cast<std::int32_t>(sent.size())), 100000);
    server.join();
    // One message per submitted write: 65536 bytes, then the remaining 34464.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].size(), 65536u);
    EXPECT_EQ(messages[1].size(), 34464u);
    std::vector<std::uint8_t> joined = messages[0];
    joined.insert(joined.end(), messages[1].begin(), messages[1].end());
    EXPECT_EQ(joined, sent);
}

TEST_F(NativeLinkOverPipes, ShortCompletionIsFollowedByARequestForTheRest)
{
    UsbQuorvexWinDataLink link(record());
    const std::vector<std::uint8_t> sent = pattern(20);
    bool served = false;
    std::jthread server([&] {
        // The second half waits until the link has submitted its second request. Sent earlier, all
        // 20 bytes could be in the pipe before the first read, which would take them at once and
        // leave no short completion to test.
        served = driver.send({sent.begin(), sent.begin() + 10}) && eventually([&] { return log.submissions == 2; }) &&
                 driver.send({sent.begin() + 10, sent.end()});
    });

    std::vector<std::uint8_t> got(20);
    EXPECT_EQ(link.read(got.data(), 20), 20);
    server.join();
    EXPECT_TRUE(served);
    EXPECT_EQ(got, sent);
    EXPECT_EQ(log.readsSubmitted, (std::vector<std::uint32_t>{20, 10}));
    EXPECT_EQ(log.readsCompleted, (std::vector<std::uint32_t>{10, 10}));
}

TEST_F(NativeLinkOverPipes, ReplyThatNeverComesTimesOutAndTheRequestIsCancelled)
{
    UsbQuorvexWinDataLink link(record());
    link.setTimeout(50);
    // The fill value 0xEE does not occur in the bytes sent later, so any late write into this
    // buffer is visible.
    std::vector<std::uint8_t> abandoned(8, 0xEE);
    EXPECT_EQ(messageOf([&] { link.read(abandoned.data(), 8); }), "read operation timed out");
    EXPECT_EQ(log.cancels, 1);

    // A read still outstanding would take these bytes into the abandoned buffer; the next read
    // gets them instead.
    ASSERT_TRUE(driver.send({1, 2, 3, 4}));
    std::vector<std::uint8_t> got(4);
    EXPECT_EQ(link.read(got.data(), 4), 4);
    EXPECT_EQ(got, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(abandoned, std::vector<std::uint8_t>(8, 0xEE));
}

// The session's capture over the real Win32 pipe requests: what was read and written, and a read
// that timed out, as the kernel would report it. The file stays beside the test for the host side,
// which reads it with tshark.
TEST_F(NativeLinkOverPipes, TransfersAndATimeOutAreCaptured)
{
    const std::string file = "capture-win32-pipes.pcapng";
    std::string error;
    std::unique_ptr<platform::UsbCapture> capture = platform::UsbCapture::open(file, "win32 tests", error, nullptr);
    ASSERT_TRUE(capture) << error;
    {
        const platform::ScopedCapture recording(*capture);
        UsbQuorvexWinDataLink link(record());
        link.setTimeout(50);
        const std::vector<std::uint8_t> reply = pattern(40);
        std::jthread server([&] { driver.send(reply); });
        std::vector<std::uint8_t> got(reply.size());
        EXPECT_EQ(link.read(got.data(), static_cast<std::int32_t>(got.size())), 40);
        server.join();
        const std::vector<std::uint8_t> request = pattern(13);
        std::jthread taker([&] { driver.receiveMessage(); });
        EXPECT_EQ(link.write(request.data(), 13), 13);
        taker.join();
        std::vector<std::uint8_t> never(8);
        EXPECT_EQ(messageOf([&] { link.read(never.data(), 8); }), "read operation timed out");
    }
    capture.reset();

    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const pcapng::CaptureContents read = pcapng::readCapture(bytes);
    ASSERT_EQ(read.error, "");
    using Seen = std::tuple<char, std::uint8_t, std::int32_t, std::uint32_t, std::vector<std::uint8_t>>;
    std::vector<Seen> seen;
    for (const pcapng::CapturedUsbEvent& event : read.events)
        seen.emplace_back(event.type, event.endpoint, event.status, event.length, event.data);
    const std::vector<Seen> expected{
        {'S', 0x81, 0, 40, {}},
        {'C', 0x81, 0, 40, pattern(40)},
        {'S', 0x02, 0, 13, pattern(13)},
        {'C', 0x02, 0, 13, {}},
        {'S', 0x81, 0, 8, {}},
        {'C', 0x81, platform::statusTimedOut, 0, {}},
    };
    EXPECT_EQ(seen.size(), expected.size());
    EXPECT_TRUE(seen == expected) << seen.size() << " events";
}

struct OpenCase {
    const char* name;
    standin::Driver::Serves serves;
    friend void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }
};

class NativeLinkOpening : public ::testing::TestWithParam<OpenCase> {};

TEST_P(NativeLinkOpening, FailsWithTheDriverMessageAndClosesWhatItOpened)
{
    standin::Driver driver(GetParam().serves);
    const DeviceRecord record{0x7A11, 4, "S", "", driver.devicePath(), ""};
    EXPECT_EQ(messageOf([&] { UsbQuorvexWinDataLink link(record); }), "cannot open device driver");
    // Only this case has a first pipe to open. The link gets "PIPE00", fails on "PIPE01" and must
    // close the first before its constructor raises.
    if (GetParam().serves == standin::Driver::Serves::InPipeOnly) {
        EXPECT_TRUE(driver.inPipeOpenedThenClosed());
    }
}

INSTANTIATE_TEST_SUITE_P(Win32, NativeLinkOpening,
                         ::testing::Values(OpenCase{"NoPipes", standin::Driver::Serves::Nothing},
                                           OpenCase{"SecondPipeMissing", standin::Driver::Serves::InPipeOnly}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FtdiLinkOverPipes, DriverThatRefusesTheControlRequestFailsTheSetUp)
{
    // A named pipe takes no driver control code: DeviceIoControl reports the refusal.
    standin::Driver driver;
    const DeviceRecord record{0x7A11, 3, "S", "", driver.devicePath(), ""};
    // The request is sent while the link is being constructed, so the refusal comes out of the
    // constructor and no link is left to use.
    EXPECT_EQ(messageOf([&] { UsbdFtd2xxDataLink link(record, -1); }), "Cannot set reset on pipe");
}

} // namespace
