#include "engine/io/fileio.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <cerrno>
#include <system_error>

namespace quietfile::engine {

InputFile::InputFile(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw_errno("open");
    struct stat st {};
    if (fstat(fd_, &st) != 0) {
        int err = errno;
        ::close(fd_);
        throw_errno("stat", err);
    }
    size_ = std::uint64_t(st.st_size);
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t pread_full(int fd, std::uint64_t offset, void* buf, std::size_t n) {
    std::size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        ssize_t r = ::pread(fd, p + done, n - done, off_t(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw_errno("read");
        }
        if (r == 0) break;
        done += std::size_t(r);
    }
    return done;
}

void pwrite_full(int fd, std::uint64_t offset, const void* buf, std::size_t n) {
    std::size_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < n) {
        ssize_t w = ::pwrite(fd, p + done, n - done, off_t(offset + done));
        if (w < 0) {
            if (errno == EINTR) continue;
            throw_errno("write");
        }
        done += std::size_t(w);
    }
}

OutputFile::OutputFile(const fs::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) throw_errno("open");
    // Truncated only when there is something to drop: ext4 takes a truncation to zero as a file
    // being replaced and pushes all its data to disk on close, which for a fresh output (the
    // driver's claimed, empty temporary file) costs as much as the copy itself.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || (st.st_size != 0 && ::ftruncate(fd_, 0) != 0)) {
        int err = errno;
        ::close(fd_);
        fd_ = -1;
        throw_errno("open", err);
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void OutputFile::write(const void* data, std::size_t n) {
    auto* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw_errno("write");
        }
        p += w;
        n -= std::size_t(w);
    }
}

void OutputFile::close(bool flush) {
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    if (flush && ::fsync(fd) != 0 && errno != EINVAL) {
        int err = errno;
        ::close(fd);
        throw_errno("fsync", err);
    }
    if (::close(fd) != 0) throw_errno("close");
}

std::uint64_t OutputFile::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw_errno("stat");
    return std::uint64_t(st.st_size);
}

std::size_t OutputFile::read_at(std::uint64_t offset, void* buf, std::size_t n) const {
    return pread_full(fd_, offset, buf, n);
}

void OutputFile::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    pwrite_full(fd_, offset, data, n);
}

namespace {

// How a range is best copied into the copy's file system.
struct CopyPlan {
    bool kernel = true;      // by copy_file_range; else read and written through a buffer
    std::uint64_t head = 0;  // copied first, so that the rest starts on a block boundary
};

CopyPlan plan_copy(loff_t src_off, std::uint64_t len, const OutputFile& out) {
    CopyPlan plan;
    struct statfs fs {};
    struct stat st {};
    off_t dst_off = ::lseek(out.fd(), 0, SEEK_CUR);
    if (dst_off < 0 || ::fstatfs(out.fd(), &fs) != 0 || ::fstat(out.fd(), &st) != 0 || st.st_blksize <= 0)
        return plan;
    auto block = std::uint64_t(st.st_blksize);
    std::uint64_t src = std::uint64_t(src_off) % block, dst = std::uint64_t(dst_off) % block;
    bool shares = fs.f_type == BTRFS_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC;
    bool local = shares || fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == TMPFS_MAGIC;
    if (src != dst) {
        // A range that starts at different places within a block in the two files (audio
        // moved to the front of its copy) is copied by the kernel a piece of a page at a time;
        // on a local disk reading and writing through a buffer takes a third less time. Network
        // file systems may copy on the server, so they keep the kernel's copy.
        plan.kernel = !local;
    } else if (shares && src != 0) {
        // btrfs and XFS share the blocks of a range copy_file_range is given only when both of
        // its starts are on a block boundary. A clean copy that keeps the source's layout (a
        // movie) has the same offsets in both files, so a first short copy up to the boundary
        // lets the rest be shared. Elsewhere the range goes in one call: on ext4 a copy split
        // this way takes a third longer.
        plan.head = std::min(len, block - src);
    }
    return plan;
}

}  // namespace

void copy_range(const InputFile& in, std::uint64_t offset, std::uint64_t len, OutputFile& out) {
    loff_t src_off = loff_t(offset);
    CopyPlan plan = plan_copy(src_off, len, out);
    bool kernel_copy = plan.kernel;
    std::uint64_t head = plan.head;
    while (len > 0 && kernel_copy) {
        std::size_t chunk = std::size_t(std::min<std::uint64_t>(len, std::uint64_t(1) << 30));
        if (head > 0) chunk = std::size_t(head);
        ssize_t n = ::copy_file_range(in.fd(), &src_off, out.fd(), nullptr, chunk, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                errno == EBADF) {
                kernel_copy = false;
                break;
            }
            throw_errno("copy");
        }
        if (n == 0) return;  // the source ended early
        len -= std::uint64_t(n);
        head -= std::min(head, std::uint64_t(n));
    }
    if (len == 0) return;
    constexpr std::size_t BUF = 1 << 20;
    Bytes buf(BUF);
    std::uint64_t pos = std::uint64_t(src_off);
    while (len > 0) {
        std::size_t want = std::size_t(std::min<std::uint64_t>(len, BUF));
        std::size_t got = in.read_at(pos, buf.data(), want);
        if (got == 0) return;
        out.write(buf.data(), got);
        pos += got;
        len -= got;
    }
}

void copy_file_data(const InputFile& in, OutputFile& out) {
    // A reflink shares the blocks on file systems that support it (btrfs, XFS): instant and
    // without extra space. Elsewhere copy_file_range lets the kernel copy.
    if (::ioctl(out.fd(), FICLONE, in.fd()) == 0) return;
    copy_range(in, 0, in.size(), out);
}

void copy_file_data(const fs::path& src, const fs::path& dst) {
    InputFile in(src);
    OutputFile out(dst);
    copy_file_data(in, out);
    out.close();
}

PatchFile::PatchFile(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) throw_errno("open");
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        int err = errno;
        ::close(fd_);
        throw_errno("stat", err);
    }
    size_ = std::uint64_t(st.st_size);
}

PatchFile::~PatchFile() {
    if (fd_ >= 0) ::close(fd_);
}

void fsync_path(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool is_link(const fs::path& path) noexcept {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace quietfile::engine
