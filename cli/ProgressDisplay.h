#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace cli {

// Shows an installation's progress reports: on a terminal one bar per phase, redrawn in place
// (phase, bytes, rate, time left); elsewhere plain lines, one as a phase starts and one
// for every further tenth of it done. A phase's closing report
// is held back until it is known to be a completion: the procedure also reports the total when
// a phase fails, and a failed phase must not look done.
//
// The bar keeps within the terminal's width as `columns` tells it at each redraw (none: no limit),
// shortening what matters least first: the bar's length, the rate, the unit, the phase's words
// after its comma, the bar, the counts. A line a narrowed terminal broke in several is redrawn
// from its first.
class ProgressDisplay {
public:
    ProgressDisplay(std::ostream& out, bool terminal, std::function<int()> columns = {});

    // A report of the installation procedure (see InstallProgress).
    void report(int step, int steps, const char* taskdesc, const char* units);
    // The installation ended; on success the last phase is shown complete.
    void finish(bool succeeded);

private:
    void show(int step);
    void closePhase(bool complete);
    std::string bar(int step, int width) const;
    std::string barLine(int step, int room) const;

    std::ostream& out_;
    bool terminal_;
    std::string phase_;
    std::string units_ = "bytes";
    int total_ = 0;
    bool open_ = false;        // a phase is on show
    bool reachedTotal_ = false; // its last report reached the total, not yet shown
    int tenthsShown_ = -1;      // plain lines: the last tenth of the total given a line
    std::uint32_t phaseStartTick_ = 0;
    std::function<int()> columns_;
    std::size_t drawnColumns_ = 0; // of the bar on show
};

} // namespace cli
