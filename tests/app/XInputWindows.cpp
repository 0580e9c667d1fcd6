// The window's input through the X server when it runs under wine: the windows platform draws
// into X windows there, and wine turns X input into the window's own messages. xdotool is a
// program of the host; wine starts it as it starts any program.
#include "XInput.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace apptest {

namespace {

constexpr int toolBoundMs = 10000;

QString xdotoolPath()
{
    QString given = qEnvironmentVariable("QV_XDOTOOL");
    return given.isEmpty() ? QStringLiteral("Z:/usr/bin/xdotool") : given;
}

} // namespace

std::string whyNoXInput()
{
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        return "not on the windows platform";
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return "no X display under wine";
    if (!QFile::exists(xdotoolPath()))
        return "xdotool is not installed";
    return {};
}

::testing::AssertionResult xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(xdotoolPath(), arguments);
    if (!tool.waitForFinished(toolBoundMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return ::testing::AssertionFailure() << "xdotool " << arguments.join(QLatin1Char(' ')).toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult clicksAndKeys()
{
    ::testing::AssertionResult clicked = xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"),
                                                  QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    if (!clicked)
        return clicked;
    return xdotool({QStringLiteral("key"), QStringLiteral("alt+i"), QStringLiteral("space"), QStringLiteral("Return")});
}

::testing::AssertionResult showWithPointerOn(QWidget& window, QWidget& target)
{
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return ::testing::AssertionFailure() << "the window did not become active";
    QPoint at = target.mapToGlobal(target.rect().center());
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                    QString::number(at.y())});
}

// Wine's X driver answers the window manager's WM_DELETE_WINDOW by posting the window the
// system menu's Close command; the same message goes into the window's queue here.
WindowManagerClose::WindowManagerClose() : protocols_(1), deleteWindow_(1) {}

WindowManagerClose::~WindowManagerClose() = default;

void WindowManagerClose::close(const QWidget& window)
{
    PostMessageW(reinterpret_cast<HWND>(window.winId()), WM_SYSCOMMAND, SC_CLOSE, 0);
}

std::uint32_t WindowManagerClose::atom(const char*) { return 0; }

} // namespace apptest
