#include "platform/win32/Win32GenericUsb.h"

#include "platform/win32/UniqueHandle.h"
#include "platform/win32/UniqueModule.h"

#include <winusb.h>

#include <algorithm>

namespace platform::win32 {
namespace {

// The driver library's entry points, by the library's own names and signatures.
struct WinUsbEntryPoints {
    // decltype takes only the signature from the header, so the library is not needed at link
    // time.
    decltype(&::WinUsb_Initialize) initialize = nullptr;
    decltype(&::WinUsb_Free) free = nullptr;
    decltype(&::WinUsb_QueryInterfaceSettings) queryInterfaceSettings = nullptr;
    decltype(&::WinUsb_QueryPipe) queryPipe = nullptr;
    decltype(&::WinUsb_ReadPipe) readPipe = nullptr;
    decltype(&::WinUsb_WritePipe) writePipe = nullptr;
};

// Entry is deduced from the member being filled, so the pointer gets that member's exact
// signature.
template <typename Entry>
bool resolveInto(HMODULE module, const char* name, Entry& entry)
{
    entry = resolveEntryPoint<Entry>(module, name);
    return entry != nullptr;
}

// In this order; && stops at the first name that does not resolve.
bool resolveAll(HMODULE module, WinUsbEntryPoints& entries)
{
    return resolveInto(module, "WinUsb_Initialize", entries.initialize) &&
           resolveInto(module, "WinUsb_Free", entries.free) &&
           resolveInto(module, "WinUsb_QueryInterfaceSettings", entries.queryInterfaceSettings) &&
           resolveInto(module, "WinUsb_QueryPipe", entries.queryPipe) &&
           resolveInto(module, "WinUsb_ReadPipe", entries.readPipe) &&
           resolveInto(module, "WinUsb_WritePipe", entries.writePipe);
}

UsbPipeType pipeTypeOf(USBD_PIPE_TYPE type)
{
    switch (type) {
    case UsbdPipeTypeControl:
        return UsbPipeType::Control;
    case UsbdPipeTypeIsochronous:
        return UsbPipeType::Isochronous;
    case UsbdPipeTypeBulk:
        return UsbPipeType::Bulk;
    case UsbdPipeTypeInterrupt:
        return UsbPipeType::Interrupt;
    }
    // No other type is defined; one that is not bulk or interrupt ends a pipe scan.
    return UsbPipeType::Control;
}

UsbPipeTransfer transferOf(BOOL ok, ULONG transferred, std::uint32_t length)
{
    const TransferStatus failure = ok ? TransferStatus::Completed : win32::transferStatusOf(GetLastError());
    return {ok != FALSE, std::min<std::uint32_t>(transferred, length), failure};
}

// Members are released in reverse order: the interface (destructor body), then the library,
// then the device file.
class Win32GenericUsbDevice final : public GenericUsbDevice {
public:
    Win32GenericUsbDevice(UniqueHandle file, UniqueModule library, const WinUsbEntryPoints& entries,
                          WINUSB_INTERFACE_HANDLE interfaceHandle)
        : file_(std::move(file)), library_(std::move(library)), entries_(entries), interface_(interfaceHandle)
    {
    }
    // The handle is valid here, because open builds this object only after initialize has
    // succeeded.
    ~Win32GenericUsbDevice() override { entries_.free(interface_); }
    Win32GenericUsbDevice(const Win32GenericUsbDevice&) = delete;
    Win32GenericUsbDevice& operator=(const Win32GenericUsbDevice&) = delete;

    std::optional<std::uint8_t> endpointCount() override
    {
        USB_INTERFACE_DESCRIPTOR descriptor{};
        // Reads alternate setting 0, the one queryPipe uses too. A failed query gives no value,
        // which differs from an interface with zero endpoints.
        if (!entries_.queryInterfaceSettings(interface_, 0, &descriptor))
            return std::nullopt;
        // The default control endpoint is not included in this number.
        return descriptor.bNumEndpoints;
    }

    std::optional<UsbPipeInformation> queryPipe(std::uint8_t pipeIndex) override
    {
        WINUSB_PIPE_INFORMATION pipe{};
        // Indexes start at 0, so an interface with two endpoints has pipes 0 and 1. The index only
        // finds the pipe; transfers take the PipeId returned here.
        if (!entries_.queryPipe(interface_, 0, pipeIndex, &pipe))
            return std::nullopt;
        return UsbPipeInformation{pipeTypeOf(pipe.PipeType), pipe.PipeId};
    }

    UsbPipeTransfer readPipe(std::uint8_t pipeId, std::uint8_t* buffer, std::uint32_t length) override
    {
        ULONG transferred = 0;
        // With a null overlapped block the call returns only when the transfer has ended, although
        // the file was opened for overlapped use.
        const BOOL ok = entries_.readPipe(interface_, pipeId, buffer, length, &transferred, nullptr);
        return transferOf(ok, transferred, length);
    }

    UsbPipeTransfer writePipe(std::uint8_t pipeId, const std::uint8_t* buffer, std::uint32_t length) override
    {
        ULONG transferred = 0;
        // The library takes the bytes to send through a non-const pointer but only reads them.
        const BOOL ok =
            entries_.writePipe(interface_, pipeId, const_cast<std::uint8_t*>(buffer), length, &transferred, nullptr);
        return transferOf(ok, transferred, length);
    }

private:
    UniqueHandle file_;
    UniqueModule library_;
    WinUsbEntryPoints entries_;
    WINUSB_INTERFACE_HANDLE interface_;
};

} // namespace

GenericUsbOpenResult Win32GenericUsb::open(const std::string& devicePath)
{
    // WinUsb_Initialize requires a file opened with FILE_FLAG_OVERLAPPED, even though the
    // transfers here are synchronous.
    UniqueHandle file(CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
    if (!file.valid())
        return {nullptr, GenericUsbFailure::Device};
    UniqueModule library(LoadLibraryA(libraryName_.c_str()));
    if (!library)
        return {nullptr, GenericUsbFailure::Library};
    WinUsbEntryPoints entries;
    // A table left partly filled by a missing name is dropped here and never reaches a device
    // object.
    if (!resolveAll(library.get(), entries))
        return {nullptr, GenericUsbFailure::MissingEntryPoint};
    WINUSB_INTERFACE_HANDLE interfaceHandle = nullptr;
    // On failure there is no interface to free; the locals unwind in reverse, the library first
    // and then the file.
    if (!entries.initialize(file.get(), &interfaceHandle))
        return {nullptr, GenericUsbFailure::Initialise};
    return {std::make_unique<Win32GenericUsbDevice>(std::move(file), std::move(library), entries, interfaceHandle),
            GenericUsbFailure::None};
}

} // namespace platform::win32
