/*
 * Loads the setup library on demand and fills in a table of its functions, all or nothing. bind()
 * does the work under the mutex: it loads the module, has resolveAll() look up each name and calls
 * forget() if one is missing. The destructor uses forget() too, so the pointers must not be called
 * once the binding is gone.
 */
#include "platform/win32/SetupApiBinding.h"

namespace platform::win32 {
namespace {

// Writes `entry` only when the name is found; otherwise it keeps its old value.
template <typename Entry>
bool resolve(HMODULE module, const char* name, Entry& entry)
{
    FARPROC address = GetProcAddress(module, name);
    if (!address)
        return false;
    // Through the generic function pointer type, the one conversion the compiler takes as meant.
    entry = reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(address));
    return true;
}

} // namespace

SetupApiBinding::~SetupApiBinding() { forget(); }

bool SetupApiBinding::bind()
{
    const std::lock_guard<std::mutex> guard(mutex_);
    // A set module_ doubles as the mark of a complete binding, because a failed attempt resets it
    // before the lock is released.
    if (module_)
        return true;
    module_ = LoadLibraryA(moduleName_.c_str());
    if (!module_)
        return false;
    if (resolveAll())
        return true;
    // The names before the missing one have already been resolved, so their pointers must be
    // cleared along with the module.
    forget();
    return false;
}

// In this order; && stops at the first name that does not resolve.
bool SetupApiBinding::resolveAll()
{
    // The last argument of each call is the member, which hides the global function of the same
    // name.
    return resolve(module_, "SetupDiEnumDeviceInfo", SetupDiEnumDeviceInfo) &&
           resolve(module_, "SetupDiDeleteDeviceInfo", SetupDiDeleteDeviceInfo) &&
           resolve(module_, "SetupDiDestroyDeviceInfoList", SetupDiDestroyDeviceInfoList) &&
           resolve(module_, "SetupDiEnumDeviceInterfaces", SetupDiEnumDeviceInterfaces) &&
           resolve(module_, "SetupDiGetClassDevsA", SetupDiGetClassDevsA) &&
           resolve(module_, "SetupDiGetDeviceInterfaceDetailA", SetupDiGetDeviceInterfaceDetailA) &&
           resolve(module_, "SetupDiGetDeviceRegistryPropertyA", SetupDiGetDeviceRegistryPropertyA) &&
           resolve(module_, "SetupDiSetDeviceRegistryPropertyA", SetupDiSetDeviceRegistryPropertyA) &&
           resolve(module_, "SetupDiGetDeviceInstanceIdA", SetupDiGetDeviceInstanceIdA) &&
           resolve(module_, "SetupDiCreateDevRegKeyA", SetupDiCreateDevRegKeyA) &&
           resolve(module_, "SetupDiOpenDevRegKey", SetupDiOpenDevRegKey) &&
           resolve(module_, "SetupDiCallClassInstaller", SetupDiCallClassInstaller) &&
           resolve(module_, "SetupDiSetClassInstallParamsA", SetupDiSetClassInstallParamsA);
}

// Takes no lock: bind() calls this while holding the mutex, which is not recursive. The pointers
// are cleared before the library is unloaded, and with nothing loaded the call is harmless.
void SetupApiBinding::forget()
{
    SetupDiEnumDeviceInfo = nullptr;
    SetupDiDeleteDeviceInfo = nullptr;
    SetupDiDestroyDeviceInfoList = nullptr;
    SetupDiEnumDeviceInterfaces = nullptr;
    SetupDiGetClassDevsA = nullptr;
    SetupDiGetDeviceInterfaceDetailA = nullptr;
    SetupDiGetDeviceRegistryPropertyA = nullptr;
    SetupDiSetDeviceRegistryPropertyA = nullptr;
    SetupDiGetDeviceInstanceIdA = nullptr;
    SetupDiCreateDevRegKeyA = nullptr;
    SetupDiOpenDevRegKey = nullptr;
    SetupDiCallClassInstaller = nullptr;
    SetupDiSetClassInstallParamsA = nullptr;
    if (module_)
        FreeLibrary(module_);
    module_ = nullptr;
}

} // namespace platform::win32
