#pragma once

#include "cli/station/StationOptions.h"
#include "firmware/ImageHeader.h"
#include "update/ProbeLink.h"

#include <cstdint>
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
    exitLogFailed = 8,     // install --all, watch: every probe done, but the log could not be written
    exitInterrupted = 9,   // install: interrupted while connecting, before anything was erased
    exitImageDiffers = 10, // verify: the probe's image is not the carried one
    exitTooOld = 11,       // check: the installed firmware is older than asked, or missing
    exitReplayDiffers = 12, // --replay: the program sent what the capture does not hold
    // A firmware package refused, or older firmware than the installed one; nothing was erased.
    exitPackageUnreadable = 13,
    exitPackageUnsigned = 14,
    exitPackageBadSignature = 15,
    exitPackageUnknownKey = 16,
    exitPackageRevokedKey = 17,
    exitPackageOtherModel = 18, // a model this program does not know, or not the probe's
    exitPackageImageMismatch = 19,
    exitPackageTooLarge = 20,
    exitPackageBelowFloor = 21,
    exitPackageNewerProgram = 22,
    exitOlderFirmware = 23, // install: older than the installed firmware, without --allow-older
};

enum class Command { None, List, Info, Install, Watch, Verify, Check, Doctor };

// A virtual probe to plug in: a model's name and, when given, its serial number.
struct VirtualProbeOption {
    std::string model;
    std::optional<std::string> serial;
};

// A fault to arm: its kind, what follows the colon, if anything, and the serial number of the
// one virtual probe it is for (after an "@"; every probe when none).
struct FaultOption {
    std::string kind;
    std::optional<std::string> argument;
    std::optional<std::string> serial;
};

struct Options {
    Command command = Command::None;
    bool help = false;
    bool version = false;
    bool json = false;
    bool yes = false;
    bool notes = false;
    bool all = false;   // install: every attached supported probe at once
    bool force = false; // install, watch: install into probes already holding the carried image too
    bool dryRun = false; // install, watch: say what would be done, connect to nothing
    bool allowOlder = false; // install, watch: replace newer installed firmware with older
    std::optional<std::string> package; // a firmware package to install or show instead of the carried image
    std::optional<FirmwareVersion> minVersion; // check: the version asked for (the carried one when none)
    std::optional<ProbeAccess> access;         // how probes are opened; as the window does when none
    std::optional<std::uint32_t> count; // watch: end after this many probes (--once: 1)
    std::optional<std::string> log;     // install --all, watch: the file the events are appended to
    std::optional<std::string> capture; // every command: the file the session's USB transfers go to
    std::optional<std::string> replay;  // every command: the capture whose probes answer instead
    std::vector<std::string> paths;     // only the probes plugged in at these USB paths
    std::optional<std::string> serial;
    std::vector<VirtualProbeOption> virtualProbes;
    std::vector<FaultOption> faults;
    StationOptions station; // watch as a production station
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
