// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A shared library opened when a feature first needs it, not at start: the
// program's window comes up without loading it and all it pulls in.
#include <string>

namespace pelmora {

class RuntimeLibrary {
public:
    // `fileName` as the dynamic loader finds it, e.g. "libcurl.so.4". The
    // library stays loaded until the process ends, so the functions taken
    // from it stay valid.
    explicit RuntimeLibrary(std::string fileName);

    // Points `function` at the library's function `name`, or at nothing.
    template <typename Function>
    void resolve(Function*& function, const char* name)
    {
        function = reinterpret_cast<Function*>(symbol(name));
    }

    // Empty while the library and every function asked for were found; else
    // why not, naming the library: the first failure only.
    const std::string& error() const { return error_; }

private:
    void* symbol(const char* name);

    std::string fileName_;
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace pelmora
