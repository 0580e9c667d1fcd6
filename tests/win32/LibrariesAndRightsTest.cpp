// The system's library loader and the rights check of the Win32 backend.
#include "link/FilterDriverInstallation.h"
#include "platform/Platform.h"
#include "platform/win32/Win32DynamicLibraries.h"
#include "platform/win32/Win32Rights.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

using platform::win32::windowsLibraryName;

// The folder of this test executable, with "/" between its parts.
std::string executableFolderWithSlashes()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    // Cuts from the last backslash on, so "C:\t\a.exe" leaves "C:\t" and callers add their own
    // "/". It has to come before the replacement below, which leaves no backslash to find.
    folder.erase(folder.find_last_of('\\'));
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder;
}

std::string systemFolderWithSlashes()
{
    char path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    std::string folder(path, length);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder;
}

TEST(Win32Libraries, EverySlashOfANameBecomesABackslash)
{
    // The cases cover a name without slashes, slashes throughout, a mix of both kinds, and a
    // leading pair that must stay a pair for a network path.
    const std::pair<std::string, std::string> cases[] = {
        {"kernel32.dll", "kernel32.dll"},
        {"C:/Program Files/Quorvex/libusb0.dll", "C:\\Program Files\\Quorvex\\libusb0.dll"},
        {"drivers\\x86/libusb0.dll", "drivers\\x86\\libusb0.dll"},
        {"//server/share/a.dll", "\\\\server\\share\\a.dll"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(windowsLibraryName(name), expected) << name;
}

TEST(Win32Libraries, LoadASystemLibraryByNameOrByAPathWithSlashesAndResolveItsNames)
{
    // The address from the kernel32 already in the process is the reference. Getting the same
    // address from each load shows that both spellings reach that very module.
    const FARPROC tickCount = GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount");
    ASSERT_NE(tickCount, nullptr);
    for (const std::string& name : {std::string("kernel32.dll"), systemFolderWithSlashes() + "/kernel32.dll"}) {
        std::unique_ptr<platform::DynamicLibrary> library = platform::dynamicLibraries().load(name);
        ASSERT_NE(library, nullptr) << name;
        // Both sides are cast to void* so that function pointers of possibly different types can
        // be compared and printed.
        EXPECT_EQ(reinterpret_cast<void*>(library->resolve("GetTickCount")), reinterpret_cast<void*>(tickCount)) << name;
        EXPECT_EQ(library->resolve("QvNoSuchEntryPoint"), nullptr) << name;
    }
}

TEST(Win32Libraries, AMissingLibraryLoadsAsNone)
{
    // A bare name and a full path are both tried; either way the failure is a null pointer and not
    // an exception.
    EXPECT_EQ(platform::dynamicLibraries().load("qv-no-such-library.dll"), nullptr);
    EXPECT_EQ(platform::dynamicLibraries().load(executableFolderWithSlashes() + "/qv-no-such-library.dll"), nullptr);
}

// qv-search-outer.dll needs qv-search-inner.dll, and both lie in a folder of their own that the
// standard search never looks in.
TEST(Win32Libraries, ALibraryNamedByPathFindsItsDependencyInItsOwnFolderAndIsUnloadedWithItsLoad)
{
    const std::string outer = executableFolderWithSlashes() + "/altered-search/qv-search-outer.dll";
    // This is the precondition of the test: if a plain load by full path found the dependency, the
    // successful load below would say nothing about where the backend searches.
    ASSERT_EQ(LoadLibraryA(windowsLibraryName(outer).c_str()), nullptr) << "the standard search must miss the dependency";

    std::unique_ptr<platform::DynamicLibrary> library = platform::dynamicLibraries().load(outer);
    ASSERT_NE(library, nullptr);
    using Answer = int (*)();
    // The pointer is good only while the library is loaded, so it is called before the reset
    // below.
    auto answer = reinterpret_cast<Answer>(library->resolve("QvSearchOuterAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 43);

    library.reset();
    // Dropping the one load must remove both modules. A remaining inner library would mean that
    // some load of it was never given back.
    EXPECT_EQ(GetModuleHandleA("qv-search-outer.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleA("qv-search-inner.dll"), nullptr);
}

TEST(Win32Rights, TheVersionQueryNamesTheNtFamilyAndTheShellAnswersForTheUser)
{
    EXPECT_EQ(platform::rights().versionPlatformId(), std::optional<std::uint32_t>{VER_PLATFORM_WIN32_NT});
    // The expected value is asked of the shell at run time, so the test holds for an elevated user
    // and for an ordinary one.
    const bool shellSays = IsUserAnAdmin() != FALSE;
    EXPECT_EQ(platform::rights().userIsAdministrator(), shellSays);
    // Outside the Windows 95 family the shell's answer is the link's.
    EXPECT_EQ(isAdministrator(), shellSays);
    // Wine runs every program with the rights of an administrator.
    RecordProperty("IsUserAnAdmin", shellSays ? "true" : "false");
}

TEST(Win32Rights, AShellWithoutTheCheckAnswersNotAnAdministrator)
{
    // Two ways to lack the check: a library that cannot be loaded, and one that loads but does not
    // export it. Both must give a plain false.
    for (const char* shell : {"qv-no-such-shell.dll", "msimg32.dll"})
        EXPECT_FALSE(platform::win32::Win32Rights(shell).userIsAdministrator()) << shell;
}

} // namespace
