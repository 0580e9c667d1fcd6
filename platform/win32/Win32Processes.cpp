// Programs started with CreateProcessW, suspended until they are in a job object of their own,
// so that a kill ends whatever they started too.
#include "platform/Processes.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"

#include <algorithm>
#include <cwctype>

namespace platform {
namespace {

using win32::UniqueHandle;

// One argument quoted so that the C runtime's command-line parser gives it back unchanged.
std::wstring quotedArgument(const std::wstring& argument)
{
    // An empty argument needs the quotes too, or it would vanish from the command line and shift
    // the ones after it.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    // Backslashes are counted and held back, because their meaning to the parser depends on
    // whether a quote follows the run.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote the run is doubled and one more backslash escapes the quote itself: one
        // backslash and a quote become three backslashes and a quote. Before other characters the
        // run stays as it is.
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // A run at the end stands before the closing quote, so it is doubled; otherwise its last
    // backslash would escape that quote and the next argument would be joined on.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// This process's environment with `given` put in place of the names it holds: a block of
// NAME=VALUE strings, each ended by a zero, the block by one more.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& given)
{
    std::vector<std::pair<std::wstring, std::wstring>> wide;
    for (const auto& [name, value] : given)
        wide.emplace_back(win32::wideText(name), win32::wideText(value));
    std::wstring block;
    for (const auto& [name, value] : wide)
        block += name + L"=" + value + L'\0';
    if (wchar_t* inherited = GetEnvironmentStringsW()) {
        for (const wchar_t* at = inherited; *at; at += wcslen(at) + 1) {
            const std::wstring variable = at;
            // Names of drives' current directories start with "=".
            const std::size_t equals = variable.find(L'=', 1);
            const std::wstring name = variable.substr(0, equals);
            if (std::none_of(wide.begin(), wide.end(), [&](const auto& entry) { return win32::sameIgnoringCase(entry.first, name); }))
                block += variable + L'\0';
        }
        FreeEnvironmentStringsW(inherited);
    }
    return block + L'\0';
}

bool isBatchFile(std::wstring name)
{
    const std::size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        name.erase(0, slash + 1);
    // The system drops the dots and spaces a name ends in.
    while (!name.empty() && (name.back() == L'.' || name.back() == L' '))
        name.pop_back();
    const std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return false;
    const std::wstring extension = name.substr(dot);
    return win32::sameIgnoringCase(extension, L".bat") || win32::sameIgnoringCase(extension, L".cmd");
}

// Owns the job and the process in it. The end is recorded once, in `end_`, by `wait`; from then on
// `wait` repeats it, and neither `kill` nor the destructor touches the job.
class Win32ChildProcess final : public ChildProcess {
public:
    Win32ChildProcess(UniqueHandle job, UniqueHandle process) : job_(std::move(job)), process_(std::move(process)) {}
    ~Win32ChildProcess() override
    {
        // A child whose end was never observed is terminated with its whole job, then given at
        // most 5 seconds to go before the handles close.
        if (!end_) {
            TerminateJobObject(job_.get(), 1);
            WaitForSingleObject(process_.get(), 5000);
        }
    }
    Win32ChildProcess(const Win32ChildProcess&) = delete;
    Win32ChildProcess& operator=(const Win32ChildProcess&) = delete;

    std::optional<ProcessEnd> wait(std::uint32_t timeoutMs) override
    {
        // No value means the process was still running when the time ran out; a timeout of 0 only
        // polls.
        if (!end_ && WaitForSingleObject(process_.get(), timeoutMs) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process_.get(), &code);
            // The exit code cannot tell a kill from a program that returned 1 by itself, so
            // `killed_` decides the kind.
            end_ = killed_ ? ProcessEnd{ProcessEnd::Kind::Signalled, 0} : ProcessEnd{ProcessEnd::Kind::Exited, static_cast<int>(code)};
        }
        return end_;
    }

    void kill() override
    {
        if (end_)
            return;
        // Only asks for the end: a later `wait` observes it and, because of this flag, reports it
        // as signalled.
        killed_ = true;
        TerminateJobObject(job_.get(), 1);
    }

private:
    UniqueHandle job_;
    UniqueHandle process_;
    std::optional<ProcessEnd> end_;
    bool killed_ = false;
};

class Win32Processes final : public Processes {
protected:
    std::unique_ptr<ChildProcess> startProgram(const std::vector<std::string>& arguments,
                                               const std::vector<std::pair<std::string, std::string>>& environment,
                                               std::string& error) override
    {
        if (std::string refusal = programRefusal(arguments.front()); !refusal.empty()) {
            error = refusal;
            return nullptr;
        }
        std::wstring commandLine;
        for (const std::string& argument : arguments)
            commandLine += (commandLine.empty() ? L"" : L" ") + quotedArgument(win32::wideText(argument));
        std::wstring block = environmentBlock(environment);

        UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
        if (!job.valid()) {
            error = win32::errorText(GetLastError());
            return nullptr;
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                            CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &started)) {
            error = win32::errorText(GetLastError());
            return nullptr;
        }
        UniqueHandle process(started.hProcess);
        UniqueHandle thread(started.hThread);
        if (!AssignProcessToJobObject(job.get(), process.get())) {
            error = win32::errorText(GetLastError());
            TerminateProcess(process.get(), 1);
            WaitForSingleObject(process.get(), 5000);
            return nullptr;
        }
        ResumeThread(thread.get());
        return std::make_unique<Win32ChildProcess>(std::move(job), std::move(process));
    }
};

} // namespace

std::string programRefusal(const std::string& program)
{
    if (!isBatchFile(win32::wideText(program)))
        return {};
    return program + " is a batch file, which Windows runs through cmd.exe, and cmd.exe reads & | < > ^ and %NAME% "
                     "in its arguments as commands";
}

Processes& systemProcesses()
{
    // Made on the first call and shared by every caller.
    static Win32Processes processes;
    return processes;
}

} // namespace platform
