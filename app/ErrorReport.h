#pragma once

#include "link/HException.h"

#include <functional>
#include <string>

// Where the errors that reach the top of an event handler are shown. By default a critical
// message box captioned "Error"; tests put a recorder in its place.
using ErrorReporter = std::function<void(const std::string& message)>;

// The default reporter: the critical box captioned "Error", in the user's language.
void showErrorBox(const std::string& message);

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

// Runs one of our handlers. Qt does not let exceptions pass through its event loop, so an
// HException is stopped and reported here; the event loop then carries on.
template <typename Handler>
void guarded(Handler&& handler)
{
    try {
        handler();
    } catch (const HException& error) {
        reportError(error.message());
    }
}
