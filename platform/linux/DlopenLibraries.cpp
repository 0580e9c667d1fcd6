/*
 * Wraps dlopen handles in objects that own them. Addresses from resolve() must not be used once
 * their DynamicLibrary is gone, since its destructor gives the handle back.
 */
#include "platform/linux/DlopenLibraries.h"

#include <dlfcn.h>

namespace platform::linux_backend {
namespace {

class DlopenLibrary final : public DynamicLibrary {
public:
    explicit DlopenLibrary(void* handle) : handle_(handle) {}
    ~DlopenLibrary() override { dlclose(handle_); }
    DlopenLibrary(const DlopenLibrary&) = delete;
    DlopenLibrary& operator=(const DlopenLibrary&) = delete;

    EntryPoint resolve(const std::string& name) override
    {
        return reinterpret_cast<EntryPoint>(dlsym(handle_, name.c_str()));
    }

private:
    void* handle_;
};

} // namespace

std::unique_ptr<DynamicLibrary> DlopenLibraries::load(const std::string& name)
{
    // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded later.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    return std::make_unique<DlopenLibrary>(handle);
}

} // namespace platform::linux_backend
