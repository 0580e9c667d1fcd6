// Input sent with xdotool, the same on either platform once runXdotool() runs the program.
#include "XInput.h"

#include <QTest>
#include <QWidget>

namespace apptest {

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
    // A synchronous move waits for the pointer to move: where an earlier case left it on the same
    // spot it would wait for ever, so it starts from elsewhere.
    if (::testing::AssertionResult away = xdotool({QStringLiteral("mousemove"), QString::number(at.x() + 40),
                                                   QString::number(at.y() + 40)});
        !away)
        return away;
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                    QString::number(at.y())});
}

} // namespace apptest
