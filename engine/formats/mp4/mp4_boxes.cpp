/*
 * Locates a movie's index box among a file's top-level boxes, loads it whole into memory and
 * decodes metadata boxes held in a buffer. File access runs through walk_top_level, which hands
 * box headers to a callback; load_moov uses it to place the movie box, then copies that box out.
 * The metadata helpers take a buffer and positions, and keep no state between calls. The handler
 * and key lookups start from _meta_children, so both accept either layout of a metadata box.
 */
#include "engine/formats/mp4/mp4_boxes.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "engine/core/findings.h"
#include "engine/io/fileio.h"
#include "engine/metadata/c2pa.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

void walk_top_level(int fd, std::uint64_t file_size, const std::function<bool(const TopBox&)>& visit) {
    std::uint64_t pos = 0;
    // Subtracting, rather than testing pos + 8, cannot wrap; fewer than 8 bytes left cannot hold a
    // header.
    while (pos <= file_size && file_size - pos >= 8) {
        TopBox box;
        std::size_t got = pread_full(fd, pos, box.head, sizeof box.head);
        auto h = iso_box_header(ByteSpan(box.head, got), file_size - pos);
        if (!h) break;
        box.type = h->type;
        box.offset = pos;
        box.size = h->size;
        box.header = h->header;
        // The extended type fills the payload's first 16 bytes. If they cannot be read in full,
        // both flags stay false and the box is still visited.
        if (box.type == fourcc("uuid") && box.payload_size() >= 16) {
            std::uint8_t ext[16];
            bool got = pread_full(fd, pos + box.header, ext, sizeof ext) == sizeof ext;
            box.xmp = got && std::equal(std::begin(ext), std::end(ext), std::begin(XMP_UUID));
            box.c2pa = got && std::equal(std::begin(ext), std::end(ext), std::begin(metadata::C2PA_BOX_UUID));
        }
        box.c2pa = box.c2pa || box.type == fourcc("jumb");
        if (!visit(box)) return;
        pos += h->size;  // size >= 8, so the walk always moves forward
    }
}

std::optional<MoovLocation> _mp4_find_moov(int fd, std::uint64_t file_size) {
    std::optional<MoovLocation> found;
    walk_top_level(fd, file_size, [&](const TopBox& b) {
        if (b.type == fourcc("moov")) found = MoovLocation{b.offset, b.size};
        return !found;
    });
    return found;
}

std::optional<MoovLocation> _mp4_find_moov(const InputFile& file) {
    return _mp4_find_moov(file.fd(), file.size());
}

Bytes load_moov(const InputFile& file, MoovLocation* where) {
    std::uint8_t head[12];
    std::size_t got = file.read_at(0, head, sizeof head);
    if (got < sizeof head) throw Unreadable(N_("Quietfile couldn't open this media file."));
    FourCC first = be32_at(ByteSpan(head, got), 4);
    if (std::find(std::begin(MP4_TOPLEVEL), std::end(MP4_TOPLEVEL), first) == std::end(MP4_TOPLEVEL))
        throw Unreadable(N_("Quietfile couldn't open this media file."));
    auto moov = _mp4_find_moov(file);
    if (!moov) throw Unreadable(N_("Quietfile couldn't find this media file's index."));
    // The size comes from the file, so the limit has to be tested before the buffer is allocated.
    if (moov->size > MAX_MOOV_BYTES) throw Unreadable(N_("This media file's index is too large to read."));
    Bytes buf(std::size_t(moov->size));
    if (file.read_at(moov->offset, buf.data(), buf.size()) < buf.size())
        throw Unreadable(N_("Quietfile couldn't read this media file's index."));
    // Set last, so the caller's location is unchanged when a check above throws.
    if (where) *where = *moov;
    return buf;
}

Bytes _read_moov(const std::filesystem::path& path) {
    std::optional<InputFile> file;
    try {
        file.emplace(path);
    } catch (const std::system_error& e) {
        throw Unreadable(
            i18n::tr("Quietfile couldn't read this media file ({e}).", {{"e", e.code().message()}}));
    }
    return load_moov(*file);
}

std::size_t _meta_children(ByteSpan buf, std::size_t ps, std::size_t pe) {
    pe = std::min(pe, buf.size());
    // In QuickTime form the first child's type sits at ps + 4; in ISO form that spot holds the
    // child's size, after 4 bytes of version and flags. A payload under 4 bytes gives a start past
    // pe, so use the result to begin a bounded walk, not to read directly.
    if (ps <= pe && pe - ps >= 12 && be32_at(buf, ps + 4) == fourcc("hdlr")) return ps;
    return ps + 4;
}

std::string _meta_handler(ByteSpan buf, std::size_t ps, std::size_t pe) {
    auto hdlr = std::optional<BoxSpan>{};
    std::size_t pos = _meta_children(buf, ps, pe);
    // The first "hdlr" child large enough to carry a handler type.
    while (auto b = _find_box(buf, pos, pe, fourcc("hdlr"))) {
        if (b->payload_size() >= 12) {
            hdlr = b;
            break;
        }
        pos = b->pe;
    }
    if (!hdlr) return {};
    return fourcc_text(be32_at(buf, hdlr->ps + 8));
}

void walk_mdta_keys(ByteSpan buf, std::size_t ps, std::size_t pe,
                    const std::function<void(std::uint32_t, ByteSpan)>& visit) {
    walk_boxes(buf, _meta_children(buf, ps, pe), pe, [&](const BoxSpan& keys) {
        if (keys.type != fourcc("keys") || keys.payload_size() < 8) return;
        std::uint32_t index = 1;
        std::size_t off = keys.ps + 8;
        // The subtraction cannot wrap: off starts at most at keys.pe, and n never exceeds what is
        // left. An entry of n = 8 has an empty name but still uses up an index.
        while (keys.pe - off >= 8) {
            std::uint32_t n = be32_at(buf, off);
            if (n < 8 || n > keys.pe - off) break;
            visit(index, buf.subspan(off + 8, n - 8));
            ++index;
            off += n;
        }
    });
}

std::vector<std::string> _mdta_keys(ByteSpan buf, std::size_t ps, std::size_t pe) {
    std::vector<std::string> keys;
    walk_mdta_keys(buf, ps, pe, [&](std::uint32_t index, ByteSpan name) {
        if (index > MAX_MDTA_KEYS) return;
        // Grows but never shrinks: after a box of three keys, a second box of one key replaces key
        // 1 and leaves keys 2 and 3.
        if (keys.size() < index) keys.resize(index);
        keys[index - 1] = decode_utf8(name);
    });
    return keys;
}

Bytes mp4_udta_text(std::string_view text) {
    Bytes out;
    // The length counts the text alone: "abc" becomes 00 03 55 C4 61 62 63.
    put_be16(out, std::uint16_t(text.size()));
    put_be16(out, 0x55C4);
    put(out, text);
    return out;
}

}  // namespace quietfile::engine
