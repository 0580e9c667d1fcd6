#include "cli/Commands.h"

#include "cli/CheckCommand.h"
#include "cli/DoctorCommand.h"
#include "cli/DryRun.h"
#include "cli/FleetCommands.h"
#include "cli/InfoCommand.h"
#include "cli/InstallCommand.h"
#include "cli/ListCommand.h"
#include "cli/VerifyCommand.h"
#include "update/ProbeLink.h"

#include <optional>
#include <ostream>

namespace cli {

int runCommand(const Options& options, Console& console)
{
    std::optional<ScopedProbeAccess> access;
    if (options.access)
        access.emplace(*options.access);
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
