#include "app/ErrorReport.h"

#include "app/CoreTexts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>

void showErrorBox(const std::string& message)
{
    // The box has no parent, so no window system need hand the keyboard back to the window that
    // had it: it is taken back here, and the user goes on from where they were.
    QPointer<QWidget> active = QApplication::activeWindow();
    QMessageBox::critical(nullptr, QCoreApplication::translate("Updater", "Error"), shownCoreText(message));
    if (active && active->isVisible())
        active->activateWindow();
}

namespace {

ErrorReporter& currentReporter()
{
    // Made on first use, so static initialisation order does not matter.
    static ErrorReporter reporter = showErrorBox;
    return reporter;
}

} // namespace

void reportError(const std::string& message) { currentReporter()(message); }

ScopedErrorReporter::ScopedErrorReporter(ErrorReporter reporter) : previous_(std::move(currentReporter()))
{
    currentReporter() = std::move(reporter);
}

ScopedErrorReporter::~ScopedErrorReporter() { currentReporter() = std::move(previous_); }
