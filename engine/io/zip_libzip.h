// The package reader and writer of the document formats, over libzip. Internal to the engine:
// only its code has libzip's headers.
//
// The writer builds a new archive member by member. A member that the rewrite leaves alone is
// copied with its compressed bytes as they stand; a changed one is compressed again. Either way
// the new member keeps the source's name bytes, modification date and time, compression method,
// attributes and extra fields.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <zip.h>

#include "engine/io/fileio.h"
#include "engine/io/zip_package.h"

namespace quietfile::engine {

// The libzip calls of the package code. Where the build names the library (QF_ZIP_LIBRARY), it is
// opened the first time a package needs it: libzip brings a cryptography library along,
// and loading both at start-up costs every run of the program. Elsewhere the calls are the
// linked functions.
#define QF_ZIP_CALLS(X)                 \
    X(zip_close)                        \
    X(zip_compression_method_supported) \
    X(zip_discard)                      \
    X(zip_error_code_system)            \
    X(zip_error_fini)                   \
    X(zip_error_init)                   \
    X(zip_error_init_with_code)         \
    X(zip_error_set)                    \
    X(zip_error_strerror)               \
    X(zip_error_system_type)            \
    X(zip_error_to_data)                \
    X(zip_fclose)                       \
    X(zip_file_add)                     \
    X(zip_file_extra_field_get)         \
    X(zip_file_extra_field_set)         \
    X(zip_file_extra_fields_count)      \
    X(zip_file_get_comment)             \
    X(zip_file_get_error)               \
    X(zip_file_get_external_attributes) \
    X(zip_file_set_comment)             \
    X(zip_file_set_dostime)             \
    X(zip_file_set_external_attributes) \
    X(zip_file_set_mtime)               \
    X(zip_fopen)                        \
    X(zip_fopen_index)                  \
    X(zip_fread)                        \
    X(zip_get_error)                    \
    X(zip_get_name)                     \
    X(zip_get_num_entries)              \
    X(zip_open)                         \
    X(zip_open_from_source)             \
    X(zip_set_file_compression)         \
    X(zip_source_buffer)                \
    X(zip_source_buffer_create)         \
    X(zip_source_free)                  \
    X(zip_source_function_create)       \
    X(zip_source_make_command_bitmap)   \
    X(zip_source_seek_compute_offset)   \
    X(zip_source_zip)                   \
    X(zip_stat)                         \
    X(zip_stat_index)                   \
    X(zip_stat_init)

struct ZipCalls {
#define QF_ZIP_POINTER(name) decltype(&::name) name = nullptr;
    QF_ZIP_CALLS(QF_ZIP_POINTER)
#undef QF_ZIP_POINTER
};

// libzip's calls; throws ZipError when the library cannot be opened.
const ZipCalls& zip_lib();

// A libzip failure: its description, and the operating system's error number when the
// failure came from the system (0 otherwise).
class ZipError : public std::runtime_error {
  public:
    ZipError(const std::string& what, int sys_errno = 0) : std::runtime_error(what), sys_errno(sys_errno) {}
    int sys_errno;
};

class SourcePackage {
  public:
    static SourcePackage open_file(const fs::path& path);
    static SourcePackage open_memory(ByteSpan data);
    SourcePackage(SourcePackage&& other) noexcept;
    SourcePackage& operator=(SourcePackage&&) = delete;
    ~SourcePackage();

    std::size_t count() const { return names_.size(); }
    const std::string& name(std::size_t i) const { return names_.at(i); }
    const std::vector<std::string>& names() const { return names_; }
    // Index of the first member of exactly that name.
    std::optional<std::size_t> find(std::string_view name) const;

    // The member's unpacked bytes; absent when they would exceed `cap`. Throws ZipError when
    // the member is damaged, encrypted or cannot be read.
    std::optional<std::string> read(std::size_t i, std::uint64_t cap) const;
    // The member's bytes as stored (compressed), with the same cap.
    std::optional<std::string> read_raw(std::size_t i, std::uint64_t cap) const;
    // The first `n` unpacked bytes of the member (fewer when it is shorter).
    std::string read_head(std::size_t i, std::size_t n) const;

    // The stored record of a member: from the central directory when it could be read and
    // agrees with libzip's listing, else rebuilt from what libzip reports.
    CentralEntry entry(std::size_t i) const;
    bool exact_times() const { return !raw_.empty(); }
    zip_stat_t stat(std::size_t i) const;
    zip_t* handle() const { return za_; }

  private:
    explicit SourcePackage(zip_t* za);
    void load(const ReadAt& read_at, std::uint64_t size);

    zip_t* za_ = nullptr;
    std::vector<std::string> names_;
    std::vector<CentralEntry> raw_;
};

// Where the package writer puts the archive: read and written by offset, so that libzip can
// go back to patch sizes and the stored times can be fixed after it has finished.
class PackageSink {
  public:
    virtual ~PackageSink() = default;
    virtual std::uint64_t size() const = 0;
    virtual std::size_t read_at(std::uint64_t offset, void* buf, std::size_t n) const = 0;
    // Throws std::system_error when the bytes cannot be written.
    virtual void write_at(std::uint64_t offset, const void* data, std::size_t n) = 0;
};

// The driver's output file. It starts empty, and the archive is written from its start.
class FileSink : public PackageSink {
  public:
    explicit FileSink(OutputFile& out) : out_(out) {}
    std::uint64_t size() const override;
    std::size_t read_at(std::uint64_t offset, void* buf, std::size_t n) const override;
    void write_at(std::uint64_t offset, const void* data, std::size_t n) override;

  private:
    OutputFile& out_;
};

// An archive built in memory: a package nested in another one.
class MemorySink : public PackageSink {
  public:
    std::uint64_t size() const override { return data_.size(); }
    std::size_t read_at(std::uint64_t offset, void* buf, std::size_t n) const override;
    void write_at(std::uint64_t offset, const void* data, std::size_t n) override;
    std::string take() { return std::move(data_); }

  private:
    std::string data_;
};

class PackageWriter {
  public:
    // The sink must stay alive until the writer is closed or destroyed.
    explicit PackageWriter(PackageSink& out);
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;
    ~PackageWriter();

    // Copies member i of `src` with its compressed bytes unchanged.
    void copy_raw(const SourcePackage& src, std::size_t i);
    // Adds member i of `src` with new content, compressed with the member's own method.
    void replace(const SourcePackage& src, std::size_t i, std::string data);
    void add(const PackageMember& m);
    // Every member added from here on carries FIXED_DOS_TIME and FIXED_DOS_DATE, and none keeps
    // the extra fields that hold its own times or its owner's ids.
    void fix_times() { fixed_times_ = true; }
    // Writes the archive into the sink; after a failure the sink holds an incomplete archive,
    // which its owner discards.
    void close();

  private:
    // Adds a member from the source (which it then owns); a null source is libzip's failure.
    zip_int64_t add_source(const std::string& name, zip_source_t* s, zip_flags_t flags);
    void finish_entry(zip_int64_t idx, const CentralEntry& e, std::uint16_t method, bool exact_time,
                      std::time_t mtime, const SourcePackage* src, std::size_t src_index);
    [[noreturn]] void fail();
    void restore_times();

    static zip_int64_t sink_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd);

    PackageSink& sink_;
    bool fixed_times_ = false;
    zip_error_t error_;
    std::uint64_t write_pos_ = 0;
    std::uint64_t read_pos_ = 0;
    zip_t* za_ = nullptr;
    // The stored date and time each new member must carry (DOS time, DOS date); libzip takes
    // them through a local time_t, which does not give every stored value back.
    std::vector<std::optional<std::pair<std::uint16_t, std::uint16_t>>> times_;
};

}  // namespace quietfile::engine
