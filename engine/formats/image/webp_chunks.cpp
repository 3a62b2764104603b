// Walking a WebP file's RIFF chunks and reading the metadata they hold.
#include <algorithm>
#include <iterator>

#include "engine/formats/image/limits.h"
#include "engine/formats/image/webp.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/c2pa.h"
#include "engine/metadata/findings.h"
#include "engine/metadata/xmp_location.h"

namespace quietfile::engine::image {

using namespace metadata;

namespace {

constexpr std::size_t RIFF_HEADER = 12;  // "RIFF", the size, "WEBP"
constexpr std::size_t CHUNK_HEADER = 8;  // the type and the payload's size

constexpr std::string_view PICTURE_CHUNKS[] = {"VP8 ", "VP8L", "ALPH", "ANIM", "ANMF"};

// The canvas of a VP8X chunk: 24-bit width and height, each stored minus one.
std::optional<StoredSize> vp8x_canvas(ByteSpan vp8x) {
    if (vp8x.size() < 10) return std::nullopt;
    auto u24 = [&](std::size_t o) { return std::uint32_t(vp8x[o] | vp8x[o + 1] << 8 | vp8x[o + 2] << 16); };
    return StoredSize{u24(4) + 1, u24(7) + 1};
}

// The size a lossy frame header states: a key frame's start code, then 14-bit width and height.
std::optional<StoredSize> vp8_size(ByteSpan vp8) {
    if (vp8.size() < 10 || vp8[3] != 0x9D || vp8[4] != 0x01 || vp8[5] != 0x2A) return std::nullopt;
    return StoredSize{le16_at(vp8, 6) & 0x3FFFu, le16_at(vp8, 8) & 0x3FFFu};
}

// The size a lossless header states: its signature byte, then 14-bit width and height minus one.
std::optional<StoredSize> vp8l_size(ByteSpan vp8l) {
    if (vp8l.size() < 5 || vp8l[0] != 0x2F) return std::nullopt;
    std::uint32_t bits = le32_at(vp8l, 1);
    return StoredSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
}

const WebpChunk* find_chunk(const WebpLayout& l, std::string_view type) {
    for (auto& c : l.chunks)
        if (c.type == type) return &c;
    return nullptr;
}

}  // namespace

bool starts_webp(ByteSpan h) {
    return h.size() >= RIFF_HEADER && as_chars(h.first(4)) == "RIFF" && as_chars(h.subspan(8, 4)) == "WEBP";
}

std::optional<WebpLayout> walk_webp(ByteSpan d) {
    if (!starts_webp(d)) return std::nullopt;
    // Bytes past the declared size belong to no chunk; a size past the file is held to the file.
    std::size_t end = std::min<std::size_t>(d.size(), std::size_t(le32_at(d, 4)) + 8);
    WebpLayout l;
    std::size_t pos = RIFF_HEADER;
    while (pos < end) {
        if (end - pos < CHUNK_HEADER || l.chunks.size() >= MAX_WEBP_CHUNKS) return l;
        std::size_t size = le32_at(d, pos + 4);
        if (size > end - pos - CHUNK_HEADER) return l;
        WebpChunk c{std::string(as_chars(d.subspan(pos, 4))), pos, d.subspan(pos + CHUNK_HEADER, size), {}};
        pos += CHUNK_HEADER + size;
        // An odd payload is followed by a pad byte, which the last chunk may lack.
        if (size % 2 == 1 && pos < end) c.pad = d.subspan(pos++, 1);
        l.chunks.push_back(std::move(c));
    }
    l.complete = true;
    return l;
}

bool webp_picture_chunk(std::string_view type) {
    return std::find(std::begin(PICTURE_CHUNKS), std::end(PICTURE_CHUNKS), type) != std::end(PICTURE_CHUNKS);
}

std::optional<StoredSize> webp_stored_size(ByteSpan d) {
    auto l = walk_webp(d);
    if (!l || l->chunks.empty()) return std::nullopt;
    const WebpChunk& first = l->chunks.front();
    if (first.type == "VP8X") return vp8x_canvas(first.data);
    if (first.type == "VP8 ") return vp8_size(first.data);
    if (first.type == "VP8L") return vp8l_size(first.data);
    return std::nullopt;
}

bool webp_same_picture(ByteSpan a, ByteSpan b) {
    auto la = walk_webp(a), lb = walk_webp(b);
    if (!la || !lb || !la->complete || !lb->complete) return false;
    if (webp_stored_size(a) != webp_stored_size(b)) return false;
    auto pictures = [](const WebpLayout& l) {
        std::vector<const WebpChunk*> out;
        for (auto& c : l.chunks)
            if (webp_picture_chunk(c.type)) out.push_back(&c);
        return out;
    };
    auto pa = pictures(*la), pb = pictures(*lb);
    if (pa.empty() || pa.size() != pb.size()) return false;
    for (std::size_t i = 0; i < pa.size(); ++i)
        if (pa[i]->type != pb[i]->type ||
            !std::equal(pa[i]->data.begin(), pa[i]->data.end(), pb[i]->data.begin(), pb[i]->data.end()))
            return false;
    // The flags that change how the picture is drawn: transparency and animation.
    auto drawn = [](const WebpLayout& l) -> int {
        auto* x = find_chunk(l, "VP8X");
        return x && !x->data.empty() ? x->data[0] & (VP8X_ALPHA | VP8X_ANIMATION) : -1;
    };
    return drawn(*la) == drawn(*lb) || (drawn(*la) <= 0 && drawn(*lb) <= 0);
}

void webp_metadata(ByteSpan d, ImageMetadata& m) {
    auto l = walk_webp(d);
    if (!l) return;
    for (auto& c : l->chunks) {
        if (c.type == "EXIF" && m.exif.empty()) {
            // Some writers keep the JPEG segment's "Exif" prefix before the TIFF structure.
            m.exif = starts_with(c.data, EXIF_SIGNATURE) ? c.data.subspan(EXIF_SIGNATURE.size()) : c.data;
        } else if (c.type == "XMP " && m.xmp.empty()) {
            m.xmp = c.data;
        } else if (c.type == "C2PA") {
            auto fields = metadata::c2pa_fields(c.data);
            m.extra.insert(m.extra.end(), fields.begin(), fields.end());
        }
    }
}

}  // namespace quietfile::engine::image
