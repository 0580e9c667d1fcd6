// The program as a production station: its records when it is killed mid-installation, and the
// program it runs after each unit failing or hanging.

#include "tests/support/CommandOutput.h"
#include "tests/support/FileText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What a Python script prints about `path` (its only argument).
std::string python(const std::string& script, const std::filesystem::path& path)
{
    // The script goes beside the file it reads, so units.csv gets units.csv.py, and a second call
    // for the same path overwrites it. The unnamed stream closes at the end of its statement, so
    // the script is fully on disk before python3 starts. With 2>&1 a Python traceback becomes part
    // of the result and shows up in the failing expectation.
    const std::filesystem::path file = path.string() + ".py";
    std::ofstream(file) << script;
    return testsupport::commandOutput("python3 " + file.string() + " " + path.string() + " 2>&1");
}

// The CSV rows as Python's csv module reads them, strictly: one per line, fields joined by "|".
const char* const csvRows = "import csv, sys\n"
                            "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                            "    for row in csv.reader(f, strict=True):\n"
                            "        print('|'.join(row))\n";

// Each test starts one process with start() and has to reap it, through exitStatus() or its own
// waitpid.
class StationProgram : public ::testing::Test {
protected:
    StationProgram()
    {
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
    }
    ~StationProgram() override { std::filesystem::remove_all(scratch); }

    // Starts the program, its output in a file.
    pid_t start(std::vector<std::string> arguments)
    {
        // The program's path becomes argv[0], which is also what execv runs.
        arguments.insert(arguments.begin(), QV_CLI_PROGRAM);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Both output streams share this one descriptor and so one file offset: messages stand
            // in the order they were written and neither stream overwrites the other.
            const int out = ::open((scratch / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int none = ::open("/dev/null", O_RDONLY);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::dup2(none, 0);
            // execv wants mutable pointers ended by a null one. They point into the child's own
            // copy of the arguments, which lives until the program is replaced.
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // This is -1 when the fork failed. Callers assert a positive value first, because kill()
        // with -1 would signal every process the user may signal.
        return pid;
    }

    // Its exit status, waiting at most 60 s; -1 when it did not end.
    static int exitStatus(pid_t pid)
    {
        int status = 0;
        // 6000 polls 10 ms apart make the 60 s. WNOHANG returns 0 while the child still runs, so
        // only its own pid means it ended.
        for (int i = 0; i < 6000; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // Killed and reaped by now, so no zombie is left. A child that ended by a signal gives -1
        // as well; a program that could not be executed gives 127.
        return -1;
    }

    // The process id keeps test programs running side by side apart. Tests within one process
    // share the path, which is why the constructor empties it first.
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / ("qv-station-program-" + std::to_string(::getpid()));
};

} // namespace

TEST_F(StationProgram, KilledMidInstallationItLeavesEveryRecordBeforeIntactAndNoBrokenLine)
{
    const std::filesystem::path csv = scratch / "units.csv";
    const std::filesystem::path log = scratch / "log.jsonl";
    // The Heron's write gets no answer: it waits out its 60 s time-out while the others end.
    const pid_t pid = start({"--virtual", "tallis:T1", "--virtual", "plover:P\"1,", "--virtual", "heron:H3", "--fault",
                             "no-reply:write@H3", "watch", "--station", "S", "--csv", csv.string(), "--log", log.string()});
    ASSERT_GT(pid, 0);
    bool twoUnits = false;
    // At most 30 s, half of the Heron's time-out, so the kill still finds that installation open.
    for (int i = 0; i < 3000 && !twoUnits; ++i) {
        const std::string text = testsupport::fileText(csv);
        // Three line ends are the header and two whole rows; a row still being written has no line
        // end yet and does not count.
        twoUnits = std::count(text.begin(), text.end(), '\n') >= 3;
        if (!twoUnits)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(twoUnits) << testsupport::fileText(scratch / "out");
    // The loop watched the CSV file alone, while the log is checked for both records too; this
    // leaves time for the second one to get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // kill() also succeeds on a process that has ended but is not yet reaped, so only the wait
    // status proves that the kill ended it.
    ASSERT_TRUE(WIFSIGNALED(status)) << "it ended before the kill: " << testsupport::fileText(scratch / "out");

    const std::string text = testsupport::fileText(csv);
    EXPECT_TRUE(text.ends_with("\r\n")) << text;
    const std::string rows = python(csvRows, csv);
    EXPECT_TRUE(rows.starts_with("station|slot|serial|model|")) << rows;
    EXPECT_NE(rows.find("|T1|Quorvex Tallis|"), std::string::npos) << rows;
    // The serial holds a quote and a comma, so it comes back unchanged only if the row was quoted
    // properly.
    EXPECT_NE(rows.find("|P\"1,|Quorvex Plover|"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("H3"), std::string::npos) << "a unit still running has no record";
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3) << rows;

    // Every line of the log is whole JSON, the two units' records among them.
    const std::string units = python("import json, sys\n"
                                     "for line in open(sys.argv[1], encoding='utf-8').read().split('\\n')[:-1]:\n"
                                     "    event = json.loads(line)\n"
                                     "    if event['event'] == 'unit': print(event['serial'], event['result'], event['station'])\n",
                                     log);
    // The script drops whatever follows the last line end, so a cut-off last line would go
    // unnoticed there; this check catches it.
    EXPECT_TRUE(testsupport::fileText(log).ends_with("}\n"));
    EXPECT_NE(units.find("T1 done S\n"), std::string::npos) << units;
    EXPECT_NE(units.find("P\"1, done S\n"), std::string::npos) << units;
    // A record for H3, a duplicate or the lines of a traceback would each change the count.
    EXPECT_EQ(std::count(units.begin(), units.end(), '\n'), 2) << units;
}

TEST_F(StationProgram, AProgramAfterAUnitThatFailsOrHangsIsReportedAndHoldsUpNoOtherSlot)
{
    const std::filesystem::path csv = scratch / "units.csv";
    const auto started = std::chrono::steady_clock::now();
    // The lone "--" closes the hook's arguments, so --on-done-timeout is the station's option
    // again and not one more word for the shell.
    const pid_t pid = start({"--virtual", "tallis:T1", "--virtual", "plover:P1", "watch", "--count", "2", "--csv", csv.string(),
                             "--on-done", "/bin/sh", "-c", "if [ \"$QV_SERIAL\" = T1 ]; then sleep 60; else exit 4; fi", "--",
                             "--on-done-timeout", "2"});
    ASSERT_GT(pid, 0);
    // A failed or killed hook does not alter the station's own exit status.
    EXPECT_EQ(exitStatus(pid), 0) << testsupport::fileText(scratch / "out");
    // Well below the hook's 60 s sleep, so this holds only if the time-out really cut it short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    const std::string out = testsupport::fileText(scratch / "out");
    EXPECT_NE(out.find("  P1  --on-done program: exit status 4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  T1  --on-done program: timed out after 2 s, killed\n"), std::string::npos) << out;
    // The Plover's record did not wait for the Tallis's program.
    const std::string rows = python(csvRows, csv);
    const std::size_t plover = rows.find("|P1|Quorvex Plover|");
    const std::size_t tallis = rows.find("|T1|Quorvex Tallis|");
    ASSERT_NE(plover, std::string::npos) << rows;
    ASSERT_NE(tallis, std::string::npos) << rows;
    // Rows are appended as they are finished, so a smaller offset means an earlier record,
    // although the Tallis comes first on the command line.
    EXPECT_LT(plover, tallis) << rows;
    // The empty field between the two bars is the message; the hook's outcome is the last column.
    EXPECT_NE(rows.find("|done||exit status 4\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("|done||timed out after 2 s, killed\n"), std::string::npos) << rows;
}

TEST_F(StationProgram, AnInterruptWaitsForTheProgramsStillRunning)
{
    const std::filesystem::path csv = scratch / "units.csv";
    const std::filesystem::path started = scratch / "hook-started";
    // After -c and its script, sh takes "hook" as $0 and the marker's path as $1.
    const pid_t pid = start({"--virtual", "plover:P1", "watch", "--csv", csv.string(), "--on-done", "/bin/sh", "-c",
                             "touch \"$1\"; sleep 1", "hook", started.string(), "--"});
    ASSERT_GT(pid, 0);
    // The interrupt must arrive while the hook runs, so the test waits for the marker the hook
    // creates before its one-second sleep.
    for (int i = 0; i < 3000 && !std::filesystem::exists(started); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(started)) << testsupport::fileText(scratch / "out");
    ::kill(pid, SIGINT);
    // Zero means the program exited by itself; death by SIGINT would give -1.
    EXPECT_EQ(exitStatus(pid), 0) << testsupport::fileText(scratch / "out");
    const std::string rows = python(csvRows, csv);
    EXPECT_NE(rows.find("|P1|Quorvex Plover|"), std::string::npos) << rows;
    EXPECT_NE(rows.find("|done||exit status 0\n"), std::string::npos) << "the program was cut off: " << rows;
}

TEST_F(StationProgram, AMalformedSlotsFileIsNamedWithItsLineAndColumnAndNothingStarts)
{
    // The second line ends right after its three-character port, hence column 4 in the message.
    std::ofstream(scratch / "slots") << "1-1 A\n1-2\n";
    const pid_t pid = start({"--virtual", "plover:P1", "watch", "--once", "--slots", (scratch / "slots").string(), "--csv",
                             (scratch / "units.csv").string()});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exitStatus(pid), 2);
    // Comparing the whole output also shows that nothing else was printed.
    EXPECT_EQ(testsupport::fileText(scratch / "out"), "quorvex-update-cli: the slots file " + (scratch / "slots").string() +
                                             ", line 2, column 4: a label is to follow the port\n");
    EXPECT_FALSE(std::filesystem::exists(scratch / "units.csv"));
}

// A failed unit may be left erased: its record claims no version after, as the done one does.
TEST_F(StationProgram, AFailedUnitsRecordClaimsNoVersionAfter)
{
    const std::filesystem::path csv = scratch / "units.csv";
    const pid_t pid = start({"--virtual", "plover:P1", "--virtual", "tallis:T1", "--fault", "corrupt-checksum@P1", "watch",
                             "--count", "2", "--csv", csv.string()});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exitStatus(pid), 6) << testsupport::fileText(scratch / "out");
    const std::string fields = python("import csv, sys\n"
                                      "for row in csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8')):\n"
                                      "    print(row['serial'], row['result'], repr(row['version_after']))\n",
                                      csv);
    EXPECT_NE(fields.find("P1 failed ''\n"), std::string::npos) << fields;
    EXPECT_NE(fields.find("T1 done '2.14"), std::string::npos) << fields;
}

// What --slots is given may be no station's file: a folder, a FIFO nobody writes, a device that
// never ends, a file of a million lines. Each is refused at once with the reason, nothing started.
TEST_F(StationProgram, ASlotsFileThatIsNoStationsFileIsRefusedAtOnce)
{
    std::filesystem::create_directories(scratch / "folder");
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
    {
        std::ofstream big(scratch / "big");
        for (int i = 0; i < 200000; ++i)
            big << "3-" << i << ' ' << i << '\n';
    }
    const struct {
        std::string path;
        std::string why;
    } cases[] = {
        {(scratch / "folder").string(), "it is a folder"},
        {(scratch / "fifo").string(), "it is not a regular file"},
        {"/dev/zero", "it is not a regular file"},
        {(scratch / "big").string(), "it is larger than 1024 KiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const pid_t pid = start({"--virtual", "plover:P1", "watch", "--once", "--slots-only", "--slots", c.path});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(exitStatus(pid), 2);
        EXPECT_EQ(testsupport::fileText(scratch / "out"),
                  "quorvex-update-cli: cannot read the slots file " + c.path + ": " + c.why + "\n");
    }
}
