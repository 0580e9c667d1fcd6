/*
 * Keeps one process-wide reporter that reportError() calls; a scoped object swaps it and puts the
 * old one back, so nested scopes must end in reverse order.
 */
#include "app/ErrorReport.h"

#include <QMessageBox>
#include <QString>

namespace {

void showErrorBox(const std::string& message)
{
    QMessageBox::critical(nullptr, QStringLiteral("Error"),
                          QString::fromLatin1(message.data(), static_cast<qsizetype>(message.size())));
}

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
