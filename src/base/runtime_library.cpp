// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime_library.h"

#include <dlfcn.h>

#include <utility>

namespace pelmora {

RuntimeLibrary::RuntimeLibrary(std::string fileName)
    : fileName_(std::move(fileName))
{
    // Never closed: a library set up once per process (curl_global_init)
    // cannot be set up again after an unload.
    handle_ = ::dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        error_ = fileName_ + " could not be loaded: " + (why ? why : "the system gave no reason");
    }
}

void* RuntimeLibrary::symbol(const char* name)
{
    if (!handle_)
        return nullptr;
    void* found = ::dlsym(handle_, name);
    if (!found && error_.empty())
        error_ = fileName_ + " has no function " + name;
    return found;
}

} // namespace pelmora
