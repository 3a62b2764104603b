// The parts of the file helpers that are the same on every system; the system calls are in
// fileio_linux.cpp and fileio_windows.cpp.
#include "engine/io/fileio.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace quietfile::engine {

// Takes the code explicitly for callers that must clean up, and may disturb errno, before
// throwing.
void throw_errno(const char* what, int err) { throw std::system_error(err, std::generic_category(), what); }
// Has to follow the failed call directly, before anything else can change errno.
void throw_errno(const char* what) { throw_errno(what, errno); }

std::size_t InputFile::read_at(std::uint64_t offset, void* buf, std::size_t n) const {
    return pread_full(fd_, offset, buf, n);
}

Bytes InputFile::read_range(std::uint64_t offset, std::size_t n) const {
    if (offset >= size_) return {};
    // Limits the allocation to what the file holds: at offset 90 of 100 bytes, a request for 50
    // becomes 10. The check above keeps the subtraction from wrapping.
    n = std::size_t(std::min<std::uint64_t>(n, size_ - offset));
    Bytes b(n);
    // Shrinks the buffer if fewer bytes arrive than the recorded size promised.
    b.resize(read_at(offset, b.data(), n));
    return b;
}

Bytes read_file(const fs::path& path, std::uint64_t max_bytes) {
    InputFile in(path);
    // Checked before any buffer is allocated.
    if (in.size() > max_bytes) throw std::length_error("file too large");
    return in.read_range(0, std::size_t(in.size()));
}

std::size_t PatchFile::read_at(std::uint64_t offset, void* buf, std::size_t n) const {
    return pread_full(fd_, offset, buf, n);
}

void PatchFile::write_at(std::uint64_t offset, const void* buf, std::size_t n) {
    pwrite_full(fd_, offset, buf, n);
}

void write_file(const fs::path& path, ByteSpan data) {
    OutputFile out(path);
    out.write(data);
    // Closed explicitly so that a flush error reaches the caller as an exception.
    out.close();
}

}  // namespace quietfile::engine
