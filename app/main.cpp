#include "app/Startup.h"
#include "platform/RunningMark.h"

#include <cstdio>
#include <string_view>

#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif

namespace {

constexpr const char* usage =
    "Usage: quorvex-update [options]\n"
    "\n"
    "Shows the attached Quorvex probe with its installed firmware beside the firmware this program\n"
    "carries for its model, and installs the carried firmware on Install Firmware. One copy runs\n"
    "per user; starting it again raises the running window.\n"
    "\n"
    "Options:\n"
    "  --help, -h       this text\n"
    "  --version        the program's version\n";

} // namespace

int main(int argc, char** argv)
{
    // Questions about the program itself are answered before the single instance and the window:
    // they need no display, and a running copy has nothing to do with them.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--version") {
            std::fputs("quorvex-update " QV_VERSION "\n", stdout);
            return 0;
        }
        if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
    }
    const platform::RunningMark running;
    return runUpdaterApplication(argc, argv, updaterIdentifier);
}
