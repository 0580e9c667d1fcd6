// The window worked with the keyboard alone, its keys sent through the X server by xdotool: the
// tab order, a focus that shows, the notes read with the caret, an installation and its error
// box dismissed.
#include "AppHarness.h"
#include "XInput.h"

#include "loader/LoaderProtocol.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace apptest;

namespace {

constexpr int installBoundMs = 60000;

QImage onScreen(QWidget& widget)
{
    const QRect shown(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    return widget.screen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()).toImage();
}

class Keyboard : public UpdaterTest {
protected:
    Keyboard() : UpdaterTest(slowWire()) {}

    void SetUp() override
    {
        if (std::string why = whyNoXInput(); !why.empty())
            GTEST_SKIP() << why;
    }

    ::testing::AssertionResult keys(const QString& sequence)
    {
        // Typed as a user types, while the window takes them in.
        ::testing::AssertionResult sent = xdotoolWhileHandlingEvents(
            {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), sequence});
        QTest::qWait(100);
        return sent;
    }

    QWidget* focused() const { return QApplication::focusWidget(); }

    // Whether the focus is on `target` once the keys sent have been taken in.
    bool focusComesTo(QWidget* target)
    {
        return QTest::qWaitFor([&] { return focused() == target; }, 2000);
    }

    // Sends Tab until `target` has the focus; false after a round with no luck.
    bool tabTo(QWidget* target)
    {
        for (int i = 0; i < 4 && focused() != target; ++i)
            keys(QStringLiteral("Tab"));
        return focused() == target;
    }
};

} // namespace

TEST_F(Keyboard, TabOrderFocusNotesInstallAndTheErrorBox)
{
    const FirmwareCatalogueEntry& row = rowFor(3);
    sim::VirtualDevice& device = attachModel(3, "T0000301");
    openWindow();
    ASSERT_NE(page(), nullptr);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // Tab goes from the notes to Install and round again; nothing else of the form takes it.
    ASSERT_TRUE(tabTo(notesView())) << "Tab never reaches the release notes";
    ASSERT_TRUE(keys(QStringLiteral("Tab")));
    EXPECT_TRUE(focusComesTo(installButton()));
    ASSERT_TRUE(keys(QStringLiteral("Tab")));
    EXPECT_TRUE(focusComesTo(notesView())) << "Tab does not go round to the notes";
    ASSERT_TRUE(keys(QStringLiteral("shift+Tab")));
    EXPECT_TRUE(focusComesTo(installButton())) << "Shift+Tab does not go back";

    // The focus shows: each control looks different on the screen with it and without it.
    QTest::qWait(100);
    const QImage buttonFocused = onScreen(*installButton());
    ASSERT_TRUE(keys(QStringLiteral("Tab")));
    ASSERT_TRUE(focusComesTo(notesView()));
    QTest::qWait(100);
    const QImage notesFocused = onScreen(*notesView());
    const QImage buttonUnfocused = onScreen(*installButton());
    ASSERT_TRUE(keys(QStringLiteral("Tab")));
    ASSERT_TRUE(focusComesTo(installButton()));
    QTest::qWait(100);
    const QImage notesUnfocused = onScreen(*notesView());
    EXPECT_NE(buttonFocused, buttonUnfocused) << "Install shows no focus";
    EXPECT_NE(notesFocused, notesUnfocused) << "the release notes show no focus";

    // The notes are read with the caret: it goes to their end and back by line.
    ASSERT_TRUE(tabTo(notesView()));
    ASSERT_TRUE(keys(QStringLiteral("ctrl+End")));
    const int end = notesView()->textCursor().position();
    EXPECT_EQ(end, notesView()->document()->characterCount() - 1);
    ASSERT_TRUE(keys(QStringLiteral("Up")));
    EXPECT_LT(notesView()->textCursor().position(), end) << "the caret does not move through the notes";

    // Space on Install installs.
    ASSERT_TRUE(tabTo(installButton()));
    QPointer<QuorvexUpdaterWidget> installing = page();
    ASSERT_TRUE(keys(QStringLiteral("space")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return installing.isNull() && page(); }, installBoundMs));
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(device.probe()->holdsImage(row.loadAddress, {row.image, row.imageLength}));
    EXPECT_EQ(label("installedLabel")->text(), carriedVersionText(row));

    // A failure: the error box takes the keyboard, Enter closes it and the window has it back.
    device.probe()->faults().inject(sim::Fault::StatusZero, 1, loaderTagEraseMemory);
    QString boxText;
    bool boxHadFocus = false;
    ScopedErrorReporter box([&](const std::string& message) {
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(shown, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
            boxText = shown->text();
            boxHadFocus = shown->isAncestorOf(focused());
            keys(QStringLiteral("Return"));
        });
        showErrorBox(message);
    });
    ASSERT_TRUE(tabTo(installButton())) << "Tab does not reach the new page's Install";
    ASSERT_TRUE(keys(QStringLiteral("space")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxText.isEmpty() && !QApplication::activeModalWidget(); }, installBoundMs))
        << "the error box is not closed by Enter";
    EXPECT_EQ(boxText, QStringLiteral("Erase failed : memory erase failed"));
    EXPECT_TRUE(boxHadFocus);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_TRUE(installButton()->isEnabled());
    EXPECT_TRUE(tabTo(installButton()));
}
