// The window on Windows when the session ends: while an installation runs it answers the
// system's question whether the session may end with no; once it has ended it lets the session
// end. (The reason it names is not read back: wine does not implement the call that reads it.) The question is sent as the system sends it, to the window from another
// thread, while the window's thread goes on with its work.
#include "AppHarness.h"

#include <QGuiApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

using namespace apptest;

namespace {

constexpr int answerBoundMs = 10000;

// What the window answers to WM_QUERYENDSESSION, asked from another thread while this one
// handles its events (or, during an installation, its progress reports do).
struct Question {
    std::atomic<bool> answered{false};
    LRESULT answer = -1;
    bool delivered = false;
    std::thread asker;

    void ask(HWND window)
    {
        asker = std::thread([this, window] {
            DWORD_PTR result = 0;
            delivered = SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                            answerBoundMs, &result) != 0;
            answer = static_cast<LRESULT>(result);
            // As the system does once the question is settled: here the session goes on, as when
            // another program said no. (Until told, Qt holds back input for the ending session.)
            if (delivered && answer != FALSE)
                SendMessageTimeoutW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, SMTO_NORMAL, answerBoundMs, &result);
            answered = true;
        });
    }
    ~Question()
    {
        if (asker.joinable())
            asker.join();
    }
};

class EndOfSession : public UpdaterTest {
protected:
    EndOfSession() : UpdaterTest(slowWire()) {}
};

} // namespace

TEST_F(EndOfSession, IsRefusedWhileInstallingAndAllowedAfterwards)
{
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        GTEST_SKIP() << "needs the windows platform";
    attachModel(3, "T0000301");
    openWindow();
    ASSERT_NE(page(), nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const auto handle = reinterpret_cast<HWND>(window->winId());

    Question during;
    bool asked = false;
    QObject::connect(page(), &UpdaterWidget::progress, window.get(), [&] {
        if (asked)
            return;
        asked = true;
        during.ask(handle);
    });
    pressInstall();
    ASSERT_TRUE(errors.empty()) << errors.front();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return during.answered.load(); }, answerBoundMs));
    EXPECT_TRUE(during.delivered);
    EXPECT_EQ(during.answer, FALSE) << "the session was let end during the installation";

    Question after;
    after.ask(handle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return after.answered.load(); }, answerBoundMs));
    EXPECT_TRUE(after.delivered);
    EXPECT_NE(after.answer, FALSE) << "the session is still held after the installation";
}
