#include "platform/win32/Win32Rights.h"

#include "platform/win32/UniqueModule.h"

namespace platform::win32 {
namespace {

// The shell's check, by its own signature: no arguments, a BOOL.
using IsUserAnAdminEntry = BOOL(WINAPI*)();

// The ANSI version record as the query expects it; its size field tells the query which record
// it was given.
static_assert(sizeof(OSVERSIONINFOA) == 148);

} // namespace

std::optional<std::uint32_t> Win32Rights::versionPlatformId()
{
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExA(&version))
        return std::nullopt;
    return version.dwPlatformId;
}

bool Win32Rights::userIsAdministrator()
{
    UniqueModule shell(LoadLibraryA(shellLibrary_.c_str()));
    if (!shell)
        return false;
    auto isUserAnAdmin = resolveEntryPoint<IsUserAnAdminEntry>(shell.get(), "IsUserAnAdmin");
    return isUserAnAdmin && isUserAnAdmin() != FALSE;
}

} // namespace platform::win32
