/*
 * Ties a dlopen handle to an object's lifetime, so addresses from symbol must not be used after it
 * is destroyed.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace lichtsieb {

std::unique_ptr<SharedLibrary> SharedLibrary::open(const char* file_name) {
    // RTLD_NOW makes unresolved functions fail here rather than at their first call.
    void* handle = ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary() {
    ::dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

} // namespace lichtsieb
