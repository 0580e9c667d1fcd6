// Input sent with xdotool, the same on either platform once xdotoolProgram() names the program.
#include "XInput.h"

#include <QProcess>
#include <QTest>
#include <QWidget>

namespace apptest {

namespace {

constexpr int toolBoundMs = 10000;

::testing::AssertionResult runXdotool(const QStringList& arguments, bool handlingEvents)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(xdotoolProgram(), arguments);
    // Without events handled what it sends waits in the X server and in Qt's queue; with them it
    // is taken in as it comes.
    const bool ended =
        tool.waitForStarted(toolBoundMs) &&
        (handlingEvents ? QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, toolBoundMs)
                        : tool.waitForFinished(toolBoundMs));
    if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished(toolBoundMs);
    }
    if (!ended || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return ::testing::AssertionFailure() << "xdotool " << arguments.join(QLatin1Char(' ')).toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace

::testing::AssertionResult xdotool(const QStringList& arguments) { return runXdotool(arguments, false); }

::testing::AssertionResult xdotoolWhileHandlingEvents(const QStringList& arguments)
{
    return runXdotool(arguments, true);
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

} // namespace apptest
