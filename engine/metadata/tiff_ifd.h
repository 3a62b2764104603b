// A bounded reader of TIFF structures (the EXIF block is one): image file directories, their
// entries and values, the EXIF, GPS and interoperability sub-directories, and the in-place
// removal of the GPS directory.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/io/bytes.h"

namespace quietfile::engine::metadata {

inline constexpr std::uint16_t TAG_ORIENTATION = 274;
inline constexpr std::uint16_t TAG_XMP = 700;
inline constexpr std::uint16_t TAG_IPTC = 33723;
inline constexpr std::uint16_t TAG_PHOTOSHOP = 34377;
inline constexpr std::uint16_t TAG_EXIF_IFD = 34665;
inline constexpr std::uint16_t TAG_GPS_IFD = 34853;
inline constexpr std::uint16_t TAG_ICC = 34675;
inline constexpr std::uint16_t TAG_INTEROP_IFD = 40965;
inline constexpr std::uint16_t TAG_SUB_IFDS = 330;

enum TiffType : std::uint16_t {
    T_BYTE = 1,
    T_ASCII = 2,
    T_SHORT = 3,
    T_LONG = 4,
    T_RATIONAL = 5,
    T_SBYTE = 6,
    T_UNDEFINED = 7,
    T_SSHORT = 8,
    T_SLONG = 9,
    T_SRATIONAL = 10,
    T_FLOAT = 11,
    T_DOUBLE = 12,
    T_IFD = 13,
    T_LONG8 = 16,
    T_SLONG8 = 17,
    T_IFD8 = 18,
};

// Size of one value of a type; 0 for unknown types.
std::size_t tiff_type_size(std::uint16_t type);

struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    ByteSpan value;  // the value bytes, inside the TIFF data; empty when they lie outside it
    bool value_ok = false;
};

struct TiffIfd {
    std::uint64_t offset = 0;
    std::vector<TiffEntry> entries;  // in file order
    std::uint64_t next = 0;          // offset of the next directory in the chain, 0 at its end

    const TiffEntry* find(std::uint16_t tag) const;
};

// A view of one TIFF structure (classic or BigTIFF), byte order from its header.
class TiffView {
  public:
    // Empty optional when the header is not a TIFF header.
    static std::optional<TiffView> open(ByteSpan data);

    ByteSpan data() const { return data_; }
    bool little() const { return little_; }
    bool big_tiff() const { return big_; }
    std::uint64_t first_ifd() const { return first_; }
    std::size_t entry_size() const { return big_ ? 20 : 12; }
    std::size_t count_size() const { return big_ ? 8 : 2; }
    std::size_t offset_size() const { return big_ ? 8 : 4; }

    std::uint16_t u16(std::uint64_t off) const;
    std::uint32_t u32(std::uint64_t off) const;
    std::uint64_t u64(std::uint64_t off) const;
    std::uint64_t uoff(std::uint64_t off) const { return big_ ? u64(off) : u32(off); }

    // Reads the directory at `offset`; empty when its entry table does not fit.
    std::optional<TiffIfd> read_ifd(std::uint64_t offset) const;

    // Numbers of an entry (integers, rationals, floats); a rational with a zero denominator
    // is absent. Empty for other types.
    std::vector<std::optional<double>> numbers(const TiffEntry& e) const;
    // First integer value of an entry, when it has one.
    std::optional<std::uint64_t> first_uint(const TiffEntry& e) const;
    // The offset a sub-directory pointer holds. Writers store these as LONG, IFD or (some
    // cameras) SLONG, and BigTIFF as LONG8 or IFD8; a negative SLONG points nowhere.
    std::optional<std::uint64_t> pointer(const TiffEntry& e) const;

  private:
    ByteSpan data_;
    bool little_ = false;
    bool big_ = false;
    std::uint64_t first_ = 0;
};

// Text of an ASCII or UNDEFINED entry: the bytes with trailing NULs removed.
std::string tiff_text(const TiffEntry& e);

// The directories that metadata readers look at.
struct ExifTree {
    std::optional<TiffView> view;
    std::optional<TiffIfd> ifd0;
    std::optional<TiffIfd> exif;
    std::optional<TiffIfd> gps;
};

// Reads the primary directory and its EXIF and GPS sub-directories. Never throws; what cannot
// be read stays empty.
ExifTree read_exif_tree(ByteSpan tiff);

// Visits every directory reachable from the header (the main chain, SubIFDs, EXIF, GPS and
// interoperability pointers) with a loop guard and the depth and count limits. Used to check
// the walker as a whole; returns the number of directories read.
std::size_t walk_all_ifds(ByteSpan tiff);

// The number of bytes of a TIFF structure that nothing reachable from its header points at:
// not the header, a directory's table, an entry's value, the strips, tiles or thumbnail, nor
// the values of a maker note's own directory. Zero fill and the short gaps writers leave to
// align values are not counted. Empty when the structure is too large to walk whole.
std::optional<std::uint64_t> tiff_unreferenced_bytes(ByteSpan tiff);
// The same bytes as ranges [begin, end), in file order.
std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> tiff_unreferenced_ranges(ByteSpan tiff);

// Takes the GPS directory out of a TIFF structure in place: the pointer entry leaves the
// primary directory (the entries after it move up, the freed slot is zeroed) and the GPS
// directory's table and out-of-line values are zeroed, each only where it shares no byte with
// the header, another directory or its values, or the image data. Every other offset stays valid.
// Returns true when a GPS pointer was found and removed. The maker note's city settings (see
// makernote_location_in_place) are blanked with it, and count as a change too.
bool remove_gps_in_place(std::span<std::uint8_t> tiff);

}  // namespace quietfile::engine::metadata
