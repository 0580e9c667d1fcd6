// The program run after each unit, started for real: what it is given, and how its end is told.

#include "cli/station/UnitHook.h"
#include "tests/support/FileText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace cli;

namespace {

class UnitHook : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
    }
    void TearDown() override { std::filesystem::remove_all(scratch); }

    // Waits, on real time, at most `ms` for every run to end.
    std::vector<UnitHooks::Ended> endings(UnitHooks& hooks, int ms)
    {
        std::vector<UnitHooks::Ended> all;
        for (int waited = 0; waited < ms; waited += 10) {
            for (UnitHooks::Ended& ended : hooks.ended())
                all.push_back(std::move(ended));
            if (hooks.running() == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return all;
    }

    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("qv-hook-" + std::to_string(::getpid()));
};

} // namespace

TEST_F(UnitHook, TheProgramGetsTheUnitInItsEnvironmentByteForByteAndNoShellReadsIt)
{
    UnitRecord unit;
    // Everything a shell would act on, and bytes that are not text.
    unit.serial = "$(touch PWNED)`touch PWNED2`;touch PWNED3|&>*?'\"\\ \t\n\x01\xff\xe2\x80\xae~#";
    unit.slot = "A 1;$HOME";
    unit.model = "Quorvex Tallis";
    unit.versionBefore = "1.0 - Build: $(id)";
    unit.versionAfter = "1.1 - Build: y";
    unit.result = "failed";
    unit.message = "Writing firmware: no reply";
    unit.station = "line 'two'";
    const std::filesystem::path out = scratch / "environment";
    // The program is a shell, as an operator's may be: what it is given as arguments is the
    // operator's text alone; the device's text only in its environment.
    UnitHooks hooks({"/bin/sh", "-c", "cd \"$1\" && env -0 > environment", "hook", scratch.string()}, 10000);
    hooks.start(7, unit);
    const std::vector<UnitHooks::Ended> ended = endings(hooks, 10000);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].unit, 7u);
    EXPECT_TRUE(ended[0].succeeded) << ended[0].outcome;
    EXPECT_EQ(ended[0].outcome, "exit status 0");

    std::map<std::string, std::string> variables;
    const std::string text = testsupport::fileText(out);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\0', at);
        const std::string variable = text.substr(at, end - at);
        variables[variable.substr(0, variable.find('='))] = variable.substr(variable.find('=') + 1);
        at = end + 1;
    }
    EXPECT_EQ(variables["QV_SERIAL"], unit.serial);
    EXPECT_EQ(variables["QV_SLOT"], unit.slot);
    EXPECT_EQ(variables["QV_MODEL"], unit.model);
    EXPECT_EQ(variables["QV_VERSION_BEFORE"], unit.versionBefore);
    EXPECT_EQ(variables["QV_VERSION_AFTER"], unit.versionAfter);
    EXPECT_EQ(variables["QV_RESULT"], unit.result);
    EXPECT_EQ(variables["QV_MESSAGE"], unit.message);
    EXPECT_EQ(variables["QV_STATION"], unit.station);
    EXPECT_TRUE(variables.count("PATH")) << "the inherited environment is kept";
    for (const char* name : {"PWNED", "PWNED2", "PWNED3"})
        EXPECT_FALSE(std::filesystem::exists(scratch / name)) << name;
}

TEST_F(UnitHook, FailuresAreToldApart)
{
    UnitHooks failing({"/bin/sh", "-c", "exit 3"}, 10000);
    UnitHooks missing({(scratch / "no-such-program").string()}, 10000);
    UnitHooks signalled({"/bin/sh", "-c", "kill -TERM $$"}, 10000);
    failing.start(1, {});
    missing.start(2, {});
    signalled.start(3, {});
    for (auto [hooks, outcome] : {std::pair<UnitHooks*, std::string>{&failing, "exit status 3"},
                                  {&missing, "could not start: No such file or directory"},
                                  {&signalled, "ended by signal 15"}}) {
        const std::vector<UnitHooks::Ended> ended = endings(*hooks, 10000);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_FALSE(ended[0].succeeded);
        EXPECT_EQ(ended[0].outcome, outcome);
    }
}

namespace {

// Whether the process `pid` is gone, given the system a moment to end it.
bool goneSoon(pid_t pid)
{
    for (int i = 0; i < 200; ++i) {
        if (::kill(pid, 0) != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST_F(UnitHook, AProgramPastItsTimeOutIsKilledWithWhatItStartedAndHoldsUpNoOther)
{
    const std::filesystem::path pidFile = scratch / "child";
    // It starts a child of its own, which would outlive a kill of the program alone.
    UnitHooks hanging({"/bin/sh", "-c", "sleep 30 & echo $! > \"$1\"; wait", "hook", pidFile.string()}, 300);
    UnitHooks quick({"/bin/sh", "-c", "exit 0"}, 10000);
    const auto started = std::chrono::steady_clock::now();
    hanging.start(1, {});
    quick.start(2, {});
    const std::vector<UnitHooks::Ended> quickEnded = endings(quick, 10000);
    ASSERT_EQ(quickEnded.size(), 1u);
    EXPECT_TRUE(quickEnded[0].succeeded);
    EXPECT_EQ(hanging.running(), 1u) << "the hanging one ended before its time-out";

    const std::vector<UnitHooks::Ended> ended = endings(hanging, 10000);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_FALSE(ended[0].succeeded);
    EXPECT_EQ(ended[0].outcome, "timed out after 0.3 s, killed");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const pid_t child = static_cast<pid_t>(std::stol(testsupport::fileText(pidFile)));
    EXPECT_TRUE(goneSoon(child)) << "the program's child outlived the time-out";
}

// A program may take what it starts out of its process group and session (setsid, a daemon's
// double fork): the time-out ends those too, and so does the end of the run for what a program
// that ended left behind.
TEST_F(UnitHook, WhatAProgramStartedOutsideItsGroupEndsWithIt)
{
    struct Case {
        const char* name;
        const char* script; // writes the pid of what it left running to "$1"
        std::uint32_t timeoutMs;
        const char* outcome;
    };
    const Case cases[] = {
        {"setsid child, past the time-out", "setsid sleep 30 & echo $! > \"$1\"; wait", 300,
         "timed out after 0.3 s, killed"},
        {"daemon by double fork, past the time-out",
         "(setsid sh -c 'sleep 30 & echo $! > \"$0\"' \"$1\" &); sleep 30", 500, "timed out after 0.5 s, killed"},
        {"setsid child left by a program that ended",
         "setsid sleep 30 & echo $! > \"$1\"; sleep 0.3; exit 0", 10000, "exit status 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path pidFile = scratch / "left";
        std::filesystem::remove(pidFile);
        {
            UnitHooks hooks({"/bin/sh", "-c", c.script, "hook", pidFile.string()}, c.timeoutMs);
            hooks.start(1, {});
            const std::vector<UnitHooks::Ended> ended = endings(hooks, 10000);
            ASSERT_EQ(ended.size(), 1u);
            EXPECT_EQ(ended[0].outcome, c.outcome);
        }
        std::string text;
        for (int i = 0; i < 200 && (text = testsupport::fileText(pidFile)).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(text.empty()) << "the program never said what it left running";
        const pid_t left = static_cast<pid_t>(std::stol(text));
        EXPECT_TRUE(goneSoon(left)) << "what the program started outlived it";
        if (::kill(left, 0) == 0)
            ::kill(left, SIGKILL);
    }
}
