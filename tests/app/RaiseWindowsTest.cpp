// The program on Windows, started while it runs: the second start hands its argument over and
// ends with 0, and the running window comes to the front, over the window that had it.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QWidget>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

constexpr int boundMs = 30000;

// The lookup goes by caption alone. A window that exists but is still hidden counts as none, so
// waiting on this function waits for the window to be on show.
HWND shownUpdaterWindow()
{
    HWND window = FindWindowW(nullptr, L"Quorvex Update");
    return window && IsWindowVisible(window) ? window : nullptr;
}

} // namespace

TEST(SecondStartOnScreen, RaisesTheRunningWindow)
{
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        GTEST_SKIP() << "needs the windows platform";
    // A window left from elsewhere would be taken for the one `first` opens, as both carry the
    // same caption.
    ASSERT_EQ(shownUpdaterWindow(), nullptr) << "another updater window is on show";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(QV_UPDATER_PROGRAM), {});
    ASSERT_TRUE(first.waitForStarted(boundMs));
    HWND updater = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (updater = shownUpdaterWindow()) != nullptr; }, boundMs));

    // Another window takes the front.
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Without this the last check could pass on an updater that had been in front since its own
    // start.
    ASSERT_NE(GetForegroundWindow(), updater);

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(QV_UPDATER_PROGRAM), {QStringLiteral("firmware.qvi")});
    ASSERT_TRUE(second.waitForFinished(boundMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The second process may end before the first has acted on the message, so the foreground is
    // polled for up to 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return GetForegroundWindow() == updater; }, 5000))
        << "the running window was not raised";
    EXPECT_EQ(first.state(), QProcess::Running);

    // Posting returns at once, so a hung updater cannot block the test; it is killed if it
    // outlasts the bound.
    PostMessageW(updater, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (!first.waitForFinished(boundMs))
        first.kill();
}
