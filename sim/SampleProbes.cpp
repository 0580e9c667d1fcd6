/*
 * Derives a following serial number and joins the sample probes' names into a phrase.
 */
#include "sim/SampleProbes.h"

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

std::string sampleProbeNames()
{
    std::string names;
    for (std::size_t i = 0; i < sampleProbes.size(); ++i) {
        if (i > 0)
            names += i + 1 == sampleProbes.size() ? " or " : ", ";
        names += sampleProbes[i].name;
    }
    return names;
}

} // namespace sim
