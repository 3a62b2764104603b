// The multi-picture index (an APP2 segment "MPF", NUL, then a TIFF structure) by which MPO files
// and phone photos with a gain map or depth map list the pictures stored after the first one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/formats/image/containers.h"
#include "engine/io/bytes.h"

namespace quietfile::engine::image {

inline constexpr std::string_view MPF_SIGNATURE{"MPF\0", 4};

struct MpfEntry {
    std::uint32_t attribute = 0;  // flags and picture type, as stored
    std::uint32_t size = 0;       // bytes from the picture's SOI through its EOI
    std::uint32_t offset = 0;     // from the index's TIFF header; 0 for the first picture
    std::uint16_t dependent1 = 0, dependent2 = 0;
};

// An index as it stands in one segment payload.
struct MpfIndexData {
    bool little = false;
    std::vector<MpfEntry> entries;
    std::size_t table = 0;  // offset of the entry table inside the payload
};

// Reads the index of one APP2 payload (signature first); empty when it is no index or its
// count, entry table or directory does not hold together.
std::optional<MpfIndexData> parse_mpf_payload(ByteSpan payload);

// The pictures after the first one, each checked against the file: it starts with SOI, lies
// past the first picture's EOI and inside the file, and overlaps no other. Empty when the
// header has no index, or when any entry fails a check (then no further picture can be trusted).
struct MpfPictures {
    const JpegSegment* segment = nullptr;  // the index segment in the layout it was read from
    MpfIndexData index;
    std::vector<ByteSpan> pictures;  // entries 1 .. n-1, in entry order
};
std::optional<MpfPictures> mpf_pictures(ByteSpan jpeg, const JpegLayout& layout);
// The same, walking the file itself.
std::vector<ByteSpan> mpf_secondary_pictures(ByteSpan jpeg);

// A fresh index payload for these entries, with nothing but the version, the count and the
// entry table (no unique picture ids, no attribute directory).
Bytes mpf_index_payload(const std::vector<MpfEntry>& entries, bool little);
// The payload that each further picture carries: the version alone.
Bytes mpf_attribute_payload(bool little);

// Joins a first picture that carries an index segment (built by mpf_index_payload, or copied
// from the source) with the further pictures: the entry table's sizes and offsets are set to
// where the pictures land. Empty when the first picture's index has not one entry per picture.
std::optional<Bytes> mpf_join(Bytes first, const std::vector<Bytes>& further);

}  // namespace quietfile::engine::image
