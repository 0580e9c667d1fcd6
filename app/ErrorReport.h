#pragma once

#include "link/HException.h"

#include <functional>
#include <string>

// Where the errors that reach the top of an event handler are shown. By default a critical
// message box captioned "Error"; tests put a recorder in its place.
using ErrorReporter = std::function<void(const std::string& message)>;

// Shows `message` (8-bit text, shown as Latin-1) through the current reporter.
void reportError(const std::string& message);

// Replaces the reporter for the life of this object.
class ScopedErrorReporter {
public:
    explicit ScopedErrorReporter(ErrorReporter reporter);
    ~ScopedErrorReporter();
    ScopedErrorReporter(const ScopedErrorReporter&) = delete;
    ScopedErrorReporter& operator=(const ScopedErrorReporter&) = delete;

private:
    ErrorReporter previous_;
};

// Reports `message` once control is back in the event loop, as an error that had unwound out of
// the handler would be: the handler's widgets are off the stack when the box opens, so a poll
// that runs inside the box may delete them.
void reportErrorLater(const std::string& message);

// Runs one of our handlers. Qt does not let exceptions pass through its event loop, so an
// HException is stopped here and reported once the handler has returned.
template <typename Handler>
void guarded(Handler&& handler)
{
    try {
        handler();
    } catch (const HException& error) {
        reportErrorLater(error.message());
    }
}
