#define _CRT_RAND_S  // rand_s: the system's random source, no extra library
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "engine/selfcheck/selftest_steps.h"

namespace quietfile::engine {

fs::path _make_selftest_dir() {
    fs::path base = fs::temp_directory_path();
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(SELFTEST_DIR_PREFIX);
        for (int i = 0; i < 6; ++i) {
            unsigned int r = 0;
            if (rand_s(&r) != 0) throw std::system_error(EIO, std::generic_category(), "random name");
            name += ALPHABET[r % (sizeof ALPHABET - 1)];
        }
        fs::path dir = base / name;
        // CreateDirectory fails on an existing name, so the folder is always a new one; it
        // inherits the user's temporary folder's access rights.
        if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
        DWORD err = GetLastError();
        if (err != ERROR_ALREADY_EXISTS)
            throw std::system_error(int(err), std::system_category(), "create the self-check's folder");
    }
    throw std::system_error(int(ERROR_ALREADY_EXISTS), std::system_category(),
                            "create the self-check's folder");
}

// A windowed program has no console: the report goes to the console of the shell that started
// it, when there is one.
void _attach_console() {
    if (GetStdHandle(STD_OUTPUT_HANDLE) != nullptr && GetStdHandle(STD_OUTPUT_HANDLE) != INVALID_HANDLE_VALUE)
        return;  // redirected to a file or pipe
    if (AttachConsole(ATTACH_PARENT_PROCESS)) std::freopen("CONOUT$", "w", stdout);
}

}  // namespace quietfile::engine
