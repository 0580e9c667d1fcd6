// Firmware packages in the window: opened from a path or dropped onto it, shown in the Install
// Firmware box with their origin and signer, refused ones named in the status line, and older
// firmware from a package installed only when the user says so.
#include "AppHarness.h"
#include "InstanceFixture.h"

#include "app/InstanceChannel.h"
#include "app/Startup.h"

#include "loader/LoaderProtocol.h"
#include "tests/support/TestPackages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QUuid>
#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace apptest;
using testsupport::testImage;
using testsupport::testPackageBytes;
using testsupport::writeTempFile;

namespace {

class PackageWindow : public UpdaterTest {
protected:
    bool erased(sim::VirtualDevice& device) const
    {
        const std::vector<std::uint8_t> tags = device.probe()->requestTags();
        return std::find(tags.begin(), tags.end(), loaderTagEraseMemory) != tags.end();
    }

    // Answers the question the next installation asks, with the key given, once it is up.
    void answerQuestionWith(Qt::Key key)
    {
        QTimer::singleShot(0, [this, key] { answer(key); });
    }

    void answer(Qt::Key key)
    {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            question = box->text();
            QTest::keyClick(box, key);
            return;
        }
        QTimer::singleShot(10, [this, key] { answer(key); });
    }

    QString question;
    const std::vector<std::uint8_t> image = testImage(2000, 7, 1);
};

TEST_F(PackageWindow, APackageIsShownOnThePageOfItsModelAndInstalled)
{
    sim::VirtualDevice& probe = attachModel(3, "T0000301");
    openWindow();
    const std::vector<std::uint8_t> notes{'S', 'e', 'v', 'e', 'n', '\n'};
    const std::string path = writeTempFile("tallis-7.1.qvpkg", testPackageBytes({.image = image, .notes = notes}));
    window->openPackage(QString::fromStdString(path));
    EXPECT_EQ(text("imageLabel"), QStringLiteral("<b>Version: </b>7.1 - Build: test"));
    EXPECT_EQ(notesView()->toPlainText(), QStringLiteral("Seven\n"));
    EXPECT_TRUE(label("packageLabel")->isVisibleTo(window.get()));
    EXPECT_EQ(text("packageLabel"),
              QStringLiteral("<b>Package:</b> tallis-7.1.qvpkg, <b>signed by</b> test-signing (test key)"));
    EXPECT_EQ(label("packageLabel")->accessibleName(),
              QStringLiteral("Package: tallis-7.1.qvpkg, signed by test-signing (test key)"));
    EXPECT_EQ(text("statusLabel"), QStringLiteral("Firmware package tallis-7.1.qvpkg opened: firmware 7.1 - Build: test for the Quorvex Tallis."));
    pressInstall();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(probe.probe()->holdsImage(rowFor(3).loadAddress, image));
}

TEST_F(PackageWindow, ARefusedPackageIsNamedInTheStatusLineAndChangesNothing)
{
    attachModel(3, "T0000301");
    openWindow();
    const QString carried = text("imageLabel");
    const std::string unsignedPath = writeTempFile("unsigned.qvpkg", testPackageBytes({.image = image, .sign = false}));
    window->openPackage(QString::fromStdString(unsignedPath));
    EXPECT_EQ(text("statusLabel"), QStringLiteral("Firmware package unsigned.qvpkg not opened: the package is not signed."));
    EXPECT_EQ(text("imageLabel"), carried);
    EXPECT_FALSE(label("packageLabel")->isVisibleTo(window.get()));
    EXPECT_EQ(window->openedPackage(), nullptr);

    std::vector<std::uint8_t> cutBytes = testPackageBytes({.image = image});
    cutBytes.resize(700);
    const std::string cut = writeTempFile("cut.qvpkg", cutBytes);
    window->openPackage(QString::fromStdString(cut));
    EXPECT_EQ(text("statusLabel"), QStringLiteral("Firmware package cut.qvpkg not opened: not a readable firmware package: the file is cut short (manifest)."));
    EXPECT_EQ(text("imageLabel"), carried);
}

TEST_F(PackageWindow, ARefusedPackageIsNamedInGermanUnderTheGermanTranslation)
{
    QTranslator german;
    ASSERT_TRUE(loadTranslation(german, QLocale(QLocale::German, QLocale::Germany)));
    QCoreApplication::installTranslator(&german);
    struct Uninstall {
        QTranslator& translator;
        ~Uninstall() { QCoreApplication::removeTranslator(&translator); }
    } uninstall{german};
    attachModel(3, "T0000301");
    openWindow();
    const std::string unsignedPath = writeTempFile("unsigned.qvpkg", testPackageBytes({.image = image, .sign = false}));
    window->openPackage(QString::fromStdString(unsignedPath));
    EXPECT_EQ(text("statusLabel"), QStringLiteral("Firmware-Paket unsigned.qvpkg nicht geöffnet: das Paket ist nicht signiert."));

    // The refusal and its defect in German, the detail read from the file as it came.
    std::vector<std::uint8_t> cutBytes = testPackageBytes({.image = image});
    cutBytes.resize(700);
    const std::string cut = writeTempFile("cut.qvpkg", cutBytes);
    window->openPackage(QString::fromStdString(cut));
    EXPECT_EQ(text("statusLabel").toStdString(),
              "Firmware-Paket cut.qvpkg nicht geöffnet: kein lesbares Firmware-Paket: die Datei ist zu kurz (manifest).");
}

TEST_F(PackageWindow, AFileNameIsShownAsTextNotAsMarkup)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows file names hold no < or >";
#endif
    openWindow();
    window->openPackage(QString::fromStdString(writeTempFile("<img src=x>.qvpkg", testPackageBytes({.sign = false}))));
    QLabel* status = label("statusLabel");
    EXPECT_EQ(status->text(), QStringLiteral("Firmware package <img src=x>.qvpkg not opened: the package is not signed."));
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
}

TEST_F(PackageWindow, WithNoProbeTheNoticeStaysUntilAProbeComes)
{
    openWindow();
    window->openPackage(QString::fromStdString(writeTempFile("alone.qvpkg", testPackageBytes({.sign = false}))));
    const QString notice = QStringLiteral("Firmware package alone.qvpkg not opened: the package is not signed.");
    EXPECT_EQ(text("statusLabel"), notice);
    window->poll();
    window->poll();
    EXPECT_EQ(text("statusLabel"), notice);
    attachModel(3, "T0000301");
    window->poll();
    EXPECT_EQ(text("statusLabel"), QStringLiteral("Device ready."));
}

TEST_F(PackageWindow, APackageOfAnotherModelLeavesThePageWithTheCarriedFirmware)
{
    attachModel(5, "P0000501");
    openWindow();
    const QString carried = text("imageLabel");
    window->openPackage(QString::fromStdString(writeTempFile("tallis.qvpkg", testPackageBytes({.image = image}))));
    EXPECT_EQ(text("imageLabel"), carried);
    EXPECT_FALSE(label("packageLabel")->isVisibleTo(window.get()));
}

TEST_F(PackageWindow, APackageDroppedOntoTheWindowOpens)
{
    attachModel(3, "T0000301");
    openWindow();
    const std::string path = writeTempFile("dropped.qvpkg", testPackageBytes({.image = image}));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    EXPECT_EQ(text("imageLabel"), QStringLiteral("<b>Version: </b>7.1 - Build: test"));
}

TEST_F(PackageWindow, OlderFirmwareFromAPackageIsInstalledOnlyOnYesNoByDefault)
{
    sim::VirtualDevice& probe = attachModel(3, "T0000301");
    openWindow();
    const std::vector<std::uint8_t> older = testImage(1500, 1, 0);
    window->openPackage(QString::fromStdString(writeTempFile("older.qvpkg", testPackageBytes({.image = older}))));
    answerQuestionWith(Qt::Key_Return); // the default
    pressInstall();
    EXPECT_EQ(question, QStringLiteral("The package's firmware 1.0 - Build: test is older than the installed firmware "
                                       "2.12 - Build: 2011100404.16304. Install it anyway?"));
    EXPECT_FALSE(erased(probe));
    answerQuestionWith(Qt::Key_Y);
    pressInstall();
    EXPECT_TRUE(probe.probe()->holdsImage(rowFor(3).loadAddress, older));
}

} // namespace

namespace {

// The running window and the channel a later start reaches it through, in a runtime folder of
// the test's own.
class HandedOverPackage : public PackageWindow {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        previousFolder = QDir::currentPath();
    }
    void TearDown() override
    {
        QDir::setCurrent(previousFolder);
        PackageWindow::TearDown();
    }

    apptest::ScopedRuntimeDirectory runtime;
    QString previousFolder;
    const QString identifier = QStringLiteral("qv-package-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
};

} // namespace

TEST_F(HandedOverPackage, ALaterStartsPackageOpensInTheRunningWindowByItsFullPath)
{
    attachModel(3, "T0000301");
    openWindow();
    InstanceChannel running(identifier);
    ASSERT_FALSE(running.isRunning());
    ASSERT_TRUE(running.listen());
    openHandedOverArguments(running, *window);

    // The later start names the file relative to its own folder.
    const std::string path = writeTempFile("handed.qvpkg", testPackageBytes({.image = image}));
    QDir::setCurrent(QFileInfo(QString::fromStdString(path)).absolutePath());
    char program[] = "quorvex-update";
    char relative[] = "handed.qvpkg";
    char* argv[] = {program, relative, nullptr};
    const QString argument = handedOverArgument(2, argv);
    EXPECT_EQ(argument, QFileInfo(QString::fromStdString(path)).absoluteFilePath());
    QDir::setCurrent(previousFolder);

    InstanceChannel later(identifier);
    ASSERT_TRUE(later.isRunning());
    std::atomic<bool> done{false};
    bool delivered = false;
    std::thread client([&] {
        delivered = later.sendMessage(argument, 5000);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    client.join();
    EXPECT_TRUE(delivered);
    settleEvents();
    EXPECT_EQ(text("imageLabel"), QStringLiteral("<b>Version: </b>7.1 - Build: test"));
}
