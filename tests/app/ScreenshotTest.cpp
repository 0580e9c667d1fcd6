// The window with a device page, as it shows on a display; the picture is kept as an artefact.
#include "AppHarness.h"

#include "app/Startup.h"

#include <QImage>
#include <QPixmap>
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

    QImage picture = window->grab().toImage();
    EXPECT_EQ(picture.size() / picture.devicePixelRatio(), QSize(650, 512));
    EXPECT_TRUE(picture.save(QStringLiteral(QV_SCREENSHOT_PATH)));
}
