#pragma once

#include "platform/win32/Win32Api.h"

#include <utility>

namespace platform::win32 {

// Owns one load of a library and unloads it when destroyed. The system counts loads, so the
// library goes only with its last one.
class UniqueModule {
public:
    UniqueModule() = default;
    explicit UniqueModule(HMODULE module) : module_(module) {}
    ~UniqueModule() { reset(); }

    UniqueModule(UniqueModule&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}
    UniqueModule& operator=(UniqueModule&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.module_, nullptr));
        return *this;
    }
    UniqueModule(const UniqueModule&) = delete;
    UniqueModule& operator=(const UniqueModule&) = delete;

    HMODULE get() const { return module_; }
    explicit operator bool() const { return module_ != nullptr; }

    void reset(HMODULE module = nullptr)
    {
        if (module_)
            FreeLibrary(module_);
        module_ = module;
    }

private:
    HMODULE module_ = nullptr;
};

// The address of `name` in `module` as the entry point type `Entry`; null when it is missing.
// Through the generic function pointer type, the one conversion the compiler takes as meant.
template <typename Entry>
Entry resolveEntryPoint(HMODULE module, const char* name)
{
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

} // namespace platform::win32
