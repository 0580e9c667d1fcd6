#pragma once

#include "platform/GenericUsb.h"
#include "platform/PipeFiles.h"
#include "platform/Platform.h"
#include "platform/UsbCapture.h"

#include <memory>
#include <optional>

namespace platform {

// The place where every transfer to a probe passes from the links to the backend: the pipe files
// and the generic USB driver of whichever services are in place (the system's or the virtual
// world's), wrapped so that each transfer is recorded in the capture and then handed on
// unchanged. The maker's driver's pipes are bulk IN 0x81 and bulk OUT 0x02; its vendor-request
// control request is the bridge's vendor request, a control transfer on endpoint 0.
class CapturingPipeFiles final : public PipeFiles {
public:
    CapturingPipeFiles(PipeFiles& inner, UsbCapture& capture) : inner_(inner), capture_(capture) {}
    PipeOpenResult open(const std::string& name) override;

private:
    PipeFiles& inner_;
    UsbCapture& capture_;
};

class CapturingGenericUsb final : public GenericUsb {
public:
    CapturingGenericUsb(GenericUsb& inner, UsbCapture& capture) : inner_(inner), capture_(capture) {}
    GenericUsbOpenResult open(const std::string& devicePath) override;

private:
    GenericUsb& inner_;
    UsbCapture& capture_;
};

// Records every transfer in `capture` for its life: wraps the services in place when made (so make
// it after any override whose transfers are to be captured, and destroy it before) and makes the
// capture the active one.
class ScopedCapture {
public:
    explicit ScopedCapture(UsbCapture& capture);
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;

private:
    UsbCapture& capture_;
    UsbCapture* previous_;
    CapturingPipeFiles pipeFiles_;
    CapturingGenericUsb genericUsb_;
    std::optional<ScopedServices> services_;
};

} // namespace platform
