// ZIP and TAR archives (plain, gzip, xz or bzip2 compressed): the format rows, the readers and
// the cleaners. An archive is never unpacked to disk: its own traces (comments, times, owners,
// extra fields, pax records) are read from its headers, and each member of a kind the format
// table reads is read and cleaned in memory through the table; every other member is copied
// with its stored bytes. Member names are never used as paths.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/format.h"

namespace quietfile::engine {

inline constexpr std::string_view ZIP_EXTS[] = {".zip"};
inline constexpr std::string_view TAR_EXTS[] = {".tar", ".tgz", ".tar.gz", ".tar.xz", ".tar.bz2"};

extern const Format ZIP_FORMAT;
extern const Format TAR_FORMAT;

namespace archive {

// An archive refused for a reason the user is told (a translation key).
class Refused : public std::runtime_error {
  public:
    explicit Refused(const std::string& message) : std::runtime_error(message) {}
};

// Where bytes come from and go to: a file or memory.
class Source {
  public:
    virtual ~Source() = default;
    // Up to n bytes; fewer only at the end. Throws std::system_error on failure.
    virtual std::size_t read(void* buf, std::size_t n) = 0;
};
class Sink {
  public:
    virtual ~Sink() = default;
    virtual void write(const void* data, std::size_t n) = 0;
    void write(ByteSpan b) { write(b.data(), b.size()); }
};
class BytesSink : public Sink {
  public:
    void write(const void* data, std::size_t n) override;
    using Sink::write;
    Bytes bytes;
};
class SpanSource : public Source {
  public:
    explicit SpanSource(ByteSpan data) : data_(data) {}
    std::size_t read(void* buf, std::size_t n) override;

  private:
    ByteSpan data_;
    std::size_t pos_ = 0;
};

// Reads up to n bytes at an offset; fewer only at the end.
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* buf, std::size_t n)>;

// How a cleaner treats the archive's own records: everything removes comments, extra fields,
// owners and times; location keeps them and cleans the members only.
struct CleanMode {
    ScrubOptions opts;
    bool everything() const { return !opts.gps_only(); }
};

// The fixed times of a clean copy in everything mode: 1980-01-01 00:00, the earliest a ZIP can
// store, as a DOS date and time and (for TAR) as seconds since 1970 in UTC.
inline constexpr std::uint16_t FIXED_DOS_DATE = (0 << 9) | (1 << 5) | 1;
inline constexpr std::uint16_t FIXED_DOS_TIME = 0;
inline constexpr std::int64_t FIXED_TAR_MTIME = 315532800;

// ZIP: whether the head is a ZIP archive's first local header that no other ZIP-based format
// claims by its first member; the reveal and the clean copy.
bool zip_sniff(ByteSpan head);
std::vector<Field> zip_reveal(const ReadAt& read_at, std::uint64_t size);
void zip_clean(const ReadAt& read_at, std::uint64_t size, Sink& out, const CleanMode& mode);

// TAR: the compression layer its first bytes show, whether they hold a TAR, the reveal and the
// clean copy (written with the source's compression).
enum class Layer { none, gzip, xz, bzip2 };
Layer layer_of(ByteSpan head);
bool tar_sniff(ByteSpan head);
std::vector<Field> tar_reveal(Source& in);
void tar_clean(Source& in, Sink& out, const CleanMode& mode);

}  // namespace archive

}  // namespace quietfile::engine
