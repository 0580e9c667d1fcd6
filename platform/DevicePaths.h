#pragma once

namespace platform {

// How the system this program is built for names a USB device, for a backend that makes the
// names up itself (the virtual world) and should name devices as the native backend would.
enum class DevicePathForm {
    // "\\?\usb#vid_vvvv&pid_pppp#<instance>#{a5dcbf10-6530-11d2-901f-00c04fb951ed}": the
    // device interface; the same path is its place.
    Interface,
    // "/dev/bus/usb/001/007": the usbfs node, with the next device number each time the device
    // comes onto the bus; its place is its bus and port, "1-3".
    UsbfsNode,
};

DevicePathForm hostDevicePathForm();

} // namespace platform
