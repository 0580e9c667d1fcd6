#include "cli/Cli.h"
#include "platform/CommandArguments.h"
#include "platform/RunningMark.h"
#include "platform/TerminalWidth.h"

#include <unistd.h>

#include <iostream>

int main(int argc, char** argv)
{
    const platform::RunningMark running;
    std::string error;
    const std::optional<std::vector<std::string>> arguments = platform::commandArguments(argc, argv, error);
    if (!arguments) {
        std::cerr << "quorvex-update-cli: " << error << '\n';
        return cli::exitUsage;
    }
    cli::Console console{std::cout, std::cerr, std::cin, isatty(STDOUT_FILENO) == 1, platform::terminalColumns};
    return cli::runCommandLine(*arguments, console);
}
