// The updater against virtual probes on the real clock, beside the bench that plugs them in.
#include "app/Startup.h"
#include "app/Updater.h"
#include "app/demo/VirtualBench.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

int main(int argc, char** argv)
{
    sim::WorldOptions options;
    options.realTime = true;
    options.wire = sim::WireModel::usbFullSpeed();
    // As the systems the program runs on, the world tells of probes coming and going.
    options.deviceEvents = true;
    sim::VirtualWorld world(options);
    platform::ScopedServices services(world.services());

    // Its own identifier, so the demo runs beside the real program.
    return runUpdaterApplication(argc, argv, QStringLiteral("Quorvex Update Demo"), [&world](Updater& updater) {
        auto bench = std::make_unique<VirtualBench>(world);
        bench->placeBeside(updater);
        bench->show();
        return std::unique_ptr<QWidget>(std::move(bench));
    });
}
