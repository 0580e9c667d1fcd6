// The command-line updater started as Windows starts it, with a UTF-16 command line: names that
// reach the files it opens, hooks it refuses to hand to cmd.exe, and record files that are devices.
#include "tests/support/FileText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

struct Outcome {
    DWORD status = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// The programs in the build tree, through the drive wine gives the root of the file system.
const std::wstring program = QV_CLI_PROGRAM_W;
const std::wstring imageTool = QV_IMAGE_PROGRAM_W;

// A folder of its own under the working folder, removed with what is in it.
class Folder {
public:
    explicit Folder(const std::wstring& name) : path_(name + std::to_wstring(GetCurrentProcessId()))
    {
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~Folder() { removeTree(path_); }
    const std::wstring& path() const { return path_; }
    bool holds(const std::wstring& name) const { return GetFileAttributesW((path_ + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES; }

private:
    static void removeTree(const std::wstring& path)
    {
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(path + L"\\" + name);
                else
                    DeleteFileW((path + L"\\" + name).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(path.c_str());
    }
    std::wstring path_;
};

HANDLE inheritableFile(const std::wstring& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs the program in `folder` with `arguments` (a command line's text after the program's name),
// nothing to read, its output and errors caught in files there.
Outcome run(const Folder& folder, const std::wstring& arguments, const std::wstring& executable = program)
{
    Outcome outcome;
    const std::wstring outFile = folder.path() + L"\\stdout.txt";
    const std::wstring errFile = folder.path() + L"\\stderr.txt";
    HANDLE in = inheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritableFile(outFile, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritableFile(errFile, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::wstring commandLine = L"\"" + executable + L"\" " + arguments;
    PROCESS_INFORMATION started{};
    const BOOL ok = CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   folder.path().c_str(), &startup, &started);
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!ok) {
        ADD_FAILURE() << "cannot start the program: " << GetLastError();
        return outcome;
    }
    if (WaitForSingleObject(started.hProcess, 120000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the program did not end in 120 s";
        TerminateProcess(started.hProcess, 1);
        WaitForSingleObject(started.hProcess, 5000);
    }
    GetExitCodeProcess(started.hProcess, &outcome.status);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    outcome.out = testsupport::fileText(outFile);
    outcome.err = testsupport::fileText(errFile);
    return outcome;
}

void writeFile(const std::wstring& path, const std::string& text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
    CloseHandle(file);
}

const std::string replacement = "\xef\xbf\xbd";

} // namespace

TEST(Win32Program, NamesOutsideTheAnsiCodePageReachTheFilesAndTheProbesExactly)
{
    Folder folder(L"qv-program-unicode-");
    CreateDirectoryW((folder.path() + L"\\out").c_str(), nullptr);

    const Outcome listed = run(folder, L"--virtual wren:W\u00e91 list");
    EXPECT_EQ(listed.status, 0u) << listed.err;
    EXPECT_NE(listed.out.find("W\xc3\xa9" "1"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find(replacement), std::string::npos) << listed.out;

    const Outcome installed = run(folder, L"--virtual heron install --all --yes --log out\\caf\u00e9.log");
    EXPECT_EQ(installed.status, 0u) << installed.err;
    EXPECT_TRUE(folder.holds(L"out\\caf\u00e9.log"));

    // Greek letters, which no Western code page holds, in every file the station names.
    writeFile(folder.path() + L"\\\u0398\u03ad\u03c3\u03b5\u03b9\u03c2.txt", "9-9 \xce\x86\xce\xbb\xcf\x86\xce\xb1\n");
    const Outcome station = run(folder, L"--virtual heron watch --once --slots \u0398\u03ad\u03c3\u03b5\u03b9\u03c2.txt "
                                        L"--csv \u0394\u03bf\u03ba\u03b9\u03bc\u03ae.csv --log \u0397\u03bc\u03ad\u03c1\u03b1.log");
    EXPECT_EQ(station.status, 0u) << station.err;
    EXPECT_TRUE(folder.holds(L"\u0394\u03bf\u03ba\u03b9\u03bc\u03ae.csv"));
    EXPECT_TRUE(folder.holds(L"\u0397\u03bc\u03ad\u03c1\u03b1.log"));

    // The image tool reads the file it is given by that name too.
    writeFile(folder.path() + L"\\\u0395\u03b9\u03ba\u03cc\u03bd\u03b1.bin", "not an image");
    const Outcome inspected = run(folder, L"inspect \u0395\u03b9\u03ba\u03cc\u03bd\u03b1.bin", imageTool);
    EXPECT_EQ(inspected.err.find("cannot open"), std::string::npos) << inspected.err;
    EXPECT_NE(inspected.err.find("image is 12 bytes"), std::string::npos) << inspected.err;

    // Half of a surrogate pair names no file: refused, not replaced by another name.
    const Outcome broken = run(folder, L"--virtual heron install --all --yes --log broken\xd800.log");
    EXPECT_EQ(broken.status, 2u);
    EXPECT_NE(broken.err.find("argument 7 holds a character that is not Unicode"), std::string::npos) << broken.err;
}

TEST(Win32Program, ABatchFileHookIsRefusedBeforeAnythingIsInstalled)
{
    Folder folder(L"qv-program-batch-");
    // Were it run, cmd.exe would run `ver` and put the system's name in place of %OS%.
    writeFile(folder.path() + L"\\hook.bat", "@echo %* > ran.txt\r\n");
    for (const wchar_t* hook : {L"hook.bat", L"HOOK.CMD", L"hook.bat.", L"hook.Bat "}) {
        SCOPED_TRACE(std::string(hook, hook + wcslen(hook)));
        const Outcome outcome =
            run(folder, L"--virtual heron watch --once --on-done \"" + std::wstring(hook) + L"\" \"a&ver\" %OS% --");
        EXPECT_EQ(outcome.status, 2u);
        EXPECT_NE(outcome.err.find("is a batch file, which Windows runs through cmd.exe"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("--on-done cmd.exe /d /c"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out.find("Installed"), std::string::npos) << outcome.out;
        EXPECT_FALSE(folder.holds(L"ran.txt"));
    }
}

TEST(Win32Program, ARecordFileThatIsADeviceIsRefused)
{
    Folder folder(L"qv-program-device-");
    CreateDirectoryW((folder.path() + L"\\out").c_str(), nullptr);
    for (const wchar_t* log : {L"out\\COM1.log", L"out\\aux"}) {
        SCOPED_TRACE(std::string(log, log + wcslen(log)));
        const Outcome outcome = run(folder, L"--virtual heron install --all --yes --log " + std::wstring(log));
        EXPECT_EQ(outcome.status, 2u) << outcome.out;
        EXPECT_NE(outcome.err.find("is a device on Windows, not a file"), std::string::npos) << outcome.err;
    }
    const Outcome csv = run(folder, L"--virtual heron watch --once --csv lpt2.csv");
    EXPECT_EQ(csv.status, 2u) << csv.out;
    EXPECT_NE(csv.err.find("lpt2 is a device on Windows, not a file"), std::string::npos) << csv.err;
    // NUL alone discards the records, as /dev/null does.
    const Outcome discarded = run(folder, L"--virtual heron install --all --yes --log NUL");
    EXPECT_EQ(discarded.status, 0u) << discarded.err;
}
