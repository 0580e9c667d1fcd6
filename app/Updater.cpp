#include "app/Updater.h"

#include "app/Accessibility.h"
#include "app/CoreTexts.h"
#include "app/ErrorReport.h"
#include "app/QuorvexUpdaterWidget.h"
#include "app/StatusText.h"
#include "link/HException.h"
#include "platform/Platform.h"
#include "update/FirmwarePackages.h"
#include "update/ModelCatalogue.h"
#include "update/ProbeSession.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif

// runUpdaterApplication sets this after the constructor has returned, so it is still null while
// the first poll builds a page.
Updater* theUpdater = nullptr;

namespace {

// A title bar with system menu, minimise and close, and a thin border that does not resize.
constexpr Qt::WindowFlags windowStyle = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                        Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

QString latin1(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Linux hands serial numbers over as UTF-8; bytes that are not UTF-8 show one character each.
QString deviceText(const std::string& text)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily: the conversion to QString does the decoding, so hasError() means
    // something only after this line. A lone byte E9 is an error and shows as one Latin-1
    // character, while C3 A9 decodes to the same character without error.
    QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return utf8.hasError() ? latin1(text) : decoded;
}

// Decides what InstallationGuard drops. Paint, timer and close events fall to the default and
// pass, so the window goes on drawing and closeEvent can still refuse.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

QLabel* labelWithTip(const QString& objectName, const QString& tip, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setToolTip(tip);
    return label;
}

} // namespace

Updater::Updater(QWidget* parent) : QMainWindow(parent, windowStyle)
{
    setObjectName(QStringLiteral("quorvex-s_updater"));
    setWindowTitle(tr("Quorvex Update"));
    buildForm();

    // Subscribed before the first listing, so no change after it goes unnoticed.
    watchDeviceEvents();
    pollTimer = new QTimer(this);
    connect(pollTimer, &QTimer::timeout, this, [this] { guarded([this] { poll(); }); });
    pollTimer->start(pollPeriodMs);
    poll();

    setFixedSize(windowWidth, windowHeight);
    setCentralWidget(centralBox);
    centreOnScreen();
    setAcceptDrops(true);
}

Updater::~Updater()
{
    // The notifier watches the stream's descriptor or handle: it goes first.
    delete deviceEventNotifier;
}

void Updater::watchDeviceEvents()
{
    // Without a stream there is no notifier either, and the window relies on the timer alone,
    // noticing a change up to pollPeriodMs later.
    deviceEvents = platform::deviceEvents().subscribe();
    if (!deviceEvents)
        return;
#ifdef Q_OS_WIN
    auto* notifier = new QWinEventNotifier(deviceEvents->waitable(), this);
    connect(notifier, &QWinEventNotifier::activated, this, [this] { deviceEventsReady(); });
#else
    auto* notifier = new QSocketNotifier(deviceEvents->waitable(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { deviceEventsReady(); });
#endif
    deviceEventNotifier = notifier;
}

void Updater::deviceEventsReady()
{
    // Every notification that waits is taken now, so a burst of them makes one poll. During an
    // installation they are dropped: the timer's polls after it find what changed.
    if (!deviceEvents->drain().any() || !pollingEnabled)
        return;
    guarded([this] { poll(); });
}

void Updater::buildForm()
{
    centralBox = new QWidget(this);
    auto* column = new QVBoxLayout(centralBox);
    column->setContentsMargins(5, 5, 5, 5);
    column->setSpacing(10);

    hardwareBox = new QGroupBox(tr("Hardware"), centralBox);
    hardwareBox->setObjectName(QStringLiteral("hardwareBox"));
    auto* hardwareRow = new QHBoxLayout(hardwareBox);
    variantLabel = labelWithTip(QStringLiteral("variantLabel"),
                                tr("The variant of the currently connected Quorvex"), hardwareBox);
    serialLabel = labelWithTip(QStringLiteral("serialLabel"),
                               tr("The serial number of the currently connected Quorvex"), hardwareBox);
    hardwareRow->addWidget(variantLabel);
    hardwareRow->addWidget(serialLabel);
    column->addWidget(hardwareBox);

    firmwareBox = new QGroupBox(tr("Firmware"), centralBox);
    firmwareBox->setObjectName(QStringLiteral("firmwareBox"));
    auto* firmwareColumn = new QVBoxLayout(firmwareBox);
    pageStack = new QStackedWidget(firmwareBox);
    pageStack->setObjectName(QStringLiteral("pageStack"));
    pageStack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    blankPage = new QWidget(pageStack);
    blankPage->setObjectName(QStringLiteral("blankPage"));
    pageStack->addWidget(blankPage);
    firmwareColumn->addWidget(pageStack);
    column->addWidget(firmwareBox);

    auto* statusBox = new QGroupBox(tr("Status"), centralBox);
    statusBox->setObjectName(QStringLiteral("statusBox"));
    auto* statusColumn = new QVBoxLayout(statusBox);
    statusLabel = new StatusLine(statusBox);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // Statuses name files and carry messages from outside: shown as text, never as markup.
    statusLabel->setTextFormat(Qt::PlainText);
    progressBar = new QProgressBar(statusBox);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setTextVisible(false);
    progressBar->setValue(0);
    progressBar->setAccessibleName(tr("Progress"));
    statusColumn->addWidget(statusLabel);
    statusColumn->addWidget(progressBar);
    column->addWidget(statusBox);
}

void Updater::centreOnScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect desk = screen->geometry();
    // QRect's right() is left + width - 1. On a 1920 by 1080 screen at the origin this gives 1919
    // / 2 - 650 / 2 = 634 and 1079 / 2 - 512 / 2 = 283.
    move((desk.left() + desk.right()) / 2 - width() / 2, (desk.top() + desk.bottom()) / 2 - height() / 2);
}

// With repaintNow the label is painted before the call returns. An installation needs that, as an
// ordinary update would wait for the event loop, which is not running then.
void Updater::setStatus(const QString& text, bool repaintNow)
{
    statusLabel->setText(normalisedStatus(text));
    if (repaintNow)
        statusLabel->repaint();
}

void Updater::setSerialNumber(const QString& text)
{
    // The serial number comes from the device: shown as text, never as markup.
    serialLabel->setText(tr("<b>Serial Number:</b> ") + text.toHtmlEscaped());
}

void Updater::setVariant(const QString& text)
{
    variantLabel->setText(tr("<b>Variant:</b> ") + text.toHtmlEscaped());
}

void Updater::invalidatePage() { pageValid = false; }

namespace {

// The first dropped file that is on this machine, or none.
QString droppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}

} // namespace

void Updater::dragEnterEvent(QDragEnterEvent* event)
{
    if (!installing && !droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void Updater::dropEvent(QDropEvent* event)
{
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    guarded([&] { openPackage(path); });
}

void Updater::openPackageHandedOver(const QString& path)
{
    guarded([&] { openPackage(path); });
}

void Updater::openPackage(const QString& path)
{
    if (path.isEmpty())
        return;
    // The installation holds the page: the package waits for its end.
    if (installing || !pollingEnabled) {
        QTimer::singleShot(pollPeriodMs, this, [this, path] { guarded([&] { openPackage(path); }); });
        return;
    }
    const QString name = QFileInfo(path).fileName();
    const PackageCheck check = checkPackageFile(QFile::encodeName(path).toStdString());
    if (check.refusal != PackageRefusal::None) {
        tellOfPackage(tr("Firmware package %1 not opened: %2").arg(name, shownPackageReason(check)));
        return;
    }
    package = check.opened;
    // The page of the probe on show goes, and comes back with the package if it is of its model.
    if (devicePage) {
        removeDevicePage();
        pageValid = true;
    }
    poll();
    tellOfPackage(tr("Firmware package %1 opened: firmware %2 for the %3")
                      .arg(name, latin1(package->package.manifest.version),
                           latin1(std::string(package->entry.modelName))));
}

void Updater::tellOfPackage(const QString& notice)
{
    packageNotice = notice;
    noticeSituation = devicePage ? -1 : lastSituation;
    setStatus(notice, false);
}

// During an installation this only notes the wish. InstallationGuard's destructor calls it again
// through the event loop, and by then installing is false and the program ends.
void Updater::quitWhenIdle()
{
    if (installing) {
        quitAfterInstallation = true;
        return;
    }
    QCoreApplication::quit();
}

// A refused close is forgotten, unlike a request through quitWhenIdle: the user has to close the
// window again after the installation.
void Updater::closeEvent(QCloseEvent* event)
{
    // Closing now would end the program halfway through writing the probe.
    if (installing) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void Updater::poll()
{
    if (!pollingEnabled)
        return;
    try {
        std::vector<DeviceRecord> probes = attachedProbes();
        if (devicePage) {
            bool stays = probes.size() == 1 && probes.front().serialNumber == currentSerial && pageValid;
            // A page that goes leaves everything else as it is until the next poll.
            if (!stays)
                removeDevicePage();
        } else if (ProbeChoice choice = chooseProbe(probes); choice.situation != ProbeSituation::Ready) {
            QString status = shownCoreText(statusPhrase(choice.situation));
            lastSituation = static_cast<int>(choice.situation);
            // A package's notice stays until the probes change.
            if (!packageNotice.isEmpty() && lastSituation == noticeSituation)
                status = packageNotice;
            else
                packageNotice.clear();
            // An unsupported probe leaves the rest of the window as it is.
            if (choice.situation == ProbeSituation::Unsupported)
                setStatus(status, false);
            else
                showNoPage(status);
        } else {
            // A package opened stands in for the carried firmware of its model.
            const OpenedPackage* offered =
                package && packageFitsProbe(*package, choice.device) == PackageRefusal::None ? package.get() : nullptr;
            devicePage = new QuorvexUpdaterWidget(choice.device, offered ? offered->entry : *choice.entry, offered,
                                                  pageStack);
            lastSituation = -1;
            packageNotice.clear();
            connect(devicePage, &UpdaterWidget::progress, this,
                    [this](int step, int steps, const char* taskdesc, const char* units) {
                        guarded([&] { progress(step, steps, taskdesc, units); });
                    });
            pageStack->addWidget(devicePage);
            currentSerial = choice.device.serialNumber;
            pageStack->setCurrentWidget(devicePage);
            setSerialNumber(deviceText(currentSerial));
            setVariant(latin1(std::string(choice.entry->modelName)));
            firmwareBox->setEnabled(true);
            setStatus(shownCoreText(statusPhrase(choice.situation)), false);
            hardwareBox->setEnabled(true);
        }
        pageValid = true;
    } catch (const HException& error) {
        setStatus(shownCoreText(error.message()), false);
        setSerialNumber(QString());
        setVariant(QString());
        hardwareBox->setEnabled(true);
        firmwareBox->setEnabled(false);
    }
}

// Clearing the serial number and going to the blank page keep the window from showing details of a
// probe that is no longer the chosen one.
void Updater::showNoPage(const QString& status)
{
    setStatus(status, false);
    setSerialNumber(QString());
    setVariant(QString());
    hardwareBox->setEnabled(false);
    firmwareBox->setEnabled(false);
    currentSerial.clear();
    pageStack->setCurrentWidget(blankPage);
}

void Updater::removeDevicePage()
{
    pageStack->setCurrentWidget(blankPage);
    // removeWidget() takes the page out of the stack but does not destroy it, hence the explicit
    // delete. The pointer is then set to null because poll() tells from it whether a page exists.
    pageStack->removeWidget(devicePage);
    // Deleting the page closes its link.
    delete devicePage;
    devicePage = nullptr;
}

void Updater::progress(int step, int steps, const char* taskdesc, const char* units)
{
    (void)units;
    if (taskdesc)
        setStatus(shownCoreText(taskdesc), true);
    if (steps != -1)
        progressBar->setMaximum(steps);
    progressBar->setValue(step);
    if (progressBar->maximum() == step) {
        progressBar->setValue(0);
    progressBar->setAccessibleName(tr("Progress"));
        setStatus(QString(), true);
    }
    // Keeps the window painted while the installation holds the thread; the user cannot act.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, progressEventsMs);
}

// The shutdown hold is a member, so it begins before installing is set and ends after the
// destructor's body has cleared it.
InstallationGuard::InstallationGuard(Updater& window) : window_(window), shutdownHold_(window)
{
    window_.installing = true;
    // A filter on the application object sees the events of every object in the GUI thread, so the
    // pages and any dialogs are covered without filters of their own.
    QCoreApplication::instance()->installEventFilter(this);
}

InstallationGuard::~InstallationGuard()
{
    QCoreApplication::instance()->removeEventFilter(this);
    // Cleared so that the queued quitWhenIdle() really quits instead of noting the wish once more.
    window_.installing = false;
    // From the event loop, once the slot has put the window back: an error it reports is then
    // shown in a box that the quitting closes.
    if (window_.quitAfterInstallation)
        QMetaObject::invokeMethod(&window_, &Updater::quitWhenIdle, Qt::QueuedConnection);
}

void InstallationGuard::discardQueuedInput()
{
    // The X platform takes up the input it put off only when its dispatcher is woken.
    if (QAbstractEventDispatcher* dispatcher = QCoreApplication::eventDispatcher())
        dispatcher->wakeUp();
    // AllEvents lets the waiting input through to eventFilter(), which swallows it. This works
    // only while the guard is alive, as its destructor removes the filter.
    QCoreApplication::processEvents(QEventLoop::AllEvents, Updater::progressEventsMs);
}

bool InstallationGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (isUserInput(event->type()))
        return true;
    return QObject::eventFilter(watched, event);
}
