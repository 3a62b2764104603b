// The package reader and writer of the Office handler, over libzip. Internal to office*.cpp.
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

#include "engine/formats/office/office.h"

namespace quietfile::engine {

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

class PackageWriter {
  public:
    explicit PackageWriter(const fs::path& out);
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;
    ~PackageWriter();

    // Copies member i of `src` with its compressed bytes unchanged.
    void copy_raw(const SourcePackage& src, std::size_t i);
    // Adds member i of `src` with new content, compressed with the member's own method.
    void replace(const SourcePackage& src, std::size_t i, std::string data);
    void add(const PackageMember& m);
    // Writes the archive; after a failure nothing is left at the path by the writer itself.
    void close();

  private:
    void finish_entry(zip_int64_t idx, const CentralEntry& e, std::uint16_t method, bool exact_time,
                      std::time_t mtime, const SourcePackage* src, std::size_t src_index);
    [[noreturn]] void fail();
    void restore_times();

    zip_t* za_ = nullptr;
    fs::path path_;
    // The stored date and time each new member must carry (DOS time, DOS date); libzip takes
    // them through a local time_t, which does not give every stored value back.
    std::vector<std::optional<std::pair<std::uint16_t, std::uint16_t>>> times_;
};

}  // namespace quietfile::engine
