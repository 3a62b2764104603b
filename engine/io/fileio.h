// File helpers for the handlers: whole and bounded reads, positional reads, durable writes and
// a fast copy. Failures throw std::system_error carrying the operating system's error code, so
// the scrub driver can turn them into the right message. The system calls live in fileio_linux.cpp
// and fileio_windows.cpp; a descriptor (`fd`) is a C runtime descriptor on Windows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "engine/io/bytes.h"

namespace quietfile::engine {

namespace fs = std::filesystem;

[[noreturn]] void throw_errno(const char* what);
[[noreturn]] void throw_errno(const char* what, int err);

// Reads up to n bytes at offset, retrying short reads; fewer only at the end of the file.
std::size_t pread_full(int fd, std::uint64_t offset, void* buf, std::size_t n);
// Writes all n bytes at offset.
void pwrite_full(int fd, std::uint64_t offset, const void* buf, std::size_t n);

// A read-only file, read by offset.
class InputFile {
  public:
    explicit InputFile(const fs::path& path);  // throws std::system_error
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::uint64_t size() const { return size_; }
    int fd() const { return fd_; }
    // Reads up to n bytes at offset; fewer only at the end of the file.
    std::size_t read_at(std::uint64_t offset, void* buf, std::size_t n) const;
    Bytes read_range(std::uint64_t offset, std::size_t n) const;

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Reads a whole file, refusing files larger than max_bytes (std::length_error).
Bytes read_file(const fs::path& path, std::uint64_t max_bytes);

// A file opened for writing; the destination name must already exist as a regular file or be
// free. Symbolic links are never followed.
class OutputFile {
  public:
    explicit OutputFile(const fs::path& path);
    // Takes over a descriptor opened for reading and writing; `path` names the same file.
    OutputFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const void* data, std::size_t n);
    void write(ByteSpan b) { write(b.data(), b.size()); }
    int fd() const { return fd_; }
    // Flushes to disk (unless `flush` is false) and closes; errors are thrown (a full disk shows
    // up here on some systems).
    void close(bool flush = true);

    // The name it was opened under, for writers that can only be given a name.
    const fs::path& path() const { return path_; }
    // The current length of the file.
    std::uint64_t size() const;
    // What was written can be read back and changed in place, as a cleaner that copies a file
    // whole and then blanks parts of it does. Neither moves the position `write` appends at.
    std::size_t read_at(std::uint64_t offset, void* buf, std::size_t n) const;
    void write_at(std::uint64_t offset, const void* data, std::size_t n);

  private:
    int fd_ = -1;
    fs::path path_;
};

void write_file(const fs::path& path, ByteSpan data);

// Copies `len` bytes of `in` from `offset` to the end of `out`, with copy_file_range where the
// system offers it and copies fastest that way (sharing blocks where the file system can), and
// large sequential reads and writes otherwise.
void copy_range(const InputFile& in, std::uint64_t offset, std::uint64_t len, OutputFile& out);
// Copies a whole file's data (its main stream only) into `dst`, which is opened as OutputFile.
// Tries a reflink first; the copy is flushed to disk before it returns.
void copy_file_data(const fs::path& src, const fs::path& dst);
// The same into a file already open, which it leaves open and unflushed.
void copy_file_data(const InputFile& in, OutputFile& out);

void fsync_path(const fs::path& path);

// True when `path` itself is a symbolic link (on Windows any reparse point: a link or a
// junction); false when it is anything else or cannot be looked at.
bool is_link(const fs::path& path) noexcept;

// An existing regular file opened to change a few of its bytes in place, read and written by
// offset. Symbolic links are never followed.
class PatchFile {
  public:
    explicit PatchFile(const fs::path& path);  // throws std::system_error
    ~PatchFile();
    PatchFile(const PatchFile&) = delete;
    PatchFile& operator=(const PatchFile&) = delete;

    std::uint64_t size() const { return size_; }
    // Reads up to n bytes at offset; fewer only at the end of the file.
    std::size_t read_at(std::uint64_t offset, void* buf, std::size_t n) const;
    void write_at(std::uint64_t offset, const void* buf, std::size_t n);

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace quietfile::engine
