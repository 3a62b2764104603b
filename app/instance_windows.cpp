/*
 * Lets one process own the session's instance and take file paths from later starts. claim()
 * creates a named mutex and then a hidden window; in another process hand_over() finds that window
 * by class and title and sends it the paths as JSON, which the window procedure decodes and passes
 * to the receiver. Both sides must derive the same instance name, and the owner's thread has to
 * handle messages for a hand-over to be answered.
 */
#include "app/instance_windows.h"

#include <windows.h>

#include <shlobj.h>

#include <chrono>
#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/io/path_text.h"

namespace quietfile::app {

namespace {

LRESULT CALLBACK instance_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COPYDATA) {
        auto* server = reinterpret_cast<InstanceServer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // The sender's buffer is valid only while this message is handled, so the paths are
        // decoded into strings of their own. The receiver runs before TRUE is returned, and the
        // sender waits meanwhile.
        auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        if (!server || !data || data->dwData != HANDOVER_TAG) return FALSE;
        std::optional<std::vector<std::string>> paths = decode_handover(data->lpData, data->cbData);
        if (!paths) return FALSE;
        server->receive(std::move(*paths));
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

ATOM register_class() {
    // A class name can be registered only once per module, so the result, even a failed 0, is kept
    // for later calls.
    static ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = instance_window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = INSTANCE_WINDOW_CLASS;
        return RegisterClassExW(&wc);
    }();
    return atom;
}

}  // namespace

std::wstring profile_folder() {
    std::wstring base;
    // The first call counts the terminating null, the second doesn't: a value of 4 characters
    // gives n = 5 and got = 4. If the variable grew in between, got is not below n, and the empty
    // base leads to the system lookup.
    if (DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0)) {
        base.resize(n);
        DWORD got = GetEnvironmentVariableW(L"LOCALAPPDATA", base.data(), n);
        base.resize(got < n ? got : 0);
    }
    if (base.empty()) {
        PWSTR local = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local)) && local)
            base = local;
        // The buffer must be freed whether or not the lookup succeeded; a null pointer is allowed
        // here.
        CoTaskMemFree(local);
    }
    return base.empty() ? std::wstring() : base + L"\\Quietfile";
}

std::wstring instance_name() {
    // FNV-1a over the folder's name in upper case, as the file system compares it.
    std::wstring folder = profile_folder();
    CharUpperBuffW(folder.data(), static_cast<DWORD>(folder.size()));
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Each UTF-16 unit is mixed in as one step. Every start has to fold and hash alike, or it
    // would look for another mutex and window.
    for (wchar_t c : folder) {
        h ^= static_cast<std::uint16_t>(c);
        h *= 0x100000001b3ull;
    }
    // 16 zero-padded digits and the terminating null.
    wchar_t hex[17];
    swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(h));
    return std::wstring(L"ostrel.Quietfile.") + hex;
}

std::vector<std::string> absolute_paths(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (auto& p : paths) {
        std::error_code ec;
        std::filesystem::path abs = std::filesystem::absolute(engine::path_from_utf8(p), ec);
        // A path that can't be resolved is passed on as it was given, so the list keeps its length
        // and order.
        out.push_back(ec ? p : engine::utf8_of(abs));
    }
    return out;
}

std::string encode_handover(const std::vector<std::string>& paths) {
    nlohmann::json list = nlohmann::json::array();
    for (auto& p : paths) list.push_back(p);
    // The output is pure ASCII, and invalid UTF-8 is replaced instead of throwing. No paths give
    // "[]", which is 2 bytes and so passes the decoder's check for empty data.
    return list.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<std::string>> decode_handover(const void* data, std::size_t size) {
    if (!data || size == 0 || size > MAX_HANDOVER_BYTES) return std::nullopt;
    // Parsing without exceptions turns bad JSON into a discarded value, which the array check then
    // refuses. One element that isn't a string refuses the whole list.
    nlohmann::json list = nlohmann::json::parse(static_cast<const char*>(data),
                                                static_cast<const char*>(data) + size, nullptr, false);
    if (!list.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (auto& p : list) {
        if (!p.is_string()) return std::nullopt;
        out.push_back(p.get<std::string>());
    }
    return out;
}

std::unique_ptr<InstanceServer> InstanceServer::claim(Receiver receiver) {
    std::wstring name = instance_name();
    // "Local\\": one per user session.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, (L"Local\\" + name).c_str());
    if (!mutex) return nullptr;
    // The error code must be read before another system call can change it. The handle is valid
    // even when the mutex already existed, and leaving it open would keep the name alive after the
    // owner ends.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return nullptr;
    }
    std::unique_ptr<InstanceServer> server(new InstanceServer());
    server->mutex_ = mutex;
    server->receiver_ = std::move(receiver);
    if (register_class()) {
        // A message-only window: never shown, never enumerated with the top-level windows.
        HWND hwnd = CreateWindowExW(0, INSTANCE_WINDOW_CLASS, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
        if (hwnd) {
            // The window keeps a raw pointer to the heap object, which stays put when the
            // unique_ptr is moved. Until it is set, the window procedure answers hand-overs with
            // FALSE.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(server.get()));
            server->window_ = hwnd;
        }
    }
    return server;
}

// Must run on the thread that called claim(), since only that thread may destroy the window or
// release the mutex. The window goes first, so the name isn't free while the old window can still
// be found.
InstanceServer::~InstanceServer() {
    if (window_) DestroyWindow(static_cast<HWND>(window_));
    if (mutex_) {
        ReleaseMutex(static_cast<HANDLE>(mutex_));
        CloseHandle(static_cast<HANDLE>(mutex_));
    }
}

bool hand_over(const std::vector<std::string>& paths, int timeout_ms) {
    std::string payload = encode_handover(paths);
    if (payload.size() > MAX_HANDOVER_BYTES) return false;
    std::wstring name = instance_name();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Message-only windows are found only under HWND_MESSAGE. The deadline is checked after
        // the attempt, so even a timeout of 0 tries once.
        if (HWND target = FindWindowExW(HWND_MESSAGE, nullptr, INSTANCE_WINDOW_CLASS, name.c_str())) {
            // The running window may come to the front only with this process's leave.
            DWORD pid = 0;
            GetWindowThreadProcessId(target, &pid);
            if (pid) AllowSetForegroundWindow(pid);
            COPYDATASTRUCT data{};
            data.dwData = HANDOVER_TAG;
            data.cbData = static_cast<DWORD>(payload.size());
            data.lpData = payload.data();
            DWORD_PTR answer = 0;
            if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                                    10000, &answer) &&
                answer == TRUE)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace quietfile::app
