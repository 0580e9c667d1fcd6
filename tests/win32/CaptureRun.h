#pragma once

// What the Win32 capture tests share: a system listing of one probe, the command line run with
// its output kept, and the probe's request log that the host side compares with what the
// dissector decodes from the capture.

#include "platform/DeviceDatabase.h"
#include "sim/VirtualProbe.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace capturerun {

// The system's listing of USB devices, holding one probe at `devicePath`; at `laterPath` once
// `movedOn` says so, as Windows lists a probe back from its hand-over under a new instance.
class OneProbeListed final : public platform::DeviceDatabase {
public:
    OneProbeListed(std::uint16_t productId, std::string serial, std::string devicePath,
                   std::function<bool()> movedOn = {}, std::string laterPath = {});

    bool bind() override { return true; }
    std::unique_ptr<platform::InterfaceSet> presentInterfaces(const platform::Guid& interfaceClass) override;

private:
    InterfaceEntry entry_;
    std::function<bool()> movedOn_;
    std::string laterPath_;
};

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// The command line as the program's main runs it, with nothing to read and no terminal.
Outcome runCommandLine(const std::vector<std::string>& arguments);

// Writes the probe's requests to `path`, one "tag<TAB>address<TAB>length" line each.
void writeRequestLog(const std::string& path, const std::vector<sim::LoggedRequest>& requests);

} // namespace capturerun
