#include "engine/io/handle_windows.h"

#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

#include "engine/io/durable.h"
#include "engine/io/fileio.h"

// Older mingw-w64 headers lack this code.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace quietfile::engine {

namespace {

// FILETIME counts 100-nanosecond steps from 1601-01-01; this many of them lie before 1970.
constexpr std::int64_t UNIX_EPOCH_TICKS = 116444736000000000LL;
constexpr std::int64_t TICKS_PER_SECOND = 10000000;

FileTime file_time(const FILETIME& ft) {
    std::int64_t ticks = (std::int64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - UNIX_EPOCH_TICKS;
    std::int64_t sec = ticks / TICKS_PER_SECOND;
    std::int64_t rest = ticks % TICKS_PER_SECOND;
    if (rest < 0) {
        rest += TICKS_PER_SECOND;
        --sec;
    }
    return FileTime{sec, rest * 100};
}

FILETIME filetime_of(const FileTime& t) {
    std::uint64_t ticks = std::uint64_t(t.sec * TICKS_PER_SECOND + t.nsec / 100 + UNIX_EPOCH_TICKS);
    FILETIME ft;
    ft.dwLowDateTime = DWORD(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = DWORD(ticks >> 32);
    return ft;
}

// Windows' one permission bit: a read-only source makes a read-only output.
bool make_read_only(const fs::path& path) {
    DWORD attrs = GetFileAttributesW(win32_path(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES &&
           SetFileAttributesW(win32_path(path).c_str(), attrs | FILE_ATTRIBUTE_READONLY);
}

}  // namespace

void create_new_file(const fs::path& path) {
    // CREATE_NEW fails on any existing name, a link included.
    HANDLE h = CreateFileW(win32_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw_last_error("create");
    CloseHandle(h);
}

bool rename_noreplace(const fs::path& from, const fs::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a taken name.
    if (MoveFileExW(win32_path(from).c_str(), win32_path(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return false;
    throw_last_error("rename", err);
}

void rename_over(const fs::path& from, const fs::path& to) {
    if (!MoveFileExW(win32_path(from).c_str(), win32_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw_last_error("rename");
}

void flush_folder(const fs::path& dir) noexcept {
    // The renames are written through already; a folder handle that cannot be flushed (some
    // volumes refuse it) is skipped.
    Handle d(CreateFileW(win32_path(dir).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (d.ok()) FlushFileBuffers(d.h);
}

FileStamp stamp_of(const fs::path& path) {
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so a link answers for its target.
    Handle f(CreateFileW(win32_path(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.ok()) throw_last_error("stat");
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(f.h, &info)) throw_last_error("stat");
    FileStamp s;
    s.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    s.accessed = file_time(info.ftLastAccessTime);
    s.modified = file_time(info.ftLastWriteTime);
    s.created = file_time(info.ftCreationTime);
    return s;
}

void finish_output(const fs::path& path, const FileStamp& source, bool flush) {
    // Flushed first: a read-only file can no longer be opened for the flush.
    if (flush) {
        Handle f(open_no_link(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING));
        if (!f.ok()) throw_last_error("open");
        if (!FlushFileBuffers(f.h)) throw_last_error("fsync");
    }
    if (!(source.mode & 0222) && !make_read_only(path)) throw_last_error("chmod");
}

void stamp_backup(const fs::path& path, const FileStamp& source) {
    {
        Handle f(
            open_no_link(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING));
        if (!f.ok()) throw_last_error("open");
        FILETIME accessed = filetime_of(source.accessed);
        FILETIME modified = filetime_of(source.modified);
        FILETIME created = filetime_of(source.created);
        SetFileTime(f.h, &created, &accessed, &modified);
    }
    if (!(source.mode & 0222)) make_read_only(path);
}

bool folder_writable(const fs::path& folder) {
    // Access rights on Windows are lists, not bits: creating a file is the one reliable test.
    // The probe is deleted when its handle closes.
    fs::path probe = folder / (".quietfile-probe-" + process_thread_tag());
    HANDLE h =
        CreateFileW(win32_path(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
    CloseHandle(h);
    return true;
}

std::string process_thread_tag() {
    return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetCurrentThreadId());
}

bool process_running(unsigned long pid) noexcept {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;  // someone else's process
    bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

namespace {

// What was placed is done: a failure to close it changes nothing on disk.
void close_quietly(OutputFile& file) noexcept {
    try {
        file.close(false);
    } catch (...) {
    }
}

}  // namespace

PendingOutput::PendingOutput(const fs::path& dir, const fs::path& temp_name, bool may_be_unnamed)
    : temp_name_(temp_name) {
    // Windows has no unnamed files: a new file, never an existing one or a link, written through
    // the handle that created it. A kill leaves it; the next scrub into the folder removes it.
    (void)dir;
    (void)may_be_unnamed;
    Handle file(open_no_link(temp_name, GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, CREATE_NEW));
    if (!file.ok()) throw_last_error("create");
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        // Shared for deletion, so the name goes now and the file when the handle closes.
        DeleteFileW(temp_name.c_str());
        throw_errno("open", EMFILE);
    }
    file.release();
    file_ = std::make_unique<OutputFile>(fd, temp_name);
}

PendingOutput::~PendingOutput() { discard(); }

const fs::path& PendingOutput::read_path() const { return temp_name_; }

void PendingOutput::finish(const FileStamp& source, bool flush, bool with_times) {
    // Closed first: a read-only file can no longer be written, and the rename wants it closed.
    file_->close(flush);
    if (with_times) {
        stamp_backup(temp_name_, source);
        return;
    }
    if (!(source.mode & 0222) && !make_read_only(temp_name_)) throw_last_error("chmod");
}

bool PendingOutput::place_new(const fs::path& to) {
    close_quietly(*file_);
    if (!rename_noreplace(temp_name_, to)) return false;
    placed_ = true;
    return true;
}

void PendingOutput::place_over(const fs::path& target) {
    close_quietly(*file_);
    rename_over(temp_name_, target);
    placed_ = true;
}

void PendingOutput::discard() noexcept {
    if (placed_ || !file_) return;
    close_quietly(*file_);
    file_.reset();
    DeleteFileW(temp_name_.c_str());
}

bool random_bytes(void* buf, std::size_t n) {
    auto* p = static_cast<UCHAR*>(buf);
    while (n > 0) {
        ULONG chunk = ULONG(std::min<std::size_t>(n, 1u << 30));
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return false;
        p += chunk;
        n -= chunk;
    }
    return true;
}

WriteFailure classify_write_error(const std::error_code& ec) {
    if (ec.category() == std::system_category()) {
        switch (DWORD(ec.value())) {
            case ERROR_ACCESS_DENIED:
            case ERROR_WRITE_PROTECT:
            case ERROR_PRIVILEGE_NOT_HELD:
                return WriteFailure::no_permission;
            case ERROR_DISK_FULL:
            case ERROR_HANDLE_DISK_FULL:
            case ERROR_DISK_QUOTA_EXCEEDED:
                return WriteFailure::disk_full;
            default:
                break;
        }
    }
    auto cond = ec.default_error_condition();
    if (cond.category() != std::generic_category()) return WriteFailure::other;
    int e = cond.value();
    if (e == EACCES || e == EPERM || e == EROFS) return WriteFailure::no_permission;
    if (e == ENOSPC) return WriteFailure::disk_full;
    return WriteFailure::other;
}

}  // namespace quietfile::engine
