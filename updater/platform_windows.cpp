// The updater's platform layer on Windows: PowerShell runs without a console window, a private
// staging folder in the user's temporary folder, and the detached installer.
#include "updater/updater.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <sddl.h>

#include <random>
#include <system_error>
#include <thread>

namespace quietfile::updater {

namespace {

// The first call measures, the second fills. Empty text returns early because the system call
// treats a length of 0 as an error.
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
    return out;
}

// One argument quoted the way the C runtime splits a command line.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    // An empty argument must still be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    // Backslashes are special only in front of a quote, so each run is counted first and written
    // once the character after it is known.
    for (auto it = arg.begin();; ++it) {
        std::size_t slashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++slashes;
        }
        if (it == arg.end()) {
            line.append(slashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // One backslash before a quote becomes three: two stand for the backslash and the
            // third escapes the quote.
            line.append(slashes * 2 + 1, L'\\');
            line += L'"';
        } else {
            line.append(slashes, L'\\');
            line += *it;
        }
    }
    line += L'"';
}

// The current environment with `extra` set on top, as a sorted-enough Unicode block.
std::wstring environment_block(const Environment& extra) {
    std::wstring block;
    if (wchar_t* env = GetEnvironmentStringsW()) {
        // Entries lie one after another, each ending in a zero character; an empty entry ends the
        // block.
        for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
            std::wstring entry(p);
            bool replaced = false;
            for (const auto& [name, value] : extra) {
                std::wstring prefix = widen(name) + L"=";
                // The prefix includes the equals sign, so replacing PATH leaves PATHEXT alone.
                // Case is ignored, as Windows does for variable names.
                if (_wcsnicmp(entry.c_str(), prefix.c_str(), prefix.size()) == 0) replaced = true;
            }
            if (!replaced) block += entry + L'\0';
        }
        FreeEnvironmentStringsW(env);
    }
    for (const auto& [name, value] : extra) block += widen(name) + L"=" + widen(value) + L'\0';
    block += L'\0';
    return block;
}

// Closes its handle at the end of the scope. Code that closes one earlier must set h to null, or
// it is closed twice.
struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

void drain(HANDLE pipe, std::string* into) {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
        // The scripts print a status and a subject: a few hundred bytes. Keep a sane bound.
        if (into->size() < (1u << 20)) into->append(buf, n);
    }
}

// The programs the updater runs, by their place in the system folder. A bare name would be
// searched for in the program's own folder and the current one first, where anyone who can drop
// a file could plant a "powershell.exe" that answers "Valid".
std::wstring system_program(const std::string& name) {
    const wchar_t* under = nullptr;
    if (name == "powershell.exe") under = L"\\WindowsPowerShell\\v1.0\\powershell.exe";
    if (!under) return {};
    wchar_t dir[MAX_PATH + 1];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return {};
    return std::wstring(dir, n) + under;
}

ProcessResult run_hidden(const std::vector<std::string>& argv, const Environment& extra,
                         std::chrono::seconds timeout) {
    ProcessResult r;
    if (argv.empty()) return r;
    std::wstring program = system_program(argv[0]);
    if (program.empty()) return r;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    Handle out_read, out_write, err_read, err_write;
    if (!CreatePipe(&out_read.h, &out_write.h, &sa, 0) || !CreatePipe(&err_read.h, &err_write.h, &sa, 0))
        return r;
    SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);

    std::wstring line;
    for (const auto& a : argv) append_quoted(line, widen(a));
    std::wstring env = environment_block(extra);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = out_write.h;
    si.hStdError = err_write.h;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, env.data(), nullptr, &si, &pi))
        return r;
    r.started = true;
    Handle process{pi.hProcess}, thread{pi.hThread};
    CloseHandle(out_write.h);
    out_write.h = nullptr;
    CloseHandle(err_write.h);
    err_write.h = nullptr;

    std::thread out_reader(drain, out_read.h, &r.out);
    std::thread err_reader(drain, err_read.h, &r.err);
    DWORD waited = WaitForSingleObject(process.h, DWORD(timeout.count() * 1000));
    if (waited != WAIT_OBJECT_0) {
        r.timed_out = true;
        TerminateProcess(process.h, 1);
        WaitForSingleObject(process.h, 5000);
    }
    out_reader.join();
    err_reader.join();
    DWORD code = 1;
    if (GetExitCodeProcess(process.h, &code)) r.exit_code = int(code);
    return r;
}

}  // namespace

fs::path executable_path() {
    std::wstring buf(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    // A result as large as the buffer means the path was cut off; it is reported as empty, not as
    // a wrong path.
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    return fs::path(buf);
}

ProcessRunner default_process_runner() { return run_hidden; }

fs::path make_staging_dir(const fs::path& parent) {
    fs::path base = parent;
    if (base.empty()) {
        wchar_t tmp[MAX_PATH + 1];
        DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
        // When the buffer is too small, the call returns the size it needs, which is above
        // MAX_PATH.
        if (n == 0 || n > MAX_PATH)
            throw std::system_error(int(GetLastError()), std::system_category(), "GetTempPath");
        base = fs::path(std::wstring(tmp, n));
    }
    // Only the owner, the system and administrators (for an elevated installer) may enter.
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The P keeps out entries inherited from the parent folder, and OICI passes these three on to
    // what is created inside, the downloaded installer included.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1, &sd, nullptr))
        throw std::system_error(int(GetLastError()), std::system_category(), "security descriptor");
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    std::random_device rd;
    const wchar_t* digits = L"abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = widen(std::string(STAGING_PREFIX));
        for (int i = 0; i < 12; ++i) name += digits[rd() % 36];
        fs::path dir = base / name;
        // CreateDirectory fails when the name exists, so the folder is always a new one.
        if (CreateDirectoryW(dir.c_str(), &sa)) {
            LocalFree(sd);
            return dir;
        }
        // Only a name already taken is worth another try; other errors would repeat.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    // Read before LocalFree, which may overwrite the last error.
    DWORD err = GetLastError();
    LocalFree(sd);
    throw std::system_error(int(err), std::system_category(), "CreateDirectory");
}

void launch_installer(const fs::path& setup_path) {
    std::wstring line;
    append_quoted(line, setup_path.wstring());
    line += L" /SILENT /NORESTART /RELAUNCH=1";
    std::wstring folder = setup_path.parent_path().wstring();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The full path is given separately, so a space in it cannot make Windows pick another
    // program. No handles are inherited, and the installer gets no console of ours.
    if (!CreateProcessW(setup_path.c_str(), line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, folder.c_str(), &si, &pi))
        throw std::system_error(int(GetLastError()), std::system_category(), "CreateProcess");
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

}  // namespace quietfile::updater
