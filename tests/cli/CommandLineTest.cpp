#include "cli/CommandLine.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

using namespace cli;

namespace {

// One refused command line and the complete message it must produce. The arguments leave out the
// program name, as parseArguments takes them.
struct UsageCase {
    std::vector<std::string> arguments;
    std::string error;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// UsageCase. Without it a failing case would be reported as raw bytes instead of the command line
// that failed.
void PrintTo(const UsageCase& c, std::ostream* out)
{
    for (const std::string& argument : c.arguments)
        *out << argument << ' ';
}

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

} // namespace

// Compares the whole message, so rewording an error in the parser means changing the table below
// as well.
TEST_P(UsageErrors, AreNamed)
{
    EXPECT_EQ(parseArguments(GetParam().arguments).error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageErrors,
    ::testing::Values(UsageCase{{}, "no command given"}, UsageCase{{"flash"}, "unknown command flash"},
                      UsageCase{{"list", "info"}, "one command at a time"},
                      UsageCase{{"list", "--flash"}, "unknown option --flash"},
                      UsageCase{{"install", "--json"}, "--json applies to list, info, verify, check, install --all and watch"},
                      UsageCase{{"info", "--yes"}, "--yes applies to install"},
                      UsageCase{{"watch", "--yes"}, "--yes applies to install"},
                      UsageCase{{"install", "--notes"}, "--notes applies to info"},
                      UsageCase{{"list", "--serial", "S"}, "--serial applies to info, install, verify and check (without --all)"},
                      UsageCase{{"install", "--all", "--serial", "S"},
                                "--serial applies to info, install, verify and check (without --all)"},
                      UsageCase{{"info", "--all"}, "--all applies to install and verify"},
                      UsageCase{{"info", "--force"}, "--force applies to install and watch"},
                      UsageCase{{"install", "--count", "2"}, "--once and --count apply to watch"},
                      UsageCase{{"watch", "--once", "--count", "2"}, "--once and --count are one choice"},
                      UsageCase{{"watch", "--once=1"}, "--once takes no value"},
                      UsageCase{{"watch", "--count", "0"}, "--count wants a number of probes from 1 on"},
                      UsageCase{{"watch", "--count", "1e3"}, "--count wants a number of probes from 1 on"},
                      UsageCase{{"install", "--log", "f"}, "--log applies to install --all and watch"},
                      UsageCase{{"list", "--path", "1-2"}, "--path applies to info, install, verify, check and watch"},
                      UsageCase{{"info", "--serial"}, "--serial needs a value"},
                      UsageCase{{"list", "--json=yes"}, "--json takes no value"},
                      UsageCase{{"install", "--fault", "busy"}, "--fault needs --virtual"},
                      UsageCase{{"check", "--min-version", "2"}, "--min-version wants a firmware version such as 2.14"},
                      UsageCase{{"check", "--min-version", "2.14.1"}, "--min-version wants a firmware version such as 2.14"},
                      UsageCase{{"check", "--min-version", "2.70000"}, "--min-version wants a firmware version such as 2.14"},
                      // 2.14 or 2.0.14: neither is guessed.
                      UsageCase{{"check", "--min-version", "2.014"}, "--min-version wants a firmware version such as 2.14"},
                      UsageCase{{"check", "--min-version", "02.14"}, "--min-version wants a firmware version such as 2.14"},
                      UsageCase{{"verify", "--min-version", "2.14"}, "--min-version applies to check"},
                      UsageCase{{"verify", "--dry-run"}, "--dry-run applies to install and watch"},
                      UsageCase{{"verify", "--all", "--serial", "S"},
                                "--serial applies to info, install, verify and check (without --all)"},
                      UsageCase{{"check", "--all"}, "--all applies to install and verify"},
                      UsageCase{{"doctor", "--json"}, "--json applies to list, info, verify, check, install --all and watch"},
                      UsageCase{{"install", "--access", "usbip"}, "--access wants native, winusb or libusb"},
                      UsageCase{{"install", "--access", "native", "--access=libusb"}, "--access is given once"},
                      UsageCase{{"list", "--access", "winusb"}, "--access applies to info, install, verify, check and watch"}),
    [](const auto& tested) { return testsupport::caseNameOf(tested.param.arguments, "NoArguments"); });

// Mixes both spellings of a value, "--serial=H1" and "--virtual heron", on either side of the
// command. Repeated --virtual and --fault options add up in the order given instead of replacing
// one another.
TEST(Arguments, OptionsStandBeforeOrAfterTheCommandWithTheirValues)
{
    ParsedArguments parsed = parseArguments(
        {"--virtual", "heron", "install", "--serial=H1", "-y", "--virtual=wren:04020099", "--fault", "no-reply:erase",
         "--fault=busy"});
    // Stops here if the list was refused, since comparing the options would then only bury the
    // real message under further failures.
    ASSERT_EQ(parsed.error, "");
    const Options& options = parsed.options;
    EXPECT_EQ(options.command, Command::Install);
    EXPECT_TRUE(options.yes);
    EXPECT_EQ(options.serial, "H1");
    // The size has to be asserted before the elements are read, because indexing past the end of a
    // vector is undefined.
    ASSERT_EQ(options.virtualProbes.size(), 2u);
    EXPECT_EQ(options.virtualProbes[0].model, "heron");
    // A probe named without a serial number has no value here, which is different from an empty
    // one. "wren:04020099" is split at the colon into model and serial number.
    EXPECT_EQ(options.virtualProbes[0].serial, std::nullopt);
    EXPECT_EQ(options.virtualProbes[1].model, "wren");
    EXPECT_EQ(options.virtualProbes[1].serial, "04020099");
    ASSERT_EQ(options.faults.size(), 2u);
    EXPECT_EQ(options.faults[0].kind, "no-reply");
    EXPECT_EQ(options.faults[0].argument, "erase");
    EXPECT_EQ(options.faults[1].kind, "busy");
    EXPECT_EQ(options.faults[1].argument, std::nullopt);
}

// The fault "no-reply:write@H@1" shows where the text is split: the kind ends at the colon, the
// argument at the first @, and the rest is the serial number. Splitting at the last @ would give
// the argument "write@H" and the serial number "1".
TEST(Arguments, WatchOptionsAndAFaultForOneProbe)
{
    ParsedArguments parsed = parseArguments({"watch", "--force", "--count=3", "--log", "line.jsonl", "--path", "1-2",
                                             "--path=1-3", "--json", "--virtual", "heron:H@1", "--fault",
                                             "no-reply:write@H@1"});
    ASSERT_EQ(parsed.error, "");
    const Options& options = parsed.options;
    EXPECT_EQ(options.command, Command::Watch);
    EXPECT_TRUE(options.force);
    EXPECT_EQ(options.count, 3u);
    EXPECT_EQ(options.log, "line.jsonl");
    EXPECT_EQ(options.paths, (std::vector<std::string>{"1-2", "1-3"}));
    ASSERT_EQ(options.faults.size(), 1u);
    EXPECT_EQ(options.faults[0].kind, "no-reply");
    EXPECT_EQ(options.faults[0].argument, "write");
    EXPECT_EQ(options.faults[0].serial, "H@1");
    // --once has no field of its own in this check: it is stored as a count of 1, which is why the
    // table refuses it together with --count.
    EXPECT_EQ(parseArguments({"watch", "--once"}).options.count, 1u);
    // --json is accepted with install here because --all is present; the table refuses the same
    // pair without it.
    EXPECT_TRUE(parseArguments({"install", "--all", "--json"}).options.all);
}

TEST(Arguments, TheNewCommandsAndTheirOptions)
{
    ParsedArguments parsed = parseArguments({"check", "--min-version", "2.9", "--access=libusb", "--json"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.command, Command::Check);
    // The part after the dot is a whole number and not a decimal fraction, so 2.9 becomes 2 and 9,
    // not 2 and 90.
    EXPECT_EQ(parsed.options.minVersion, (FirmwareVersion{2, 9}));
    EXPECT_EQ(parsed.options.access, ProbeAccess::Libusb);
    // Assigning a new result replaces the earlier options altogether, so nothing from the check
    // command carries over into these expectations.
    parsed = parseArguments({"install", "--all", "--dry-run", "--yes", "--force", "--access", "winusb"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.options.dryRun);
    EXPECT_EQ(parsed.options.access, ProbeAccess::WinUsb);
    EXPECT_EQ(parseArguments({"verify", "--all", "--json"}).options.command, Command::Verify);
    EXPECT_EQ(parseArguments({"doctor"}).options.command, Command::Doctor);
    EXPECT_EQ(parseArguments({"watch", "--access", "native"}).options.access, ProbeAccess::Native);
}

// An empty list is refused with "no command given", so these two options have to lift that demand
// for a command.
TEST(Arguments, HelpAndVersionNeedNoCommand)
{
    EXPECT_EQ(parseArguments({"--help"}).error, "");
    EXPECT_TRUE(parseArguments({"-h"}).options.help);
    EXPECT_EQ(parseArguments({"--version"}).error, "");
    EXPECT_TRUE(parseArguments({"--version"}).options.version);
}
