// The window's input through the X server when it runs under wine: the windows platform draws
// into X windows there, and wine turns X input into the window's own messages. xdotool is a
// program of the host; wine starts it as it starts any program.
#include "XInput.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QWidget>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace apptest {

namespace {

constexpr int toolBoundMs = 10000;

} // namespace

QString xdotoolProgram()
{
    QString given = qEnvironmentVariable("QV_XDOTOOL");
    return given.isEmpty() ? QStringLiteral("Z:/usr/bin/xdotool") : given;
}

std::string whyNoXInput()
{
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        return "not on the windows platform";
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return "no X display under wine";
    if (!QFile::exists(xdotoolProgram()))
        return "xdotool is not installed";
    return {};
}

// Under wine the process handle of a host program cannot be waited on (the wait fails at once), so
// the host's shell runs it and writes its exit status into a file once it has ended, which is
// waited for here.
::testing::AssertionResult runXdotool(const QStringList& arguments, bool handlingEvents)
{
    static int runs = 0;
    const QString text = arguments.join(QLatin1Char(' '));
    const QString status = QStringLiteral("/tmp/qv-xdotool-%1-%2.status").arg(GetCurrentProcessId()).arg(++runs);
    const QString hostTool = xdotoolProgram().mid(2); // the host's own path, without the drive
    std::wstring command = QStringLiteral("Z:\\bin\\sh -c \"%1 %2; echo $? >%3.new && mv %3.new %3\"")
                               .arg(hostTool, text, status)
                               .toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return ::testing::AssertionFailure() << "xdotool " << text.toStdString() << " did not start";
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    QFile written(QStringLiteral("Z:") + status);
    for (DWORD begun = GetTickCount(); !written.exists();) {
        if (GetTickCount() - begun > static_cast<DWORD>(toolBoundMs))
            return ::testing::AssertionFailure() << "xdotool " << text.toStdString() << " did not end";
        if (handlingEvents)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        else
            Sleep(5);
    }
    const bool read = written.open(QIODevice::ReadOnly);
    const QByteArray result = read ? written.readAll().trimmed() : QByteArray();
    written.close();
    written.remove();
    if (result != "0")
        return ::testing::AssertionFailure() << "xdotool " << text.toStdString() << " (status " << result.toStdString() << ")";
    return ::testing::AssertionSuccess();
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
