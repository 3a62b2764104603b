#include "engine/io/library.h"

#include <dlfcn.h>

namespace quietfile::engine {

void* open_library(const char* name) noexcept {
    // RTLD_NOW: a library missing a symbol fails here, not in the middle of a clean.
    return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* library_symbol(void* library, const char* symbol) noexcept {
    return library ? ::dlsym(library, symbol) : nullptr;
}

}  // namespace quietfile::engine
