#pragma once

#include "app/UpdaterWidget.h"
#include "link/DeviceRecord.h"
#include "link/HDataLink.h"
#include "update/ProbeSession.h"

#include <cstdint>
#include <memory>

struct OpenedPackage;
class QLabel;
class QPushButton;
class QTextEdit;

// The device page of one probe: its installed firmware beside the image the program carries for
// its model, and the button that installs that image.
class QuorvexUpdaterWidget : public UpdaterWidget {
    Q_OBJECT

public:
    // Opens a link to the probe and reads its installed firmware; raises HException, with no
    // link left open, when that fails. `entry` is the model's row, or a package's (`package`,
    // which outlives the page, shown with where it came from and who signed it).
    QuorvexUpdaterWidget(const DeviceRecord& device, QWidget* parent);
    QuorvexUpdaterWidget(const DeviceRecord& device, const FirmwareCatalogueEntry& entry,
                         const OpenedPackage* package, QWidget* parent);
    ~QuorvexUpdaterWidget() override;

    // The installation's phases, each reporting through `progress`.
    void eraseMemory(HDataLink& link, std::uint32_t address, std::uint32_t length);
    void downloadImage(HDataLink& link, std::uint32_t address, std::uint32_t length, const std::uint8_t* image);
    void verifyImage(HDataLink& link, std::uint32_t address, std::uint32_t length, const std::uint8_t* image);

    const DeviceRecord& deviceRecord() const { return session.device(); }
    bool hasLink() const { return session.hasLink(); }

protected slots:
    void updateImageInfo();
    // Installs the carried image; raises the failing step's HException after it has put the
    // button and the window's polling back.
    void updateFirmware();

private:
    void buildForm();
    static QString versionPrefix();
    static QString installedTitle();
    static QString imageTitle();
    InstallProgress progressReports();
    FirmwareInstallation installation();

    // Older than what is installed: the user says whether, No unless asked otherwise.
    bool olderConfirmed();

    ProbeSession session;
    const OpenedPackage* package = nullptr;
    QLabel* installedLabel = nullptr;
    QLabel* imageLabel = nullptr;
    QLabel* packageLabel = nullptr;
    QTextEdit* notesView = nullptr;
    QPushButton* installButton = nullptr;
    // Set once the carried image is installed: the page is stale until the window replaces it.
    bool firmwareReplaced = false;
};
