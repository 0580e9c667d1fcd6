#include "app/QuorvexUpdaterWidget.h"

#include "app/Accessibility.h"
#include "app/CoreTexts.h"
#include "app/ErrorReport.h"
#include "app/Updater.h"
#include "link/HException.h"
#include "update/FirmwareInstallation.h"
#include "update/FirmwarePackages.h"
#include "update/ModelCatalogue.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// The notes line up in columns: Courier New, and where it is missing another fixed-pitch face.
// The style hint serves the systems whose matching follows it; the Windows matching falls back to
// a proportional face for a missing family whatever the hint, so a fixed-pitch family is named.
QFont notesFont()
{
    QFont font(QStringLiteral("Courier New"), 8, QFont::Normal, false);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    if (QFontInfo(font).fixedPitch())
        return font;
    QStringList families{font.family()};
    for (const QString& family : QStringList{QStringLiteral("Consolas"), QStringLiteral("Lucida Console"),
                                             QFontDatabase::systemFont(QFontDatabase::FixedFont).family()})
        if (QFontDatabase::hasFamily(family) && QFontDatabase::isFixedPitch(family))
            families << family;
    if (families.size() == 1) {
        const QStringList all = QFontDatabase::families();
        const auto fixed = std::find_if(all.begin(), all.end(), [](const QString& family) {
            return QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family);
        });
        if (fixed != all.end())
            families << *fixed;
    }
    font.setFamilies(families);
    return font;
}

// Version texts come from image headers, the installed one from the probe: shown as text. The
// texts that stand in for a version are set apart in italics, in the user's language.
QString shownVersion(const std::string& text, bool standIn)
{
    if (standIn)
        return QStringLiteral("<i>") + shownCoreText(text).toHtmlEscaped() + QStringLiteral("</i>");
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())).toHtmlEscaped();
}

QGroupBox* columnGroup(const QString& title, QWidget* parent)
{
    auto* group = new QGroupBox(title, parent);
    new QVBoxLayout(group);
    return group;
}

} // namespace

QuorvexUpdaterWidget::QuorvexUpdaterWidget(const DeviceRecord& record, QWidget* parent)
    // A page is only made for a probe the catalogue knows, and it follows only that probe.
    : QuorvexUpdaterWidget(record, *modelEntryFor(record), nullptr, parent)
{
}

QuorvexUpdaterWidget::QuorvexUpdaterWidget(const DeviceRecord& record, const FirmwareCatalogueEntry& entry,
                                           const OpenedPackage* offered, QWidget* parent)
    : UpdaterWidget(parent), session(record, entry), package(offered)
{
    buildForm();
    connect(installButton, &QPushButton::clicked, this, [this] { guarded([this] { updateFirmware(); }); });

    showCaptioned(*installedLabel, installedTitle(),
                  versionPrefix() + shownVersion(session.installedVersion(), session.firmwareMissing()));
    updateImageInfo();
}

QuorvexUpdaterWidget::~QuorvexUpdaterWidget() = default;

QString QuorvexUpdaterWidget::versionPrefix() { return tr("<b>Version: </b>"); }
QString QuorvexUpdaterWidget::installedTitle() { return tr("Currently Installed Firmware"); }
QString QuorvexUpdaterWidget::imageTitle() { return tr("Install Firmware"); }

void QuorvexUpdaterWidget::buildForm()
{
    auto* pageColumn = new QVBoxLayout(this);
    pageColumn->setContentsMargins(0, 0, 0, 0);

    auto* box = new QWidget(this);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(2, 2, 2, 2);
    boxColumn->setSpacing(2);
    pageColumn->addWidget(box);

    QGroupBox* installedGroup = columnGroup(installedTitle(), box);
    installedLabel = new QLabel(installedGroup);
    installedLabel->setObjectName(QStringLiteral("installedLabel"));
    installedLabel->setToolTip(tr("The version description of the firmware currently installed on the Quorvex"));
    installedGroup->layout()->addWidget(installedLabel);
    boxColumn->addWidget(installedGroup);

    // Keeps a small gap between the two groups.
    boxColumn->addWidget(new QLabel(box));

    QGroupBox* imageGroup = columnGroup(imageTitle(), box);
    auto* imageColumn = static_cast<QVBoxLayout*>(imageGroup->layout());
    imageLabel = new QLabel(imageGroup);
    imageLabel->setObjectName(QStringLiteral("imageLabel"));
    imageLabel->setToolTip(tr("The version description of the currently selected firmware image file"));
    imageColumn->addWidget(imageLabel);
    packageLabel = new QLabel(imageGroup);
    packageLabel->setObjectName(QStringLiteral("packageLabel"));
    packageLabel->setTextFormat(Qt::RichText);
    packageLabel->setToolTip(tr("The firmware package the firmware comes from, and the key that signed it"));
    packageLabel->setVisible(false);
    imageColumn->addWidget(packageLabel);

    notesView = new QTextEdit(imageGroup);
    notesView->setObjectName(QStringLiteral("notesView"));
    notesView->setReadOnly(true);
    notesView->setFont(notesFont());
    notesView->setLineWrapMode(QTextEdit::NoWrap);
    // Read with the keyboard too (a caret moves through the notes); Tab goes on to the button.
    notesView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    notesView->setTabChangesFocus(true);
    notesView->setAccessibleName(tr("Release notes"));
    imageColumn->addWidget(notesView);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(new QLabel(imageGroup), 1);
    installButton = new FocusFramedButton(tr("&Install Firmware"), imageGroup);
    installButton->setObjectName(QStringLiteral("installButton"));
    installButton->setDefault(true);
    installButton->setToolTip(tr("Click to download selected firmware image onto Quorvex"));
    buttonRow->addWidget(installButton);
    imageColumn->addLayout(buttonRow);
    boxColumn->addWidget(imageGroup);
}

void QuorvexUpdaterWidget::updateImageInfo()
{
    const FirmwareCatalogueEntry& entry = session.entry();
    bool sound = carriedImageSound(entry);
    QString notes;
    if (sound && entry.releaseNotes)
        notes = QString::fromLatin1(entry.releaseNotes, static_cast<qsizetype>(entry.releaseNotesLength));
    installButton->setEnabled(sound);
    showCaptioned(*imageLabel, imageTitle(), versionPrefix() + shownVersion(carriedVersion(entry), !sound));
    notesView->setPlainText(notes);
    if (package) {
        const QString origin = QFileInfo(QFile::decodeName(package->origin.c_str())).fileName();
        const QString signer = package->signer ? QString::fromLatin1(package->signer->name.data(),
                                                                     static_cast<qsizetype>(package->signer->name.size()))
                                               : QString();
        const QString origins = package->signer && package->signer->origin == "release" ? tr("release key")
                                                                                         : tr("test key");
        const QString shown = tr("<b>Package:</b> %1, <b>signed by</b> %2 (%3)")
                                  .arg(origin.toHtmlEscaped(), signer.toHtmlEscaped(), origins);
        packageLabel->setText(shown);
        // The label carries its own caption: read it as it reads on the screen.
        packageLabel->setAccessibleName(plainText(shown));
        packageLabel->setVisible(true);
    }
}

bool QuorvexUpdaterWidget::olderConfirmed()
{
    // The carried firmware keeps its ways: the page shows both versions and the user decides.
    if (!package || olderThanInstalled(session.loaderInfo(), session.entry(), false) == PackageRefusal::None)
        return true;
    const QString question = tr("The package's firmware %1 is older than the installed firmware %2. Install it anyway?")
                                 .arg(QString::fromLatin1(carriedVersion(session.entry()).c_str()),
                                      QString::fromLatin1(session.installedVersion().c_str()));
    return QMessageBox::question(this, tr("Older Firmware"), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
        == QMessageBox::Yes;
}

InstallProgress QuorvexUpdaterWidget::progressReports()
{
    // The window's bar follows the phases that count bytes: each opens with its description and
    // total, reports each piece, and reaches its total as it fails, which empties the bar.
    return [this](const InstallEvent& event) {
        if (!countsBytes(event.phase))
            return;
        switch (event.kind) {
        case InstallEvent::Kind::Entered:
            emit progress(0, static_cast<int>(event.total), phaseText(event.phase).description, progressUnit);
            break;
        case InstallEvent::Kind::Advanced:
            emit progress(static_cast<int>(event.done), -1, nullptr, nullptr);
            break;
        case InstallEvent::Kind::Failed:
            emit progress(static_cast<int>(event.total), -1, nullptr, nullptr);
            break;
        }
    };
}

FirmwareInstallation QuorvexUpdaterWidget::installation()
{
    return FirmwareInstallation(session.entry(), progressReports());
}

void QuorvexUpdaterWidget::eraseMemory(HDataLink& target, std::uint32_t address, std::uint32_t length)
{
    installation().eraseMemory(target, address, length);
}

void QuorvexUpdaterWidget::downloadImage(HDataLink& target, std::uint32_t address, std::uint32_t length,
                                         const std::uint8_t* image)
{
    installation().downloadImage(target, address, length, image);
}

void QuorvexUpdaterWidget::verifyImage(HDataLink& target, std::uint32_t address, std::uint32_t length,
                                       const std::uint8_t* image)
{
    installation().verifyImage(target, address, length, image);
}

void QuorvexUpdaterWidget::updateFirmware()
{
    // The button's animated click (Alt+I) can fire inside the running installation's event
    // processing; a second installation there would pull the link from under the first.
    if (theUpdater->installationRunning())
        return;
    // The page still shows the firmware that was there before: a click that comes after the
    // installation (the second of a double click, say) must not start it again.
    if (firmwareReplaced)
        return;
    if (!olderConfirmed())
        return;
    installButton->setEnabled(false);
    theUpdater->pollingEnabled = false;
    std::exception_ptr failure;
    {
        InstallationGuard guard(*theUpdater);
        try {
            // A probe pulled out and back between two polls keeps its page: a failure drops the
            // session's link, so the next Install opens a fresh one instead of failing on it again.
            session.install(progressReports());
        } catch (const HException&) {
            failure = std::current_exception();
        }
        // Whatever the user did meanwhile is gone before the button takes input again.
        guard.discardQueuedInput();
    }
    if (!failure) {
        firmwareReplaced = true;
        theUpdater->invalidatePage();
    }
    // After a failure the user may try again at once; after a success the page goes at the next
    // poll and the one after it takes Install again.
    installButton->setEnabled(!firmwareReplaced);
    theUpdater->pollingEnabled = true;
    if (failure)
        std::rethrow_exception(failure);
}
