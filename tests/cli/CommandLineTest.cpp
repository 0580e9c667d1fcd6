#include "cli/CommandLine.h"

#include <gtest/gtest.h>

using namespace cli;

namespace {

struct UsageCase {
    std::vector<std::string> arguments;
    std::string error;
};

void PrintTo(const UsageCase& c, std::ostream* out)
{
    for (const std::string& argument : c.arguments)
        *out << argument << ' ';
}

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

} // namespace

TEST_P(UsageErrors, AreNamed)
{
    EXPECT_EQ(parseArguments(GetParam().arguments).error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageErrors,
    ::testing::Values(UsageCase{{}, "no command given"}, UsageCase{{"flash"}, "unknown command flash"},
                      UsageCase{{"list", "info"}, "one command at a time"},
                      UsageCase{{"list", "--force"}, "unknown option --force"},
                      UsageCase{{"install", "--json"}, "--json applies to list and info"},
                      UsageCase{{"info", "--yes"}, "--yes applies to install"},
                      UsageCase{{"install", "--notes"}, "--notes applies to info"},
                      UsageCase{{"list", "--serial", "S"}, "--serial applies to info and install"},
                      UsageCase{{"info", "--serial"}, "--serial needs a value"},
                      UsageCase{{"list", "--json=yes"}, "--json takes no value"},
                      UsageCase{{"install", "--fault", "busy"}, "--fault needs --virtual"}));

TEST(Arguments, OptionsStandBeforeOrAfterTheCommandWithTheirValues)
{
    ParsedArguments parsed = parseArguments(
        {"--virtual", "heron", "install", "--serial=H1", "-y", "--virtual=wren:04020099", "--fault", "no-reply:erase",
         "--fault=busy"});
    ASSERT_EQ(parsed.error, "");
    const Options& options = parsed.options;
    EXPECT_EQ(options.command, Command::Install);
    EXPECT_TRUE(options.yes);
    EXPECT_EQ(options.serial, "H1");
    ASSERT_EQ(options.virtualProbes.size(), 2u);
    EXPECT_EQ(options.virtualProbes[0].model, "heron");
    EXPECT_EQ(options.virtualProbes[0].serial, std::nullopt);
    EXPECT_EQ(options.virtualProbes[1].model, "wren");
    EXPECT_EQ(options.virtualProbes[1].serial, "04020099");
    ASSERT_EQ(options.faults.size(), 2u);
    EXPECT_EQ(options.faults[0].kind, "no-reply");
    EXPECT_EQ(options.faults[0].argument, "erase");
    EXPECT_EQ(options.faults[1].kind, "busy");
    EXPECT_EQ(options.faults[1].argument, std::nullopt);
}

TEST(Arguments, HelpAndVersionNeedNoCommand)
{
    EXPECT_EQ(parseArguments({"--help"}).error, "");
    EXPECT_TRUE(parseArguments({"-h"}).options.help);
    EXPECT_EQ(parseArguments({"--version"}).error, "");
    EXPECT_TRUE(parseArguments({"--version"}).options.version);
}
