/*
 * Gives tests scratch folders, whole-file reads and writes, child programs with captured output,
 * and small uncompressed zip archives. Text paths are UTF-8 and are converted at the file system
 * or process boundary, with separate Windows and POSIX branches where the system calls differ. A
 * child started by run_program gets this process's environment as it stands at that moment, less
 * the names in unset_env, so set_env has to come first. Output is read to its end before the child
 * is waited for, since a child blocked on a full pipe would never exit. Failure to start a child
 * is reported as -1, not thrown.
 */
#include "tests/support/support.h"

#include "engine/io/bytes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "engine/io/path_text.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves this declaration to the program; run_program filters the list when it builds the
// child's environment.
extern char** environ;
#endif

namespace quietfile::testing {

using engine::path_from_utf8;
using engine::utf8_of;

// Either path_ names a folder that this call created or the constructor throws. The destructor
// deletes the whole tree, so adopting a folder that already existed would destroy someone else's
// files.
TempDir::TempDir() {
#ifdef _WIN32
    // create_directory reports whether it made the folder, so a taken name is tried again.
    std::random_device rd;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        fs::path p = fs::temp_directory_path() / ("qf-test-" + std::to_string(rd()));
        if (fs::create_directory(p)) path_ = p;
    }
    if (path_.empty()) throw std::runtime_error("no temporary folder");
#else
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and tmpl
    // holds the real name afterwards.
    std::string tmpl = (fs::temp_directory_path() / "qf-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
#endif
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing. If something can't be removed,
    // such as a file still open on Windows, it stays behind silently.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path TempDir::operator/(const std::string& name) const { return path_ / path_from_utf8(name); }

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    // A failed open leaves the stream in a failed state, so this one check covers it as well.
    if (!out) throw std::runtime_error("write failed: " + utf8_of(p));
}

void write_text(const fs::path& p, const std::string& text) {
    write_bytes(p, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A file that can't be opened gives an empty vector, the same as an empty file, so a caller that
// needs content must check the size.
std::vector<std::uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string read_text(const fs::path& p) {
    auto b = read_bytes(p);
    return std::string(b.begin(), b.end());
}

std::vector<std::string> list_dir(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(engine::utf8_name(e.path()));
    // Directory iteration has no fixed order, so the names are sorted to let tests compare against
    // a literal list.
    std::sort(out.begin(), out.end());
    return out;
}

// The command goes through the system's shell, so quoting is the caller's task; run_program takes
// separate arguments instead.
int run_command(const std::string& cmd, std::string* out) {
#ifdef _WIN32
    FILE* p = ::_popen(cmd.c_str(), "rb");
#else
    FILE* p = ::popen(cmd.c_str(), "r");
#endif
    if (!p) return -1;
    std::array<char, 4096> buf{};
    std::string text;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
    if (out) *out = text;
#ifdef _WIN32
    return ::_pclose(p);
#else
    // pclose returns a wait status rather than the exit code, so the code has to be extracted. A
    // child ended by a signal has none and gives -1.
    int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& s) {
    // MultiByteToWideChar treats a zero length as an error, so empty text is answered here.
    // Otherwise the first call measures and the second fills; the explicit length means no NUL is
    // counted.
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

// One argument quoted as the C runtime's command-line parser reads it back.
void append_quoted(std::wstring& cmd, const std::wstring& arg) {
    // An argument without blanks or quotes is passed as it is, backslashes included. An empty one
    // must still be quoted, or it would vanish from the child's list.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        cmd += arg;
        return;
    }
    cmd += L'"';
    // Backslashes are special to the parser only before a quote, so they are counted and held back
    // until the next character is known. One backslash before a quote becomes three: two for
    // itself and one to escape the quote.
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            cmd.append(backslashes * 2 + 1, L'\\');
        else
            cmd.append(backslashes, L'\\');
        backslashes = 0;
        cmd += c;
    }
    cmd.append(backslashes * 2, L'\\');
    cmd += L'"';
}

// The parent's environment block less the named variables (names compare without case).
std::wstring environment_without(const std::vector<std::string>& names) {
    std::wstring block;
    wchar_t* env = GetEnvironmentStringsW();
    // The block is a run of NUL-terminated entries, and an empty entry ends it.
    for (const wchar_t* e = env; e && *e; e += std::wcslen(e) + 1) {
        std::wstring entry(e);
        bool drop = false;
        for (auto& n : names) {
            // Including the equals sign makes the whole name match, so removing PATH leaves
            // PATHEXT alone.
            std::wstring wn = widen(n) + L"=";
            if (entry.size() >= wn.size() && _wcsnicmp(entry.c_str(), wn.c_str(), wn.size()) == 0)
                drop = true;
        }
        if (!drop) block += entry + L'\0';
    }
    if (env) FreeEnvironmentStringsW(env);
    // The empty entry that ends the new block; CreateProcessW would read past the buffer without
    // it.
    block += L'\0';
    return block;
}

}  // namespace

int run_program(const std::vector<std::string>& args, std::string* out, const RunOptions& opts) {
    if (args.empty()) return -1;
    std::wstring cmd;
    for (auto& a : args) {
        if (!cmd.empty()) cmd += L' ';
        append_quoted(cmd, widen(a));
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return -1;
    // The pipe was created with both ends inheritable, but the child should get only the write
    // end.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr);
    HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null_in;
    si.hStdOutput = write_end;
    si.hStdError = opts.merge_stderr ? write_end : null_out;
    std::wstring env = environment_without(opts.unset_env);
    std::wstring cwd = opts.cwd.wstring();
    PROCESS_INFORMATION pi{};
    // With no application name given, the program is taken from the first argument in cmd.
    // CreateProcessW may modify the command line, hence the writable buffer, and the flag tells it
    // that the environment is wide text.
    BOOL started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                  env.data(), cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    // The parent's copy of the write end must be closed before reading. While it is open the pipe
    // never reports its end, and the loop below would hang.
    CloseHandle(write_end);
    CloseHandle(null_out);
    CloseHandle(null_in);
    std::string text;
    int status = -1;
    if (started) {
        char buf[4096];
        DWORD got = 0;
        while (ReadFile(read_end, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        // The cast turns large codes negative: a crash with 0xC0000005 comes back as -1073741819.
        if (GetExitCodeProcess(pi.hProcess, &code)) status = int(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(read_end);
    if (out) *out = text;
    return status;
}

#else

int run_program(const std::vector<std::string>& args, std::string* out, const RunOptions& opts) {
    if (args.empty()) return -1;
    int pipe_fds[2];
    // Close-on-exec keeps the original pipe ends out of the child. The copies that dup2 puts on 1
    // and 2 don't carry the flag, so they survive.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    if (opts.merge_stderr)
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, opts.cwd.c_str());

    // The pointers refer to the strings in args, which outlive the spawn. The list must end with a
    // null pointer, as must envp below.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // A name counts only when an equals sign follows it directly, so a longer name with the same
    // beginning is kept. Unlike on Windows, case matters.
    for (char** e = environ; *e; ++e) {
        bool drop = false;
        for (auto& n : opts.unset_env)
            if (std::strncmp(*e, n.c_str(), n.size()) == 0 && (*e)[n.size()] == '=') drop = true;
        if (!drop) envp.push_back(*e);
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, and it does not search PATH,
    // so args[0] must be a path.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string text;
    int status = -1;
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        // A signal can interrupt the read without the pipe having ended, so EINTR retries; zero
        // means every write end is closed.
        while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) text.append(buf, std::size_t(n));
        int ws = 0;
        while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
        }
        status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    }
    ::close(pipe_fds[0]);
    if (out) *out = text;
    return status;
}

#endif

bool symlinks_available() {
    // The probe runs once per process and its answer is kept. The link's target need not exist,
    // since only the right to create links is tested.
    static const bool available = [] {
        TempDir dir;
        std::error_code ec;
        fs::create_symlink(dir.path() / "target", dir.path() / "link", ec);
        return !ec;
    }();
    return available;
}

// A null value removes the variable on both systems. An empty string differs: POSIX keeps the
// variable with an empty value.
void set_env(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");  // an empty value removes the variable
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

fs::path source_dir() { return path_from_utf8(QUIETFILE_SOURCE_DIR); }

std::vector<std::uint8_t> stored_zip(
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& members) {
    using quietfile::engine::put;
    using quietfile::engine::put_le;
    quietfile::engine::Bytes out, dir;
    for (auto& [name, data] : members) {
        // CRC-32 computed bit by bit. The term 0u - (crc & 1) is all ones when the low bit is set
        // and zero otherwise, so the polynomial is applied without a branch.
        std::uint32_t crc = 0xFFFFFFFF;
        for (std::uint8_t b : data) {
            crc ^= b;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        crc = ~crc;
        // These fields are the same in a member's local header and its directory entry, so one
        // lambda writes both and they can't disagree. The size appears twice because stored data
        // is as long packed as unpacked.
        auto fields = [&](quietfile::engine::Bytes& b) {
            put_le(b, 20, 2);
            put_le(b, 0, 2);  // flags
            put_le(b, 0, 2);  // stored
            put_le(b, 0, 2);
            put_le(b, 0x21, 2);  // 1980-01-01
            put_le(b, crc, 4);
            put_le(b, data.size(), 4);
            put_le(b, data.size(), 4);
            put_le(b, name.size(), 2);
            put_le(b, 0, 2);
        };
        // Taken before the local header is written, because the directory entry must point at that
        // header, not at the data.
        std::size_t offset = out.size();
        put_le(out, 0x04034b50, 4);
        fields(out);
        put(out, name);
        put(out, data);
        put_le(dir, 0x02014b50, 4);
        put_le(dir, 20, 2);
        fields(dir);
        put_le(dir, 0, 2);
        put_le(dir, 0, 2);
        put_le(dir, 0, 2);
        put_le(dir, 0, 4);
        put_le(dir, offset, 4);
        put(dir, name);
    }
    // The directory's offset has to be read before it is appended; its entries were collected
    // separately so that they follow the last member.
    std::size_t at = out.size();
    put(out, dir);
    put_le(out, 0x06054b50, 4);
    put_le(out, 0, 4);
    // The count is written for this disk and for the whole archive. It has two bytes, so at most
    // 65535 members fit.
    put_le(out, members.size(), 2);
    put_le(out, members.size(), 2);
    put_le(out, dir.size(), 4);
    put_le(out, at, 4);
    put_le(out, 0, 2);
    return out;
}
fs::path quietfile_binary() { return path_from_utf8(QUIETFILE_BINARY); }

}  // namespace quietfile::testing
