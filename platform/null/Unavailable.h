#pragma once

#include "platform/DeviceConfiguration.h"
#include "platform/DeviceEvents.h"
#include "platform/DynamicLibraries.h"
#include "platform/GenericUsb.h"
#include "platform/Rights.h"

namespace platform {

// Services for a system that offers none of them: no generic USB driver, no library that loads,
// no administrator, no USB device to configure, no device notifications. A backend that lacks one hands out these.
GenericUsb& unavailableGenericUsb();
DynamicLibraries& unavailableDynamicLibraries();
Rights& unavailableRights();
DeviceConfiguration& unavailableDeviceConfiguration();
DeviceEvents& unavailableDeviceEvents();

} // namespace platform
