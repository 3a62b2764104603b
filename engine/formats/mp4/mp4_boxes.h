// ISO base media / QuickTime boxes: the bounded box walker, the movie-box locator and loader,
// the metadata-box helpers shared by the reader and the in-place cleaner, and a small box
// writer for building files in tests and in the self-check.
//
// Every offset is a position in the buffer being walked; a walk never reads outside
// [start, end) and never outside the buffer, and a malformed box ends the walk of its range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formats/mp4/limits.h"
#include "engine/io/bytes.h"
#include "engine/io/iso_boxes.h"

namespace quietfile::engine {

class InputFile;

// The box types a file may start with.
inline constexpr FourCC MP4_TOPLEVEL[] = {
    fourcc("ftyp"), fourcc("moov"), fourcc("mdat"), fourcc("free"), fourcc("skip"),
    fourcc("wide"), fourcc("pnot"), fourcc("styp"), fourcc("sidx"), fourcc("moof"),
    fourcc("mfra"), fourcc("meta"), fourcc("uuid"),
};

// The extended type of a "uuid" box that holds an XMP packet.
inline constexpr std::uint8_t XMP_UUID[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                              0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

// Where the first top-level movie box of a file lies.
struct MoovLocation {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// One top-level box of a file, as its header describes it.
struct TopBox {
    FourCC type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;   // header included
    std::size_t header = 8;   // 8, or 16 with a 64-bit size
    std::uint8_t head[16]{};  // the header's bytes as stored
    bool xmp = false;         // a "uuid" box with the XMP extended type
    bool c2pa = false;        // a content-credential "uuid" box, or a "jumb" box

    std::uint64_t payload_size() const { return size - header; }
};

// Calls `visit` for each top-level box of an open file, in order, reading headers only (at most
// 32 bytes per box); `visit` returns false to stop. The walk ends at a box smaller than its
// header or running past `file_size`.
void walk_top_level(int fd, std::uint64_t file_size, const std::function<bool(const TopBox&)>& visit);

// The first top-level "moov" box of an open file, found by reading box headers only.
// `fd` is read with pread; `file_size` bounds the walk.
std::optional<MoovLocation> _mp4_find_moov(int fd, std::uint64_t file_size);
std::optional<MoovLocation> _mp4_find_moov(const InputFile& file);

// The movie box's bytes, header included, and where it lies. Throws Unreadable with a
// user-facing message when the file is no MP4/QuickTime file, has no movie box or one too large
// or cut short. Read errors escape as std::system_error.
Bytes load_moov(const InputFile& file, MoovLocation* where = nullptr);
// The same from a path; a file that cannot be opened is Unreadable too.
Bytes _read_moov(const std::filesystem::path& path);

// Metadata box helpers, given the payload [ps, pe) of a "meta" box.
// Where its child boxes begin: QuickTime form (children at once) or ISO form (after 4 bytes of
// version and flags).
std::size_t _meta_children(ByteSpan buf, std::size_t ps, std::size_t pe);
// The handler type of its first usable "hdlr" child (4 bytes, such as "mdta"), or empty.
std::string _meta_handler(ByteSpan buf, std::size_t ps, std::size_t pe);
// Its "keys" table: element i holds the name of key i + 1; a second keys box overwrites the
// first one's entries from key 1 on. At most MAX_MDTA_KEYS keys are kept.
std::vector<std::string> _mdta_keys(ByteSpan buf, std::size_t ps, std::size_t pe);
// The entries of every "keys" child in order: visit(index from 1, raw key name). A later keys
// box numbers from 1 again.
void walk_mdta_keys(ByteSpan buf, std::size_t ps, std::size_t pe,
                    const std::function<void(std::uint32_t, ByteSpan)>& visit);

// One user-data text run: the text's byte length (16-bit), the language code 0x55C4 ("und"),
// the UTF-8 text.
Bytes mp4_udta_text(std::string_view text);

}  // namespace quietfile::engine
