// The program itself, as a script or a user at a machine without display runs it.

#include "cli/Commands.h"
#include "cli/DoctorCommand.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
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

// Runs the shell command `command`, whose standard error goes to `errFile`: its output, its exit
// status and what it wrote there.
Outcome runCommand(const std::string& command, const std::filesystem::path& errFile)
{
    Outcome outcome;
    FILE* pipe = ::popen((command + " 2>" + errFile.string()).c_str(), "r");
    if (!pipe)
        return outcome;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        outcome.out.append(buffer, got);
    const int wait = ::pclose(pipe);
    outcome.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    std::stringstream text;
    text << std::ifstream(errFile).rdbuf();
    outcome.err = text.str();
    return outcome;
}

Outcome runProgram(const std::string& arguments)
{
    const std::filesystem::path errFile =
        std::filesystem::temp_directory_path() / ("qv-cli-err-" + std::to_string(::getpid()));
    Outcome outcome = runCommand(std::string(QV_CLI_PROGRAM) + " " + arguments + " </dev/null", errFile);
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
    // The failure, and how to make a capture of it to send.
    EXPECT_EQ(outcome.err, "Verify failed : crc check mismatch\n" + cli::captureHint({}) + "\n");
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

namespace {

// Runs `script` in a shell of its own in a fresh folder, where $P is the program; ended after
// 30 s so that a hang fails the test.
Outcome runScript(const std::string& script)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv-cli-script-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "script.sh") << "P=" << QV_CLI_PROGRAM << "\ncd " << dir.string() << "\n" << script << '\n';
    Outcome outcome = runCommand("timeout 30 bash " + (dir / "script.sh").string(), dir / "err");
    std::filesystem::remove_all(dir);
    return outcome;
}

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct LogCase {
    const char* name;
    const char* script;  // prints the program's exit status last, after "status "
    int status;
    const char* said;    // on stderr, once
    const char* logged;  // what the log file starts with, when the script prints it
};

} // namespace

// The log never lies and never ends the program: a failed write is told once with the system's
// reason and gives its own exit status, the probes are installed all the same.
TEST(Program, TheLogFileTellsWhatWentWrongAndNeverEndsTheRun)
{
    const LogCase cases[] = {
        {"a full device", "$P --virtual plover install --all --yes --log /dev/full; echo status $?", 8,
         "quorvex-update-cli: cannot write the log file /dev/full: No space left on device; the installations go on", ""},
        {"a file-size limit reached mid-record",
         "head -c 600 /dev/zero | tr '\\0' x >log; (trap '' XFSZ; ulimit -f 2; exec $P --virtual plover install --all --yes "
         "--log log >/dev/null); echo status $?",
         8, "quorvex-update-cli: cannot write the log file log: File too large", ""},
        {"a FIFO whose reader leaves",
         "mkfifo f; exec 3<>f; $P --virtual wren install --all --yes --log f 3<&- & p=$!; head -n 1 <&3 >/dev/null; "
         "exec 3<&-; wait $p; echo status $?",
         8, "quorvex-update-cli: cannot write the log file f: Broken pipe", ""},
        {"a FIFO nobody reads", "mkfifo f; $P --virtual plover install --all --yes --log f; echo status $?", 2,
         "quorvex-update-cli: cannot open the log file f: it is a FIFO that no process reads\n", ""},
        {"a folder that is not there", "$P --virtual plover install --all --yes --log none/log; echo status $?", 2,
         "quorvex-update-cli: cannot open the log file none/log: No such file or directory\n", ""},
        {"a log cut mid-line",
         "printf 'an earlier line' >log; $P --virtual plover install --all --yes --log log >/dev/null; echo status $?; "
         "head -c 26 log",
         0, "", "an earlier line\n{\"event\": "},
    };
    for (const LogCase& tested : cases) {
        SCOPED_TRACE(tested.name);
        const Outcome outcome = runScript(tested.script);
        const std::size_t at = outcome.out.rfind("status ");
        if (at == std::string::npos) {
            ADD_FAILURE() << "no status: " << outcome.out << outcome.err;
            continue;
        }
        const std::string tail = outcome.out.substr(at + 7);
        EXPECT_EQ(std::atoi(tail.c_str()), tested.status) << outcome.out << outcome.err;
        if (*tested.said) {
            EXPECT_EQ(countOf(outcome.err, tested.said), 1u) << outcome.err;
        } else {
            EXPECT_EQ(outcome.err, "");
        }
        EXPECT_EQ(tail.substr(tail.find('\n') + 1), tested.logged);
        if (tested.status == 8 && std::string(tested.name) != "a file-size limit reached mid-record") {
            EXPECT_NE(outcome.out.find("1 probe: 1 done, 0 failed, 0 skipped"), std::string::npos) << outcome.out;
        }
    }
}

// What the exit status says when nothing could be installed, or when the run was cut short.
TEST(Program, ExitStatusesOfRunsThatInstallNothing)
{
    struct Case {
        const char* name;
        const char* script;
        int status;
        const char* said;
        const char* unsaid = nullptr;
    };
    std::string manyProbes = "$P";
    for (int i = 0; i < 128; ++i)
        manyProbes += " --virtual plover";
    manyProbes += " list; echo status $?";
    const Case cases[] = {
        {"watch --once with only an unsupported probe", "$P --virtual wren:04010000 watch --once; echo status $?", 5, ""},
        {"watch --count 2 with only unsupported probes",
         "$P --virtual wren:04010000 --virtual wren:04010001 watch --count 2; echo status $?", 5, ""},
        {"install --all with only an unsupported probe", "$P --virtual wren:04010000 install --all --yes; echo status $?",
         5, ""},
        // The virtual probes run firmware one version older than the carried one.
        {"verify of a probe whose image is not the carried one", "$P --virtual plover verify; echo status $?", 10,
         ""},
        {"check of a probe whose firmware is older", "$P --virtual heron check; echo status $?", 11, ""},
        {"more virtual probes than a listing sees", manyProbes.c_str(), 2,
         "quorvex-update-cli: at most 127 virtual probes, not 128\n"},
        {"Ctrl+C while still connecting, --force",
         "$P --virtual wren --fault busy install --yes --force >out 2>said </dev/null & p=$!; "
         "until grep -q '^Installing ' out; do sleep 0.05; done; sleep 0.5; kill -INT $p; wait $p; echo status $?; "
         "cat said >&2",
         9, "Interrupted while connecting: nothing was erased or written.\n"},
        // Without --force nothing is said before the connect has got through and the image is
        // checksummed; the program is caught catching SIGINT instead.
        {"Ctrl+C while still connecting to checksum the image",
         "$P --virtual wren --fault busy install --yes >out 2>said </dev/null & p=$!; "
         "until [ $(( 0x$(sed -n 's/^SigCgt:[[:space:]]*//p' /proc/$p/status) & 2 )) -ne 0 ]; do sleep 0.05; done; "
         "sleep 0.5; kill -INT $p; wait $p; echo status $?; cat said >&2",
         9, "Interrupted while connecting: nothing was erased or written.\n"},
        // SIGTERM asks to end as Ctrl+C does; a busy probe's connect is not waited out.
        {"SIGTERM while still connecting, --force",
         "$P --virtual wren --fault busy install --yes --force >out 2>said </dev/null & p=$!; "
         "until grep -q '^Installing ' out; do sleep 0.05; done; sleep 0.5; kill -TERM $p; wait $p; echo status $?; "
         "cat said >&2",
         9, "Interrupted while connecting: nothing was erased or written.\n", "finishes first"},
        // Ctrl+\\ mid-write would leave the probe erased: held as SIGTERM is. With job control on,
        // so the shell leaves SIGQUIT to the program's own handling.
        {"SIGQUIT mid-installation",
         "set -m; $P --virtual heron install --yes --force >out 2>said </dev/null & p=$!; "
         "until grep -q '^Downloading ' out; do sleep 0.05; done; kill -QUIT $p; wait $p; echo status $?; "
         "cat said out >&2",
         0, "Interrupted: the installation finishes first, since a probe cut off mid-write is left without firmware.\n"
            "Installing "},
        // The target is checked before the first question, not after the last answer.
        {"--learn-slots into a folder that does not exist",
         "$P --virtual plover:P1 watch --learn-slots none/slots; echo status $?", 2,
         "quorvex-update-cli: cannot write none/slots: No such file or directory\n", "label of this slot"},
        // Ctrl+C at a question ends the learning at once; the answer is not taken.
        {"Ctrl+C at a --learn-slots question",
         "mkfifo in; $P --virtual plover:P1 watch --learn-slots slots <in 2>said & p=$!; exec 3>in; "
         "until grep -q 'label of this slot' said; do sleep 0.05; done; kill -INT $p; wait $p; echo status $?; "
         "exec 3>&-; [ -e slots ] && echo 'slots written' >&2; cat said >&2",
         0, "No slot learned; slots is left as it was.\n", "slots written"},
        {"SIGTERM at a --learn-slots question",
         "mkfifo in; $P --virtual plover:P1 watch --learn-slots slots <in 2>said & p=$!; exec 3>in; "
         "until grep -q 'label of this slot' said; do sleep 0.05; done; kill -TERM $p; wait $p; echo status $?; "
         "exec 3>&-; [ -e slots ] && echo 'slots written' >&2; cat said >&2",
         0, "No slot learned; slots is left as it was.\n", "slots written"},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.name);
        const Outcome outcome = runScript(tested.script);
        const std::size_t at = outcome.out.rfind("status ");
        if (at == std::string::npos) {
            ADD_FAILURE() << "no status: " << outcome.out << outcome.err;
            continue;
        }
        EXPECT_EQ(std::atoi(outcome.out.c_str() + at + 7), tested.status) << outcome.out << outcome.err;
        if (*tested.said) {
            EXPECT_NE(outcome.err.find(tested.said), std::string::npos) << outcome.err;
        }
        if (tested.unsaid) {
            EXPECT_EQ(outcome.err.find(tested.unsaid), std::string::npos) << outcome.err;
        }
    }
}

// A dry run foretells the real run: run both on the same probes, they end with the same status,
// and what the real run says of a probe the dry run says too.
TEST(Program, ADryRunEndsAsTheRealRunAndTellsTheSameDecisions)
{
    const struct {
        const char* name;
        const char* arguments; // of the real run; the dry run adds --dry-run
        int status;
        const char* both;      // said by both runs
    } cases[] = {
        {"--slots-only leaves the probe at a port the file does not name",
         "--virtual plover:P1 --virtual tallis:T1 watch --count 1 --slots-only --slots slots", 0,
         "P1  plugged in at 1-1, a port the slots file does not name: left alone (--slots-only)\n"},
        {"a --slots file that cannot be read", "--virtual plover:P1 watch --once --slots none", 2,
         "quorvex-update-cli: cannot read the slots file none: No such file or directory\n"},
        {"a malformed --slots file", "--virtual plover:P1 watch --once --slots bad", 2,
         "quorvex-update-cli: the slots file bad, line 1, column 4: a label is to follow the port\n"},
        {"install --all of only an unsupported probe", "--virtual wren:04010000 install --all --yes", 5, ""},
        {"watch --once of only an unsupported probe", "--virtual wren:04010000 watch --once", 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string run = std::string("$P ") + c.arguments;
        const Outcome outcome = runScript("printf '1-2 B\\n' >slots; printf '1-1\\n' >bad; " + run +
                                          " --dry-run >dry 2>&1; echo dry $?; " + run + " >real 2>&1; echo real $?; "
                                          "cat dry >&2; echo '--- the real run:' >&2; cat real >&2");
        EXPECT_EQ(outcome.out, "dry " + std::to_string(c.status) + "\nreal " + std::to_string(c.status) + "\n")
            << outcome.err;
        const std::size_t real = outcome.err.find("--- the real run:");
        ASSERT_NE(real, std::string::npos) << outcome.err;
        if (*c.both) {
            EXPECT_NE(outcome.err.substr(0, real).find(c.both), std::string::npos) << outcome.err;
            EXPECT_NE(outcome.err.find(c.both, real), std::string::npos) << outcome.err;
        }
    }
}
