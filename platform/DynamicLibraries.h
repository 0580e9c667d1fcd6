#pragma once

#include <memory>
#include <string>

namespace platform {

// The address of a resolved entry point. Callers cast it to the entry point's own type.
using EntryPoint = void (*)();

// One load of a library. Destroying it unloads that load; the system counts loads, so the
// library goes only when its last load does. Entry points must not be called after that.
class DynamicLibrary {
public:
    virtual ~DynamicLibrary() = default;

    // The entry point named `name`, or none when the library lacks it.
    virtual EntryPoint resolve(const std::string& name) = 0;
};

// The system's loader of libraries at run time.
class DynamicLibraries {
public:
    virtual ~DynamicLibraries() = default;

    // Loads the library `name` (a file name the system's search finds, or a path); none when it
    // cannot be loaded. Where the system separates paths with "\", every "/" of the name becomes
    // one, and the search starts in the library's own folder.
    virtual std::unique_ptr<DynamicLibrary> load(const std::string& name) = 0;
};

} // namespace platform
