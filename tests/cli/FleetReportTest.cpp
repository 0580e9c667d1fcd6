// What install --all and watch show on a terminal: result lines scrolling above one progress row
// per running probe.

#include "cli/FleetReport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace cli;

namespace {

DeviceRecord probe(const std::string& serial) { return DeviceRecord{0x7A11, 3, serial, "", "p\\" + serial, ""}; }

} // namespace

TEST(FleetReport, OnATerminalRowsOfTheRunningProbesStayBelowTheLinesOfThoseEnded)
{
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    Console console{out, err, in, true};
    FleetReport report(console, false, nullptr, false);

    const FleetJobStatus tallis{.job = 0, .device = probe("T1"), .model = "Quorvex Tallis", .phase = FleetPhase::Writing,
                                .phaseDone = 56628, .phaseTotal = 113256, .imageLength = 113256, .seconds = 1.3};
    const FleetJobStatus plover{.job = 1, .device = probe("P1"), .model = "Quorvex Plover", .phase = FleetPhase::Connecting,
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
    // Up to the first row, cleared; the line; the rows still running.
    EXPECT_EQ(out.str(), "\x1b[2F\x1b[JP1  Quorvex Plover  1.0 -> 1.1  0.8 s  done\n" + tallisRow);

    out.str("");
    report.stillRunning({tallis});
    EXPECT_EQ(out.str(), "\x1b[1F\x1b[J" + tallisRow);
    EXPECT_EQ(err.str(), "Still running:\n  T1  Quorvex Tallis  writing, about 1.3 s left\n");

    out.str("");
    report.summary();
    EXPECT_EQ(out.str(), "\x1b[1F\x1b[J1 probe: 1 done, 0 failed, 0 skipped\n");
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
    report.arrival(odd, "Quorvex Tallis");
    FleetEvent done;
    done.kind = FleetEventKind::Done;
    done.device = odd;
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
