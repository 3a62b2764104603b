// The file-system steps that put an output on disk safely: claiming a new name, renaming
// without replacing, flushing, carrying the source's permission bits and times, and the unique
// parts of temporary names. Each system has its own implementation (durable_linux.cpp,
// durable_windows.cpp). Failures throw std::system_error carrying the system's error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
// Windows) and, for a backup or when asked, the access and modification times (and on Windows
// the creation time, which Linux files do not let a writer set).
struct FileStamp {
    std::uint32_t mode = 0;
    FileTime accessed;
    FileTime modified;
    FileTime created;  // Windows only; zero elsewhere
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

// The process id in a temporary name of ours ("<stem>.quietfile-<process>-<thread><ext>"), or
// nothing when `file_name` is not one.
std::optional<unsigned long> temporary_name_owner(std::string_view file_name);
// Whether a process of that id is running (any process: ids are reused, so a running one is
// never taken for ended).
bool process_running(unsigned long pid) noexcept;
// Removes the temporary files of ours in `dir` whose process has ended: a Quietfile that was
// killed or crashed while writing there, where its output could not be an unnamed file. Only
// regular files of that exact pattern go; a failure leaves the entry.
void remove_leftovers(const fs::path& dir) noexcept;

class OutputFile;

// An output while it is written, in the folder it goes to. On Linux it is an unnamed file
// (O_TMPFILE) that is given its name only when it is put in place, so a kill or a crash leaves
// nothing behind. Where the file system refuses unnamed files, and on Windows, it is a new file
// under `temp_name`, created exclusively and written through the descriptor that created it; so
// is it when `may_be_unnamed` is false, for writers that must reach it by name. Whatever is not
// put in place is removed when this goes.
class PendingOutput {
  public:
    PendingOutput(const fs::path& dir, const fs::path& temp_name, bool may_be_unnamed = true);  // throws
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    OutputFile& file() { return *file_; }
    bool unnamed() const { return unnamed_; }
    // A path the content can be read through before it is placed (the descriptor's entry in
    // /proc for an unnamed file).
    const fs::path& read_path() const;
    // Gives the finished output the source's permission bits (and its times, for a backup or
    // when the user keeps them) and, when `flush`, puts it on disk. The times are set before the
    // output has its name, so no reader ever sees it with the time it was written.
    void finish(const FileStamp& source, bool flush, bool with_times = false);
    // Gives it the free name `to`; false, and nothing changed, when the name is taken.
    bool place_new(const fs::path& to);
    // Replaces `target` with it in one step.
    void place_over(const fs::path& target);
    // Removes it unless it was placed; never fails.
    void discard() noexcept;

  private:
    std::unique_ptr<OutputFile> file_;
    fs::path temp_name_;
    bool unnamed_ = false;
    bool placed_ = false;
};

// Fills `buf` from the system's random source; false when the source failed.
bool random_bytes(void* buf, std::size_t n);

// How a failed write is told to the user.
enum class WriteFailure { other, no_permission, disk_full };
WriteFailure classify_write_error(const std::error_code& ec);

}  // namespace quietfile::engine
