// The program as a production station: its records when it is killed mid-installation, and the
// program it runs after each unit failing or hanging.

#include "tests/support/CommandOutput.h"
#include "tests/support/FileText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What a Python script prints about `path` (its only argument).
std::string python(const std::string& script, const std::filesystem::path& path)
{
    const std::filesystem::path file = path.string() + ".py";
    std::ofstream(file) << script;
    return testsupport::commandOutput("python3 " + file.string() + " " + path.string() + " 2>&1");
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The CSV rows as Python's csv module reads them, strictly: one per line, fields joined by "|".
const char* const csvRows = "import csv, sys\n"
                            "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                            "    for row in csv.reader(f, strict=True):\n"
                            "        print('|'.join(row))\n";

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
        arguments.insert(arguments.begin(), QV_CLI_PROGRAM);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int out = ::open((scratch / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int none = ::open("/dev/null", O_RDONLY);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::dup2(none, 0);
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }

    // Its exit status, waiting at most 60 s; -1 when it did not end.
    static int exitStatus(pid_t pid)
    {
        int status = 0;
        for (int i = 0; i < 6000; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }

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
    for (int i = 0; i < 3000 && !twoUnits; ++i) {
        const std::string text = testsupport::fileText(csv);
        twoUnits = std::count(text.begin(), text.end(), '\n') >= 3;
        if (!twoUnits)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(twoUnits) << testsupport::fileText(scratch / "out");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "it ended before the kill: " << testsupport::fileText(scratch / "out");

    const std::string text = testsupport::fileText(csv);
    EXPECT_TRUE(text.ends_with("\r\n")) << text;
    const std::string rows = python(csvRows, csv);
    EXPECT_TRUE(rows.starts_with("station|slot|serial|model|")) << rows;
    EXPECT_NE(rows.find("|T1|Quorvex Tallis|"), std::string::npos) << rows;
    EXPECT_NE(rows.find("|P\"1,|Quorvex Plover|"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("H3"), std::string::npos) << "a unit still running has no record";
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3) << rows;

    // Every line of the log is whole JSON, the two units' records among them.
    const std::string units = python("import json, sys\n"
                                     "for line in open(sys.argv[1], encoding='utf-8').read().split('\\n')[:-1]:\n"
                                     "    event = json.loads(line)\n"
                                     "    if event['event'] == 'unit': print(event['serial'], event['result'], event['station'])\n",
                                     log);
    EXPECT_TRUE(testsupport::fileText(log).ends_with("}\n"));
    EXPECT_NE(units.find("T1 done S\n"), std::string::npos) << units;
    EXPECT_NE(units.find("P\"1, done S\n"), std::string::npos) << units;
    EXPECT_EQ(std::count(units.begin(), units.end(), '\n'), 2) << units;
}

TEST_F(StationProgram, AProgramAfterAUnitThatFailsOrHangsIsReportedAndHoldsUpNoOtherSlot)
{
    const std::filesystem::path csv = scratch / "units.csv";
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = start({"--virtual", "tallis:T1", "--virtual", "plover:P1", "watch", "--count", "2", "--csv", csv.string(),
                             "--on-done", "/bin/sh", "-c", "if [ \"$QV_SERIAL\" = T1 ]; then sleep 60; else exit 4; fi", "--",
                             "--on-done-timeout", "2"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exitStatus(pid), 0) << testsupport::fileText(scratch / "out");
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
    EXPECT_LT(plover, tallis) << rows;
    EXPECT_NE(rows.find("|done||exit status 4\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("|done||timed out after 2 s, killed\n"), std::string::npos) << rows;
}

TEST_F(StationProgram, AnInterruptWaitsForTheProgramsStillRunning)
{
    const std::filesystem::path csv = scratch / "units.csv";
    const std::filesystem::path started = scratch / "hook-started";
    const pid_t pid = start({"--virtual", "plover:P1", "watch", "--csv", csv.string(), "--on-done", "/bin/sh", "-c",
                             "touch \"$1\"; sleep 1", "hook", started.string(), "--"});
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 3000 && !std::filesystem::exists(started); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(started)) << testsupport::fileText(scratch / "out");
    ::kill(pid, SIGINT);
    EXPECT_EQ(exitStatus(pid), 0) << testsupport::fileText(scratch / "out");
    const std::string rows = python(csvRows, csv);
    EXPECT_NE(rows.find("|P1|Quorvex Plover|"), std::string::npos) << rows;
    EXPECT_NE(rows.find("|done||exit status 0\n"), std::string::npos) << "the program was cut off: " << rows;
}

TEST_F(StationProgram, TheLastUnitIsRecordedItsProgramRunToItsEndAndCountedWhateverEndsTheStation)
{
    // How the station ends: by its count, or by a signal while a Heron (seconds on the wire
    // model) is writing.
    struct Case {
        const char* name;
        std::vector<std::string> probes;
        std::vector<std::string> watch;
        int signal;
    };
    const Case cases[] = {
        {"--once", {"plover:P1"}, {"--once"}, 0},
        {"--count 2", {"plover:P1", "plover:P2"}, {"--count", "2"}, 0},
        {"SIGTERM", {"heron:H1"}, {}, SIGTERM},
        {"SIGINT", {"heron:H1"}, {}, SIGINT},
        {"SIGHUP", {"heron:H1"}, {}, SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string run = std::to_string(&c - cases);
        const std::filesystem::path csv = scratch / (run + ".csv");
        const std::filesystem::path log = scratch / (run + ".jsonl");
        const std::filesystem::path hooks = scratch / (run + ".hooks");
        std::vector<std::string> arguments;
        for (const std::string& probe : c.probes)
            arguments.insert(arguments.end(), {"--virtual", probe});
        arguments.push_back("watch");
        arguments.insert(arguments.end(), c.watch.begin(), c.watch.end());
        // The program takes a while, so that an early end would cut it off.
        arguments.insert(arguments.end(), {"--csv", csv.string(), "--log", log.string(), "--on-done", "/bin/sh", "-c",
                                           "sleep 0.5; echo \"$QV_SERIAL\" >> \"$1\"", "hook", hooks.string(), "--"});
        const pid_t pid = start(arguments);
        ASSERT_GT(pid, 0);
        if (c.signal) {
            bool writing = false;
            for (int i = 0; i < 3000 && !writing; ++i) {
                writing = testsupport::fileText(log).find("\"phase\": \"write\"") != std::string::npos;
                if (!writing)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_TRUE(writing) << testsupport::fileText(scratch / "out");
            ASSERT_EQ(::kill(pid, c.signal), 0);
        }
        EXPECT_EQ(exitStatus(pid), 0) << testsupport::fileText(scratch / "out");
        const std::string out = testsupport::fileText(scratch / "out");
        const std::size_t units = c.probes.size();
        EXPECT_NE(out.find(std::to_string(units) + (units == 1 ? " probe: 1 done," : " probes: 2 done,")), std::string::npos)
            << out;
        const std::string rows = python(csvRows, csv);
        EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), static_cast<long>(units + 1)) << rows;
        EXPECT_EQ(occurrences(rows, "|done||exit status 0\n"), units) << rows;
        EXPECT_EQ(occurrences(testsupport::fileText(log), "\"event\": \"unit\""), units) << testsupport::fileText(log);
        const std::string ran = testsupport::fileText(hooks);
        EXPECT_EQ(occurrences(ran, "\n"), units) << "a program was cut off: " << ran;
        for (const std::string& probe : c.probes)
            EXPECT_NE(rows.find("|" + probe.substr(probe.find(':') + 1) + "|"), std::string::npos) << rows;
    }
}

TEST_F(StationProgram, ARecordTheDiskCannotHoldIsTakenBackWholeAndEndsTheStationWithTheLogsStatus)
{
    // A file-size limit of 1 KiB stands for a full disk: the write that crosses it is cut short,
    // the next one refused.
    std::string probes;
    for (int i = 1; i <= 8; ++i)
        probes += " --virtual plover:P" + std::to_string(i);
    const std::filesystem::path csv = scratch / "units.csv";
    const std::filesystem::path log = scratch / "log.jsonl";
    const std::string program = std::string(QV_CLI_PROGRAM) + probes + " watch --count 8 --csv " + csv.string();
    for (const std::string& records : {std::string(), " --log " + log.string()}) {
        SCOPED_TRACE(records.empty() ? "the CSV file alone" : "with the log");
        std::filesystem::remove(csv);
        std::filesystem::remove(log);
        const std::string out =
            testsupport::commandOutput("bash -c 'ulimit -f 1; " + program + records + " >/dev/null 2>&1; echo status $?'");
        EXPECT_EQ(out, "status 8\n");
        const std::string text = testsupport::fileText(csv);
        EXPECT_GT(text.size(), 700u) << "the limit came too early to show anything";
        EXPECT_LT(text.size(), 1024u) << "the limit was never reached";
        EXPECT_TRUE(text.ends_with("\r\n")) << text;
        // Every row whole: all thirteen fields, the last one the result's neighbours.
        const std::string rows = python("import csv, sys\n"
                                        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                        "    for row in csv.reader(f, strict=True): print(len(row))\n",
                                        csv);
        EXPECT_EQ(rows.find_first_not_of("13\n"), std::string::npos) << rows;
        if (!records.empty()) {
            EXPECT_TRUE(testsupport::fileText(log).ends_with("}\n")) << testsupport::fileText(log);
            EXPECT_EQ(python("import json, sys\n"
                             "for line in open(sys.argv[1], encoding='utf-8'): json.loads(line)\n",
                             log),
                      "");
        }
    }

    // A CSV file that ends mid-row has its row ended before the next.
    std::filesystem::remove(csv);
    std::ofstream(csv, std::ios::binary) << "station,slot,serial,model,version_before,version_after,image_checksum,start,"
                                            "end,seconds,result,message,hook\r\nS,1-1,P";
    const std::string out = testsupport::commandOutput(std::string(QV_CLI_PROGRAM) +
                                                       " --virtual plover:P9 watch --once --csv " + csv.string() +
                                                       " >/dev/null 2>&1; echo status $?");
    EXPECT_EQ(out, "status 0\n");
    const std::string rows = python(csvRows, csv);
    EXPECT_NE(rows.find("\nS|1-1|P\n|1-1|P9|Quorvex Plover|"), std::string::npos) << rows;
}

TEST_F(StationProgram, ToTheJournalEachLineCarriesItsPriority)
{
    // One unit done, one failed, and a record that cannot be written (a file-size limit of 0).
    const std::filesystem::path csv = scratch / "units.csv";
    std::ofstream(csv, std::ios::binary) << "station,slot,serial,model,version_before,version_after,image_checksum,start,"
                                            "end,seconds,result,message,hook\r\n";
    for (bool journal : {true, false}) {
        SCOPED_TRACE(journal ? "the output is the journal" : "the journal names another stream");
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        struct stat status {};
        ASSERT_EQ(::fstat(ends[1], &status), 0);
        const std::string stream = journal ? std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino)
                                           : std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino + 1);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(ends[1], 1);
            ::dup2(ends[1], 2);
            ::close(ends[0]);
            ::setenv("JOURNAL_STREAM", stream.c_str(), 1);
            const rlimit none{0, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &none);
            ::execl(QV_CLI_PROGRAM, QV_CLI_PROGRAM, "--virtual", "plover:P1", "--virtual", "plover:P2", "--fault",
                    "status-zero:erase@P2", "watch", "--count", "2", "--csv", csv.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(ends[1]);
        std::string out;
        char buffer[4096];
        for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(got));
        ::close(ends[0]);
        EXPECT_EQ(exitStatus(pid), 6) << out;
        if (!journal) {
            EXPECT_EQ(out.find('<'), std::string::npos) << out;
            EXPECT_TRUE(out.starts_with("1-1  P1  Quorvex Plover  plugged in at 1-1\n")) << out;
            continue;
        }
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(line.starts_with("<3>") || line.starts_with("<4>") || line.starts_with("<6>")) << line;
        EXPECT_NE(out.find("<6>1-1  P1  Quorvex Plover  plugged in at 1-1\n"), std::string::npos) << out;
        EXPECT_NE(out.find("<3>1-2  P2  Quorvex Plover  1.0 - Built: 14 June 2005 16:56:46 -> "), std::string::npos) << out;
        EXPECT_NE(out.find("<6>1-1  P1  Quorvex Plover  1.0 - Built: 14 June 2005 16:56:46 -> "), std::string::npos) << out;
        EXPECT_NE(out.find("<4>quorvex-update-cli: cannot write the record of P1 in slot 1-1 to the disk\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("<6>2 probes: 1 done, 1 failed, 0 skipped\n"), std::string::npos) << out;
    }
}

TEST_F(StationProgram, RecordsRotatedByLogrotateMidRunGoOnInTheNewFilesNoneLostOrSplit)
{
    if (testsupport::commandOutput("command -v logrotate || test -x /usr/sbin/logrotate && echo /usr/sbin/logrotate").empty())
        GTEST_SKIP() << "logrotate is not installed";
    const std::filesystem::path csv = scratch / "units.csv";
    const std::filesystem::path log = scratch / "log.jsonl";
    std::ofstream(scratch / "rotate.conf") << "\"" << csv.string() << "\" \"" << log.string()
                                           << "\" {\n  rotate 3\n  create\n}\n";
    // The Plovers and the Tallis end within a second; the Herons take seconds on the wire model.
    const pid_t pid = start({"--virtual", "plover:P1", "--virtual", "plover:P2", "--virtual", "tallis:T1", "--virtual",
                             "heron:H1", "--virtual", "heron:H2", "watch", "--count", "5", "--csv", csv.string(), "--log",
                             log.string()});
    ASSERT_GT(pid, 0);
    bool threeUnits = false;
    for (int i = 0; i < 3000 && !threeUnits; ++i) {
        threeUnits = occurrences(testsupport::fileText(csv), "\n") >= 4;
        if (!threeUnits)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(threeUnits) << testsupport::fileText(scratch / "out");
    const std::string rotated = testsupport::commandOutput("PATH=$PATH:/usr/sbin logrotate -f -s " + (scratch / "state").string() +
                                                           " " + (scratch / "rotate.conf").string() + " 2>&1; echo status $?");
    ASSERT_EQ(rotated, "status 0\n");
    ASSERT_TRUE(std::filesystem::exists(csv.string() + ".1"));
    EXPECT_EQ(exitStatus(pid), 0) << testsupport::fileText(scratch / "out");

    // Both CSV files start with the header and hold whole rows; each unit is in one of them, once.
    std::string units;
    for (const std::string& file : {csv.string() + ".1", csv.string()}) {
        SCOPED_TRACE(file);
        const std::string rows = python(csvRows, file);
        EXPECT_TRUE(rows.starts_with("station|slot|serial|model|")) << rows;
        EXPECT_EQ(occurrences(rows, "station|slot|"), 1u) << rows;
        units += rows;
    }
    EXPECT_TRUE(python(csvRows, csv).find("|H1|") != std::string::npos) << "the Herons ended after the rotation";
    std::string logged;
    for (const std::string& file : {log.string() + ".1", log.string()})
        logged += python("import json, sys\n"
                         "for line in open(sys.argv[1], encoding='utf-8'):\n"
                         "    event = json.loads(line)\n"
                         "    if event['event'] == 'unit': print(event['serial'])\n",
                         file);
    for (const char* serial : {"P1", "P2", "T1", "H1", "H2"}) {
        EXPECT_EQ(occurrences(units, std::string("|") + serial + "|"), 1u) << serial << "\n" << units;
        EXPECT_EQ(occurrences(logged, std::string(serial) + "\n"), 1u) << serial << "\n" << logged;
    }
}

TEST_F(StationProgram, TheServiceManagerHearsReadyTheCountsThatItLivesAndThatItStops)
{
    // The manager's end of the notify protocol: a datagram socket the program is pointed at.
    const std::filesystem::path socketPath = scratch / "notify";
    const int manager = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(manager, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(manager, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
    ::setenv("WATCHDOG_USEC", "200000", 1);
    // The Plover ends at once, the Heron seconds later; SIGTERM comes in between.
    const pid_t pid = start({"--virtual", "plover:P1", "--virtual", "heron:H1", "watch", "--station", "S", "--csv",
                             (scratch / "units.csv").string()});
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ASSERT_GT(pid, 0);
    std::vector<std::string> notices;
    auto take = [&] {
        char buffer[4096];
        for (ssize_t got; (got = ::recv(manager, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            notices.emplace_back(buffer, static_cast<std::size_t>(got));
    };
    auto seen = [&](const std::string& notice) { return std::find(notices.begin(), notices.end(), notice) != notices.end(); };
    for (int i = 0; i < 3000 && !seen("STATUS=1 done, 0 failed, 1 installing"); ++i) {
        take();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(seen("STATUS=1 done, 0 failed, 1 installing")) << testsupport::fileText(scratch / "out");
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // Read as the manager reads, all along: the socket's queue is short.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 6000 && !ended; ++i) {
        take();
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    take();
    ::close(manager);
    if (!ended)
        exitStatus(pid); // kills it
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << testsupport::fileText(scratch / "out");

    std::string all;
    for (const std::string& notice : notices)
        all += notice + "\n";
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.front(), "READY=1") << all;
    const auto stoppingAt = std::find(notices.begin(), notices.end(), "STOPPING=1");
    ASSERT_NE(stoppingAt, notices.end()) << all;
    EXPECT_EQ(std::count(notices.begin(), notices.end(), "STOPPING=1"), 1) << all;
    // The Heron's installation finished after the stop was asked for, and was counted.
    const auto lastStatus = std::find(notices.rbegin(), notices.rend(), "STATUS=2 done, 0 failed, 0 installing");
    ASSERT_NE(lastStatus, notices.rend()) << all;
    EXPECT_GT(lastStatus.base() - 1, stoppingAt) << all;
    // Seconds of a Heron's writing, at a watchdog of 0.2 s: told it lives several times, and
    // never as fast as the loop turns.
    const auto alive = std::count(notices.begin(), notices.end(), "WATCHDOG=1");
    EXPECT_GE(alive, 5) << all;
    EXPECT_LT(alive, 100) << all;
    for (const std::string& notice : notices)
        EXPECT_TRUE(notice == "READY=1" || notice == "WATCHDOG=1" || notice == "STOPPING=1" || notice.starts_with("STATUS="))
            << notice;
}

TEST_F(StationProgram, AMalformedSlotsFileIsNamedWithItsLineAndColumnAndNothingStarts)
{
    std::ofstream(scratch / "slots") << "1-1 A\n1-2\n";
    const pid_t pid = start({"--virtual", "plover:P1", "watch", "--once", "--slots", (scratch / "slots").string(), "--csv",
                             (scratch / "units.csv").string()});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exitStatus(pid), 2);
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
