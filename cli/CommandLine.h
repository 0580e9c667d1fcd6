#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

// The program's exit status, one per kind of outcome so scripts can tell them apart.
enum ExitCode : int {
    exitSuccess = 0,
    exitProbeUnreadable = 1, // the probe could not be opened or its loader not read
    exitUsage = 2,
    exitNoProbe = 3,
    exitSeveralProbes = 4,
    exitUnsupported = 5,
    exitInstallFailed = 6,
    exitNotConfirmed = 7,
};

enum class Command { None, List, Info, Install };

// A virtual probe to plug in: a model's name and, when given, its serial number.
struct VirtualProbeOption {
    std::string model;
    std::optional<std::string> serial;
};

// A fault to arm: its kind and what follows the colon, if anything.
struct FaultOption {
    std::string kind;
    std::optional<std::string> argument;
};

struct Options {
    Command command = Command::None;
    bool help = false;
    bool version = false;
    bool json = false;
    bool yes = false;
    bool notes = false;
    std::optional<std::string> serial;
    std::vector<VirtualProbeOption> virtualProbes;
    std::vector<FaultOption> faults;
};

struct ParsedArguments {
    Options options;
    std::string error; // empty when the arguments make sense
};

// The arguments after the program name. Options may stand before or after the command; an
// option's value follows it or its "=".
ParsedArguments parseArguments(const std::vector<std::string>& arguments);

std::string usageText();

} // namespace cli
