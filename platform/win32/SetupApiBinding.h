#pragma once

#include "platform/win32/Win32Api.h"

#include <setupapi.h>

#include <mutex>
#include <string>

namespace platform::win32 {

// The system's setup library, loaded by name at run time with its entry points resolved, so the
// program starts where the library is missing. The entry points are the library's own names and
// signatures; each is null until bind() has succeeded.
class SetupApiBinding {
public:
    explicit SetupApiBinding(std::string moduleName = "setupapi.dll") : moduleName_(std::move(moduleName)) {}
    ~SetupApiBinding();
    SetupApiBinding(const SetupApiBinding&) = delete;
    SetupApiBinding& operator=(const SetupApiBinding&) = delete;

    // Loads the library and resolves every entry point; true when all are in place. Cheap once
    // bound. At the first name that does not resolve the library is unloaded again and
    // forgotten, so the next call starts over. Listings on several threads may call it at once;
    // the entry points are read only after it returned true.
    bool bind();
    bool bound() const
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return module_ != nullptr;
    }

    decltype(&::SetupDiEnumDeviceInfo) SetupDiEnumDeviceInfo = nullptr;
    decltype(&::SetupDiDeleteDeviceInfo) SetupDiDeleteDeviceInfo = nullptr;
    decltype(&::SetupDiDestroyDeviceInfoList) SetupDiDestroyDeviceInfoList = nullptr;
    decltype(&::SetupDiEnumDeviceInterfaces) SetupDiEnumDeviceInterfaces = nullptr;
    decltype(&::SetupDiGetClassDevsA) SetupDiGetClassDevsA = nullptr;
    decltype(&::SetupDiGetDeviceInterfaceDetailA) SetupDiGetDeviceInterfaceDetailA = nullptr;
    decltype(&::SetupDiGetDeviceRegistryPropertyA) SetupDiGetDeviceRegistryPropertyA = nullptr;
    decltype(&::SetupDiSetDeviceRegistryPropertyA) SetupDiSetDeviceRegistryPropertyA = nullptr;
    decltype(&::SetupDiGetDeviceInstanceIdA) SetupDiGetDeviceInstanceIdA = nullptr;
    decltype(&::SetupDiCreateDevRegKeyA) SetupDiCreateDevRegKeyA = nullptr;
    decltype(&::SetupDiOpenDevRegKey) SetupDiOpenDevRegKey = nullptr;
    decltype(&::SetupDiCallClassInstaller) SetupDiCallClassInstaller = nullptr;
    decltype(&::SetupDiSetClassInstallParamsA) SetupDiSetClassInstallParamsA = nullptr;

private:
    bool resolveAll();
    void forget();

    std::string moduleName_;
    mutable std::mutex mutex_; // over module_ and the entry points while they are bound
    HMODULE module_ = nullptr;
};

} // namespace platform::win32
