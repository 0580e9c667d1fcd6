#include "sim/SampleProbes.h"

namespace sim {

std::string nextSerial(std::string serial)
{
    for (auto at = serial.rbegin(); at != serial.rend() && *at >= '0' && *at <= '9'; ++at) {
        if (*at != '9') {
            ++*at;
            return serial;
        }
        *at = '0';
    }
    return serial + "1";
}

} // namespace sim
