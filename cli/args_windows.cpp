/*
 * Rebuilds the argument list in UTF-8 from the process's wide command line, and sets the console
 * to match.
 */
#include "cli/args_windows.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

namespace quietfile::cli {

namespace {

std::string utf8(const wchar_t* w) {
    int len = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    // The length counts the terminating NUL, so 1 is an empty string and 0 a failed conversion;
    // both give an empty result.
    if (len <= 1) return {};
    std::string out(std::size_t(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), len, nullptr, nullptr);
    out.resize(std::size_t(len - 1));  // the terminating NUL
    return out;
}

}  // namespace

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide && n > 0) {
        for (int i = 0; i < n; ++i) args_.push_back(utf8(wide[i]));
    } else {
        for (int i = 0; i < argc; ++i) args_.emplace_back(argv[i]);
    }
    if (wide) LocalFree(wide);
    // Pointers are taken only once args_ is complete, since growing the vector can move the
    // characters of short strings.
    for (auto& a : args_) pointers_.push_back(a.data());
    pointers_.push_back(nullptr);
}

void use_utf8_console() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace quietfile::cli
