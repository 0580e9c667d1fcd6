/*
 * Reads the built window back widget by widget: the fixed frame, the groups with their tool tips,
 * the page for a connected device, and the application font. A test opens the window through the
 * shared fixture and then finds its parts by the harness's lookups. A model has to be attached
 * before openWindow() for page() to exist; without one the stack shows its blank page.
 */
#include "AppHarness.h"

#include "app/Startup.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTextEdit>

using namespace apptest;

namespace {

class Form : public UpdaterTest {};

// findChildren() searches the whole tree below the parent, so for the window it would also list
// the groups of a device page, were one there. The callers compare the list in order.
QStringList groupTitles(QWidget* parent)
{
    QStringList titles;
    for (QGroupBox* box : parent->findChildren<QGroupBox*>())
        titles << box->title();
    return titles;
}

} // namespace

TEST_F(Form, WindowIsFixedCentredAndCannotBeMaximised)
{
    openWindow();
    EXPECT_EQ(window->objectName(), QStringLiteral("quorvex-s_updater"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvex Update"));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), QSize(650, 512));
    EXPECT_EQ(window->maximumSize(), QSize(650, 512));
    Qt::WindowFlags flags = window->windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));

    // QRect::right() is left + width - 1. On a 1920 x 1080 screen at the origin the window belongs
    // at 1919 / 2 - 325 = 634 and 1079 / 2 - 256 = 283, with 325 and 256 being half its size.
    QRect desk = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window->pos(), QPoint((desk.left() + desk.right()) / 2 - 325, (desk.top() + desk.bottom()) / 2 - 256));
}

TEST_F(Form, WindowHoldsItsGroupsWithTheirTexts)
{
    openWindow();
    QLayout* column = window->centralWidget()->layout();
    EXPECT_EQ(column->contentsMargins(), QMargins(5, 5, 5, 5));
    EXPECT_EQ(column->spacing(), 10);
    EXPECT_EQ(groupTitles(window.get()), (QStringList{"Hardware", "Firmware", "Status"}));
    EXPECT_EQ(label("variantLabel")->toolTip(), QStringLiteral("The variant of the currently connected Quorvex"));
    EXPECT_EQ(label("serialLabel")->toolTip(), QStringLiteral("The serial number of the currently connected Quorvex"));
    EXPECT_FALSE(progressBar()->isTextVisible());
    EXPECT_EQ(pageStack()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(pageStack()->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_TRUE(blankPageShown());
}

TEST_F(Form, DevicePageHoldsItsGroupsWithTheirTexts)
{
    attachModel(16, "H0001601");
    openWindow();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    // The page's layout holds one outer widget first, and the margins checked next belong to that
    // widget's own layout.
    QLayout* box = page()->layout()->itemAt(0)->widget()->layout();
    EXPECT_EQ(box->contentsMargins(), QMargins(2, 2, 2, 2));
    EXPECT_EQ(box->spacing(), 2);
    EXPECT_EQ(groupTitles(page()), (QStringList{"Currently Installed Firmware", "Install Firmware"}));
    EXPECT_EQ(label("installedLabel")->toolTip(),
              QStringLiteral("The version description of the firmware currently installed on the Quorvex"));
    EXPECT_EQ(label("imageLabel")->toolTip(),
              QStringLiteral("The version description of the currently selected firmware image file"));

    QTextEdit* notes = notesView();
    EXPECT_TRUE(notes->isReadOnly());
    EXPECT_EQ(notes->lineWrapMode(), QTextEdit::NoWrap);
    // family() gives the name that was asked for, not the font the system matched, so this holds
    // where Courier New is not installed.
    EXPECT_EQ(notes->font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(notes->font().pointSize(), 8);
    EXPECT_FALSE(notes->font().bold());
    EXPECT_FALSE(notes->font().italic());

    QPushButton* install = installButton();
    EXPECT_EQ(install->text(), QStringLiteral("&Install Firmware"));
    EXPECT_TRUE(install->isDefault());
    EXPECT_EQ(install->toolTip(), QStringLiteral("Click to download selected firmware image onto Quorvex"));
}

TEST_F(Form, ApplicationFontIsTahomaEightPoints)
{
    // The font belongs to the whole process. It is put back at the end so later tests do not
    // inherit it, and the checks between are EXPECTs so that the last line is reached even when
    // one fails.
    QFont before = QApplication::font();
    setApplicationFont();
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(QApplication::font().pointSize(), 8);
    EXPECT_FALSE(QApplication::font().italic());
    QApplication::setFont(before);
}
