#include "cli/Console.h"

#include <istream>
#include <ostream>
#include <string>

namespace cli {

bool answeredYes(Console& console)
{
    console.err.flush();
    std::string answer;
    if (!std::getline(console.in, answer))
        return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

} // namespace cli
