#pragma once

// A pipe-file backend whose every transfer outcome is scripted, for the link mechanics: which
// request went out with which length, what the link did after each step, and that nothing stays
// open or outstanding.

#include "platform/Clock.h"
#include "platform/PipeFiles.h"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace scripted {

// What one submitted transfer does.
struct Step {
    bool started = true;
    platform::PipeRequest::WaitOutcome wait = platform::PipeRequest::WaitOutcome::Signalled;
    bool completes = true;           // result() reports a count (else: failed or still running)
    std::uint32_t count = UINT32_MAX; // UINT32_MAX: the whole length asked
    std::uint8_t fill = 0xA5;         // bytes a read delivers
    std::vector<std::uint8_t> data;   // or exactly these bytes (count = their number)
    std::uint32_t advanceMs = 0;      // time the completion takes (a time-out takes the whole bound)
    std::optional<std::uint32_t> reports; // a faulty driver: result() reports this count instead
};

struct Pipe {
    platform::OpenFailure openFailure = platform::OpenFailure::None;
    bool requestFails = false;
    std::deque<Step> steps;            // consumed one per submission
    Step idle;                         // what a submission does once `steps` is used up
    std::vector<std::uint32_t> submitted; // lengths, in order
    std::vector<std::vector<std::uint8_t>> written;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> controls;
    std::deque<bool> controlResults;   // consumed one per control request; empty: accepted
    int cancels = 0;
};

class Backend final : public platform::PipeFiles {
public:
    explicit Backend(platform::VirtualClock& clock) : clock_(clock) {}

    // Pipes by their full name, e.g. "dev\\PIPE00". Unknown names fail to open (Other).
    std::map<std::string, Pipe> pipes;
    std::vector<std::string> opened;
    int liveHandles = 0;
    int outstanding = 0;

    platform::PipeOpenResult open(const std::string& name) override;

private:
    class File;
    class Request;
    platform::VirtualClock& clock_;
};

} // namespace scripted
