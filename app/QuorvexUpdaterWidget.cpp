#include "app/QuorvexUpdaterWidget.h"

#include "app/ErrorReport.h"
#include "update/FirmwareInstallation.h"
#include "update/ProbeLink.h"
#include "app/Updater.h"
#include "update/ModelCatalogue.h"
#include "firmware/ImageHeader.h"
#include "link/HException.h"
#include "loader/LoaderProtocol.h"

#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <exception>

namespace {

const QString versionPrefix = QStringLiteral("<b>Version: </b>");

// Version texts come from image headers, the installed one from the probe: shown as text.
QString describedVersion(const ImageHeader& header)
{
    std::string description = versionDescription(header);
    return QString::fromLatin1(description.data(), static_cast<qsizetype>(description.size())).toHtmlEscaped();
}

QGroupBox* columnGroup(const QString& title, QWidget* parent)
{
    auto* group = new QGroupBox(title, parent);
    new QVBoxLayout(group);
    return group;
}

} // namespace

QuorvexUpdaterWidget::QuorvexUpdaterWidget(const DeviceRecord& record, QWidget* parent)
    : UpdaterWidget(parent), device(record)
{
    buildForm();
    connect(installButton, &QPushButton::clicked, this, [this] { guarded([this] { updateFirmware(); }); });

    link = openProbeLink(device);
    LoaderInfo info;
    loaderGetInfo(*link, info);

    QString installed;
    if (info.imagePresent == 1 && info.installedHeader.magic == imageMagic) {
        installed = describedVersion(info.installedHeader);
        firmwareMissing = false;
    } else {
        installed = QStringLiteral("<i>Not Installed</i>");
        firmwareMissing = true;
    }
    installedLabel->setText(versionPrefix + installed);
    updateImageInfo();
}

QuorvexUpdaterWidget::~QuorvexUpdaterWidget() = default;

void QuorvexUpdaterWidget::buildForm()
{
    auto* pageColumn = new QVBoxLayout(this);
    pageColumn->setContentsMargins(0, 0, 0, 0);

    auto* box = new QWidget(this);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(2, 2, 2, 2);
    boxColumn->setSpacing(2);
    pageColumn->addWidget(box);

    QGroupBox* installedGroup = columnGroup(QStringLiteral("Currently Installed Firmware"), box);
    installedLabel = new QLabel(installedGroup);
    installedLabel->setObjectName(QStringLiteral("installedLabel"));
    installedLabel->setToolTip(QStringLiteral("The version description of the firmware currently installed on the Quorvex"));
    installedGroup->layout()->addWidget(installedLabel);
    boxColumn->addWidget(installedGroup);

    // Keeps a small gap between the two groups.
    boxColumn->addWidget(new QLabel(box));

    QGroupBox* imageGroup = columnGroup(QStringLiteral("Install Firmware"), box);
    auto* imageColumn = static_cast<QVBoxLayout*>(imageGroup->layout());
    imageLabel = new QLabel(imageGroup);
    imageLabel->setObjectName(QStringLiteral("imageLabel"));
    imageLabel->setToolTip(QStringLiteral("The version description of the currently selected firmware image file"));
    imageColumn->addWidget(imageLabel);

    notesView = new QTextEdit(imageGroup);
    notesView->setObjectName(QStringLiteral("notesView"));
    notesView->setReadOnly(true);
    notesView->setFont(QFont(QStringLiteral("Courier New"), 8, QFont::Normal, false));
    notesView->setLineWrapMode(QTextEdit::NoWrap);
    imageColumn->addWidget(notesView);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(new QLabel(imageGroup), 1);
    installButton = new QPushButton(QStringLiteral("&Install Firmware"), imageGroup);
    installButton->setObjectName(QStringLiteral("installButton"));
    installButton->setDefault(true);
    installButton->setToolTip(QStringLiteral("Click to download selected firmware image onto Quorvex"));
    buttonRow->addWidget(installButton);
    imageColumn->addLayout(buttonRow);
    boxColumn->addWidget(imageGroup);
}

const FirmwareCatalogueEntry& QuorvexUpdaterWidget::catalogueEntry() const
{
    // A page is only made for a probe the catalogue knows, and it follows only that probe.
    return *modelEntryFor(device);
}

void QuorvexUpdaterWidget::updateImageInfo()
{
    const FirmwareCatalogueEntry& entry = catalogueEntry();
    bool sound = imageIsValid(entry.image, entry.imageLength);
    QString description = QStringLiteral("<i>Invalid Firmware Image</i>");
    QString notes;
    if (sound) {
        description = describedVersion(decodeImageHeader(entry.image));
        if (entry.releaseNotes)
            notes = QString::fromLatin1(entry.releaseNotes, static_cast<qsizetype>(entry.releaseNotesLength));
    }
    installButton->setEnabled(sound);
    imageLabel->setText(versionPrefix + description);
    notesView->setPlainText(notes);
}

FirmwareInstallation QuorvexUpdaterWidget::installation()
{
    return FirmwareInstallation(catalogueEntry(), [this](int step, int steps, const char* taskdesc, const char* units) {
        emit progress(step, steps, taskdesc, units);
    });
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
    FirmwareInstallation procedure = installation();
    installButton->setEnabled(false);
    theUpdater->pollingEnabled = false;
    std::exception_ptr failure;
    {
        InstallationGuard guard(*theUpdater);
        try {
            procedure.run(device, link, firmwareMissing);
        } catch (const HException&) {
            // The link may be dead (the probe pulled out and back between two polls keeps its
            // page): the next Install opens a fresh one instead of failing on it again.
            link.reset();
            failure = std::current_exception();
        }
        // Whatever the user did meanwhile is gone before the button takes input again.
        guard.discardQueuedInput();
    }
    if (!failure)
        theUpdater->invalidatePage();
    installButton->setEnabled(true);
    theUpdater->pollingEnabled = true;
    if (failure)
        std::rethrow_exception(failure);
}
