// The console's control events and the end of the session, as the command-line updater catches
// them on Windows. Wine delivers no close, logoff or shutdown event to a console program, nor
// Ctrl+Break to a program without a console of its own (GenerateConsoleCtrlEvent fails), so the
// handler is called here as the system calls it; the end of the session comes as the messages
// the system sends every top-level window (on a display only: the Windows half runs these cases
// again on its X display).
#include "cli/Cli.h"
#include "cli/Interrupts.h"
#include "platform/ConsoleEvents.h"

#include "tests/support/FileText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Waits at most 10 s for `done`.
template <typename Done>
bool within10s(Done done)
{
    for (int waited = 0; waited < 1000 && !done(); ++waited)
        Sleep(10);
    return done();
}

} // namespace

TEST(Win32ConsoleEvents, BreakAndACloseCountAsAnEndRequestAndTheCloseWaitsForTheCommand)
{
    auto catcher = std::make_unique<cli::InterruptCatcher>();
    EXPECT_TRUE(platform::ConsoleEvents::deliver(CTRL_BREAK_EVENT));
    EXPECT_EQ(catcher->count(), 1);
    EXPECT_EQ(catcher->endRequests(), 1);
    EXPECT_EQ(catcher->systemEndingCount(), 0);
    // Ctrl+C goes on to the C runtime, which raises SIGINT.
    EXPECT_FALSE(platform::ConsoleEvents::deliver(CTRL_C_EVENT));

    for (DWORD event : {DWORD{CTRL_CLOSE_EVENT}, DWORD{CTRL_LOGOFF_EVENT}, DWORD{CTRL_SHUTDOWN_EVENT}}) {
        SCOPED_TRACE(event);
        catcher.reset(); // one at a time
        catcher = std::make_unique<cli::InterruptCatcher>();
        std::atomic<bool> returned{false};
        std::thread system([&] {
            platform::ConsoleEvents::deliver(event);
            returned = true;
        });
        EXPECT_TRUE(within10s([&] { return catcher->systemEndingCount() == 1; }));
        EXPECT_EQ(catcher->count(), 1);
        // A connect that has not got through is given up: the system will not wait for it.
        EXPECT_EQ(catcher->endRequests(), 1);
        // The process ends once the handler returns: not before the command is done.
        Sleep(300);
        EXPECT_FALSE(returned) << "the handler let the system end the program mid-command";
        const auto released = std::chrono::steady_clock::now();
        catcher.reset();
        system.join();
        EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(5));
    }
    // Without a catcher the system's own handling ends the program.
    EXPECT_FALSE(platform::ConsoleEvents::deliver(CTRL_BREAK_EVENT));
}

TEST(Win32ConsoleEvents, TheEndOfTheSessionIsRefusedWhileFirmwareIsWritten)
{
    if (HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr))
        DestroyWindow(probe);
    else
        GTEST_SKIP() << "no windows without a display";
    auto catcher = std::make_unique<cli::InterruptCatcher>();
    HWND window = FindWindowW(L"QuorvexUpdateCliSession", nullptr);
    ASSERT_NE(window, nullptr) << "no window to be asked about the end of the session";
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    catcher->setInstalling(true);
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), FALSE);
    catcher->setInstalling(false);
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);

    // Ended all the same (forced): counted, and held until the command is done.
    std::atomic<bool> returned{false};
    std::thread system([&] {
        SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        returned = true;
    });
    EXPECT_TRUE(within10s([&] { return catcher->systemEndingCount() == 1; }));
    Sleep(300);
    EXPECT_FALSE(returned);
    catcher.reset();
    system.join();
    EXPECT_EQ(FindWindowW(L"QuorvexUpdateCliSession", nullptr), nullptr) << "the window outlived the catcher";
}

TEST(Win32ConsoleEvents, AClosedConsoleLetsTheRunningInstallationFinishAndRecordsItFirst)
{
    const std::string log = "qv-closed-console-" + std::to_string(GetCurrentProcessId()) + ".log";
    DeleteFileA(log.c_str());
    std::ostringstream out, err;
    std::istringstream in;
    cli::Console console{out, err, in, false};
    int status = -1;
    // A virtual probe on the real clock, so that the installation takes its seconds.
    std::thread command([&] { status = cli::runCommandLine({"--virtual", "heron", "watch", "--log", log}, console); });
    EXPECT_TRUE(within10s([&] { return testsupport::fileText(log).find("\"phase\": \"erase\"") != std::string::npos; }))
        << testsupport::fileText(log);
    // As the system calls the handler when the console window is closed: it returns once the
    // command is done, and the process ends then.
    EXPECT_TRUE(platform::ConsoleEvents::deliver(CTRL_CLOSE_EVENT));
    command.join();
    EXPECT_EQ(status, 0) << err.str();
    const std::string events = testsupport::fileText(log);
    const std::size_t cutShort = events.find("\"event\": \"cut-short\"");
    ASSERT_NE(cutShort, std::string::npos) << events;
    EXPECT_NE(events.find("H0001601", cutShort), std::string::npos) << events;
    EXPECT_NE(events.find("\"event\": \"done\"", cutShort), std::string::npos) << "the installation did not finish\n"
                                                                                << events;
    EXPECT_NE(err.str().find("The system ends this program within seconds"), std::string::npos) << err.str();
    DeleteFileA(log.c_str());
}
