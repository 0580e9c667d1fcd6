#include "cli/CommandLine.h"

#include "cli/VirtualProbes.h"
#include "firmware/Catalogue.h"

#include <string_view>
#include <utility>
#include <vector>

namespace cli {
namespace {

std::optional<Command> commandNamed(const std::string& word)
{
    if (word == "list")
        return Command::List;
    if (word == "info")
        return Command::Info;
    if (word == "install")
        return Command::Install;
    if (word == "watch")
        return Command::Watch;
    if (word == "verify")
        return Command::Verify;
    if (word == "check")
        return Command::Check;
    if (word == "doctor")
        return Command::Doctor;
    return std::nullopt;
}

// "A:B" as A and, when there is a colon, B.
std::pair<std::string, std::optional<std::string>> splitAtColon(const std::string& text)
{
    std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return {text, std::nullopt};
    return {text.substr(0, colon), text.substr(colon + 1)};
}

// "N" for a count of 1 or more that fits 32 bits.
std::optional<std::uint32_t> positiveCount(const std::string& text)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    std::uint32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (n == 0)
        return std::nullopt;
    return n;
}

// What does not fit the command chosen.
std::string mismatch(const Options& options)
{
    if (options.help || options.version)
        return {};
    if (options.command == Command::None)
        return "no command given";
    const Command c = options.command;
    const bool fleet = (c == Command::Install && options.all) || c == Command::Watch;
    const bool opens = c != Command::List && c != Command::Doctor;
    if (options.json && ((c == Command::Install && !options.all) || c == Command::Doctor))
        return "--json applies to list, info, verify, check, install --all and watch";
    if (options.yes && c != Command::Install)
        return "--yes applies to install";
    if (options.notes && c != Command::Info)
        return "--notes applies to info";
    if (options.serial && (!opens || fleet || (c == Command::Verify && options.all)))
        return "--serial applies to info, install, verify and check (without --all)";
    if (options.all && c != Command::Install && c != Command::Verify)
        return "--all applies to install and verify";
    if (options.force && c != Command::Install && c != Command::Watch)
        return "--force applies to install and watch";
    if (options.dryRun && c != Command::Install && c != Command::Watch)
        return "--dry-run applies to install and watch";
    if (options.minVersion && c != Command::Check)
        return "--min-version applies to check";
    if (options.access && !opens)
        return "--access applies to info, install, verify, check and watch";
    if (options.count && c != Command::Watch)
        return "--once and --count apply to watch";
    if (options.log && !fleet)
        return "--log applies to install --all and watch";
    if (!options.paths.empty() && !opens)
        return "--path applies to info, install, verify, check and watch";
    if (!options.faults.empty() && options.virtualProbes.empty())
        return "--fault needs --virtual";
    return stationMismatch(options.station, options.command == Command::Watch);
}

// The catalogued models a fact of the model table holds for, for a sentence: "the Tallis and the
// Plover"; empty when it holds for none.
template <typename Holds>
std::string modelsWhere(Holds holds)
{
    std::vector<std::string_view> names;
    for (const ProbeModel& model : probeModels)
        if (holds(model)) {
            std::string_view name = FirmwareCatalogue[model.catalogueRow].modelName;
            if (name.starts_with("Quorvex "))
                name.remove_prefix(std::string_view("Quorvex ").size());
            names.push_back(name);
        }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += "the ";
        text += names[i];
    }
    return text;
}

// The models whose link over the maker's driver ends transfers with the pseudo zero-length packet,
// as a help line.
std::string pseudoZlpLine()
{
    std::string models = modelsWhere([](const ProbeModel& model) { return model.pseudoZlp; });
    if (models.empty())
        return {};
    return "                   Over native " + models + " ends transfers with the pseudo zero-length packet\n";
}

// The models behind an FTDI bridge, which only the maker's driver reaches, as a help line.
std::string bridgedModelsLine()
{
    std::string models = modelsWhere([](const ProbeModel& model) { return model.ftdiBridge; });
    if (models.empty())
        return {};
    models[0] = 'T';
    return "                   " + models + ", behind their FTDI bridge, take native only\n";
}

} // namespace

ParsedArguments parseArguments(const std::vector<std::string>& arguments)
{
    ParsedArguments parsed;
    Options& options = parsed.options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string word = arguments[i];
        std::optional<std::string> attached;
        if (word.starts_with("--")) {
            if (std::size_t equals = word.find('='); equals != std::string::npos) {
                attached = word.substr(equals + 1);
                word.resize(equals);
            }
        }
        auto value = [&] { return optionValue(arguments, i, attached); };
        auto flag = [&](bool& target) {
            if (attached)
                parsed.error = word + " takes no value";
            target = true;
        };

        if (word == "--help" || word == "-h") {
            flag(options.help);
        } else if (word == "--version") {
            flag(options.version);
        } else if (word == "--json") {
            flag(options.json);
        } else if (word == "--yes" || word == "-y") {
            flag(options.yes);
        } else if (word == "--notes") {
            flag(options.notes);
        } else if (word == "--all") {
            flag(options.all);
        } else if (word == "--force") {
            flag(options.force);
        } else if (word == "--dry-run") {
            flag(options.dryRun);
        } else if (word == "--min-version" || word == "--access") {
            std::optional<std::string> given = value();
            if (!given) {
                parsed.error = word + " needs a value";
            } else if (word == "--min-version") {
                if (std::optional<FirmwareVersion> version = parseFirmwareVersion(*given))
                    options.minVersion = *version;
                else
                    parsed.error = "--min-version wants a firmware version such as 2.14";
            } else if (*given == "native") {
                options.access = ProbeAccess::Native;
            } else if (*given == "winusb") {
                options.access = ProbeAccess::WinUsb;
            } else if (*given == "libusb") {
                options.access = ProbeAccess::Libusb;
            } else {
                parsed.error = "--access wants native, winusb or libusb";
            }
        } else if (word == "--once") {
            if (options.count)
                parsed.error = "--once and --count are one choice";
            else if (attached)
                parsed.error = word + " takes no value";
            options.count = 1;
        } else if (word == "--count" || word == "--log" || word == "--path") {
            std::optional<std::string> given = value();
            if (!given) {
                parsed.error = word + " needs a value";
            } else if (word == "--count") {
                if (options.count)
                    parsed.error = "--once and --count are one choice";
                else if (std::optional<std::uint32_t> n = positiveCount(*given))
                    options.count = *n;
                else
                    parsed.error = "--count wants a number of probes from 1 on";
            } else if (word == "--log") {
                options.log = *given;
            } else {
                options.paths.push_back(*given);
            }
        } else if (word == "--serial" || word == "--virtual" || word == "--fault") {
            std::optional<std::string> given = value();
            if (!given) {
                parsed.error = word + " needs a value";
            } else if (word == "--serial") {
                options.serial = *given;
            } else if (word == "--virtual") {
                auto [model, serial] = splitAtColon(*given);
                options.virtualProbes.push_back({model, serial});
            } else {
                // "KIND[:ARGUMENT][@SERIAL]": kinds and arguments hold no "@", a serial number may.
                std::optional<std::string> serial;
                std::string fault = *given;
                if (std::size_t at = fault.find('@'); at != std::string::npos) {
                    serial = fault.substr(at + 1);
                    fault.resize(at);
                }
                auto [kind, argument] = splitAtColon(fault);
                options.faults.push_back({kind, argument, serial});
            }
        } else if (takeStationOption(arguments, i, word, attached, options.station, parsed.error)) {
        } else if (word.starts_with("-")) {
            parsed.error = "unknown option " + word;
        } else if (std::optional<Command> command = commandNamed(word)) {
            if (options.command != Command::None)
                parsed.error = "one command at a time";
            options.command = *command;
        } else {
            parsed.error = "unknown command " + word;
        }
        if (!parsed.error.empty())
            return parsed;
    }
    parsed.error = mismatch(options);
    return parsed;
}

std::string usageText()
{
    return "Usage: quorvex-update-cli [options] list | info | install | install --all | watch | verify | check |\n"
           "       doctor\n"
           "\n"
           "Installs the firmware this program carries into attached Quorvex probes, without a window.\n"
           "\n"
           "Commands:\n"
           "  list             every attached Quorvex probe: product, model, serial number, device path\n"
           "  info             the probe's loader, its installed firmware and the firmware carried for it\n"
           "  install          connects to the probe's loader, erases, writes and verifies the carried\n"
           "                   firmware in pieces of 8192 bytes, and disconnects; with --all, into\n"
           "                   every attached supported probe at once, one line for each as it\n"
           "                   finishes: serial number, model, version before -> after, seconds,\n"
           "                   and \"done\" or the message\n"
           "  watch            waits for probes and installs into each one as it is plugged in (those\n"
           "                   attached at the start too), until interrupted. Ctrl+C or SIGTERM starts\n"
           "                   no new installation and lets the running ones finish; a second Ctrl+C\n"
           "                   says what is still running\n"
           "  verify           asks the probe's loader (every attached probe's with --all) for the\n"
           "                   checksum of the range the carried image occupies and compares it with\n"
           "                   the carried image's; erases and writes nothing. A probe running its\n"
           "                   firmware restarts into its loader for this, and its firmware afterwards\n"
           "  check            whether the installed firmware is at least --min-version (the carried\n"
           "                   version when not given), from the loader information alone\n"
           "  doctor           why a probe cannot be reached: each finding with its evidence and what\n"
           "                   to do; exit status 0 when nothing stands in the way, 3 when no probe is\n"
           "                   on the bus, 1 otherwise\n"
           "\n"
           "Options:\n"
           "  --all            install, verify: every attached supported probe at once\n"
           "  --serial S       the probe with serial number S; needed when several are attached\n"
           "  --path P         only the probe(s) plugged in at USB path P: bus and ports on Linux\n"
           "                   (1-4.2, as in /sys/bus/usb/devices), the location path or the\n"
           "                   device path on Windows; repeatable\n"
           "  --yes, -y        install without asking first\n"
           "  --notes          info: the carried firmware's release notes as well\n"
           "  --json           list, info, verify, check: the result as JSON; install --all, watch: one\n"
           "                   JSON object per line per event (arrival, phase, done, failed, skipped,\n"
           "                   summary)\n"
           "  --log FILE       install --all, watch: appends the events to FILE as JSON lines\n"
           "  --force          install, watch: install into probes that already hold the carried\n"
           "                   firmware too; without it such a probe is left alone once its loader's\n"
           "                   checksum of the image's range shows the carried image, and counts as done\n"
           "  --dry-run        install, watch: lists the probes, reads their loader information and\n"
           "                   says what would be done (version now -> carried, or \"would skip\");\n"
           "                   connects to nothing\n"
           "  --min-version V  check: the version asked for, such as 2.14\n"
           "  --access A       how probes are opened: native (the maker's driver), winusb (the system's\n"
           "                   generic USB driver) or libusb (the libusb filter driver); without it\n"
           "                   as the window opens them.\n" +
           pseudoZlpLine() + bridgedModelsLine() +
           "  --once           watch: end after the first probe\n"
           "  --count N        watch: end after N probes\n"
           + stationUsageText() +
           "  --virtual MODEL[:SERIAL]\n"
           "                   a virtual probe instead of the system's: " + virtualModelNames() + ",\n"
           "                   running firmware one version older than the carried one; repeatable.\n"
           "                   Runs on the real clock over a USB full-speed wire model, each probe on\n"
           "                   a wire of its own.\n"
           "  --fault KIND[@SERIAL]\n"
           "                   arms a fault in every virtual probe, or in the one with serial number\n"
           "                   SERIAL; repeatable:\n"
           "                   no-reply[:REQUEST], wrong-tag[:REQUEST], status-zero[:REQUEST]\n"
           "                     the first such request (connect, erase, write, verify, disconnect\n"
           "                     or info; write when not given) gets no answer, a wrong tag or\n"
           "                     status 0. Without an answer the link waits out its 60 s time-out.\n"
           "                   corrupt-checksum  the first verified piece answers a wrong checksum\n"
           "                   busy              every connect is answered busy\n"
           "                   unplug[:N]        the probe leaves the bus after N more answers (10)\n"
           "                   in-use            the probe is held by another program\n"
           "  --help, -h       this text\n"
           "  --version        the program's version\n"
           "\n"
           "Exit status: 0 done; 1 the probe could not be read; 2 usage error; 3 no probe; 4 several\n"
           "probes; 5 model not supported (install --all, watch, verify --all: every probe); 6\n"
           "installation or verification failed (install --all, watch, verify --all: of any probe); 7\n"
           "installation not confirmed; 8 the --log or --csv file could not be written; 9 interrupted\n"
           "while connecting, nothing erased; 10 verify: a probe's image differs from the carried\n"
           "one; 11 check: the installed firmware is older or missing. Where several apply, a failure\n"
           "(1, 6) comes first, then 10, then 5, then 8.\n";
}

} // namespace cli
