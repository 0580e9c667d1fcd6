#include "tests/win32/CaptureRun.h"

#include "cli/Cli.h"
#include "cli/Commands.h"
#include "link/ProbeModels.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace capturerun {
namespace {

class Listing final : public platform::InterfaceSet {
public:
    explicit Listing(std::vector<InterfaceEntry> entries) : entries_(std::move(entries)) {}
    Status entry(std::uint32_t index, InterfaceEntry& entry) override
    {
        if (index >= entries_.size())
            return Status::NoMoreItems;
        entry = entries_[index];
        return Status::Ok;
    }

private:
    std::vector<InterfaceEntry> entries_;
};

} // namespace

OneProbeListed::OneProbeListed(std::uint16_t productId, std::string serial, std::string devicePath,
                               std::function<bool()> movedOn, std::string laterPath)
    : entry_{"", std::move(devicePath), "", UsbIdentity{quorvexVendorId, productId, std::move(serial)}},
      movedOn_(std::move(movedOn)), laterPath_(std::move(laterPath))
{
}

std::unique_ptr<platform::InterfaceSet> OneProbeListed::presentInterfaces(const platform::Guid& interfaceClass)
{
    InterfaceEntry entry = entry_;
    if (movedOn_ && movedOn_())
        entry.devicePath = laterPath_;
    return std::make_unique<Listing>(interfaceClass == platform::guidDevinterfaceUsbDevice
                                         ? std::vector<InterfaceEntry>{entry}
                                         : std::vector<InterfaceEntry>{});
}

Outcome runCommandLine(const std::vector<std::string>& arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    cli::Console console{out, err, in, false};
    Outcome outcome;
    outcome.status = cli::runCommandLine(arguments, console);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

void writeRequestLog(const std::string& path, const std::vector<sim::LoggedRequest>& requests)
{
    std::ofstream log(path, std::ios::trunc);
    for (const sim::LoggedRequest& request : requests) {
        char line[64];
        std::snprintf(line, sizeof line, "0x%02x\t0x%08x\t%u\n", request.tag, request.address, request.length);
        log << line;
    }
}

} // namespace capturerun
