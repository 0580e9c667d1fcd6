#include "cli/Cli.h"
#include "platform/JournalStream.h"
#include "platform/TerminalWidth.h"

#include <unistd.h>

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const platform::JournalStreams journal = platform::journalStreams();
    cli::Console console{std::cout, std::cerr, std::cin, isatty(STDOUT_FILENO) == 1, platform::terminalColumns,
                         journal.out, journal.err};
    return cli::runCommandLine(arguments, console);
}
