#include "cli/Commands.h"

#include "cli/CheckCommand.h"
#include "cli/DeviceText.h"
#include "cli/DoctorCommand.h"
#include "cli/DryRun.h"
#include "cli/FleetCommands.h"
#include "cli/InfoCommand.h"
#include "cli/InstallCommand.h"
#include "cli/ListCommand.h"
#include "cli/PackageCommand.h"
#include "cli/VerifyCommand.h"
#include "update/ModelCatalogue.h"
#include "update/ProbeLink.h"

#include <optional>
#include <ostream>

namespace cli {

int runCommand(const Options& options, Console& console)
{
    std::optional<ScopedProbeAccess> access;
    if (options.access)
        access.emplace(*options.access);
    // A package stands in for the carried firmware of its model, once it has passed every rule
    // that needs no probe; probes of other models are left alone.
    std::optional<ScopedModelLookup> packageLookup;
    if (options.package) {
        const PackageCheck check = checkPackageFile(*options.package);
        if (options.command == Command::Info)
            return showPackage(options, console, check);
        if (check.refusal != PackageRefusal::None) {
            console.err << "quorvex-update-cli: " << shownText(*options.package) << ": " << check.reason() << '\n';
            return packageExitStatus(check.refusal);
        }
        packageLookup.emplace([opened = check.opened](const DeviceRecord& device) {
            return packageFitsProbe(*opened, device) == PackageRefusal::None ? &opened->entry : nullptr;
        });
    }
    switch (options.command) {
    case Command::List:
        return listProbes(options, console);
    case Command::Info:
        return showInfo(options, console);
    case Command::Install:
        if (options.dryRun)
            return planInstallation(options, console);
        return options.all ? installAll(options, console) : installOne(options, console);
    case Command::Watch:
        return options.dryRun ? planInstallation(options, console) : watchProbes(options, console);
    case Command::Verify:
        return verifyProbes(options, console);
    case Command::Check:
        return checkVersion(options, console);
    case Command::Doctor:
        return diagnoseAccess(options, console);
    case Command::None:
        break;
    }
    console.err << usageText();
    return exitUsage;
}

} // namespace cli
