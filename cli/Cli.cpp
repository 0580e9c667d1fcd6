#include "cli/Cli.h"

#include "cli/VirtualProbes.h"
#include "platform/AccessEvidence.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"
#include "update/SessionCapture.h"

#include <memory>
#include <mutex>

#include <ostream>

#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif

namespace cli {
namespace {

// The --capture file for the life of the command, its troubles told on the error stream once.
std::unique_ptr<SessionCapture> captureFor(const Options& options, Console& console)
{
    if (!options.capture)
        return nullptr;
    auto told = std::make_shared<std::mutex>();
    return std::make_unique<SessionCapture>(*options.capture, std::string("quorvex-update-cli ") + QV_VERSION,
                                            [&console, told](const std::string& text) {
                                                const std::lock_guard lock(*told);
                                                console.err << "quorvex-update-cli: " << text << '\n';
                                            });
}

} // namespace

int runCommandLine(const std::vector<std::string>& arguments, Console& console)
{
    sim::WorldOptions visible;
    visible.realTime = true;
    visible.wire = sim::WireModel::usbFullSpeed();
    // As the systems the program runs on, the world tells of probes coming and going.
    visible.deviceEvents = true;
    return runCommandLine(arguments, console, visible);
}

int runCommandLine(const std::vector<std::string>& arguments, Console& console, const sim::WorldOptions& virtualWorld)
{
    ParsedArguments parsed = parseArguments(arguments);
    if (!parsed.error.empty()) {
        console.err << "quorvex-update-cli: " << parsed.error << "\nTry 'quorvex-update-cli --help'.\n";
        return exitUsage;
    }
    const Options& options = parsed.options;
    if (options.help) {
        console.out << usageText();
        return exitSuccess;
    }
    if (options.version) {
        console.out << "quorvex-update-cli " << QV_VERSION << '\n';
        return exitSuccess;
    }
    if (options.virtualProbes.empty())
        return runCapturedCommand(options, console);

    sim::VirtualWorld world(virtualWorld);
    platform::ScopedServices services(world.services());
    // The virtual devices keep their drivers and filters as Windows does.
    platform::BindingEvidence bindings;
    platform::ScopedAccessEvidence evidence(bindings);
    if (std::string error = setUpVirtualProbes(world, options.virtualProbes, options.faults); !error.empty()) {
        console.err << "quorvex-update-cli: " << error << "\nTry 'quorvex-update-cli --help'.\n";
        return exitUsage;
    }
    return runCapturedCommand(options, console);
}

int runCapturedCommand(const Options& options, Console& console)
{
    const std::unique_ptr<SessionCapture> capture = captureFor(options, console);
    return runCommand(options, console);
}

} // namespace cli
