// The pipe-request contract on overlapped Win32 I/O.
#include "tests/win32/PipeStandIn.h"

#include "platform/win32/Win32PipeFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using platform::OpenFailure;
using WaitOutcome = platform::PipeRequest::WaitOutcome;

namespace {

struct FailureCase {
    DWORD error;
    OpenFailure failure;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << "error " << c.error; }
};

class OpenFailureFor : public ::testing::TestWithParam<FailureCase> {};

// Checks the error mapping alone, without a pipe. ERROR_PIPE_BUSY is the near miss among the
// cases: it too speaks of being busy, yet it must map to Other.
TEST_P(OpenFailureFor, OnlyTheDriversBusyAnswerMeansBusy)
{
    EXPECT_EQ(platform::win32::openFailureFor(GetParam().error), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(Win32, OpenFailureFor,
                         ::testing::Values(FailureCase{ERROR_BUSY, OpenFailure::Busy},
                                           FailureCase{ERROR_FILE_NOT_FOUND, OpenFailure::Other},
                                           FailureCase{ERROR_ACCESS_DENIED, OpenFailure::Other},
                                           FailureCase{ERROR_PIPE_BUSY, OpenFailure::Other}),
                         [](const auto& tested) { return "Error" + std::to_string(tested.param.error); });

// Opens the client end of "PIPE00" before each test. The driver is declared first and so destroyed
// last, which means the client end closes while the server end still exists.
class PipeRequestOnWin32 : public ::testing::Test {
protected:
    standin::Driver driver;
    platform::win32::Win32PipeFiles pipes;
    std::unique_ptr<platform::PipeFile> in;

    void SetUp() override
    {
        platform::PipeOpenResult opened = pipes.open(driver.devicePath() + "\\PIPE00");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use `in`
        // without a null check.
        ASSERT_EQ(opened.failure, OpenFailure::None);
        in = std::move(opened.file);
    }
};

TEST_F(PipeRequestOnWin32, OpeningAPipeInUseIsNotBusy)
{
    // The system's own "all instances busy" is not the driver's refusal.
    platform::PipeOpenResult second = pipes.open(driver.devicePath() + "\\PIPE00");
    EXPECT_FALSE(second.file);
    EXPECT_EQ(second.failure, OpenFailure::Other);
}

TEST_F(PipeRequestOnWin32, ReadThatCompletesAtOnceGoesOnLikeAPendingOne)
{
    // Sent before any read is submitted: the three bytes wait in the pipe's buffer and the read
    // finds them there.
    ASSERT_TRUE(driver.send({7, 8, 9}));
    auto request = in->createRequest();
    std::uint8_t buffer[16] = {};
    ASSERT_TRUE(request->submitRead(buffer, sizeof buffer));
    EXPECT_EQ(request->wait(standin::guardMs), WaitOutcome::Signalled);
    // A byte pipe completes with what it has, so 3 of the 16 bytes asked for is a finished read.
    EXPECT_EQ(request->result(), 3u);
    EXPECT_EQ(buffer[2], 9);
}

TEST_F(PipeRequestOnWin32, PendingReadReportsNoResultUntilItCompletes)
{
    auto request = in->createRequest();
    std::uint8_t buffer[4] = {};
    ASSERT_TRUE(request->submitRead(buffer, sizeof buffer));
    // A zero timeout only polls. Nothing has been sent, so the read is certainly still
    // outstanding, and its result is none rather than a count of 0.
    EXPECT_EQ(request->wait(0), WaitOutcome::TimedOut);
    EXPECT_EQ(request->result(), std::nullopt);
    ASSERT_TRUE(driver.send({1, 2}));
    EXPECT_EQ(request->wait(standin::guardMs), WaitOutcome::Signalled);
    EXPECT_EQ(request->result(), 2u);
    request->cancel(); // nothing outstanding: does nothing
    // A cancel that comes after completion must not throw away the count already obtained.
    EXPECT_EQ(request->result(), 2u);
}

struct GiveUpCase {
    const char* name;
    // Takes the owning pointer by reference so that a case can either cancel the request or
    // destroy it.
    std::function<void(std::unique_ptr<platform::PipeRequest>&)> giveUp;
    friend void PrintTo(const GiveUpCase& c, std::ostream* os) { *os << c.name; }
};

class GivingUpOnARead : public PipeRequestOnWin32, public ::testing::WithParamInterface<GiveUpCase> {};

// Reads on a pipe are served in the order they were submitted. Were the first still outstanding it
// would take the four bytes and the second would time out, so the second read's success proves
// that the first has ended.
TEST_P(GivingUpOnARead, EndsItBeforeTheBufferGoesBack)
{
    auto request = in->createRequest();
    std::vector<std::uint8_t> abandoned(4, 0xEE);
    ASSERT_TRUE(request->submitRead(abandoned.data(), 4));
    GetParam().giveUp(request);

    ASSERT_TRUE(driver.send({5, 6, 7, 8}));
    auto next = in->createRequest();
    std::uint8_t got[4] = {};
    ASSERT_TRUE(next->submitRead(got, 4));
    EXPECT_EQ(next->wait(standin::guardMs), WaitOutcome::Signalled);
    EXPECT_EQ(next->result(), 4u);
    EXPECT_EQ(got[3], 8);
    EXPECT_EQ(abandoned, std::vector<std::uint8_t>(4, 0xEE));
}

INSTANTIATE_TEST_SUITE_P(
    Win32, GivingUpOnARead,
    ::testing::Values(GiveUpCase{"Cancel",
                                 [](std::unique_ptr<platform::PipeRequest>& request) {
                                     request->cancel();
                                     // A cancelled read has no result, which keeps it apart from a
                                     // read that completed with no bytes.
                                     EXPECT_EQ(request->result(), std::nullopt);
                                 }},
                      GiveUpCase{"Destroy", [](std::unique_ptr<platform::PipeRequest>& request) { request.reset(); }}),
    [](const auto& p) { return std::string(p.param.name); });

// A driver that takes no notice of a cancellation: the read ends only when data comes.
BOOL WINAPI ignoreCancellation(HANDLE, LPOVERLAPPED) { return FALSE; }

struct AbandonCase {
    const char* name;
    bool destroy; // the request goes while the system still holds its block
    friend void PrintTo(const AbandonCase& c, std::ostream* os) { *os << c.name; }
};

class ACancellationThatDoesNotEnd : public PipeRequestOnWin32, public ::testing::WithParamInterface<AbandonCase> {};

// The hard case of giving up: the cancel has no effect, so the system goes on holding the
// transfer. The request must then keep the memory of that transfer itself, and the caller's buffer
// must stay untouched whether the request is kept or destroyed.
TEST_P(ACancellationThatDoesNotEnd, NeverLetsTheSystemWriteIntoTheCallersBuffer)
{
    // Built directly instead of through createRequest, so that ignoreCancellation can take the
    // place of the system's cancel. It uses the handle of `in`, which must therefore stay open
    // throughout.
    auto request = std::make_unique<platform::win32::Win32PipeRequest>(
        static_cast<platform::win32::Win32PipeFile&>(*in).handle(),
        platform::win32::UniqueHandle(CreateEventA(nullptr, FALSE, FALSE, nullptr)), &ignoreCancellation, 0);
    std::vector<std::uint8_t> caller(4, 0xEE);
    ASSERT_TRUE(request->submitRead(caller.data(), 4));
    request->cancel();
    ASSERT_TRUE(request->held());
    EXPECT_EQ(request->result(), std::nullopt);
    EXPECT_FALSE(request->submitRead(caller.data(), 4)) << "a block the system holds is not handed over again";
    // In the "Destroyed" case the object goes while its read is outstanding. The block must
    // outlive it, because the read writes there only when the data below arrives.
    if (GetParam().destroy)
        request.reset();

    // The read given up on ends now, into the block's memory.
    ASSERT_TRUE(driver.send({1, 2, 3, 4}));
    // Only the "Cancelled" case still has a request. The wait sees the late end and the block is
    // no longer held, but the result stays none because the caller had already given the read up.
    if (request) {
        EXPECT_EQ(request->wait(standin::guardMs), WaitOutcome::Signalled);
        EXPECT_FALSE(request->held());
        EXPECT_EQ(request->result(), std::nullopt);
    }
    EXPECT_EQ(caller, std::vector<std::uint8_t>(4, 0xEE));

    // The next read gets what came after: the first bytes went to the abandoned transfer.
    ASSERT_TRUE(driver.send({5, 6, 7, 8}));
    // The "Cancelled" case submits on the same request again, showing that it is usable once the
    // block is released; the "Destroyed" case needs a new one.
    auto next = request ? std::move(request) : in->createRequest();
    std::uint8_t got[4] = {};
    ASSERT_TRUE(next->submitRead(got, 4));
    EXPECT_EQ(next->wait(standin::guardMs), WaitOutcome::Signalled);
    EXPECT_EQ(next->result(), 4u);
    // A first byte of 1 would mean that the abandoned read had left its data in the pipe.
    EXPECT_EQ(got[0], 5);
    EXPECT_EQ(caller, std::vector<std::uint8_t>(4, 0xEE));
}

INSTANTIATE_TEST_SUITE_P(Win32, ACancellationThatDoesNotEnd,
                         ::testing::Values(AbandonCase{"Cancelled", false}, AbandonCase{"Destroyed", true}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
