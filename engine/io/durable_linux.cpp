/*
 * Creates, stamps, flushes and names output files through Linux system calls. A PendingOutput
 * opens an unnamed or a temporary file, is written through its OutputFile, then goes through
 * finish and one of place_new or place_over, in that order, since placing closes the descriptor
 * that finish works on. The flags unnamed_ and placed_ tell discard, which the destructor runs,
 * whether a temporary name has to be removed. The free functions do similar steps for files known
 * by path.
 */
#include "engine/io/durable.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include "engine/io/fileio.h"

namespace quietfile::engine {

namespace {

// Looks at the entry itself, so a dangling link counts as existing; a lookup that fails gives
// false.
bool entry_exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

FileTime file_time(const struct timespec& t) {
    return FileTime{std::int64_t(t.tv_sec), std::int64_t(t.tv_nsec)};
}

struct timespec timespec_of(const FileTime& t) {
    struct timespec ts {};
    ts.tv_sec = time_t(t.sec);
    ts.tv_nsec = long(t.nsec);
    return ts;
}

}  // namespace

void create_new_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw_errno("create");
    ::close(fd);
}

bool rename_noreplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // These three codes mean the flag or the call is not supported here; any other is a real
    // failure and is thrown.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) throw_errno("rename");
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    // Reached when the hard link was refused for another reason than a taken name. A plain rename
    // would replace an entry, so the name is looked up first.
    if (entry_exists(to)) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) throw_errno("rename");
    return true;
}

void rename_over(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw_errno("rename");
}

void flush_folder(const fs::path& dir) noexcept {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

FileStamp stamp_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw_errno("stat");
    // st_mode also holds the file type, so users of the stamp mask it: 0100644 & 0777 gives 0644.
    return FileStamp{std::uint32_t(st.st_mode), file_time(st.st_atim), file_time(st.st_mtim), FileTime{}};
}

void finish_output(const fs::path& path, const FileStamp& source, bool flush) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw_errno("open");
    if (::fchmod(fd, mode_t(source.mode & 0777)) != 0) {
        // Saved at once, because close may overwrite errno.
        int err = errno;
        ::close(fd);
        throw_errno("chmod", err);
    }
    // EINVAL means the file does not support syncing, which is not counted as a failure.
    if (flush && ::fsync(fd) != 0 && errno != EINVAL) {
        int err = errno;
        ::close(fd);
        throw_errno("fsync", err);
    }
    ::close(fd);
}

void stamp_backup(const fs::path& path, const FileStamp& source) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw_errno("open");
    // futimens expects the access time first, then the modification time.
    struct timespec times[2] = {timespec_of(source.accessed), timespec_of(source.modified)};
    ::futimens(fd, times);
    ::fchmod(fd, mode_t(source.mode & 0777));
    ::close(fd);
}

bool folder_writable(const fs::path& folder) { return ::access(folder.c_str(), W_OK) == 0; }

std::string process_thread_tag() {
    long tid = long(::syscall(SYS_gettid));
    return std::to_string(::getpid()) + "-" + std::to_string(tid);
}

bool process_running(unsigned long pid) noexcept {
    // To kill, 0 means the caller's own process group, and a larger value would turn negative as a
    // pid_t and address a group too.
    if (pid == 0 || pid > 0x7FFFFFFFu) return false;
    // Signal 0 only checks that the process exists; EPERM means it does but belongs to another
    // user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

namespace {

fs::path proc_entry(int fd) { return fs::path("/proc/self/fd") / std::to_string(fd); }

// Links the unnamed file open as `fd` under `to`; false when the name is taken.
bool link_unnamed(int fd, const fs::path& to) {
    // Through /proc any user may link a file it opened; AT_EMPTY_PATH needs a privilege.
    if (::linkat(AT_FDCWD, proc_entry(fd).c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    if (::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    throw_errno("link");
}

// What was placed is done: a failure to close it changes nothing on disk.
void close_placed(OutputFile& file) noexcept {
    try {
        file.close(false);
    } catch (...) {
    }
}

}  // namespace

PendingOutput::PendingOutput(const fs::path& dir, const fs::path& temp_name, bool may_be_unnamed)
    : temp_name_(temp_name) {
    // Any refusal (a file system or kernel without unnamed files, no /proc to link it through)
    // falls back to a named file, whose own creation then tells a real error.
    int fd = may_be_unnamed ? ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
    if (fd >= 0) {
        fs::path entry = proc_entry(fd);
        // Without a reachable /proc entry the file could not be read by path, so the named file is
        // used instead.
        if (::access(entry.c_str(), F_OK) == 0) {
            file_ = std::make_unique<OutputFile>(fd, entry);
            unnamed_ = true;
            return;
        }
        ::close(fd);
    }
    fd = ::open(temp_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw_errno("create");
    file_ = std::make_unique<OutputFile>(fd, temp_name);
}

PendingOutput::~PendingOutput() { discard(); }

const fs::path& PendingOutput::read_path() const { return file_->path(); }

void PendingOutput::finish(const FileStamp& source, bool flush, bool with_times) {
    int fd = file_->fd();
    // Call this after the last write, which would move the modification time again.
    if (with_times) {
        struct timespec times[2] = {timespec_of(source.accessed), timespec_of(source.modified)};
        ::futimens(fd, times);
    }
    if (::fchmod(fd, mode_t(source.mode & 0777)) != 0) throw_errno("chmod");
    if (flush && ::fsync(fd) != 0 && errno != EINVAL) throw_errno("fsync");
}

bool PendingOutput::place_new(const fs::path& to) {
    if (unnamed_) {
        // On false the descriptor stays open, so the caller can try another name.
        if (!link_unnamed(file_->fd(), to)) return false;
    } else if (!rename_noreplace(temp_name_, to)) {
        return false;
    }
    placed_ = true;
    close_placed(*file_);
    return true;
}

void PendingOutput::place_over(const fs::path& target) {
    if (unnamed_) {
        // A rename needs a name to move from: the file takes its temporary name only for the
        // moment between the link and the rename.
        if (!link_unnamed(file_->fd(), temp_name_)) {
            ::unlink(temp_name_.c_str());
            // An entry already held the temporary name; it was removed, and the link is tried once
            // more.
            if (!link_unnamed(file_->fd(), temp_name_)) throw_errno("link", EEXIST);
        }
        // From here the file has a name, so if the rename throws, discard unlinks it.
        unnamed_ = false;
    }
    rename_over(temp_name_, target);
    placed_ = true;
    close_placed(*file_);
}

void PendingOutput::discard() noexcept {
    if (placed_ || !file_) return;
    close_placed(*file_);
    // An unnamed file needs no unlink: it vanishes when its last descriptor closes.
    if (!unnamed_) ::unlink(temp_name_.c_str());
    file_.reset();
}

// A short count is a failure too, so a partly filled buffer is never reported as good.
bool random_bytes(void* buf, std::size_t n) { return ::getrandom(buf, n, 0) == ssize_t(n); }

WriteFailure classify_write_error(const std::error_code& ec) {
    auto cond = ec.default_error_condition();
    // Codes without a generic equivalent become 0, which matches no case below and ends as other.
    int e = cond.category() == std::generic_category() ? cond.value() : 0;
    if (e == EACCES || e == EPERM || e == EROFS) return WriteFailure::no_permission;
    if (e == ENOSPC || e == EDQUOT) return WriteFailure::disk_full;
    return WriteFailure::other;
}

}  // namespace quietfile::engine
