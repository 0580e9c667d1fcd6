#include "app/ErrorReport.h"

#include "app/CoreTexts.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

namespace {

void showErrorBox(const std::string& message)
{
    QMessageBox::critical(nullptr, QCoreApplication::translate("Updater", "Error"), shownCoreText(message));
}

ErrorReporter& currentReporter()
{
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
