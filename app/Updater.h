#pragma once

#include "app/SessionEnd.h"

#include <QMainWindow>
#include <QObject>
#include <QString>

#include <memory>
#include <string>

struct OpenedPackage;

namespace platform {
class DeviceEventStream;
}

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QEvent;
class QGroupBox;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QTimer;
class QuorvexUpdaterWidget;

// The main window: follows the probes plugged in and out and shows the page of the one probe
// it can update.
class Updater : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int pollPeriodMs = 1000;
    static constexpr int windowWidth = 650;
    static constexpr int windowHeight = 512;
    // Longest the window lets its events run per progress report of an installation.
    static constexpr int progressEventsMs = 3000;

    explicit Updater(QWidget* parent = nullptr);
    ~Updater() override;

    void setStatus(const QString& text, bool repaintNow);
    void setSerialNumber(const QString& text);
    void setVariant(const QString& text);
    // The page's probe has new firmware: throw the page away at the next poll.
    void invalidatePage();

    QuorvexUpdaterWidget* currentDevicePage() const { return devicePage; }
    // An installation holds the GUI thread (see InstallationGuard).
    bool installationRunning() const { return installing; }

    // Cleared by a device page while it installs, so no poll deletes the page under it.
    bool pollingEnabled = true;

    // Opens a firmware package: once it passes every rule that needs no probe, the page of a
    // probe of its model offers it in place of the carried firmware; a refused one is named in
    // the status line and changes nothing. An empty path does nothing.
    void openPackage(const QString& path);
    // The package opened last, or null.
    const OpenedPackage* openedPackage() const { return package.get(); }

public slots:
    // openPackage for an argument a later start handed over, its errors reported.
    void openPackageHandedOver(const QString& path);
    void progress(int step, int steps, const char* taskdesc, const char* units);
    // Ends the program: at once, or once the installation that runs has ended, since a probe
    // cut off in the middle is left without firmware.
    void quitWhenIdle();

protected slots:
    void poll();

protected:
    void closeEvent(QCloseEvent* event) override;
    // A package file dropped onto the window is opened.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class InstallationGuard;

    void buildForm();
    void watchDeviceEvents();
    void deviceEventsReady();
    void showNoPage(const QString& status);
    // Says in the status line what became of a package, until the probes change.
    void tellOfPackage(const QString& notice);
    void removeDevicePage();
    void centreOnScreen();

    QLabel* statusLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QGroupBox* hardwareBox = nullptr;
    QLabel* serialLabel = nullptr;
    QLabel* variantLabel = nullptr;
    QGroupBox* firmwareBox = nullptr;
    QStackedWidget* pageStack = nullptr;
    QWidget* blankPage = nullptr;
    QWidget* centralBox = nullptr;
    QuorvexUpdaterWidget* devicePage = nullptr;
    // Only compared while a page is on show, and then it holds that page's serial number.
    std::string currentSerial;
    bool pageValid = true;
    QTimer* pollTimer = nullptr;
    // Where the system tells of USB devices coming and going: one poll at once per batch of
    // notifications, besides the timer's. None where the system gives no notifications.
    std::unique_ptr<platform::DeviceEventStream> deviceEvents;
    QObject* deviceEventNotifier = nullptr;
    bool installing = false;
    bool quitAfterInstallation = false;
    std::shared_ptr<const OpenedPackage> package;
    // What opening a package said, kept in the status line until the probes attached change.
    QString packageNotice;
    int noticeSituation = -1; // the ProbeSituation when it was said; -1: a page was on show
    int lastSituation = -1;   // as the last poll found it, in the same terms
};

// Held by the slot that runs an installation, from its start to its end. Meanwhile the window
// refuses to close, a request to end the program waits for the end of the installation, the
// system is asked to put off shutdown and sleep, and the user's input to the program is dropped:
// the event loop that the progress display runs only puts input off, and input put off would act
// once the button is enabled again, each press a new installation.
class InstallationGuard final : public QObject {
public:
    explicit InstallationGuard(Updater& window);
    ~InstallationGuard() override;
    InstallationGuard(const InstallationGuard&) = delete;
    InstallationGuard& operator=(const InstallationGuard&) = delete;

    // Lets the input put off so far come in, and drops it. Called at the end, before the
    // controls are enabled again.
    void discardQueuedInput();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Updater& window_;
    ShutdownHold shutdownHold_;
};

// The one main window of the process; set by the program's entry.
extern Updater* theUpdater;
