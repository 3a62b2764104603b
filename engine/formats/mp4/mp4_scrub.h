// In-place cleaning of MP4 / QuickTime movie boxes: metadata boxes become "free" boxes of the
// same length with zeroed payloads and header times are zeroed, so no box changes size and
// every chunk offset stays valid. `_scrub_mp4` itself is declared in mp4.h.
#pragma once

#include <cstddef>
#include <span>

#include "engine/formats/mp4/mp4_boxes.h"

namespace quietfile::engine {

using MutableBytes = std::span<std::uint8_t>;

// Location atoms removed in location-only mode.
inline constexpr FourCC LOCATION_UDTA[] = {fourcc("\xA9xyz"), fourcc("loci")};

// Cleans a buffer holding one whole movie box (header included) in place; throws ScrubError
// when it holds no movie box. `keep_date` (everything mode) keeps the creation times and the
// capture date items.
void _scrub_moov(MutableBytes moov, bool gps_only, bool keep_date = false);
// Cleans one user-data or metadata box given its payload [ps, pe) and header start bs.
void _scrub_udta_inplace(MutableBytes buf, std::size_t ps, std::size_t pe, std::size_t bs, bool gps_only,
                         bool keep_date = false);
void _scrub_meta_inplace(MutableBytes buf, std::size_t ps, std::size_t pe, std::size_t bs, bool gps_only,
                         bool keep_date = false);
// Turns the box with header at bs and payload end pe into a "free" box with a zero payload,
// keeping its size fields.
void _free_box(MutableBytes buf, std::size_t bs, std::size_t pe);
// Blanks the maker's id and the name of a handler box with payload [ps, pe): "Core Media Video"
// and "appl" name the platform that wrote the file.
void _neutral_handler(MutableBytes buf, std::size_t ps, std::size_t pe);
// Blanks the vendor of each audio or video sample description of a sample-description payload.
void _neutral_sample_vendors(MutableBytes buf, std::size_t ps, std::size_t pe);
// Zeroes the creation and modification times of an mvhd/tkhd/mdhd payload [ps, pe), or the
// modification time alone when `keep_creation`.
void _zero_times(MutableBytes buf, std::size_t ps, std::size_t pe, bool keep_creation = false);

}  // namespace quietfile::engine
