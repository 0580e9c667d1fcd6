#include "sim/SampleProbes.h"

#include "link/ProbeModelTexts.h"

namespace sim {

std::string nextSerial(std::string serial)
{
    // Carries from the last digit leftwards: "A199" becomes "A200", while "99" turns to "00" and
    // returns as "001".
    for (auto at = serial.rbegin(); at != serial.rend() && *at >= '0' && *at <= '9'; ++at) {
        if (*at != '9') {
            ++*at;
            return serial;
        }
        *at = '0';
    }
    return serial + "1";
}

std::string sampleProbeNames() { return std::string(modelTexts::modelKeysOr); }

} // namespace sim
