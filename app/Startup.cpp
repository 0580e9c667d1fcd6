#include "app/Startup.h"

#include "app/Accessibility.h"
#include "app/ErrorReport.h"
#include "app/QtSingleApplication.h"
#include "app/SessionEnd.h"
#include "app/Updater.h"
#include "link/HException.h"
#include "update/SessionCapture.h"

#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>

#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif

namespace {

constexpr int forwardTimeoutMs = 5000;

// The capture QV_CAPTURE names, over the services in place (the demo's virtual world's too); a
// file that cannot be written is told on the error stream once, and the window goes on.
std::unique_ptr<SessionCapture> windowCapture()
{
    const char* path = std::getenv(SessionCapture::environmentVariable);
    if (!path || !*path)
        return nullptr;
    return std::make_unique<SessionCapture>(path, "quorvex-update " QV_VERSION, [](const std::string& text) {
        std::fprintf(stderr, "quorvex-update: %s\n", text.c_str());
    });
}

} // namespace

QString handedOverArgument(int argc, char** argv)
{
    QString argument = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (!argument.isEmpty() && QFileInfo(argument).isFile())
        argument = QFileInfo(argument).absoluteFilePath();
    return argument;
}

void openHandedOverArguments(QObject& source, Updater& window)
{
    QObject::connect(&source, SIGNAL(messageReceived(QString)), &window, SLOT(openPackageHandedOver(QString)));
}

void setApplicationFont() { QApplication::setFont(QFont(QStringLiteral("Tahoma"), 8)); }

bool loadTranslation(QTranslator& translator, const QLocale& language)
{
    return translator.load(language, QStringLiteral("quorvex-update"), QStringLiteral("_"), QStringLiteral(":/i18n"));
}

QIcon applicationIcon()
{
    // Drawn from the largest that is not smaller, so it stays sharp at any scale.
    QIcon icon;
    for (int size : {48, 256})
        icon.addFile(QStringLiteral(":/icons/quorvex-update-%1.png").arg(size), QSize(size, size));
    return icon;
}

int runUpdaterApplication(int argc, char** argv, const QString& identifier, const CompanionFactory& companion)
{
    QtSingleApplication application(identifier, argc, argv);
    const QString argument = handedOverArgument(argc, argv);
    if (application.isRunning()) {
        // Delivered or not, this start has nothing more to do.
        application.sendMessage(argument, forwardTimeoutMs);
        return 0;
    }
    application.initialize(true);
    // Made after the single-instance check: a second start must not empty the first one's file.
    const std::unique_ptr<SessionCapture> capture = windowCapture();
    // The window in the user's language where it has a translation, English otherwise.
    auto* translator = new QTranslator(&application);
    if (loadTranslation(*translator, QLocale::system()))
        QCoreApplication::installTranslator(translator);
    installAccessibleRoles();
    QApplication::setWindowIcon(applicationIcon());
    setApplicationFont();
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, &application, &QCoreApplication::quit);

    std::unique_ptr<Updater> window;
    std::unique_ptr<QWidget> beside;
    try {
        window = std::make_unique<Updater>();
        theUpdater = window.get();
        application.setActivationWindow(window.get());
        // A package given to this start or handed over by a later one opens in the window.
        openHandedOverArguments(application, *window);
        window->show();
        window->openPackage(argument);
        if (companion)
            beside = companion(*window);
    } catch (const HException& error) {
        reportError(error.message());
    }
    // Without its window no close could ever end the run.
    if (!window)
        return 0;

    // A closed terminal, a logout or kill: the program ends as if its window were closed, but not
    // in the middle of an installation.
    EndRequests endRequests;
    QObject::connect(&endRequests, &EndRequests::requested, window.get(), &Updater::quitWhenIdle);

    // Errors of our handlers are reported inside the loop (see guarded()), so it returns only
    // when the last window has closed or the program was asked to end.
    QApplication::exec();

    beside.reset();
    theUpdater = nullptr;
    window.reset();
    return 0;
}
