#include "cli/station/LearnSlots.h"

#include "cli/DeviceText.h"
#include "cli/Interrupts.h"
#include "cli/ProbeSelection.h"
#include "cli/station/SlotsFile.h"
#include "platform/DurableFile.h"
#include "platform/Platform.h"
#include "update/ProbeLink.h"

#include <istream>
#include <memory>
#include <ostream>
#include <set>

namespace cli {
namespace {

// The first number from 1 on that no slot is labelled with.
std::string nextNumber(const SlotsFile& file)
{
    for (unsigned n = 1;; ++n)
        if (labelProblem(file, std::to_string(n)).empty())
            return std::to_string(n);
}

} // namespace

int learnSlots(const Options& options, Console& console, const WatchSettings& settings)
{
    const std::string& path = *options.station.learnSlots;
    // Told now rather than after the operator has answered for every slot.
    if (std::string error; !platform::canReplaceFile(path, error)) {
        console.err << "quorvex-update-cli: cannot write " << path << ": " << error << '\n';
        return exitUsage;
    }
    // Ctrl+C at a question ends the read of the answer: nothing half typed is taken.
    InterruptCatcher interrupts(InterruptCatcher::Reads::Fail);
    std::unique_ptr<platform::DeviceEventStream> events = platform::deviceEvents().subscribe();
    SlotsFile learned;
    // Ports seen with a probe in them; a port is asked about once, when a probe first sits there.
    std::set<std::string> seen;
    bool ended = false;
    console.err << "Plug a probe into the first slot. Ctrl+C, or Ctrl+D at a question, ends and writes " << path
                << ".\n";
    console.err.flush();
    while (!ended && interrupts.count() == 0 && !(options.count && learned.slots.size() >= *options.count)) {
        for (const DeviceRecord& probe : probesAtPaths(options.paths)) {
            const std::string port = usbPathOf(probe);
            if (!seen.insert(port).second)
                continue;
            const std::string number = nextNumber(learned);
            for (;;) {
                console.err << "Probe " << (probe.serialNumber.empty() ? "(no serial number)" : shownText(probe.serialNumber))
                            << " at port " << shownText(port) << ": label of this slot [" << number << "]? ";
                console.err.flush();
                std::string label;
                if (!std::getline(console.in, label) || interrupts.count() > 0) {
                    console.err << '\n';
                    ended = true;
                    break;
                }
                if (!label.empty() && label.back() == '\r')
                    label.pop_back();
                const std::size_t first = label.find_first_not_of(" \t");
                label = first == std::string::npos ? std::string() : label.substr(first, label.find_last_not_of(" \t") - first + 1);
                if (label.empty())
                    label = number;
                if (std::string problem = labelProblem(learned, label); !problem.empty()) {
                    console.err << problem << ".\n";
                    continue;
                }
                learned.slots.push_back({port, label});
                console.err << "Slot " << label << " is port " << shownText(port) << ". Plug a probe into the next slot.\n";
                console.err.flush();
                break;
            }
            if (ended || (options.count && learned.slots.size() >= *options.count))
                break;
        }
        if (ended || (options.count && learned.slots.size() >= *options.count))
            break;
        // Bounded waits, so an interrupt is seen at once.
        if (events) {
            if (events->wait(settings.tickMs))
                events->drain();
        } else {
            platform::clock().sleep(settings.tickMs);
        }
    }
    if (learned.slots.empty()) {
        console.err << "No slot learned; " << path << " is left as it was.\n";
        return exitSuccess;
    }
    std::string error;
    if (!platform::replaceFileAtomically(path, learned.text(), error)) {
        console.err << "quorvex-update-cli: cannot write " << path << ": " << error << '\n';
        return exitUsage;
    }
    console.err << learned.slots.size() << (learned.slots.size() == 1 ? " slot" : " slots") << " written to " << path
                << ".\n";
    return exitSuccess;
}

} // namespace cli
