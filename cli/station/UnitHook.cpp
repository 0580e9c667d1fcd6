#include "cli/station/UnitHook.h"

#include "platform/Platform.h"

#include <cstdio>

namespace cli {

std::vector<std::pair<std::string, std::string>> unitEnvironment(const UnitRecord& unit)
{
    return {{"QV_SLOT", unit.slot},
            {"QV_SERIAL", unit.serial},
            {"QV_MODEL", unit.model},
            {"QV_VERSION_BEFORE", unit.versionBefore},
            {"QV_VERSION_AFTER", unit.versionAfter},
            {"QV_RESULT", unit.result},
            {"QV_MESSAGE", unit.message},
            {"QV_STATION", unit.station}};
}

struct UnitHooks::Run {
    std::size_t unit;
    std::unique_ptr<platform::ChildProcess> process;
    std::uint32_t startTick;
};

UnitHooks::UnitHooks(std::vector<std::string> program, std::uint32_t timeoutMs)
    : program_(std::move(program)), timeoutMs_(timeoutMs)
{
}

UnitHooks::~UnitHooks() = default;

void UnitHooks::start(std::size_t unit, const UnitRecord& record)
{
    std::string error;
    std::unique_ptr<platform::ChildProcess> process = platform::processes().start(program_, unitEnvironment(record), error);
    if (!process) {
        failedToStart_.push_back({unit, false, "could not start: " + error});
        return;
    }
    runs_.push_back(std::make_unique<Run>(Run{unit, std::move(process), platform::clock().tickCount()}));
}

std::vector<UnitHooks::Ended> UnitHooks::ended()
{
    std::vector<Ended> ended = std::move(failedToStart_);
    failedToStart_.clear();
    const std::uint32_t now = platform::clock().tickCount();
    for (auto run = runs_.begin(); run != runs_.end();) {
        std::optional<platform::ProcessEnd> end = (*run)->process->wait(0);
        std::string outcome;
        if (!end && now - (*run)->startTick >= timeoutMs_) {
            (*run)->process->kill();
            // A killed program ends at once; the bound only keeps a wedged system from holding us.
            (*run)->process->wait(2000);
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", timeoutMs_ / 1000.0);
            outcome = std::string("timed out after ") + seconds + " s, killed";
        } else if (!end) {
            ++run;
            continue;
        } else if (end->kind == platform::ProcessEnd::Kind::Exited) {
            outcome = "exit status " + std::to_string(end->code);
        } else {
            outcome = "ended by signal " + std::to_string(end->code);
        }
        const bool succeeded = end && end->kind == platform::ProcessEnd::Kind::Exited && end->code == 0;
        ended.push_back({(*run)->unit, succeeded, outcome});
        run = runs_.erase(run);
    }
    return ended;
}

} // namespace cli
