#pragma once

#include <QMainWindow>
#include <QString>

#include <memory>
#include <string>

namespace platform {
class DeviceEventStream;
}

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

    // Cleared by a device page while it installs, so no poll deletes the page under it.
    bool pollingEnabled = true;

public slots:
    void progress(int step, int steps, const char* taskdesc, const char* units);

protected slots:
    void poll();

private:
    void buildForm();
    void watchDeviceEvents();
    void deviceEventsReady();
    void showNoPage(const QString& status);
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
};

// The one main window of the process; set by the program's entry.
extern Updater* theUpdater;
