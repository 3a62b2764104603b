// GIF blocks: extensions, image descriptors with their data, and the trailer.
#include "engine/formats/image/containers.h"
#include "engine/formats/image/image_tags.h"
#include "engine/formats/image/limits.h"

namespace quietfile::engine::image {

using namespace metadata;
namespace {

// Skips a chain of data sub-blocks starting at `p`; returns the offset past its terminator.
std::optional<std::size_t> skip_sub_blocks(ByteSpan d, std::size_t p) {
    while (true) {
        if (p >= d.size()) return std::nullopt;
        std::uint8_t n = d[p++];
        if (n == 0) return p;
        if (d.size() - p < n) return std::nullopt;
        p += n;
    }
}

std::size_t color_table_size(std::uint8_t flags) { return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0; }

}  // namespace

std::optional<GifLayout> walk_gif(ByteSpan d) {
    if (!starts_with(d, "GIF87a") && !starts_with(d, "GIF89a")) return std::nullopt;
    if (d.size() < 13) return std::nullopt;
    GifLayout out;
    std::size_t p = 13 + color_table_size(d[10]);
    if (p > d.size()) return std::nullopt;
    out.header_end = p;
    while (p < d.size() && out.blocks.size() < MAX_BLOCKS) {
        std::uint8_t intro = d[p];
        if (intro == 0x3B) {
            out.trailer = true;
            out.end = p + 1;
            break;
        }
        GifBlock b;
        b.start = p;
        if (intro == 0x21) {
            if (d.size() - p < 2) break;
            b.kind = GifBlock::Extension;
            b.label = d[p + 1];
            std::size_t q = p + 2;
            if (b.label == 0xFF && q < d.size() && d[q] == 11 && d.size() - q >= 12) {
                b.app_id = std::string(as_chars(d.subspan(q + 1, 11)));
                b.data_start = q + 12;
            }
            auto end = skip_sub_blocks(d, q);
            if (!end) break;
            b.end = *end;
        } else if (intro == 0x2C) {
            if (d.size() - p < 10) break;
            b.kind = GifBlock::Image;
            std::size_t q = p + 10 + color_table_size(d[p + 9]);
            // LZW minimum code size, then the data sub-blocks.
            if (q >= d.size()) break;
            auto end = skip_sub_blocks(d, q + 1);
            if (!end) break;
            b.end = *end;
        } else {
            break;
        }
        out.blocks.push_back(b);
        p = b.end;
    }
    return out;
}

std::optional<ByteSpan> gif_xmp(ByteSpan d, const GifLayout& layout) {
    for (auto& b : layout.blocks) {
        if (b.kind != GifBlock::Extension || b.app_id != "XMP DataXMP") continue;
        // The packet runs raw up to the magic trailer, which starts with a 0x01 byte that XML
        // text never holds.
        std::size_t p = b.data_start, end = b.end;
        std::size_t q = p;
        while (q < end && d[q] != 0x01) ++q;
        return d.subspan(p, q - p);
    }
    return std::nullopt;
}

std::vector<std::string> gif_comments(ByteSpan d, const GifLayout& layout) {
    std::vector<std::string> out;
    for (auto& b : layout.blocks) {
        if (b.kind != GifBlock::Extension || b.label != 0xFE) continue;
        // The walk checked the sub-block chain, so it ends inside the block.
        Bytes text;
        std::size_t p = b.start + 2;
        while (p < b.end && d[p] != 0) {
            std::size_t n = d[p];
            if (b.end - p - 1 < n) break;
            if (text.size() + n <= MAX_COMMENT_BYTES)
                text.insert(text.end(), d.begin() + p + 1, d.begin() + p + 1 + n);
            p += 1 + n;
        }
        out.push_back(text_utf8_or_latin1(text));
    }
    return out;
}

}  // namespace quietfile::engine::image
