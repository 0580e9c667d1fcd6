#pragma once

#include "platform/DynamicLibraries.h"

namespace platform::linux_backend {

// Libraries loaded with the dynamic linker (dlopen), their symbols bound at load time.
class DlopenLibraries final : public DynamicLibraries {
public:
    std::unique_ptr<DynamicLibrary> load(const std::string& name) override;
};

} // namespace platform::linux_backend
