#pragma once

#include "link/DeviceRecord.h"
#include "link/HDataLink.h"

#include <memory>

// The one place that chooses a probe's link, from its model's row and the access path asked for.
// No other path is tried when the chosen link's construction raises: its HException passes
// unchanged and nothing made remains.

// How a probe is opened. `Window`: as the window opens it (openDeviceLink). The rest choose a
// path of createProbeLink for the probes with a USB interface of their own: the maker's driver,
// the generic USB driver, or libusb; a probe behind an FTDI bridge is reached only through the
// maker's driver.
enum class ProbeAccess { Window, Native, WinUsb, Libusb };

// The link the window opens: the FTDI-bridge link for the models behind the bridge, the plain
// native-driver link for every other.
std::unique_ptr<HDataLink> openDeviceLink(const DeviceRecord& record);

// A link to a probe with its own USB interface by the chosen access path: libusb when
// `useLibusb`, else the generic USB driver when `useWinUsb`, else the maker's driver, wrapped
// with the pseudo zero-length packet for the models that need it.
std::unique_ptr<UsbQuorvexDataLink> createProbeLink(const DeviceRecord& record, bool useLibusb, bool useWinUsb);

// The link for `access`: openDeviceLink for `Window` and for a probe behind an FTDI bridge asked
// for native, createProbeLink otherwise. Raises "cannot open device driver: ..." when a bridged
// probe is asked for the generic USB driver or libusb, before anything is opened.
std::unique_ptr<HDataLink> openProbeLinkFor(const DeviceRecord& record, ProbeAccess access);
