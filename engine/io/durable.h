// The file-system steps that put an output on disk safely: claiming a new name, renaming
// without replacing, flushing, carrying the source's permission bits and times, and the unique
// parts of temporary names. Each system has its own implementation (durable_linux.cpp,
// durable_windows.cpp). Failures throw std::system_error carrying the system's error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace quietfile::engine {

namespace fs = std::filesystem;

// Creates `path` as a new, empty file of our own; never through a link. A taken name throws an
// error equal to std::errc::file_exists.
void create_new_file(const fs::path& path);

// Renames without ever replacing an entry that exists; false when the name is taken.
bool rename_noreplace(const fs::path& from, const fs::path& to);
// Renames `from` over `to` in one step (the in-place replacement of a source).
void rename_over(const fs::path& from, const fs::path& to);

// Flushes a folder's entries to disk so that a rename in it survives a crash; best effort.
void flush_folder(const fs::path& dir) noexcept;

struct FileTime {
    std::int64_t sec = 0;   // since 1970-01-01 UTC
    std::int64_t nsec = 0;  // 0..999,999,999
};

// What an output takes from its source: the permission bits (the read-only attribute on
// Windows) and, for a backup, the access and modification times.
struct FileStamp {
    std::uint32_t mode = 0;
    FileTime accessed;
    FileTime modified;
};

// The stamp of the file `path` names (links followed).
FileStamp stamp_of(const fs::path& path);
// Gives a finished output the source's permission bits and, unless `flush` is false, flushes it
// to disk.
void finish_output(const fs::path& path, const FileStamp& source, bool flush = true);
// Gives a backup the source's times and permission bits; only opening it can fail.
void stamp_backup(const fs::path& path, const FileStamp& source);

// Whether the current user may create files in `folder` (an existing folder).
bool folder_writable(const fs::path& folder);

// "<process>-<thread>": a part of a temporary name no other writer uses at the same time.
std::string process_thread_tag();

// Fills `buf` from the system's random source; false when the source failed.
bool random_bytes(void* buf, std::size_t n);

// How a failed write is told to the user.
enum class WriteFailure { other, no_permission, disk_full };
WriteFailure classify_write_error(const std::error_code& ec);

}  // namespace quietfile::engine
