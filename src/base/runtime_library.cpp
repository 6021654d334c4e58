// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/runtime_library.h"

#ifdef _WIN32
#include "base/windows_text.h"

#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <utility>

namespace pelmora {

RuntimeLibrary::RuntimeLibrary(std::string fileName)
    : fileName_(std::move(fileName))
{
    // Never closed: a library set up once per process (curl_global_init)
    // cannot be set up again after an unload.
#ifdef _WIN32
    // Only from the program's own folder and the system's: never from the
    // working folder, where anyone's DLL may lie.
    const std::wstring name = WideFromUtf8(fileName_);
    handle_ = ::LoadLibraryExW(name.c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                   LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    DWORD why = handle_ ? 0 : ::GetLastError();
    // Then the folders of PATH, as a program built but not installed finds
    // its libraries; still never the working folder.
    if (const wchar_t* path = ::_wgetenv(L"PATH"); !handle_ && path) {
        wchar_t found[MAX_PATH];
        if (::SearchPathW(path, name.c_str(), nullptr, MAX_PATH, found, nullptr) > 0) {
            handle_ = ::LoadLibraryExW(found, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
            if (!handle_)
                why = ::GetLastError();
        }
    }
    if (!handle_)
        error_ = fileName_ + " could not be loaded: " + WindowsErrorText(why);
#else
    handle_ = ::dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        error_ = fileName_ + " could not be loaded: " + (why ? why : "the system gave no reason");
    }
#endif
}

void* RuntimeLibrary::symbol(const char* name)
{
    if (!handle_)
        return nullptr;
#ifdef _WIN32
    void* found = reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    void* found = ::dlsym(handle_, name);
#endif
    if (!found && error_.empty())
        error_ = fileName_ + " has no function " + name;
    return found;
}

} // namespace pelmora
