#pragma once

#include "platform/CapturingServices.h"
#include "platform/UsbCapture.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The capture of a session that a front end asked for (the command line's --capture, the
// window's QV_CAPTURE): made after the services whose transfers it records are in place, ended
// before they go. Whatever goes wrong with the file is told once through `tell` and the session
// goes on without it: a capture never stops or fails what it records.
class SessionCapture {
public:
    // The environment variable that names the window's (and the demo's) capture file.
    static constexpr const char* environmentVariable = "QV_CAPTURE";

    using Tell = std::function<void(const std::string& text)>;

    // `application`: the program and its version, for the file's header.
    SessionCapture(const std::string& path, const std::string& application, Tell tell);
    ~SessionCapture();
    SessionCapture(const SessionCapture&) = delete;
    SessionCapture& operator=(const SessionCapture&) = delete;

    // False when the file could not be opened (and that was told).
    bool recording() const { return capture_ != nullptr; }

private:
    Tell tell_;
    std::unique_ptr<platform::UsbCapture> capture_;
    std::optional<platform::ScopedCapture> scope_;
};
