#pragma once

#include "cli/station/UnitRecord.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class ChildProcess;
}

namespace cli {

// The unit's fields as the --on-done program gets them: environment variables only, so that no
// text of a device ever reaches a command line.
std::vector<std::pair<std::string, std::string>> unitEnvironment(const UnitRecord& unit);

// Runs the --on-done program once per unit, each run on its own and bounded by the time-out,
// polled by the front end's thread so that no run holds up another slot or the watch.
class UnitHooks {
public:
    // How a run ended.
    struct Ended {
        std::size_t unit = 0;  // as start() was given it
        bool succeeded = false; // exit status 0
        std::string outcome;    // "exit status 0", "exit status 3", "ended by signal 9",
                                // "timed out after 30 s, killed", "could not start: ..."
    };

    UnitHooks(std::vector<std::string> program, std::uint32_t timeoutMs);
    ~UnitHooks(); // kills what still runs
    UnitHooks(const UnitHooks&) = delete;
    UnitHooks& operator=(const UnitHooks&) = delete;

    // Starts the program for `unit`. A program that cannot start ends at once (see ended()).
    void start(std::size_t unit, const UnitRecord& record);
    // The runs that ended since the last call, a run past its time-out killed with all it started.
    std::vector<Ended> ended();
    std::size_t running() const { return runs_.size(); }
    std::uint32_t timeoutMs() const { return timeoutMs_; }

private:
    struct Run;
    std::vector<std::string> program_;
    std::uint32_t timeoutMs_;
    std::vector<std::unique_ptr<Run>> runs_;
    std::vector<Ended> failedToStart_;
};

} // namespace cli
