#include "cli/CommandLine.h"

#include "cli/OptionTable.h"
#include "cli/VirtualProbes.h"
#include "link/ProbeModelTexts.h"

#include <string_view>
#include <utility>
#include <vector>

namespace cli {
namespace {

const OptionSpec* optionNamed(std::string_view word)
{
    for (const OptionSpec& option : optionTable())
        if (word == option.name || (!option.alias.empty() && word == option.alias))
            return &option;
    return nullptr;
}

std::optional<Command> commandNamed(std::string_view word)
{
    for (const CommandSpec& command : commandTable())
        if (word == command.name)
            return command.command;
    return std::nullopt;
}

// The names of the options of `group`, for a sentence: "--once and --count".
std::string groupNames(std::string_view group)
{
    std::vector<std::string_view> names;
    for (const OptionSpec& option : optionTable())
        if (option.group == group)
            names.push_back(option.name);
    return sentenceList(names);
}

// What does not fit the command chosen; `given` holds, by the table's order, which options were.
std::string mismatch(const Options& options, const std::vector<bool>& given)
{
    if (options.help || options.version)
        return {};
    if (options.command == Command::None)
        return "no command given";
    const Contexts here = contextOf(options);
    const std::span<const OptionSpec> table = optionTable();
    for (std::size_t k = 0; k < table.size(); ++k) {
        const OptionSpec& option = table[k];
        if (!given[k] || (option.commands & here) != 0)
            continue;
        if (option.group.empty())
            return std::string(option.name) + " applies to " + commandsPhrase(option.commands);
        return groupNames(option.group) + " apply to " + commandsPhrase(option.commands);
    }
    if (!options.faults.empty() && options.virtualProbes.empty())
        return "--fault needs --virtual";
    if (options.replay && !options.virtualProbes.empty())
        return "--replay and --virtual are one choice";
    return stationMismatch(options.station);
}

// Each option's --help item, the texts that name the models put in for their placeholders.
std::string optionsHelp()
{
    const std::pair<std::string_view, std::string> models[] = {
        {"@VIRTUAL_MODELS@", virtualModelNames()},
        {"@PSEUDO_ZLP_MODELS@", std::string(modelTexts::pseudoZlpModelsHelp)},
        {"@BRIDGED_MODELS@", std::string(modelTexts::bridgedModelsHelp)},
    };
    std::string text;
    for (const OptionSpec& option : optionTable()) {
        const std::string item = helpItem(option);
        for (std::size_t start = 0; start < item.size();) {
            const std::size_t end = item.find('\n', start) + 1;
            std::string line = item.substr(start, end - start);
            start = end;
            bool named = true;
            for (const auto& [placeholder, names] : models)
                if (std::size_t at = line.find(placeholder); at != std::string::npos) {
                    named = !names.empty();
                    line.replace(at, placeholder.size(), names);
                }
            if (named)
                text += line;
        }
    }
    return text;
}

} // namespace

ParsedArguments parseArguments(const std::vector<std::string>& arguments)
{
    ParsedArguments parsed;
    Options& options = parsed.options;
    const std::span<const OptionSpec> table = optionTable();
    std::vector<bool> given(table.size(), false);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string word = arguments[i];
        std::optional<std::string> attached;
        if (word.starts_with("--")) {
            if (std::size_t equals = word.find('='); equals != std::string::npos) {
                attached = word.substr(equals + 1);
                word.resize(equals);
            }
        }

        if (const OptionSpec* option = optionNamed(word)) {
            given[static_cast<std::size_t>(option - table.data())] = true;
            OptionGiven taken;
            switch (option->takes) {
            case Takes::Nothing:
                option->take(options, taken, parsed.error);
                if (parsed.error.empty() && attached)
                    parsed.error = word + " takes no value";
                break;
            case Takes::Value:
            case Takes::NonEmptyValue:
                if (attached)
                    taken.value = *attached;
                else if (i + 1 < arguments.size())
                    taken.value = arguments[++i];
                else
                    parsed.error = word + " needs a value";
                if (parsed.error.empty() && option->takes == Takes::NonEmptyValue && taken.value.empty())
                    parsed.error = word + " needs a value";
                if (parsed.error.empty())
                    option->take(options, taken, parsed.error);
                break;
            case Takes::Program:
                if (attached)
                    taken.words.push_back(*attached);
                for (++i; i < arguments.size() && arguments[i] != "--"; ++i)
                    taken.words.push_back(arguments[i]);
                option->take(options, taken, parsed.error);
                break;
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
    parsed.error = mismatch(options, given);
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
           "Options:\n" +
           optionsHelp() +
           "\n"
           "Exit status: 0 done; 1 the probe could not be read; 2 usage error; 3 no probe; 4 several\n"
           "probes; 5 model not supported (install --all, watch, verify --all: every probe); 6\n"
           "installation or verification failed (install --all, watch, verify --all: of any probe); 7\n"
           "installation not confirmed; 8 the --log file could not be written; 9 interrupted while\n"
           "connecting, nothing erased; 10 verify: a probe's image differs from the carried one; 11\n"
           "check: the installed firmware is older or missing; 12 --replay: the program sent what the\n"
           "capture does not hold, which comes before all others; a package refused: 13 not readable,\n"
           "14 not signed, 15 signature wrong, 16 unknown key, 17 revoked key, 18 another model, 19\n"
           "image not the manifest's, 20 too large for the probe, 21 below the security floor, 22 needs\n"
           "a newer program; 23 older than the installed firmware (without --allow-older). Where\n"
           "several others apply, a failure (1, 6) comes first, then 10, then 5, then 8.\n";
}

} // namespace cli
