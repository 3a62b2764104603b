// HEIF box walk and the box-level rewrite: every structure the walk accepts must be rewritten
// into a copy that reads back with the same items, data and properties, and each of its
// pictures written alone (or as the one tile of a grid, as the readability check and the preview
// decode them) must read back as a file holding that picture's data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/formats/image/heif.h"
#include "engine/formats/image/heif_boxes.h"
#include "engine/metadata/tiff_ifd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qi = quietfile::engine::image;
    namespace qm = quietfile::engine::metadata;
    quietfile::engine::ByteSpan in(data, size);
    qi::HeifFile f;
    try {
        f = qi::parse_heif(in);
    } catch (const qi::HeifLayoutError&) {
        return 0;
    }
    // Everything: metadata items and ICC profiles go. Location only: Exif items are edited.
    qi::HeifEdit everything, location;
    everything.drop_icc = true;
    for (auto& it : f.items) {
        if (it.id == f.primary) continue;
        if (qi::heif_is_exif(it) || it.type == "mime") everything.drop.push_back(it.id);
        // An item cut short by the file's end has no data to edit: the cleaner drops it.
        if (it.cut) {
            location.drop.push_back(it.id);
            continue;
        }
        if (qi::heif_is_exif(it) && it.located) {
            auto item = qi::heif_item_data(f, it);
            auto tiff = qi::heif_exif_tiff(item);
            if (tiff.empty()) continue;
            std::span<std::uint8_t> writable(item.data() + (tiff.data() - item.data()), tiff.size());
            if (qm::remove_gps_in_place(writable)) location.replace.emplace_back(it.id, std::move(item));
        }
    }
    std::size_t alone = 0;
    for (auto& it : f.items) {
        if (qi::heif_is_exif(it) || it.type == "mime" || !it.located || it.cut) continue;
        if (++alone > 8) break;
        const auto want = qi::heif_item_data(f, it);
        for (bool as_tile : {false, true}) {
            quietfile::engine::Bytes one;
            try {
                one = as_tile ? qi::heif_one_tile_grid(f, it, {}) : qi::heif_single_picture(f, it);
            } catch (const qi::HeifLayoutError&) {
                continue;  // a tile without a size, too many properties, ...
            }
            try {
                auto g = qi::parse_heif(one);
                const qi::HeifItem* p = g.item(as_tile ? 2 : 1);
                if (!p || p->type != it.type || qi::heif_item_data(g, *p) != want) std::abort();
            } catch (const qi::HeifLayoutError&) {
                std::abort();
            }
        }
    }
    for (auto* edit : {&everything, &location}) {
        quietfile::engine::Bytes out;
        try {
            out = qi::rewrite_heif(f, *edit);
        } catch (const qi::HeifLayoutError&) {
            continue;  // an edit the structure refuses (a property list too long to write, ...)
        }
        // A copy that does not read back as the same picture is a fault in the writer.
        try {
            qi::verify_heif_rewrite(f, *edit, out);
        } catch (const qi::HeifLayoutError&) {
            std::abort();
        }
    }
    return 0;
}
