// ISO base-media boxes (MP4, QuickTime, HEIF, AVIF and the rest of that family): the bounded
// box header reader and walker, and the box writer.
//
// Every offset is a position in the buffer being walked; a walk never reads outside
// [start, end) and never outside the buffer, and a malformed box ends the walk of its range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/bytes.h"

namespace quietfile::engine {

// A box type, the four bytes read as a big-endian number. Types starting with 0xA9 are
// written "\xA9xyz".
using FourCC = std::uint32_t;

constexpr FourCC fourcc(const char (&t)[5]) {
    return (FourCC(std::uint8_t(t[0])) << 24) | (FourCC(std::uint8_t(t[1])) << 16) |
           (FourCC(std::uint8_t(t[2])) << 8) | FourCC(std::uint8_t(t[3]));
}
// The four type bytes as a string (for messages in tests and for handler types).
std::string fourcc_text(FourCC t);

// A box header: its type, its length (8, or 16 with a 64-bit size) and the box's size, header
// included.
struct IsoBoxHeader {
    FourCC type = 0;
    std::size_t header = 0;
    std::uint64_t size = 0;
};
// The header of a box whose first bytes are `head` (up to 16), with `room` bytes from the box's
// start to the end of its range. A size of 0 runs to the end of the range; a size of 1 takes the
// 64-bit size that follows. Empty when the box cannot hold its header or runs past the range.
std::optional<IsoBoxHeader> iso_box_header(ByteSpan head, std::uint64_t room);

// One box found in a range: payload [ps, pe), header starting at bs.
struct BoxSpan {
    FourCC type = 0;
    std::size_t ps = 0;
    std::size_t pe = 0;
    std::size_t bs = 0;

    std::size_t payload_size() const { return pe - ps; }
};

// Calls `visit` for each box in buf[start, end), in order. A box of size 0 runs to `end`; a
// size of 1 takes the 64-bit size that follows. The walk stops at a box smaller than its header
// or running past `end`. The visitor may rewrite bytes inside the box it is given (not its size
// fields); the walk continues after the box by the size it read.
void walk_boxes(ByteSpan buf, std::size_t start, std::size_t end,
                const std::function<void(const BoxSpan&)>& visit);
std::vector<BoxSpan> _boxes(ByteSpan buf, std::size_t start, std::size_t end);
std::optional<BoxSpan> _find_box(ByteSpan buf, std::size_t start, std::size_t end, FourCC type);

// Box writer: size (8 + payload) as 32-bit big-endian, the four type bytes, the payload.
// `type` must be four bytes ("\xA9xyz" for the 0xA9 types).
Bytes iso_box(std::string_view type, ByteSpan payload);
inline Bytes iso_box(std::string_view type, const Bytes& payload) { return iso_box(type, ByteSpan(payload)); }
// The same with a 64-bit header (size field 1, then the 64-bit size).
Bytes iso_box64(std::string_view type, ByteSpan payload);
// Starts a box in `out` whose size `close_box` fills in, and returns where it starts.
std::size_t open_box(Bytes& out, std::string_view type);
// Writes the size of the box opened at `at` (everything appended since); false, and nothing
// written, when it does not fit a 32-bit size.
bool close_box(Bytes& out, std::size_t at);
// A full box's version and 24-bit flags.
void put_full_box(Bytes& out, std::uint8_t version, std::uint32_t flags);

}  // namespace quietfile::engine
