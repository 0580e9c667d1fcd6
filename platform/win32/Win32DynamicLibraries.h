#pragma once

#include "platform/DynamicLibraries.h"

#include <string>

namespace platform::win32 {

// Libraries loaded by the system's loader with the altered search order: a library named by a
// path has its dependencies looked for in its own folder first.
class Win32DynamicLibraries final : public DynamicLibraries {
public:
    std::unique_ptr<DynamicLibrary> load(const std::string& name) override;
};

// The name with every "/" turned into "\", the only separator the altered search order knows.
std::string windowsLibraryName(std::string name);

} // namespace platform::win32
