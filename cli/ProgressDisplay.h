#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace cli {

// Shows an installation's progress reports: on a terminal one bar per phase, redrawn in place
// (phase, bytes, rate, time left); elsewhere plain lines, one as a phase starts and one
// for every further tenth of it done. A phase's closing report
// is held back until it is known to be a completion: the procedure also reports the total when
// a phase fails, and a failed phase must not look done.
class ProgressDisplay {
public:
    ProgressDisplay(std::ostream& out, bool terminal);

    // A report of the installation procedure (see InstallProgress).
    void report(int step, int steps, const char* taskdesc, const char* units);
    // The installation ended; on success the last phase is shown complete.
    void finish(bool succeeded);

private:
    void show(int step);
    void closePhase(bool complete);
    std::string bar(int step) const;

    std::ostream& out_;
    bool terminal_;
    std::string phase_;
    std::string units_ = "bytes";
    int total_ = 0;
    bool open_ = false;        // a phase is on show
    bool reachedTotal_ = false; // its last report reached the total, not yet shown
    int tenthsShown_ = -1;      // plain lines: the last tenth of the total given a line
    std::uint32_t phaseStartTick_ = 0;
};

} // namespace cli
