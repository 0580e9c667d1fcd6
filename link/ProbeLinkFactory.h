#pragma once

#include "link/DeviceRecord.h"
#include "link/HDataLink.h"

#include <memory>

// A link to a probe with its own USB interface by the chosen access path: libusb when
// `useLibusb`, else the generic USB driver when `useWinUsb`, else the maker's driver, wrapped
// with the pseudo zero-length packet for the models that need it. No other path is tried when the chosen
// link's construction raises; its HException passes unchanged and nothing made remains.
std::unique_ptr<UsbQuorvexDataLink> createProbeLink(const DeviceRecord& record, bool useLibusb, bool useWinUsb);
