/*
 * Loads libraries through the system's loader and looks up entry points in them by name; the
 * returned object owns the module, so an entry point must not be used after that object is gone.
 */
#include "platform/win32/Win32DynamicLibraries.h"

#include "platform/win32/UniqueModule.h"

#include <algorithm>

namespace platform::win32 {
namespace {

class Win32Library final : public DynamicLibrary {
public:
    explicit Win32Library(UniqueModule module) : module_(std::move(module)) {}

    EntryPoint resolve(const std::string& name) override
    {
        return resolveEntryPoint<EntryPoint>(module_.get(), name.c_str());
    }

private:
    UniqueModule module_;
};

} // namespace

std::string windowsLibraryName(std::string name)
{
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

std::unique_ptr<DynamicLibrary> Win32DynamicLibraries::load(const std::string& name)
{
    // The converted name is a temporary that lasts until the call returns.
    UniqueModule module(LoadLibraryExA(windowsLibraryName(name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module)
        return nullptr;
    return std::make_unique<Win32Library>(std::move(module));
}

} // namespace platform::win32
