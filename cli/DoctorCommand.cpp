#include "cli/DoctorCommand.h"

namespace cli {

int diagnoseAccess(const Options&, Console&)
{
    return exitUsage;
}

} // namespace cli
