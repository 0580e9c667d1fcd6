// A program the process tests start: "write FILE" writes its QV_SERIAL (as UTF-8) to FILE and
// exits 0; "exit N" exits N; "hang" sleeps a minute; "detach FILE" starts itself as "hang",
// detached from its console and in a process group of its own, writes that one's process id to
// FILE and hangs too.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) {
        wchar_t value[4096];
        const DWORD length = GetEnvironmentVariableW(L"QV_SERIAL", value, 4096);
        if (length == 0 || length >= 4096)
            return 2;
        char utf8[16384];
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, value, static_cast<int>(length), utf8, sizeof utf8, nullptr, nullptr);
        FILE* file = std::fopen(argv[2], "wb");
        if (!file)
            return 3;
        std::fwrite(utf8, 1, static_cast<std::size_t>(bytes), file);
        std::fclose(file);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "exit") == 0)
        return std::atoi(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "detach") == 0) {
        wchar_t self[MAX_PATH];
        if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0)
            return 4;
        std::wstring commandLine = L"\"" + std::wstring(self) + L"\" hang";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                            DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &started))
            return 5;
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        FILE* file = std::fopen(argv[2], "wb");
        if (!file)
            return 3;
        std::fprintf(file, "%lu", static_cast<unsigned long>(started.dwProcessId));
        std::fclose(file);
        Sleep(60000);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "hang") == 0) {
        Sleep(60000);
        return 0;
    }
    return 1;
}
