// The program itself, as a script or a user at a machine without display runs it.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

Outcome runProgram(const std::string& arguments)
{
    const std::filesystem::path errFile =
        std::filesystem::temp_directory_path() / ("qv-cli-err-" + std::to_string(::getpid()));
    const std::string command = std::string(QV_CLI_PROGRAM) + " " + arguments + " 2>" + errFile.string() + " </dev/null";
    Outcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return outcome;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        outcome.out.append(buffer, got);
    const int wait = ::pclose(pipe);
    outcome.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    std::ifstream err(errFile);
    std::stringstream text;
    text << err.rdbuf();
    outcome.err = text.str();
    std::filesystem::remove(errFile);
    return outcome;
}

} // namespace

TEST(Program, FlashesAVirtualProbeAndSaysSo)
{
    Outcome outcome = runProgram("--virtual plover install --yes");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("Verifying firmware: 15668/15668 bytes\nInstalled 1.1 - Built: 14 June 2006 16:56:46.\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_EQ(outcome.err, "");
}

TEST(Program, AnInjectedFaultEndsWithThePhasesMessage)
{
    Outcome outcome = runProgram("--virtual plover install --yes --fault corrupt-checksum");
    EXPECT_EQ(outcome.status, 6);
    EXPECT_EQ(outcome.err, "Verify failed : crc check mismatch\n");
}

TEST(Program, UsageAndVersion)
{
    Outcome usage = runProgram("");
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "quorvex-update-cli: no command given\nTry 'quorvex-update-cli --help'.\n");
    Outcome help = runProgram("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: quorvex-update-cli", 0), 0u);
    Outcome version = runProgram("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quorvex-update-cli 0.1.0\n");
}

TEST(Program, ANotConfirmedInstallTouchesNothing)
{
    // Standard input is empty: no answer is no.
    Outcome outcome = runProgram("--virtual heron install");
    EXPECT_EQ(outcome.status, 7);
    EXPECT_NE(outcome.err.find("[y/N] Nothing installed.\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

// A reader that goes away mid-install (`| head -1`, or the other end of a pipeline stopped by
// the same Ctrl+C) must not end the program while it writes the probe.
TEST(Program, AnInstallOutlivesTheReaderOfItsOutput)
{
    const std::string command =
        "exec " + std::string(QV_CLI_PROGRAM) + " --virtual tallis install --yes 2>/dev/null </dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256];
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    EXPECT_EQ(std::string(line).rfind("Installing ", 0), 0u) << line;
    const int wait = ::pclose(pipe);
    EXPECT_FALSE(WIFSIGNALED(wait)) << "ended by signal " << WTERMSIG(wait);
    EXPECT_TRUE(WIFEXITED(wait) && WEXITSTATUS(wait) == 0) << "wait status " << wait;
}

// A terminal closed mid-install hangs its programs up; the probe must not be left half written.
// The hang-up comes once the program has said it is installing; the Heron then spends over two
// seconds in its hand-over.
TEST(Program, AnInstallOutlivesItsTerminal)
{
    const std::string script =
        "out=$(mktemp); " + std::string(QV_CLI_PROGRAM) +
        " --virtual heron install --yes >\"$out\" 2>&1 </dev/null & p=$!;"
        " i=0; until grep -q '^Installing ' \"$out\" || [ $i -ge 200 ]; do sleep 0.05; i=$((i+1)); done;"
        " kill -HUP $p; wait $p; echo $?; rm -f \"$out\"";
    FILE* pipe = ::popen(script.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = "";
    std::fgets(line, sizeof line, pipe);
    ::pclose(pipe);
    EXPECT_EQ(std::string(line), "0\n") << "129: ended by the hang-up";
}
