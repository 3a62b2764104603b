// The box structure of a HEIF file (HEIC, AVIF, a camera's HIF) as far as a copy without its
// metadata needs it: the items, where their data lies, their properties and references; and a
// writer that leaves out items and properties and lays the kept data out afresh, every coded
// byte and every kept property unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/formats/image/limits.h"
#include "engine/io/bytes.h"

namespace quietfile::engine::image {

// A structure this reader does not rewrite: malformed, hostile, or a layout it leaves to the
// codec library (tracks, protected items, data in other files).
class HeifLayoutError : public std::runtime_error {
  public:
    explicit HeifLayoutError(const std::string& why) : std::runtime_error(why) {}
};

struct HeifExtent {
    std::uint64_t offset = 0;  // in the file (construction method 0) or in idat (method 1)
    std::uint64_t length = 0;
};

struct HeifAssociation {
    bool essential = false;
    std::uint16_t property = 0;  // 1-based index into the property container
};

struct HeifItem {
    std::uint32_t id = 0;
    std::string type;              // "hvc1", "av01", "grid", "iovl", "Exif", "mime", ...
    std::string content_type;      // of a "mime" item
    std::string content_encoding;  // of a "mime" item: empty, or how its data is compressed
    ByteSpan infe;                 // the whole item-information box, kept as it is
    bool located = false;          // has an entry in the location box
    std::uint8_t method = 0;       // 0: file offsets, 1: offsets into idat
    std::vector<HeifExtent> extents;
    std::vector<HeifAssociation> props;
    bool cut = false;  // a metadata item whose data runs past the file's end: copies leave it out
};

struct HeifReference {
    std::string type;  // "cdsc", "dimg", "auxl", "thmb", ...
    std::uint32_t from = 0;
    std::vector<std::uint32_t> to;
};

struct HeifBox {
    std::string type;
    ByteSpan whole;    // header included
    ByteSpan payload;  // after the header (and after version and flags for full boxes read as such)
};

struct HeifFile {
    ByteSpan data;
    ByteSpan ftyp;                    // the whole box
    std::vector<std::string> brands;  // major brand first, then the compatible ones
    std::uint8_t meta_version = 0;
    std::uint32_t meta_flags = 0;
    std::vector<HeifBox> meta_children;  // in file order
    std::uint32_t primary = 0;
    std::vector<HeifItem> items;  // in the order of the item-information box
    std::vector<HeifReference> refs;
    std::uint8_t iref_version = 0;
    std::uint8_t iinf_version = 0;
    std::vector<ByteSpan> properties;  // whole property boxes, in container order
    std::uint8_t ipma_version = 0;
    std::uint32_t ipma_flags = 0;
    ByteSpan idat;  // payload
    bool has_idat = false;
    std::map<std::uint32_t, std::size_t> by_id;  // item number to its place in `items`

    const HeifItem* item(std::uint32_t id) const;
};

// Parses the file. Throws HeifLayoutError for anything outside the rewritable structure: a box
// that runs past its parent, counts the bytes cannot hold, an extent outside the file or its idat
// or overlapping another, an unknown construction method, items in other files, protected items,
// tracks.
HeifFile parse_heif(ByteSpan data);

// The bytes of an item, its extents joined.
Bytes heif_item_data(const HeifFile& f, const HeifItem& item);

bool heif_is_exif(const HeifItem& item);
bool heif_is_xmp(const HeifItem& item);
// Whether a property box is a colour description carrying an ICC profile.
bool heif_is_icc_property(ByteSpan property);

struct HeifEdit {
    std::vector<std::uint32_t> drop;                       // items left out, with their entries
    std::vector<std::pair<std::uint32_t, Bytes>> replace;  // items whose data is replaced
    bool drop_icc = false;                                 // leaves out ICC colour descriptions
};

// Writes the file again as ftyp, meta and one mdat holding only the data of the kept items.
// Every kept item keeps its information box, its properties (byte for byte) and its references
// among kept items; idat is compacted the same way. Throws HeifLayoutError when the edit cannot be
// made (the primary item dropped, an unknown item).
Bytes rewrite_heif(const HeifFile& f, const HeifEdit& edit);

// A file of one picture: `item` of `f` alone as the primary item (numbered 1), with the file's
// file-type and handler boxes, the item's properties byte for byte (but an auxiliary-type one, so
// an alpha plane reads as an ordinary picture) and its data in one mdat. A grid's tile or an alpha
// plane decoded this way is decoded by itself, without the whole picture around it. Throws
// HeifLayoutError when the item has no data in the file.
Bytes heif_single_picture(const HeifFile& f, const HeifItem& item);

// The same picture as the one tile of a grid that carries `grid_props` (a grid's colour
// descriptions): libheif then turns its samples into RGB as it does for that grid's whole picture.
Bytes heif_one_tile_grid(const HeifFile& f, const HeifItem& tile, const std::vector<ByteSpan>& grid_props);

// Re-reads `out` and confirms that it holds exactly the kept items of `src` with the same types,
// data (or their replacements), properties and references; throws HeifLayoutError otherwise.
void verify_heif_rewrite(const HeifFile& src, const HeifEdit& edit, ByteSpan out);

}  // namespace quietfile::engine::image
