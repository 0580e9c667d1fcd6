#pragma once

#include "cli/CommandLine.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Where an option may stand: a command, and for install and verify whether --all is given.
enum Context : unsigned {
    onList = 1u << 0,
    onInfo = 1u << 1,
    onInstallOne = 1u << 2,
    onInstallAll = 1u << 3,
    onVerifyOne = 1u << 4,
    onVerifyAll = 1u << 5,
    onCheck = 1u << 6,
    onWatch = 1u << 7,
    onDoctor = 1u << 8,
};
using Contexts = unsigned;
inline constexpr Contexts onInstall = onInstallOne | onInstallAll;
inline constexpr Contexts onVerify = onVerifyOne | onVerifyAll;
inline constexpr Contexts onAnyCommand = onList | onInfo | onInstall | onVerify | onCheck | onWatch | onDoctor;

// What follows an option on the command line.
enum class Takes {
    Nothing,
    Value,         // the next argument, or what follows "=", empty or not
    NonEmptyValue, // the same, and an empty one is missing
    Program,       // a program and its arguments, up to a lone "--" or the end
};

// What the bash completion offers for an option's value. Files, programs, the entry's words and
// nothing are made from the table; serial numbers, models and faults have case arms of their own
// in packaging/completion/quorvex-update-cli.in, under the option's name.
enum class Completes { Nothing, Files, Programs, Words, Serials, Models, Faults };

// What a handler is given: the option's value (Takes::Value, Takes::NonEmptyValue) or its words
// (Takes::Program); nothing for a flag.
struct OptionGiven {
    std::string value;
    std::vector<std::string> words;
};

struct OptionSpec {
    std::string_view name;      // "--serial"
    std::string_view alias = {};     // "-y", or empty
    Takes takes;
    std::string_view valueName = {}; // as the help shows it: "S", "MODEL[:SERIAL]"; empty for a flag
    Contexts commands;          // where it applies; onAnyCommand: no check
    // Options whose misplacement one message names together ("--once and --count apply to
    // watch"); empty for an option named alone.
    std::string_view group = {};
    // The --help text after the option's column; each further line is indented to that column.
    // @VIRTUAL_MODELS@ stands for the models' keys; @PSEUDO_ZLP_MODELS@ and @BRIDGED_MODELS@,
    // each on a line of its own, for the sentences of the models that share the fact
    // (link/ProbeModelTexts.h); a line whose placeholder names no model is left out.
    std::string_view help;
    // The manual's paragraph (troff, after its ".TP"): the tag line, then the text. The model
    // texts of cmake/Models.cmake stand as @QV_MODEL_...@.
    std::string_view manual;
    Completes completes = Completes::Nothing;
    std::string_view words = {}; // Completes::Words: the values offered
    // Takes the option into `options`; fills `error` when its value is wrong.
    void (*take)(Options& options, const OptionGiven& given, std::string& error);
};

// Every option of quorvex-update-cli, in the order --help and the manual list them.
std::span<const OptionSpec> optionTable();

struct CommandSpec {
    std::string_view name;
    Command command;
    Contexts contexts; // the contexts the command can stand in
};

std::span<const CommandSpec> commandTable();

// Where the command `options` names stands, by whether --all is given.
Contexts contextOf(const Options& options);

// "a", "a and b", "a, b and c".
std::string sentenceList(const std::vector<std::string_view>& items);

// The commands of `contexts` for a sentence: "info, install, verify and check (without --all)".
std::string commandsPhrase(Contexts contexts);

// The --help item of `option`: its names and value in a column of their own, then its text.
std::string helpItem(const OptionSpec& option);

} // namespace cli
