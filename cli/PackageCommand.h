#pragma once

#include "cli/Commands.h"
#include "update/FirmwarePackages.h"

namespace cli {

// The exit status of each refusal of a package.
int packageExitStatus(PackageRefusal refusal);

// info --package: the manifest, the signer and the verdict, with no probe; the verdict's status.
int showPackage(const Options& options, Console& console, const PackageCheck& check);

// "Wren 04020017 holds 2.15 - ..., newer than 2.14 - ...: nothing installed (--allow-older
// installs it)."
std::string olderFirmwareText(const std::string& probe, const std::string& installed, const std::string& offered);

} // namespace cli
