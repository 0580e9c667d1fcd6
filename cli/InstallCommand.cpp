#include "cli/InstallCommand.h"

#include "cli/DeviceText.h"
#include "cli/DoctorCommand.h"
#include "cli/FailureText.h"
#include "cli/Interrupts.h"
#include "cli/PackageCommand.h"
#include "cli/ProbePage.h"
#include "cli/ProgressDisplay.h"
#include "link/HException.h"
#include "update/ProbeSession.h"

#include <ostream>
#include <string>

namespace cli {
namespace {

bool confirmed(const ProbeSession& page, Console& console)
{
    console.err << "Install " << carriedVersion(page.entry()) << " into " << page.entry().modelName << " "
                << shownText(page.device().serialNumber) << " (installed: " << shownText(page.installedVersion())
                << ")? [y/N] ";
    return answeredYes(console);
}

} // namespace

int installOne(const Options& options, Console& console)
{
    PageOrStatus opened = openPage(options, console);
    if (!opened.page)
        return opened.status;
    ProbeSession& page = *opened.page;
    if (!carriedImageSound(page.entry())) {
        // The window leaves its Install button disabled for such an image.
        console.err << carriedVersion(page.entry()) << '\n';
        return exitInstallFailed;
    }
    // Read from the loader information alone: nothing is erased before this is settled.
    if (olderThanInstalled(page.loaderInfo(), page.entry(), options.allowOlder) != PackageRefusal::None) {
        page.closeLink();
        console.err << olderFirmwareText(std::string(page.entry().modelName) + ' ' + shownText(page.device().serialNumber),
                                         page.installedVersion(), carriedVersion(page.entry()))
                    << '\n';
        return exitOlderFirmware;
    }
    if (!options.yes && !confirmed(page, console)) {
        console.err << "Nothing installed.\n";
        return exitNotConfirmed;
    }

    // A probe cut off mid-write is left without firmware: a signal waits for the end.
    // Caught before the first line, so whoever sees that line knows it holds.
    InterruptCatcher interrupts;
    interrupts.setInstalling(true);
    auto announce = [&] {
        console.out << "Installing " << carriedVersion(page.entry()) << " into " << page.entry().modelName << ' '
                    << shownText(page.device().serialNumber) << '\n';
        console.out.flush();
    };
    // Without --force the loader first checksums what is there; the line comes once installing begins.
    bool announced = options.force;
    if (announced)
        announce();
    ProgressDisplay display(console.out, console.terminal, console.columns);
    bool interruptTold = false;
    bool installed = true;
    // Once the erase has begun a signal no longer stops anything; before, it gives the connect up.
    bool erasing = false;
    try {
        InstallProgress progress = [&](const InstallEvent& event) {
            if (event.kind == InstallEvent::Kind::Entered && event.phase == InstallPhase::Erasing)
                erasing = true;
            if (!announced && erasing) {
                announced = true;
                announce();
            }
            if (erasing && interrupts.count() > 0 && !interruptTold) {
                interruptTold = true;
                console.err << "Interrupted: the installation finishes first, since a probe cut off mid-write "
                               "is left without firmware.\n";
                console.err.flush();
            }
            display.report(event);
        };
        // Ctrl+C, SIGTERM or SIGQUIT gives up a connect that has not got through yet: nothing is
        // erased by then.
        ConnectStop stop = [&] { return interrupts.endRequests() > 0; };
        if (options.force)
            page.install(progress, stop);
        else
            installed = page.installUnlessCurrent(progress, stop);
    } catch (const ConnectStopped&) {
        // Asked to end before the erase: the probe is as it was. A hang-up lets it finish, as
        // every signal does once the erase has begun.
        display.finish();
        console.err << "Interrupted while connecting: nothing was erased or written.\n";
        return exitInterrupted;
    } catch (const HException& error) {
        display.finish();
        console.err << failureText(error) << '\n' << captureHint(options) << '\n';
        return exitInstallFailed;
    }
    if (!installed) {
        page.closeLink();
        console.out << page.entry().modelName << ' ' << shownText(page.device().serialNumber)
                    << " holds the carried firmware " << carriedVersion(page.entry())
                    << " already: nothing installed (--force installs anyway).\n";
        console.out.flush();
        return exitSuccess;
    }
    display.finish();
    page.closeLink();
    console.out << "Installed " << carriedVersion(page.entry()) << ".\n";
    // Written while a reader gone away cannot end the program: the probe is done either way.
    console.out.flush();
    return exitSuccess;
}

} // namespace cli
