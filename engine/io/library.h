// Shared libraries opened on first use, for codecs that cost start-up time in every run but are
// needed only by some files. Only a system that builds the engine that way defines these
// (library_linux.cpp); elsewhere the codecs are linked directly.
#pragma once

namespace quietfile::engine {

// Opens a system library by its file name (as the loader looks it up) once and keeps it for the
// process's life; null when it cannot be opened.
void* open_library(const char* name) noexcept;
// The address of `symbol` in a library from open_library; null when it has none.
void* library_symbol(void* library, const char* symbol) noexcept;

// Points `fn` at `symbol` of `library`; false when the library has no such symbol.
template <class F>
bool bind_symbol(void* library, const char* symbol, F*& fn) noexcept {
    fn = reinterpret_cast<F*>(library_symbol(library, symbol));
    return fn != nullptr;
}

}  // namespace quietfile::engine
