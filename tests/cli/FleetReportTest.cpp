// What install --all and watch show on a terminal: result lines scrolling above one progress row
// per running probe.

#include "cli/FleetReport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace cli;

namespace {

DeviceRecord probe(const std::string& serial) { return DeviceRecord{0x7A11, 3, serial, "", "p\\" + serial, ""}; }

// Up `lines` lines to the first row, and those lines cleared one by one, the cursor back on the first.
std::string cleared(std::size_t lines)
{
    std::string text = "\x1b[" + std::to_string(lines) + "F";
    for (std::size_t i = 0; i < lines; ++i)
        text += i + 1 < lines ? "\x1b[2K\x1b[B" : "\x1b[2K";
    return lines > 1 ? text + "\x1b[" + std::to_string(lines - 1) + "A" : text;
}

} // namespace

TEST(FleetReport, OnATerminalRowsOfTheRunningProbesStayBelowTheLinesOfThoseEnded)
{
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    Console console{out, err, in, true};
    FleetReport report(console, false, nullptr, false);

    const FleetJobStatus tallis{.job = 0, .device = probe("T1"), .model = "Quorvex Tallis", .phase = InstallPhase::Writing,
                                .phaseDone = 56628, .phaseTotal = 113256, .imageLength = 113256, .seconds = 1.3};
    const FleetJobStatus plover{.job = 1, .device = probe("P1"), .model = "Quorvex Plover", .phase = InstallPhase::Connecting,
                                .imageLength = 15668, .seconds = 0.4};
    const std::string tallisRow = "T1            Quorvex Tallis  writing        [#####.....]  50%  1.3 s\x1b[K\n";
    const std::string ploverRow = "P1            Quorvex Plover  connecting     0.4 s\x1b[K\n";
    report.progress({tallis, plover});
    EXPECT_EQ(out.str(), tallisRow + ploverRow);
    report.progress({tallis, plover});
    EXPECT_EQ(out.str(), tallisRow + ploverRow) << "rows redrawn though nothing changed";

    out.str("");
    FleetEvent done;
    done.kind = FleetEventKind::Done;
    done.job = 1;
    done.device = probe("P1");
    done.model = "Quorvex Plover";
    done.versionBefore = "1.0";
    done.versionAfter = "1.1";
    done.seconds = 0.8;
    report.event(done);
    // Up to the first row, cleared; the line, in the rows' columns; the rows still running.
    EXPECT_EQ(out.str(), cleared(2) + "P1            Quorvex Plover  1.0 -> 1.1  0.8 s  done\n" + tallisRow);

    out.str("");
    report.stillRunning({tallis});
    EXPECT_EQ(out.str(), cleared(1) + tallisRow);
    EXPECT_EQ(err.str(), "Still running:\n  T1  Quorvex Tallis  writing, about 1.3 s left\n");

    out.str("");
    report.summary();
    EXPECT_EQ(out.str(), cleared(1) + "1 probe: 1 done, 0 failed, 0 skipped\n");
}

// A serial number or an installed build text that holds terminal controls is shown escaped in
// every plain line, as the single-probe commands show them.
TEST(FleetReport, DeviceTextsNeverDriveTheTerminal)
{
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    Console console{out, err, in, false};
    FleetReport report(console, false, nullptr, true);
    const DeviceRecord odd = probe("A\x1b]0;x\x07");
    const std::string oddPath = "1-2\x1b[2J";
    report.arrival(odd, oddPath, "Quorvex Tallis");
    FleetEvent done;
    done.kind = FleetEventKind::Done;
    done.device = odd;
    done.usbPath = oddPath;
    done.model = "Quorvex Tallis";
    done.versionBefore = "1.0 - b\x1b[2J";
    report.event(done);
    FleetEvent skipped = done;
    skipped.kind = FleetEventKind::Skipped;
    report.event(skipped);
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find('\x07'), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("A\\x1b]0;x\\x07  Quorvex Tallis"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("1.0 - b\\x1b[2J -> "), std::string::npos) << out.str();
}

namespace {

FleetEvent ended(FleetEventKind kind, const std::string& serial, std::size_t job)
{
    FleetEvent event;
    event.kind = kind;
    event.job = job;
    event.device = probe(serial);
    event.model = "Quorvex Heron";
    event.message = kind == FleetEventKind::Failed ? "cannot open device driver" : "";
    return event;
}

} // namespace

// The summary counts probes: a probe back after a failed attempt (a hand-over slower than the
// reopen cycle) counts once, with its last attempt's outcome; one back after it was done is a
// probe again, as the line re-plugs it to install once more.
TEST(FleetReport, TheTallyCountsProbesWithTheOutcomeOfTheirLastAttempt)
{
    using K = FleetEventKind;
    struct Case {
        const char* name;
        std::vector<std::pair<K, std::string>> attempts;
        std::string summary;
    };
    const Case cases[] = {
        {"failed, then done", {{K::Failed, "H1"}, {K::Done, "H1"}}, "1 probe: 1 done, 0 failed, 0 skipped"},
        {"failed twice", {{K::Failed, "H1"}, {K::Failed, "H1"}}, "1 probe: 0 done, 1 failed, 0 skipped"},
        {"done, then failed", {{K::Done, "H1"}, {K::Failed, "H1"}}, "2 probes: 1 done, 1 failed, 0 skipped"},
        {"two probes, one failed", {{K::Failed, "H1"}, {K::Done, "H2"}}, "2 probes: 1 done, 1 failed, 0 skipped"},
        {"failed, done, failed", {{K::Failed, "H1"}, {K::Done, "H1"}, {K::Failed, "H1"}},
         "2 probes: 1 done, 1 failed, 0 skipped"},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.name);
        std::ostringstream out;
        std::ostringstream err;
        std::istringstream in;
        Console console{out, err, in, false};
        FleetReport report(console, false, nullptr, false);
        std::size_t job = 0;
        for (const auto& [kind, serial] : tested.attempts)
            report.event(ended(kind, serial, job++));
        report.summary();
        EXPECT_TRUE(out.str().ends_with(tested.summary + "\n")) << out.str();
    }
}

// A reopen cycle that ran out says what happened, not the last attempt's "cannot open device
// driver", which reads as a missing access rule.
TEST(FleetReport, AReopenCycleThatRanOutSaysTheProbeWasNotBack)
{
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    Console console{out, err, in, false};
    FleetReport report(console, false, nullptr, false);
    FleetEvent failed = ended(FleetEventKind::Failed, "H1", 0);
    failed.reopenRanOut = true;
    report.event(failed);
    EXPECT_NE(out.str().find("  the probe left the bus for its loader and was not back within 11 s\n"), std::string::npos)
        << out.str();
}

// Every row fits the width the terminal has as it is drawn, one column to spare, at any width;
// when the terminal narrowed since, the rows it broke into several lines are all cleared.
TEST(FleetReport, RowsFitTheTerminalsWidthAndAResizeLeavesNoneBehind)
{
    const FleetJobStatus tallis{.job = 0, .device = probe("T1000000000042"), .model = "Quorvex Tallis",
                                .phase = InstallPhase::Disconnecting, .phaseDone = 56628, .phaseTotal = 113256,
                                .imageLength = 113256, .seconds = 123.4};
    for (int width : {120, 80, 60, 40, 24}) {
        SCOPED_TRACE(width);
        std::ostringstream out;
        std::ostringstream err;
        std::istringstream in;
        int columns = width;
        Console console{out, err, in, true, [&] { return columns; }};
        FleetReport report(console, false, nullptr, false);
        report.progress({tallis, tallis});
        std::string drawn = out.str();
        for (std::size_t at = 0, end; (end = drawn.find("\x1b[K\n", at)) != std::string::npos; at = end + 4)
            EXPECT_LT(drawn.substr(at, end - at).size(), static_cast<std::size_t>(width)) << drawn.substr(at, end - at);
        // Narrowed to 20: each row, drawn wider, now takes more lines.
        const std::size_t rowColumns = drawn.find("\x1b[K");
        columns = 20;
        out.str("");
        report.summary();
        const std::size_t lines = 2 * ((rowColumns + 19) / 20);
        EXPECT_TRUE(out.str().starts_with(cleared(lines))) << out.str();
    }
}
