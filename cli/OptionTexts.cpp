// Writes the parts of the manual page and of the bash completion that the option table makes,
// into their templates (configured by CMake already), at build time on the build machine:
//   qv_option_texts manual|completion TEMPLATE OUTPUT [NAME=VALUE...]
// A template line that is a marker (see below) becomes the table's text; @NAME@ in that text
// becomes VALUE (the model texts of cmake/Models.cmake).
#include "cli/OptionTable.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using cli::Completes;
using cli::OptionSpec;
using cli::Takes;

constexpr std::string_view manualMarker = ".\\\" The options: from the option table.";
constexpr std::string_view valuesMarker = "# The options' values: from the option table.";
constexpr std::string_view commandsMarker = "# The options of each command: from the option table.";

std::string manualOptions()
{
    std::string text;
    for (const OptionSpec& option : cli::optionTable()) {
        text += ".TP\n";
        text += option.manual;
        text += '\n';
    }
    return text;
}

// A case arm of the options whose values complete as `completes`, with `body` as its lines.
std::string valueArm(Completes completes, std::string_view words, const std::string& body)
{
    std::string names;
    for (const OptionSpec& option : cli::optionTable())
        if (option.takes != Takes::Nothing && option.completes == completes && option.words == words)
            names += (names.empty() ? "" : " | ") + std::string(option.name);
    if (names.empty())
        return {};
    return "    " + names + ")\n" + body + "        return\n        ;;\n";
}

std::string completionValues()
{
    std::string text = valueArm(Completes::Files, {}, "        _filedir\n") +
                       valueArm(Completes::Programs, {}, "        COMPREPLY=($(compgen -c -- \"$cur\"))\n") +
                       valueArm(Completes::Nothing, {}, "");
    std::vector<std::string_view> wordLists;
    for (const OptionSpec& option : cli::optionTable())
        if (option.completes == Completes::Words && std::find(wordLists.begin(), wordLists.end(), option.words) == wordLists.end())
            wordLists.push_back(option.words);
    for (std::string_view words : wordLists)
        text += valueArm(Completes::Words, words,
                         "        COMPREPLY=($(compgen -W '" + std::string(words) + "' -- \"$cur\"))\n");
    return text;
}

// The long options of `contexts`, each after a blank; those that apply everywhere (`everywhere`
// true) or the others.
std::string optionNames(cli::Contexts contexts, bool everywhere)
{
    std::string names;
    for (const OptionSpec& option : cli::optionTable()) {
        const bool always = option.commands == cli::onAnyCommand;
        if (always == everywhere && (option.commands & contexts) != 0)
            names += ' ' + std::string(option.name);
    }
    return names;
}

std::string completionCommands()
{
    std::string text = "        local options='" + optionNames(cli::onAnyCommand, true).substr(1) + "'\n" +
                       "        case $command in\n";
    for (const cli::CommandSpec& command : cli::commandTable()) {
        const std::string names = optionNames(command.contexts, false);
        text += "        " + std::string(command.name) + ")" + (names.empty() ? "" : " options+='" + names + "'") + " ;;\n";
    }
    text += "        *) options+='" + optionNames(cli::onAnyCommand, false) + "' ;;\n" + "        esac\n";
    return text;
}

std::string trimmed(const std::string& line)
{
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : line.substr(first);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || (std::string_view(argv[1]) != "manual" && std::string_view(argv[1]) != "completion")) {
        std::cerr << "usage: qv_option_texts manual|completion TEMPLATE OUTPUT [NAME=VALUE...]\n";
        return 2;
    }
    const bool manual = std::string_view(argv[1]) == "manual";
    std::vector<std::pair<std::string, std::string>> values;
    for (int i = 4; i < argc; ++i) {
        const std::string definition = argv[i];
        const std::size_t equals = definition.find('=');
        if (equals == std::string::npos) {
            std::cerr << "qv_option_texts: not NAME=VALUE: " << definition << '\n';
            return 2;
        }
        values.emplace_back('@' + definition.substr(0, equals) + '@', definition.substr(equals + 1));
    }
    auto filled = [&](std::string text) {
        for (const auto& [placeholder, value] : values)
            for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
                text.replace(at, placeholder.size(), value);
        return text;
    };

    std::ifstream in(argv[2]);
    if (!in) {
        std::cerr << "qv_option_texts: cannot read " << argv[2] << '\n';
        return 1;
    }
    std::ostringstream out;
    std::string line;
    int markers = 0;
    while (std::getline(in, line)) {
        const std::string marker = trimmed(line);
        if (manual && marker == manualMarker) {
            out << filled(manualOptions());
            ++markers;
        } else if (!manual && marker == valuesMarker) {
            out << completionValues();
            ++markers;
        } else if (!manual && marker == commandsMarker) {
            out << completionCommands();
            ++markers;
        } else {
            out << line << '\n';
        }
    }
    if (markers != (manual ? 1 : 2)) {
        std::cerr << "qv_option_texts: " << argv[2] << " lacks the option table's marker lines\n";
        return 1;
    }
    std::ofstream written(argv[3], std::ios::binary);
    written << out.str();
    written.close();
    if (!written) {
        std::cerr << "qv_option_texts: cannot write " << argv[3] << '\n';
        return 1;
    }
    return 0;
}
