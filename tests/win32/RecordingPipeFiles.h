#pragma once

// Passes every pipe-file call on to the real backend and notes what the link asked for, so a
// test can see the requests that reached the system.

#include "platform/PipeFiles.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace recording {

struct Log {
    std::mutex mutex;
    std::vector<std::uint32_t> readsSubmitted;  // lengths
    std::vector<std::uint32_t> readsCompleted;  // counts result() reported
    std::vector<std::uint32_t> writesSubmitted;
    std::atomic<int> submissions{0};
    std::atomic<int> cancels{0};
};

class PipeFiles final : public platform::PipeFiles {
public:
    PipeFiles(platform::PipeFiles& real, Log& log) : real_(real), log_(log) {}
    platform::PipeOpenResult open(const std::string& name) override;

private:
    platform::PipeFiles& real_;
    Log& log_;
};

} // namespace recording
