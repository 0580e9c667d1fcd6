// The updater against virtual probes on the real clock, beside the bench that plugs them in.
#include "app/Startup.h"
#include "app/Updater.h"
#include "app/demo/VirtualBench.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include <QApplication>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    sim::WorldOptions options;
    options.realTime = true;
    options.wire = sim::WireModel::usbFullSpeed();
    // As the systems the program runs on, the world tells of probes coming and going.
    options.deviceEvents = true;
    sim::VirtualWorld world(options);
    platform::ScopedServices services(world.services());

    // The bench's model box, an entry a line, for a check without a screen or a window.
    if (argc == 2 && std::string_view(argv[1]) == "--list-models") {
        QApplication application(argc, argv);
        const VirtualBench bench(world);
        for (const QString& model : bench.modelChoices())
            std::printf("%s\n", model.toUtf8().constData());
        return 0;
    }

    // Its own identifier, so the demo runs beside the real program.
    return runUpdaterApplication(argc, argv, QStringLiteral("Quorvex Update Demo"), [&world](Updater& updater) {
        auto bench = std::make_unique<VirtualBench>(world);
        bench->placeBeside(updater);
        bench->show();
        return std::unique_ptr<QWidget>(std::move(bench));
    });
}
