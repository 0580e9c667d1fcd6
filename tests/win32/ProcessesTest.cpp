// Starting programs through CreateProcessW (wine's, in the test run): the environment block that
// carries a unit's fields, exit statuses, and the job object's kill.
#include "platform/Processes.h"

#include "tests/support/FileText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace {

// Its first argument picks the behaviour these tests need: write a file, exit with a given status,
// or hang until killed.
const std::string helper = "qv-hook-helper.exe";

} // namespace

TEST(Win32Processes, TheEnvironmentBlockCarriesATextFullOfMetacharactersUnchanged)
{
    // The process id keeps test processes running at once off each other's file. The name is
    // relative, so the helper must share this test's current directory.
    const std::string file = "qv-hook-serial-" + std::to_string(GetCurrentProcessId()) + ".txt";
    // A shell would split at the ampersand or expand %PATH%; the last two bytes are a UTF-8
    // encoded letter, which shows whether non-ASCII text survives.
    const std::string serial = "a&b|c>d<e^f%PATH%\"g\" h;$(x)`y`\\ \xc3\xbc";
    std::string error;
    std::unique_ptr<platform::ChildProcess> child =
        platform::systemProcesses().start({helper, "write", file}, {{"QV_SERIAL", serial}}, error);
    ASSERT_TRUE(child) << error;
    const std::optional<platform::ProcessEnd> end = child->wait(30000);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, platform::ProcessEnd::Kind::Exited);
    EXPECT_EQ(end->code, 0);
    EXPECT_EQ(testsupport::fileText(file), serial);
    DeleteFileA(file.c_str());
}

TEST(Win32Processes, ExitStatusesAndAKillOfTheJob)
{
    std::string error;
    std::unique_ptr<platform::ChildProcess> failing = platform::systemProcesses().start({helper, "exit", "3"}, {}, error);
    ASSERT_TRUE(failing) << error;
    const std::optional<platform::ProcessEnd> failed = failing->wait(30000);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, 3);

    std::unique_ptr<platform::ChildProcess> hanging = platform::systemProcesses().start({helper, "hang"}, {}, error);
    ASSERT_TRUE(hanging) << error;
    EXPECT_FALSE(hanging->wait(200)) << "it ended on its own";
    const auto killed = std::chrono::steady_clock::now();
    hanging->kill();
    const std::optional<platform::ProcessEnd> end = hanging->wait(10000);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, platform::ProcessEnd::Kind::Signalled);
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(10));

    // The system's own words, not its number.
    EXPECT_FALSE(platform::systemProcesses().start({"qv-no-such-program.exe"}, {}, error));
    EXPECT_NE(error, "");
    EXPECT_EQ(error.find("system error"), std::string::npos) << error;
    EXPECT_NE(error.find_first_not_of("0123456789 "), std::string::npos) << error;
}

TEST(Win32Processes, ABatchFileIsNotHandedToCmd)
{
    const std::string ran = "qv-batch-ran-" + std::to_string(GetCurrentProcessId()) + ".txt";
    const std::string batch = "qv-batch-" + std::to_string(GetCurrentProcessId()) + ".bat";
    std::ofstream(batch) << "@echo %* > " << ran << "\r\n";
    std::string error;
    std::unique_ptr<platform::ChildProcess> child =
        platform::systemProcesses().start({batch, "a&ver", "%OS%"}, {}, error);
    if (child)
        child->wait(30000);
    EXPECT_FALSE(child) << "cmd.exe ran it";
    EXPECT_NE(error.find("is a batch file, which Windows runs through cmd.exe"), std::string::npos) << error;
    EXPECT_EQ(testsupport::fileText(ran), "");
    DeleteFileA(ran.c_str());
    DeleteFileA(batch.c_str());
}

// What the program started, though detached from its console and in a group of its own, is in
// its job object: the kill ends it too.
TEST(Win32Processes, AKillOfTheJobEndsWhatTheProgramStartedDetached)
{
    const std::string file = "qv-hook-detached-" + std::to_string(GetCurrentProcessId()) + ".txt";
    DeleteFileA(file.c_str());
    std::string error;
    std::unique_ptr<platform::ChildProcess> program = platform::systemProcesses().start({helper, "detach", file}, {}, error);
    ASSERT_TRUE(program) << error;
    std::string pid;
    for (int i = 0; i < 1000 && (pid = testsupport::fileText(file)).empty(); ++i)
        Sleep(10);
    ASSERT_FALSE(pid.empty()) << "the program never started its child";
    HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::stoul(pid)));
    ASSERT_NE(child, nullptr);
    program->kill();
    ASSERT_TRUE(program->wait(10000));
    const DWORD ended = WaitForSingleObject(child, 10000);
    if (ended != WAIT_OBJECT_0)
        TerminateProcess(child, 1);
    CloseHandle(child);
    DeleteFileA(file.c_str());
    EXPECT_EQ(ended, WAIT_OBJECT_0) << "the detached child outlived the kill";
}
