#include "update/SessionCapture.h"

SessionCapture::SessionCapture(const std::string& path, const std::string& application, Tell tell)
    : tell_(std::move(tell))
{
    std::string error;
    // Told from whichever link's thread met the failure; the capture calls it once.
    auto onFailure = [this, path](const std::string& reason) {
        if (tell_)
            tell_("cannot write the capture file " + path + ": " + reason +
                  "; the installations go on, nothing more is captured");
    };
    capture_ = platform::UsbCapture::open(path, application, error, onFailure);
    if (!capture_) {
        if (tell_)
            tell_("cannot open the capture file " + path + ": " + error + "; going on without a capture");
        return;
    }
    scope_.emplace(*capture_);
}

SessionCapture::~SessionCapture() { scope_.reset(); }
