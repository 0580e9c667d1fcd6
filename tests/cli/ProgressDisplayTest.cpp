#include "cli/ProgressDisplay.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <sstream>

using cli::ProgressDisplay;
using namespace std::chrono_literals;

namespace {

class Progress : public ::testing::Test {
protected:
    // The reports of a phase of `total` bytes in pieces of `piece`, as the procedure makes them.
    void phase(ProgressDisplay& display, const char* description, int total, int piece)
    {
        display.report(0, total, description, "bytes");
        for (int done = piece; done < total + piece; done += piece) {
            clock.advance(100ms);
            display.report(std::min(done, total), -1, nullptr, nullptr);
        }
    }

    platform::VirtualClock clock;
    platform::ScopedServices services{platform::Services{.clock = &clock}};
    std::ostringstream out;
};

} // namespace

TEST_F(Progress, PlainLinesEveryTenth)
{
    ProgressDisplay display(out, false);
    phase(display, "Erasing memory, do not remove Quorvex", 100, 4);
    display.finish(true);
    std::string expected;
    for (int done : {0, 12, 20, 32, 40, 52, 60, 72, 80, 92, 100})
        expected += "Erasing memory, do not remove Quorvex: " + std::to_string(done) + "/100 bytes\n";
    EXPECT_EQ(out.str(), expected);
}

TEST_F(Progress, AFailedPhaseStopsAtItsLastPiece)
{
    ProgressDisplay display(out, false);
    display.report(0, 20000, "Downloading firmware, do not remove Quorvex", "bytes");
    display.report(8192, -1, nullptr, nullptr);
    display.report(20000, -1, nullptr, nullptr); // what the procedure reports as the phase fails
    display.finish(false);
    EXPECT_EQ(out.str(), "Downloading firmware, do not remove Quorvex: 0/20000 bytes\n"
                         "Downloading firmware, do not remove Quorvex: 8192/20000 bytes\n");
}

TEST_F(Progress, ATerminalGetsOneBarPerPhaseWithRateAndTimeLeft)
{
    ProgressDisplay display(out, true);
    phase(display, "Verifying firmware", 400000, 100000);
    display.finish(true);
    EXPECT_EQ(out.str(),
              "\rVerifying firmware  [..............................] 0/400000 bytes  --  -- left\x1b[K"
              "\rVerifying firmware  [#######.......................] 100000/400000 bytes  1.00 MB/s  0:00 left\x1b[K"
              "\rVerifying firmware  [###############...............] 200000/400000 bytes  1.00 MB/s  0:00 left\x1b[K"
              "\rVerifying firmware  [######################........] 300000/400000 bytes  1.00 MB/s  0:00 left\x1b[K"
              "\rVerifying firmware  [##############################] 400000/400000 bytes  1.00 MB/s  0:00 left\x1b[K\n");
}

TEST_F(Progress, TimeLeftFollowsTheRateSoFar)
{
    ProgressDisplay display(out, true);
    display.report(0, 1000000, "Erasing memory, do not remove Quorvex", "bytes");
    clock.advance(10s);
    display.report(8192, -1, nullptr, nullptr);
    EXPECT_NE(out.str().find("8192/1000000 bytes  0.8 kB/s  20:11 left"), std::string::npos) << out.str();
}

// Each redraw of the bar fits the terminal's width as it is then, one column to spare; a bar that
// a narrowed terminal broke into several lines is redrawn from its first line.
TEST_F(Progress, TheBarFitsTheTerminalsWidthAsItChanges)
{
    for (int width : {120, 80, 40, 20}) {
        SCOPED_TRACE(width);
        out.str("");
        int columns = width;
        ProgressDisplay display(out, true, [&] { return columns; });
        phase(display, "Downloading firmware, do not remove Quorvex", 113256, 8192);
        const std::string drawn = out.str();
        for (std::size_t at = 0, end; (end = drawn.find("\x1b[K", at)) != std::string::npos; at = end + 3) {
            const std::string text = drawn.substr(at + 1, end - at - 1);
            EXPECT_LT(text.size(), static_cast<std::size_t>(width)) << text;
        }
        if (width == 120) {
            const std::size_t wide = drawn.rfind("\x1b[K") - drawn.rfind('\r') - 1;
            columns = 40;
            out.str("");
            display.report(113256, -1, nullptr, nullptr);
            display.finish(true);
            EXPECT_TRUE(out.str().starts_with("\x1b[" + std::to_string((wide + 39) / 40 - 1) + "F")) << out.str();
        }
    }
}
