#include "cli/CommandLine.h"

#include <utility>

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

// What does not fit the command chosen.
std::string mismatch(const Options& options)
{
    if (options.help || options.version)
        return {};
    if (options.command == Command::None)
        return "no command given";
    if (options.json && options.command == Command::Install)
        return "--json applies to list and info";
    if (options.yes && options.command != Command::Install)
        return "--yes applies to install";
    if (options.notes && options.command != Command::Info)
        return "--notes applies to info";
    if (options.serial && options.command == Command::List)
        return "--serial applies to info and install";
    if (!options.faults.empty() && options.virtualProbes.empty())
        return "--fault needs --virtual";
    return {};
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
        auto value = [&]() -> std::optional<std::string> {
            if (attached)
                return attached;
            if (i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };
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
                auto [kind, argument] = splitAtColon(*given);
                options.faults.push_back({kind, argument});
            }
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
    return "Usage: quorvex-update-cli [options] list | info | install\n"
           "\n"
           "Installs the firmware this program carries into an attached Quorvex probe, without a window.\n"
           "\n"
           "Commands:\n"
           "  list             every attached Quorvex probe: product, model, serial number, device path\n"
           "  info             the probe's loader, its installed firmware and the firmware carried for it\n"
           "  install          connects to the probe's loader, erases, writes and verifies the carried\n"
           "                   firmware in pieces of 8192 bytes, and disconnects\n"
           "\n"
           "Options:\n"
           "  --serial S       the probe with serial number S; needed when several are attached\n"
           "  --yes, -y        install without asking first\n"
           "  --notes          info: the carried firmware's release notes as well\n"
           "  --json           list, info: the result as JSON\n"
           "  --virtual MODEL[:SERIAL]\n"
           "                   a virtual probe instead of the system's: tallis, wren, heron or plover,\n"
           "                   running firmware one version older than the carried one; repeatable.\n"
           "                   Runs on the real clock over a USB full-speed wire model.\n"
           "  --fault KIND     arms a fault in every virtual probe; repeatable:\n"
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
           "probes; 5 model not supported; 6 installation failed; 7 installation not confirmed.\n";
}

} // namespace cli
