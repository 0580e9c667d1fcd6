/*
 * Install events go into a ProgressDisplay and the exact characters it writes are compared: lines
 * for plain output, one redrawn bar per phase for a terminal. The display reads time through the
 * platform services, which the fixture points at a virtual clock, so rates and times left come out
 * the same on every run. A phase starts with an Entered event, goes on with Advanced events, and
 * finish() closes what is still open. The terminal's width is asked for through a callback, which
 * lets a test change it between two reports.
 */
#include "cli/ProgressDisplay.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <sstream>

using cli::ProgressDisplay;
using Kind = InstallEvent::Kind;
using namespace std::chrono_literals;

namespace {

class Progress : public ::testing::Test {
protected:
    // The reports of a phase of `total` bytes in pieces of `piece`, as the procedure makes them.
    void phase(ProgressDisplay& display, InstallPhase phase, std::uint32_t total, std::uint32_t piece)
    {
        // This first report is what gives the line or bar at 0 bytes.
        display.report(InstallEvent{.kind = Kind::Entered, .phase = phase, .total = total});
        // The bound is total + piece so that a short last piece is reported too, cut to the total
        // by min. For 113256 bytes in pieces of 8192 the fourteenth step reaches 114688 and
        // reports 113256; for 100 in pieces of 4 the loop ends after 100.
        for (std::uint32_t done = piece; done < total + piece; done += piece) {
            clock.advance(100ms);
            display.report(InstallEvent{.kind = Kind::Advanced, .phase = phase, .done = std::min(done, total), .total = total});
        }
    }

    // Declared before services, which keeps a pointer to it: members are destroyed in reverse
    // order, so the clock outlives its use.
    platform::VirtualClock clock;
    platform::ScopedServices services{platform::Services{.clock = &clock}};
    std::ostringstream out;
};

} // namespace

TEST_F(Progress, PlainLinesEveryTenth)
{
    ProgressDisplay display(out, false);
    phase(display, InstallPhase::Erasing, 100, 4);
    display.finish();
    std::string expected;
    // A line comes with the first piece that reaches a new tenth: in steps of 4 that is 12 for the
    // first tenth, 20 for the second and 32 for the third.
    for (int done : {0, 12, 20, 32, 40, 52, 60, 72, 80, 92, 100})
        expected += "Erasing memory, do not remove Quorvex: " + std::to_string(done) + "/100 bytes\n";
    EXPECT_EQ(out.str(), expected);
}

TEST_F(Progress, AFailedPhaseStopsAtItsLastPiece)
{
    ProgressDisplay display(out, false);
    display.report(InstallEvent{.kind = Kind::Entered, .phase = InstallPhase::Writing, .total = 20000});
    display.report(InstallEvent{.kind = Kind::Advanced, .phase = InstallPhase::Writing, .done = 8192, .total = 20000});
    // The failure adds no line, so the last count stays at what was really written.
    display.report(InstallEvent{.kind = Kind::Failed, .phase = InstallPhase::Writing, .done = 8192, .total = 20000});
    display.finish();
    EXPECT_EQ(out.str(), "Downloading firmware, do not remove Quorvex: 0/20000 bytes\n"
                         "Downloading firmware, do not remove Quorvex: 8192/20000 bytes\n");
}

TEST_F(Progress, ATerminalGetsOneBarPerPhaseWithRateAndTimeLeft)
{
    ProgressDisplay display(out, true);
    phase(display, InstallPhase::Verifying, 400000, 100000);
    display.finish();
    // The bar has 30 cells, rounded down: 100000 of 400000 is 7.5 cells and fills 7. Each piece
    // takes 100 ms, hence 1.00 MB/s. At 0 bytes there is no rate yet, so both figures are dashes.
    // The line end comes from finish().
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
    display.report(InstallEvent{.kind = Kind::Entered, .phase = InstallPhase::Erasing, .total = 1000000});
    clock.advance(10s);
    display.report(InstallEvent{.kind = Kind::Advanced, .phase = InstallPhase::Erasing, .done = 8192, .total = 1000000});
    // 8192 bytes in 10 s are 819.2 bytes/s, and the remaining 991808 bytes take about 1210.7 s, or
    // 20:11. Reckoned from the rounded 0.8 kB/s it would be more than 20:39.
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
        phase(display, InstallPhase::Writing, 113256, 8192);
        const std::string drawn = out.str();
        for (std::size_t at = 0, end; (end = drawn.find("\x1b[K", at)) != std::string::npos; at = end + 3) {
            // Skips the carriage return before the bar; the three characters of the clearing
            // sequence are skipped by end + 3.
            const std::string text = drawn.substr(at + 1, end - at - 1);
            EXPECT_LT(text.size(), static_cast<std::size_t>(width)) << text;
        }
        if (width == 120) {
            // The length of the last bar drawn at 120 columns, which the narrowed terminal now
            // wraps.
            const std::size_t wide = drawn.rfind("\x1b[K") - drawn.rfind('\r') - 1;
            columns = 40;
            out.str("");
            display.report(InstallEvent{.kind = Kind::Advanced, .phase = InstallPhase::Writing, .done = 113256, .total = 113256});
            display.finish();
            // The cursor stands on the last of the wrapped lines, so it goes up one line less than
            // the bar takes: a bar of 100 characters at 40 columns fills 3 lines and needs 2 up.
            EXPECT_TRUE(out.str().starts_with("\x1b[" + std::to_string((wide + 39) / 40 - 1) + "F")) << out.str();
        }
    }
}

// Connect, reopen and disconnect count no bytes and show nothing; the disconnect ends the
// verify's bar then and there, and the finish adds nothing after it.
TEST_F(Progress, PhasesThatCountNoBytesShowNothing)
{
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "plain");
        out.str("");
        ProgressDisplay display(out, terminal);
        display.report(InstallEvent{.kind = Kind::Entered, .phase = InstallPhase::Connecting});
        display.report(InstallEvent{.kind = Kind::Entered, .phase = InstallPhase::Reopening});
        EXPECT_EQ(out.str(), "");
        phase(display, InstallPhase::Verifying, 100, 50);
        display.report(InstallEvent{.kind = Kind::Entered, .phase = InstallPhase::Disconnecting});
        // Taken before finish(), to show that the disconnect alone wrote the bar's line end.
        const std::string shown = out.str();
        if (terminal) {
            EXPECT_TRUE(shown.starts_with("\rVerifying firmware  [")) << shown;
            EXPECT_TRUE(shown.ends_with("100/100 bytes  0.5 kB/s  0:00 left\x1b[K\n")) << shown;
        } else {
            EXPECT_EQ(shown, "Verifying firmware: 0/100 bytes\nVerifying firmware: 50/100 bytes\n"
                             "Verifying firmware: 100/100 bytes\n");
        }
        display.finish();
        EXPECT_EQ(out.str(), shown);
    }
}
