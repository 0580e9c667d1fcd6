// The window with a device page, as it shows on a display; the picture is kept as an artefact.
#include "AppHarness.h"

#include "app/Startup.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace apptest;

namespace {

class Screenshot : public UpdaterTest {};

} // namespace

TEST_F(Screenshot, WindowWithDevicePage)
{
    setApplicationFont();
    attachModel(16, "H0001601");
    openWindow();
    ASSERT_NE(page(), nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Painted, and the window system's own drawing done too.
    QTest::qWait(500);

    EXPECT_EQ(window->size(), QSize(650, 512));
    // Centred as placed: its top left half its size off the screen's middle.
    const QRect desk = window->screen()->geometry();
    const QPoint offCentre = window->pos() + QPoint(window->width() / 2, window->height() / 2) - desk.center();
    EXPECT_LE(offCentre.manhattanLength(), 2) << "the window is not centred";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvex Update"));
    EXPECT_EQ(text("statusLabel"), QStringLiteral("Device ready."));
    EXPECT_TRUE(text("serialLabel").contains(QStringLiteral("H0001601"))) << text("serialLabel").toStdString();
    EXPECT_TRUE(installButton()->isEnabled());
#ifdef Q_OS_WIN
    // The face the form names, where the system has it (wine ships it).
    EXPECT_EQ(QFontInfo(label("statusLabel")->font()).family(), QStringLiteral("Tahoma"));
#endif

    // What the screen shows where the window is, as the window system drew it.
    const QRect shown = window->geometry();
    QImage picture = window->screen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()).toImage();
    if (picture.isNull())
        picture = window->grab().toImage();
    EXPECT_EQ(picture.size() / picture.devicePixelRatio(), QSize(650, 512));
    EXPECT_TRUE(picture.save(QStringLiteral(QV_SCREENSHOT_PATH)));
}
