/*
 * Gives a windowed process its parent's terminal for whichever output streams it was started
 * without.
 */
#include "app/console_windows.h"

#include <windows.h>

#include <cstdio>

namespace quietfile::app {

namespace {

bool handed_over(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void attach_parent_console() {
    bool out = handed_over(STD_OUTPUT_HANDLE), err = handed_over(STD_ERROR_HANDLE);
    // AttachConsole fails when the parent has no console; both streams then stay as they are.
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!out && std::freopen("CONOUT$", "w", stdout)) std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    if (!err && std::freopen("CONOUT$", "w", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace quietfile::app
