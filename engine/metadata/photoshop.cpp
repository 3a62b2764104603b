// Photoshop image resources ("8BIM" blocks), as JPEG keeps them in APP13 and TIFF in tag 34377.
#include "engine/metadata/blocks.h"
#include "engine/metadata/limits.h"
#include "engine/metadata/tiff_ifd.h"

namespace quietfile::engine::metadata {
namespace {

// The spans are views into the buffer handed to block_at, so a Block is usable only while that
// buffer lives. name_field includes the length byte and any padding, which lets a block be written
// back unchanged.
struct Block {
    std::size_t start = 0;
    std::uint16_t id = 0;
    ByteSpan name_field;
    ByteSpan data;
    std::size_t next = 0;
};

// One resource block at `pos`, or nothing when it is malformed or runs past the end.
std::optional<Block> block_at(ByteSpan b, std::size_t pos) {
    // Twelve bytes is the smallest block: signature 4, id 2, empty name 2, size 4. The subtraction
    // relies on pos not being past the end, which both loops ensure by testing it first.
    if (b.size() - pos < 12) return std::nullopt;
    if (as_chars(b.subspan(pos, 4)) != "8BIM") return std::nullopt;
    Block k;
    k.start = pos;
    k.id = be16_at(b, pos + 4);
    // The length byte counts towards the even padding: an empty name takes 1 + 0, padded to 2
    // bytes, while a three-letter name takes 4 and needs none.
    std::size_t name_len = 1 + b[pos + 6];
    if (name_len % 2) ++name_len;
    std::size_t p = pos + 6;
    if (b.size() - p < name_len || b.size() - p - name_len < 4) return std::nullopt;
    k.name_field = b.subspan(p, name_len);
    p += name_len;
    std::uint32_t size = be32_at(b, p);
    p += 4;
    if (b.size() - p < size) return std::nullopt;
    k.data = b.subspan(p, size);
    // Odd data is followed by a pad byte that size leaves out. When the last block lacks it, next
    // lands one past the end, and the callers' loops stop there.
    k.next = p + size + (size % 2);
    return k;
}

}  // namespace

std::vector<PsdResource> read_psd_resources(ByteSpan resources) {
    std::vector<PsdResource> out;
    std::size_t pos = 0;
    while (pos < resources.size() && out.size() < MAX_PSD_RESOURCES) {
        auto k = block_at(resources, pos);
        if (!k) break;
        out.push_back({k->id, k->name_field, k->data});
        pos = k->next;
    }
    return out;
}

std::optional<ByteSpan> psd_iptc_block(ByteSpan app13) {
    if (app13.size() < PHOTOSHOP_SIGNATURE.size() || as_chars(app13.first(14)) != PHOTOSHOP_SIGNATURE)
        return std::nullopt;
    for (auto& r : read_psd_resources(app13.subspan(14)))
        if (r.id == PSD_IPTC_RESOURCE) return r.data;
    return std::nullopt;
}

std::vector<std::string> psd_version_names(ByteSpan data) {
    // Version (4 bytes), "has real merged data" (1), then two Unicode strings: a count of
    // UTF-16 units (4 bytes) and the units, big-endian.
    std::vector<std::string> out;
    ByteReader r(data);
    r.skip(5);
    for (int i = 0; i < 2 && r.ok(); ++i) {
        std::uint32_t units = r.u32be();
        // Dividing what remains, rather than doubling units, keeps a huge count from overflowing;
        // 7 bytes left allow at most 3 units.
        if (!r.ok() || units > r.remaining() / 2) break;
        std::string name = decode_utf16be(r.take(std::size_t(units) * 2));
        while (!name.empty() && name.back() == '\0') name.pop_back();
        // Blank names are dropped, so a lone result does not tell which of the two strings it came
        // from.
        if (!trim_ascii(name).empty()) out.push_back(std::move(name));
    }
    return out;
}

std::optional<Bytes> iptc_filter_location(ByteSpan app13) {
    if (app13.size() < 14 || as_chars(app13.first(14)) != PHOTOSHOP_SIGNATURE) return std::nullopt;
    Bytes out(app13.begin(), app13.begin() + 14);
    bool any = false;
    std::size_t pos = 14;
    std::size_t blocks = 0;
    while (pos < app13.size() && blocks++ < MAX_PSD_RESOURCES) {
        auto k = block_at(app13, pos);
        if (!k) break;
        // Both branches make a copy, so the edits below never touch app13.
        Bytes data = k->id == PSD_IPTC_RESOURCE ? iptc_filter_datasets(k->data)
                                                : Bytes(k->data.begin(), k->data.end());
        // Photoshop also keeps copies of the EXIF block and the XMP packet among its resources.
        if (k->id == PSD_EXIF_RESOURCE || k->id == PSD_EXIF3_RESOURCE)
            remove_gps_in_place(
                std::span<std::uint8_t>(data).subspan(starts_with(data, EXIF_SIGNATURE) ? 6 : 0));
        else if (k->id == PSD_XMP_RESOURCE && xmp_mentions_location(k->data))
            data.clear();
        // A resource left with no data is dropped whole, header included.
        if (!data.empty()) {
            out.insert(out.end(), {'8', 'B', 'I', 'M', std::uint8_t(k->id >> 8), std::uint8_t(k->id)});
            out.insert(out.end(), k->name_field.begin(), k->name_field.end());
            // The size is taken afresh because filtering may have shortened the data; the pad byte
            // added below stays uncounted, as block_at expects.
            std::uint32_t n = std::uint32_t(data.size());
            out.insert(out.end(),
                       {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
            out.insert(out.end(), data.begin(), data.end());
            if (n % 2) out.push_back(0);
            any = true;
        }
        pos = k->next;
    }
    // With no block kept, out would hold just the 14-byte signature, so nothing is returned
    // instead.
    if (!any) return std::nullopt;
    return out;
}

}  // namespace quietfile::engine::metadata
