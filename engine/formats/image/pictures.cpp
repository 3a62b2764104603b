// The rows of the photo family's table.
#include "engine/formats/image/pictures.h"

#include <algorithm>
#include <iterator>

#include "engine/formats/image/containers.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/image_scrub.h"
#include "engine/formats/image/webp.h"

namespace quietfile::engine::image {
namespace {

constexpr std::string_view JPEG_EXTS[] = {".jpg", ".jpeg", ".jpe", ".mpo"};
constexpr std::string_view PNG_EXTS[] = {".png"};
constexpr std::string_view GIF_EXTS[] = {".gif"};
constexpr std::string_view TIFF_EXTS[] = {".tif", ".tiff"};
constexpr std::string_view WEBP_EXTS[] = {".webp"};

// The third byte is the 0xFF that opens the next marker, so SOI alone is not enough.
bool starts_jpeg(ByteSpan h) { return h.size() >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF; }
bool starts_png(ByteSpan h) { return starts_with(h, PNG_SIGNATURE); }
bool starts_gif(ByteSpan h) { return starts_with(h, "GIF87a") || starts_with(h, "GIF89a"); }
// Classic TIFF (42, `*`) and BigTIFF (43, `+`), each in both byte orders. The explicit length 4
// keeps the NUL inside the compared text.
bool starts_tiff(ByteSpan h) {
    return starts_with(h, std::string_view("II*\0", 4)) || starts_with(h, std::string_view("MM\0*", 4)) ||
           starts_with(h, std::string_view("II+\0", 4)) || starts_with(h, std::string_view("MM\0+", 4));
}
// A file-type box naming a HEIF brand, as its major brand or among the compatible ones.
bool starts_heif(ByteSpan h) {
    if (h.size() < 12 || as_chars(h.subspan(4, 4)) != "ftyp") return false;
    static constexpr std::string_view BRANDS[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm",
                                                  "hevs", "mif1", "msf1", "avif", "avis", "j2ki"};
    std::uint32_t size = be32_at(h, 0);
    // A stated size below 16 has no room for compatible brands, so only the major brand is tried.
    // A larger one is cut to the bytes at hand, so a brand beyond a short head goes unseen. For a
    // box of 24 bytes the loop visits 8, 16 and 20, stepping over the minor version at 12.
    std::size_t end = std::min<std::size_t>(h.size(), size < 16 ? 12 : size);
    // The major brand, then the compatible brands after the minor version.
    for (std::size_t p = 8; p + 4 <= end; p += (p == 8 ? 8 : 4)) {
        auto brand = as_chars(h.subspan(p, 4));
        if (std::find(std::begin(BRANDS), std::end(BRANDS), brand) != std::end(BRANDS)) return true;
    }
    return false;
}

// Row order is the order in which `sniff` tries the formats, and the initialisers follow the field
// order of `PictureFormat`. The HEIF row has a null `stored_size`, so code that calls through a
// row must test that pointer first.
const PictureFormat PICTURES[] = {
    {Format::Jpeg,
     {N_("JPEG picture"), JPEG_EXTS},
     starts_jpeg,
     check_jpeg,
     jpeg_metadata,
     scrub_jpeg,
     jpeg_stored_size,
     preview_jpeg},
    {Format::Png,
     {N_("PNG picture"), PNG_EXTS},
     starts_png,
     check_png,
     png_metadata,
     scrub_png,
     png_stored_size,
     preview_png},
    {Format::Gif,
     {N_("GIF picture"), GIF_EXTS},
     starts_gif,
     check_gif,
     gif_metadata,
     scrub_gif,
     gif_stored_size,
     preview_gif},
    {Format::Tiff,
     {N_("TIFF picture"), TIFF_EXTS},
     starts_tiff,
     check_tiff,
     tiff_metadata,
     scrub_tiff,
     tiff_stored_size,
     preview_tiff},
    // The HEIF rewrite checks its copy item by item; libheif turns a preview by the file's own
    // rotation while decoding it.
    {Format::Heif,
     {N_("HEIF picture"), HEIF_EXTS},
     starts_heif,
     check_heif,
     heif_metadata_blocks,
     scrub_heif,
     nullptr,
     preview_heif,
     true},
    {Format::Webp,
     {N_("WebP picture"), WEBP_EXTS},
     starts_webp,
     check_webp,
     webp_metadata,
     scrub_webp,
     webp_stored_size,
     preview_webp},
};

}  // namespace

std::span<const PictureFormat> picture_formats() { return PICTURES; }

// The pointer refers to a static row, so it stays valid and callers need not copy it.
const PictureFormat* picture_format(Format f) {
    for (auto& p : PICTURES)
        if (p.id == f) return &p;
    return nullptr;
}

// Judges by content alone; file extensions play no part. The first row that accepts the head wins,
// and an empty head matches none.
Format sniff(ByteSpan head) {
    for (auto& p : PICTURES)
        if (p.starts(head)) return p.id;
    return Format::Unknown;
}

}  // namespace quietfile::engine::image
