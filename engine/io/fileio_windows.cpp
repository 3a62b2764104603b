// The file helpers on Win32. Each file is held as a C runtime descriptor over its handle, so
// the portable interface keeps its `int fd`; the I/O itself goes through the handle.
#include "engine/io/handle_windows.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "engine/io/fileio.h"

namespace quietfile::engine {

namespace {

// ReadFile and WriteFile take a DWORD count.
constexpr std::size_t MAX_IO = std::size_t(1) << 30;

HANDLE handle_of(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) throw_errno("handle", EBADF);
    return h;
}

// Hands the handle to the C runtime; the descriptor then owns and closes it.
int descriptor_for(Handle& file, int flags) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.h), flags | _O_BINARY);
    if (fd < 0) throw_errno("open", EMFILE);
    file.release();
    return fd;
}

std::uint64_t size_of(HANDLE h) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) throw_last_error("stat");
    return std::uint64_t(size.QuadPart);
}

OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED ov{};
    ov.Offset = DWORD(offset & 0xFFFFFFFFu);
    ov.OffsetHigh = DWORD(offset >> 32);
    return ov;
}

}  // namespace

InputFile::InputFile(const fs::path& path) {
    Handle file(CreateFileW(win32_path(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) throw_last_error("open");
    size_ = size_of(file.h);
    fd_ = descriptor_for(file, _O_RDONLY);
}

InputFile::~InputFile() {
    if (fd_ >= 0) _close(fd_);
}

std::size_t pread_full(int fd, std::uint64_t offset, void* buf, std::size_t n) {
    HANDLE h = handle_of(fd);
    std::size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        OVERLAPPED ov = at_offset(offset + done);
        DWORD got = 0;
        if (!ReadFile(h, p + done, DWORD(std::min(n - done, MAX_IO)), &got, &ov)) {
            DWORD err = GetLastError();
            if (err == ERROR_HANDLE_EOF) break;
            throw_last_error("read", err);
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

// Unlike pwrite, a positioned WriteFile also moves the handle's position: callers do not mix it
// with OutputFile::write on one file.
void pwrite_full(int fd, std::uint64_t offset, const void* buf, std::size_t n) {
    HANDLE h = handle_of(fd);
    std::size_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < n) {
        OVERLAPPED ov = at_offset(offset + done);
        DWORD put = 0;
        if (!WriteFile(h, p + done, DWORD(std::min(n - done, MAX_IO)), &put, &ov)) throw_last_error("write");
        done += put;
    }
}

OutputFile::OutputFile(const fs::path& path) : path_(path) {
    // Shared as a Linux file is: writers that can only be given a name open it again by `path()`
    // while it is held here, and the name can go while it is open.
    Handle file(open_no_link(path, GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_ALWAYS));
    if (!file.ok()) throw_last_error("open");
    // OPEN_ALWAYS keeps an existing file's bytes; the output starts empty.
    if (!SetEndOfFile(file.h)) throw_last_error("open");
    fd_ = descriptor_for(file, _O_RDWR);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) _close(fd_);
}

void OutputFile::write(const void* data, std::size_t n) {
    HANDLE h = handle_of(fd_);
    auto* p = static_cast<const char*>(data);
    while (n > 0) {
        DWORD put = 0;
        if (!WriteFile(h, p, DWORD(std::min(n, MAX_IO)), &put, nullptr)) throw_last_error("write");
        p += put;
        n -= put;
    }
}

void OutputFile::close(bool flush) {
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    // A device that cannot be flushed answers ERROR_INVALID_FUNCTION, as EINVAL does elsewhere.
    if (flush && !FlushFileBuffers(handle_of(fd))) {
        DWORD err = GetLastError();
        if (err != ERROR_INVALID_FUNCTION) {
            _close(fd);
            throw_last_error("fsync", err);
        }
    }
    if (_close(fd) != 0) throw_errno("close");
}

std::uint64_t OutputFile::size() const { return size_of(handle_of(fd_)); }

std::size_t OutputFile::read_at(std::uint64_t offset, void* buf, std::size_t n) const {
    return pread_full(fd_, offset, buf, n);
}

// A positioned WriteFile moves the handle's position; it is put back so that `write` still
// appends where it left off.
void OutputFile::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    HANDLE h = handle_of(fd_);
    LARGE_INTEGER zero{}, pos{};
    if (!SetFilePointerEx(h, zero, &pos, FILE_CURRENT)) throw_last_error("seek");
    pwrite_full(fd_, offset, data, n);
    if (!SetFilePointerEx(h, pos, nullptr, FILE_BEGIN)) throw_last_error("seek");
}

void copy_range(const InputFile& in, std::uint64_t offset, std::uint64_t len, OutputFile& out) {
    constexpr std::size_t BUF = 1 << 20;
    Bytes buf(BUF);
    std::uint64_t pos = offset;
    while (len > 0) {
        std::size_t want = std::size_t(std::min<std::uint64_t>(len, BUF));
        std::size_t got = in.read_at(pos, buf.data(), want);
        if (got == 0) return;  // the source ended early
        out.write(buf.data(), got);
        pos += got;
        len -= got;
    }
}

void copy_file_data(const InputFile& in, OutputFile& out) { copy_range(in, 0, in.size(), out); }

void copy_file_data(const fs::path& src, const fs::path& dst) {
    InputFile in(src);
    OutputFile out(dst);
    copy_file_data(in, out);
    out.close();
}

PatchFile::PatchFile(const fs::path& path) {
    Handle file(open_no_link(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING));
    if (!file.ok()) throw_last_error("open");
    size_ = size_of(file.h);
    fd_ = descriptor_for(file, _O_RDWR);
}

PatchFile::~PatchFile() {
    if (fd_ >= 0) _close(fd_);
}

void fsync_path(const fs::path& path) {
    Handle file(CreateFileW(win32_path(path).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.ok()) FlushFileBuffers(file.h);
}

bool is_link(const fs::path& path) noexcept {
    // Symbolic links and junctions (mount points) are links; other reparse points, such as the
    // placeholders of cloud-synced folders, are the user's own files and are read as files.
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    return data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
}

}  // namespace quietfile::engine
