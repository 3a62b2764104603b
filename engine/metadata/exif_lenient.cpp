// Mending a damaged TIFF header: the byte order is chosen by whether the first directory
// fits, the way other readers guess it.
#include "engine/metadata/exif_lenient.h"

#include "engine/metadata/limits.h"
#include "engine/metadata/tiff_ifd.h"

namespace quietfile::engine::metadata {

std::optional<Bytes> exif_mended_header(ByteSpan tiff) {
    if (tiff.size() < 8 || TiffView::open(tiff)) return std::nullopt;
    // The byte order the mark claims is tried first, then the other.
    bool claims_little = tiff[0] == 'I' || tiff[1] == 'I';
    for (bool little : {claims_little, !claims_little}) {
        std::uint32_t first = little ? le32_at(tiff, 4) : be32_at(tiff, 4);
        if (first < 8 || first > tiff.size() - 2) continue;
        std::uint16_t count = little ? le16_at(tiff, first) : be16_at(tiff, first);
        if (count == 0 || count > MAX_IFD_ENTRIES || first + 2 + 12 * std::size_t(count) > tiff.size())
            continue;
        Bytes mended(tiff.begin(), tiff.end());
        mended[0] = mended[1] = little ? 'I' : 'M';
        put16_at(mended, 2, 42, little);
        return mended;
    }
    return std::nullopt;
}

bool damaged_exif_has_location(ByteSpan tiff) {
    auto mended = exif_mended_header(tiff);
    if (!mended) return false;
    auto tree = read_exif_tree(*mended);
    return tree.gps && !tree.gps->entries.empty();
}

}  // namespace quietfile::engine::metadata
