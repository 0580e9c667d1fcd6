#include "cli/Cli.h"

#include "cli/DeviceText.h"
#include "cli/VirtualProbes.h"
#include "platform/AccessEvidence.h"
#include "platform/Platform.h"
#include "sim/ReplayWorld.h"
#include "sim/VirtualWorld.h"
#include "update/SessionCapture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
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

// The largest capture a replay reads, whole, into memory: an installation's capture is about 1.2
// times its image, so this holds hundreds of them.
constexpr std::uintmax_t maxReplayBytes = 256u << 20;

// The command against the probes of the --replay capture. A capture that cannot be read is a
// usage error; a program that sends what the capture does not hold ends with exitReplayDiffers.
int runReplay(const Options& options, Console& console)
{
    const std::string& path = *options.replay;
    std::vector<std::uint8_t> bytes;
    std::string error;
    std::ifstream file(path, std::ios::binary);
    std::error_code size;
    const std::uintmax_t length = std::filesystem::file_size(path, size);
    if (!file || size)
        error = "it cannot be read";
    else if (length > maxReplayBytes)
        error = "it is larger than " + std::to_string(maxReplayBytes) + " bytes";
    else
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    file.close(); // the command that replays may be long; the file is not held meanwhile
    sim::ReplayScript script;
    if (error.empty()) {
        script = sim::replayScript(pcapng::readCapture(bytes));
        error = script.error;
    }
    if (!error.empty()) {
        console.err << "quorvex-update-cli: cannot replay " << shownText(path) << ": " << error << '\n';
        return exitUsage;
    }
    sim::ReplayWorld world(std::move(script));
    platform::ScopedServices services(world.services());
    platform::BindingEvidence bindings;
    platform::ScopedAccessEvidence evidence(bindings);
    const int status = runCapturedCommand(options, console);
    if (std::optional<std::string> difference = world.mismatch()) {
        console.err << "quorvex-update-cli: replay: " << *difference << '\n';
        return exitReplayDiffers;
    }
    return status;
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
    if (options.replay)
        return runReplay(options, console);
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
