// The arguments from the wide command line, split as the C runtime splits it for wmain.
#include "platform/CommandArguments.h"
#include "platform/win32/WideText.h"

#include <shellapi.h>

namespace platform {

std::optional<std::vector<std::string>> commandArguments(int, char**, std::string& error)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {
        error = "cannot read the command line: " + win32::errorText(GetLastError());
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> arguments(std::in_place);
    for (int i = 1; i < count; ++i) {
        std::optional<std::string> text = win32::utf8Text(wide[i]);
        if (!text) {
            error = "argument " + std::to_string(i) +
                    " holds a character that is not Unicode (half of a UTF-16 surrogate pair): it names nothing "
                    "this program can open or show";
            arguments.reset();
            break;
        }
        arguments->push_back(std::move(*text));
    }
    LocalFree(wide);
    return arguments;
}

} // namespace platform
