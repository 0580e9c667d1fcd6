#pragma once

#include "update/InstallProgress.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace cli {

// Shows an installation's progress: for each phase that counts bytes, on a terminal one bar
// redrawn in place (the phase's description, bytes, rate, time left); elsewhere plain lines, one
// as the phase starts and one for every further tenth of it done. A failed phase stays at its
// last piece done. Phases that count no bytes (connect, reopen, disconnect) show nothing.
//
// The bar keeps within the terminal's width as `columns` tells it at each redraw (none: no limit),
// shortening what matters least first: the bar's length, the rate, the unit, the phase's words
// after its comma, the bar, the counts. A line a narrowed terminal broke in several is redrawn
// from its first.
class ProgressDisplay {
public:
    ProgressDisplay(std::ostream& out, bool terminal, std::function<int()> columns = {});

    void report(const InstallEvent& event);
    // The installation ended: the bar on show, if any, is left as it stands.
    void finish();

private:
    void show(std::uint32_t done);
    void closePhase();
    std::string bar(std::uint32_t done, int width) const;
    std::string barLine(std::uint32_t done, int room) const;

    std::ostream& out_;
    bool terminal_;
    std::string phase_;
    std::uint32_t total_ = 0;
    bool open_ = false;     // a phase is on show
    int tenthsShown_ = -1;  // plain lines: the last tenth of the total given a line
    std::uint32_t phaseStartTick_ = 0;
    std::function<int()> columns_;
    std::size_t drawnColumns_ = 0; // of the bar on show
};

} // namespace cli
