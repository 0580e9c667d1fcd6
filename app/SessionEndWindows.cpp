#include "app/SessionEnd.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <windows.h>

#include <string>

// A program with windows and no console is sent no console events; what would end it from
// outside comes to its window (see ShutdownHold).
struct EndRequests::State {};

EndRequests::EndRequests(QObject* parent) : QObject(parent) {}

EndRequests::~EndRequests() = default;

namespace {

// Answers the system's question whether the session may end now: no.
class EndOfSessionRefusal final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        if (static_cast<const MSG*>(message)->message != WM_QUERYENDSESSION)
            return false;
        *result = FALSE;
        return true;
    }
};

} // namespace

struct ShutdownHold::State {
    HWND window = nullptr;
    bool reasonShown = false;
    EndOfSessionRefusal refusal;
};

ShutdownHold::ShutdownHold(QWidget& window) : state_(std::make_unique<State>())
{
    // A window that has never been shown has no system window to name; the refusal holds all
    // the same.
    if (QWindow* shown = window.window()->windowHandle())
        state_->window = reinterpret_cast<HWND>(shown->winId());
    // The text the system shows the user beside the program that holds the session open.
    const std::wstring text = QString::fromLatin1(reason).toStdWString();
    state_->reasonShown = state_->window && ShutdownBlockReasonCreate(state_->window, text.c_str()) != FALSE;
    QCoreApplication::instance()->installNativeEventFilter(&state_->refusal);
}

ShutdownHold::~ShutdownHold()
{
    QCoreApplication::instance()->removeNativeEventFilter(&state_->refusal);
    if (state_->reasonShown)
        ShutdownBlockReasonDestroy(state_->window);
}
