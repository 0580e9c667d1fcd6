// The updater program as it runs for a user, its probe a virtual Tallis on a slow wire: Install
// is pressed as soon as the window shows. It tells what happens on stdout, one line each:
//   "phase <description>"  a phase of the installation begins
//   "ended"                 the installation has ended ("ended with <error>" when it failed)
//   "image verified"        after the window's event loop has returned: the probe holds the
//                           carried image ("image not verified" when it does not)
// With the argument "fail" the first checksum the probe answers is wrong, so the installation
// fails in its verify phase.
#include "app/ErrorReport.h"
#include "app/QuorvexUpdaterWidget.h"
#include "app/Startup.h"
#include "app/Updater.h"
#include "firmware/Catalogue.h"
#include "link/ProbeModels.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace {

void say(const std::string& line)
{
    std::fputs((line + '\n').c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const bool failing = argc > 1 && std::string_view(argv[1]) == "fail";
    sim::WorldOptions options;
    options.realTime = true;
    // About a second for the Tallis image, so a signal sent at the erase lands inside it.
    options.wire = {200'000, std::chrono::milliseconds(2)};
    sim::VirtualWorld world(options);
    platform::ScopedServices services(world.services());

    sim::ProbeConfig config = sim::modelProbe(3, "T0000301", true);
    DeviceRecord record;
    record.vendorId = quorvexVendorId;
    record.productId = config.productId;
    record.serialNumber = config.serial;
    const FirmwareCatalogueEntry& row = *catalogueEntryFor(record);
    config.installedImage = sim::olderImage(row);
    sim::VirtualDevice& device = world.attachProbe(config);
    if (failing)
        device.probe()->faults().inject(sim::Fault::CorruptChecksum, 1, loaderTagCheckMemory);

    std::string error;
    ScopedErrorReporter reporter([&error](const std::string& message) { error = message; });
    // An identifier of its own, so runs side by side do not hand over to each other.
    const QString identifier = QStringLiteral("Quorvex Update Test %1").arg(QCoreApplication::applicationPid());
    int status = runUpdaterApplication(argc, argv, identifier, [&error](Updater& updater) {
        QuorvexUpdaterWidget* page = updater.currentDevicePage();
        if (!page) {
            say("no page");
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return std::unique_ptr<QWidget>();
        }
        QObject::connect(page, &UpdaterWidget::progress, page, [](int, int, const char* taskdesc, const char*) {
            if (taskdesc)
                say(std::string("phase ") + taskdesc);
        });
        auto* install = page->findChild<QPushButton*>(QStringLiteral("installButton"));
        // Connected after the page's own handler, so it runs once the installation has ended.
        QObject::connect(install, &QPushButton::clicked, page,
                         [&error] { say(error.empty() ? std::string("ended") : "ended with " + error); });
        QTimer::singleShot(0, install, &QPushButton::click);
        return std::unique_ptr<QWidget>();
    });
    say(device.probe()->holdsImage(row.loadAddress, {row.image, row.imageLength}) ? "image verified"
                                                                                  : "image not verified");
    return status;
}
