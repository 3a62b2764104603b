// Reading a photo's hidden metadata.
#include <algorithm>
#include <memory>
#include <system_error>

#include "engine/formats/image/containers.h"
#include "engine/formats/image/embedded_exif.h"
#include "engine/formats/image/extra_places.h"
#include "engine/formats/image/heif.h"
#include "engine/formats/image/heif_boxes.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/image_tags.h"
#include "engine/formats/image/limits.h"
#include "engine/formats/image/mpf.h"
#include "engine/formats/image/open.h"
#include "engine/formats/image/pictures.h"
#include "engine/formats/image/png_profiles.h"
#include "engine/formats/image/trailer.h"
#include "engine/io/fileio.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/c2pa.h"
#include "engine/metadata/findings.h"
#include "engine/metadata/tiff_ifd.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

using i18n::tr;

// Turns a photo's path or bytes into rows of findings. Opening reads the data, recognises the
// format and checks the picture; the metadata function in the format's table row then gathers
// blocks into an ImageMetadata, and image_findings makes rows of them, adding trailers and
// embedded pictures. Many blocks are views into the opened image's data or into buffers the
// ImageMetadata owns, so both must outlive their use. Reading and cleaning share the openers:
// `for_scrub` picks the exception type, and only a reading may go on with a damaged picture.
bool _maybe_register_heif() { return image::heif_available(); }

namespace image {

using namespace metadata;
namespace {

// A clean fails with ScrubError and a reading with Unreadable. Neither path returns, so callers
// can go straight on after the check that led here.
[[noreturn]] void refuse(const std::string& message, bool for_scrub) {
    if (for_scrub) throw ScrubError(message);
    throw Unreadable(message);
}

[[noreturn]] void unreadable(const std::string& why, bool for_scrub) {
    refuse(tr("Quietfile couldn't read this image ({e}).", {{"e", why}}), for_scrub);
}

constexpr std::string_view PNG_XMP_KEYWORD = "XML:com.adobe.xmp";

}  // namespace

namespace {

// HEIF support is judged here by the file's name, before any bytes are read. identify judges it
// again by content, which catches a HEIF under another extension.
Bytes read_image_file(const fs::path& path, bool for_scrub) {
    bool heif_name = in_set(extension_of(path), HEIF_EXTS);
    if (heif_name && !heif_available()) refuse(std::string(HEIC_UNAVAILABLE), for_scrub);
    try {
        return read_file(path, MAX_IMAGE_FILE_BYTES);
    } catch (const std::length_error&) {
        // The shift divides by 1,048,576, so a limit of 209,715,200 bytes would be shown as 200.
        unreadable("the file is larger than " + std::to_string(MAX_IMAGE_FILE_BYTES >> 20) + " MB",
                   for_scrub);
    } catch (const std::system_error& e) {
        unreadable(e.code().message(), for_scrub);
    }
}

OpenedImage identify(Bytes data, bool for_scrub) {
    OpenedImage img;
    img.data = std::move(data);
    img.format = sniff(img.data);
    if (img.format == Format::Unknown) refuse(N_("Quietfile couldn't open this image."), for_scrub);
    if (img.format == Format::Heif && !heif_available()) refuse(std::string(HEIC_UNAVAILABLE), for_scrub);
    return img;
}

}  // namespace

OpenedImage open_image(const fs::path& path, bool for_scrub) {
    return open_image_bytes(read_image_file(path, for_scrub), for_scrub);
}

// Leaves out the picture check that open_image_bytes makes, so a damaged picture is not refused
// here and `damaged` stays empty.
OpenedImage open_image_undecoded(const fs::path& path) {
    return identify(read_image_file(path, false), false);
}

OpenedImage open_image_bytes(Bytes data, bool for_scrub) {
    OpenedImage img = identify(std::move(data), for_scrub);
    try {
        if (auto* p = picture_format(img.format)) p->check(img.data);
    } catch (const DecodeError& e) {
        // Read for its reveal, a photo whose picture is damaged still shows its metadata; one
        // with none to show is refused as before (a damaged clean copy among them, which the
        // scrub driver reads back without decoding).
        img.damaged = e.what();
        // `damaged` must be set before this call, because image_findings reads it: once it is
        // filled, unreferenced bytes in a TIFF make no row, so they cannot by themselves keep the
        // file from being refused.
        if (for_scrub || image_findings(img).empty()) unreadable(e.what(), for_scrub);
        img.undecodable_codec = img.format == Format::Heif && heif_undecodable_jpeg2000(img.data);
    }
    return img;
}

// Gives 1, the upright orientation, when the block cannot be read, the tag is missing or its value
// lies outside 1 to 8: a stored 6 stays 6, while 0 or 9 becomes 1.
int exif_orientation(ByteSpan tiff) {
    auto tree = read_exif_tree(tiff);
    if (!tree.view || !tree.ifd0) return 1;
    auto* e = tree.ifd0->find(TAG_ORIENTATION);
    if (!e) return 1;
    auto v = tree.view->first_uint(*e);
    return v && *v >= 1 && *v <= 8 ? int(*v) : 1;
}

// The first EXIF block and the first XMP packet win. Every APP1 payload is also collected, because
// an extended XMP packet is joined from several segments.
void jpeg_metadata(ByteSpan d, ImageMetadata& m) {
    auto layout = walk_jpeg(d, false);
    if (!layout) return;
    std::vector<ByteSpan> app1;
    for (auto& s : layout->segments) {
        if (s.marker == M_APP1) app1.push_back(s.payload);
        // The TIFF structure starts after the six signature bytes, "Exif" and two NULs.
        if (s.marker == M_APP1 && m.exif.empty() && starts_with(s.payload, EXIF_SIGNATURE))
            m.exif = s.payload.subspan(6);
        else if (auto x = s.marker == M_APP1 && m.xmp.empty() ? jpeg_xmp_packet(s.payload) : std::nullopt)
            m.xmp = *x;
    }
    // This waits until the loop is over because the GUID that picks the extension's segments comes
    // from the main packet, which is known only then.
    if (auto ext = assemble_xmp_extension(app1, xmp_extension_guid(m.xmp)); ext && !ext->empty()) {
        // The joined packet is a new buffer, so `m` takes it over first and the view is made from
        // the owned copy.
        m.owned_xmp_more.push_back(std::move(*ext));
        m.xmp_more.push_back(m.owned_xmp_more.back());
    }
    read_jpeg_places(d, *layout, m);
    read_jpeg_hidden(*layout, m);
}

void png_metadata(ByteSpan d, ImageMetadata& m) {
    auto chunks = walk_png(d);
    if (!chunks) return;
    for (auto& c : *chunks) {
        if (c.type == "tIME") {
            if (auto t = png_time(c.data))
                m.extra.push_back(_field(GROUP_TIMESTAMPS, N_("Date modified"), *t));
        } else if (c.type == PNG_C2PA_CHUNK) {
            auto fields = c2pa_fields(c.data);
            m.extra.insert(m.extra.end(), fields.begin(), fields.end());
        } else if (c.type == "eXIf" && m.exif.empty()) {
            // The TIFF structure may stand bare in the chunk or behind the six-byte JPEG
            // signature; either way the view starts at the TIFF header.
            m.exif = starts_with(c.data, EXIF_SIGNATURE) ? c.data.subspan(6) : c.data;
        } else if (c.type == "tEXt" || c.type == "zTXt" || c.type == "iTXt") {
            auto t = png_text(c);
            if (!t.ok) continue;
            if (t.keyword == PNG_XMP_KEYWORD) {
                if (m.xmp.empty()) {
                    // `t` ends with this iteration, so `m` keeps its own copy of the text for the
                    // view to point at.
                    m.owned_xmp.assign(t.text.begin(), t.text.end());
                    m.xmp = m.owned_xmp;
                }
                // A later XMP text is dropped here and does not turn up among the ordinary text
                // chunks.
                continue;
            }
            m.png_text.emplace_back(std::move(t.keyword), std::move(t.text));
        }
    }
}

void tiff_metadata(ByteSpan d, ImageMetadata& m) {
    // An EXIF block is itself a TIFF structure, so the whole file serves as one.
    m.exif = d;
    auto tree = read_exif_tree(d);
    if (!tree.ifd0) return;
    // The IPTC tag comes first. Only when it is missing or its value is unusable is the Photoshop
    // block searched, and then just its first IPTC resource is taken, so datasets stored in both
    // places are not read twice.
    if (auto* e = tree.ifd0->find(TAG_IPTC); e && e->value_ok)
        m.iptc.push_back(e->value);
    else if (auto* p = tree.ifd0->find(TAG_PHOTOSHOP); p && p->value_ok)
        for (auto& r : read_psd_resources(p->value))
            if (r.id == PSD_IPTC_RESOURCE) {
                m.iptc.push_back(r.data);
                break;
            }
    // Read even when the IPTC tag was used, since this block has other places to look in.
    if (auto* p = tree.ifd0->find(TAG_PHOTOSHOP); p && p->value_ok) read_psd_places(p->value, m);
    if (auto* e = tree.ifd0->find(TAG_XMP); e && e->value_ok) m.xmp = e->value;
}

void gif_metadata(ByteSpan d, ImageMetadata& m) {
    if (auto layout = walk_gif(d)) {
        if (auto x = gif_xmp(d, *layout)) m.xmp = *x;
        read_gif_places(d, *layout, m);
    }
}

// The Exif and XMP items as the box reader finds them, for a file libheif refuses to open (a
// damaged picture item): those that describe the primary item, or any when none says so.
HeifMetadata heif_metadata_from_boxes(ByteSpan d) {
    HeifMetadata h;
    HeifFile f;
    try {
        f = parse_heif(d);
    } catch (const HeifLayoutError&) {
        // Boxes that cannot be parsed give an empty result, so the caller goes on without EXIF or
        // XMP.
        return h;
    }
    // A "cdsc" reference leads from a metadata item to the items it describes, and the first one
    // from this item decides. With primary item 1, a reference to items 2 and 3 rules the item
    // out; an item with no such reference is accepted.
    auto describes_primary = [&](const HeifItem& it) {
        for (auto& r : f.refs)
            if (r.type == "cdsc" && r.from == it.id)
                return std::find(r.to.begin(), r.to.end(), f.primary) != r.to.end();
        return true;
    };
    for (auto& it : f.items) {
        bool exif = heif_is_exif(it), xmp = heif_is_xmp(it) && it.content_encoding.empty();
        // XMP with a content encoding is passed over, because its bytes are not plain XML until
        // decoded.
        if ((!exif && !xmp) || !it.located || it.cut || !describes_primary(it)) continue;
        // The extent lengths are added up first, so an item over the limit is skipped before its
        // data is gathered.
        std::uint64_t size = 0;
        for (auto& e : it.extents) size += e.length;
        if (size > MAX_HEIF_METADATA_ITEM_BYTES) continue;
        (exif ? h.exif : h.xmp).push_back(heif_item_data(f, it));
    }
    return h;
}

void heif_metadata_blocks(ByteSpan d, ImageMetadata& m) {
    // Manifests sit at the top level, so they are read even when the picture's boxes are not.
    for (ByteSpan store : bmff_manifest_stores(d)) {
        auto fields = c2pa_fields(store);
        m.extra.insert(m.extra.end(), fields.begin(), fields.end());
    }
    HeifMetadata h;
    try {
        h = heif_metadata(d);
    } catch (const DecodeError&) {
        h = heif_metadata_from_boxes(d);
    }
    // Room for both buffers is made now, so the second push_back does not reallocate while
    // `m.exif` already points into the first.
    m.owned.reserve(2);
    if (!h.exif.empty()) {
        m.owned.push_back(std::move(h.exif.front()));
        // The view is taken from the buffer in `m.owned`, after the move, because `h` ends with
        // this function.
        m.exif = heif_exif_tiff(m.owned.back());
    }
    if (!h.xmp.empty()) {
        m.owned.push_back(std::move(h.xmp.front()));
        m.xmp = m.owned.back();
    }
}

// A format without a table row gives empty metadata. Keep `img` alive while the result is in use,
// since its blocks may point into `img.data`.
ImageMetadata read_metadata(const OpenedImage& img) {
    ImageMetadata m;
    if (auto* p = picture_format(img.format)) p->metadata(img.data, m);
    return m;
}

}  // namespace image

namespace image {

using namespace metadata;

namespace {

// Embedded pictures come here directly and not through image_findings, so they add their metadata
// rows without being searched for trailers or further pictures.
void append_findings(const OpenedImage& img, std::vector<Field>& out) {
    auto meta = read_metadata(img);
    metadata::exif_findings(meta.exif, out);
    // Each offset is the start of another EXIF block inside this one. The span runs on to the
    // outer block's end, as only the start is given.
    for (std::size_t at : embedded_exif_offsets(meta.exif))
        metadata::exif_findings(meta.exif.subspan(at), out);
    for (auto block : meta.iptc) metadata::iptc_findings(block, out);
    metadata::xmp_findings(meta.xmp, out);
    for (auto x : meta.xmp_more) metadata::xmp_findings(x, out);
    for (auto& [keyword, text] : meta.png_text) png_text_finding(keyword, text, out);
    out.insert(out.end(), meta.extra.begin(), meta.extra.end());
}

}  // namespace

// Notes meant for the user are left to the callers: open_image_bytes takes an empty list to mean
// that a damaged photo has nothing to show, and _inspect_image_copy returns this list as it is.
std::vector<Field> image_findings(const OpenedImage& img) {
    std::vector<Field> out;
    append_findings(img, out);
    if (trailer_format(img.format))
        if (auto trailer = picture_trailer(img.data, img.format, read_metadata(img).xmp))
            trailer_findings(*trailer, out);
    // A TIFF has no end marker; what it hides lies where none of its directories points. In one
    // whose picture does not decode, such bytes are most likely its own lost picture data.
    if (img.format == Format::Tiff && img.damaged.empty())
        if (auto n = tiff_unreferenced_bytes(img.data); n && *n > 0)
            out.push_back(_field(GROUP_OTHER, N_("Hidden data after the picture"), human_size(*n), true));
    // The further pictures of a multi-picture file carry EXIF blocks of their own; what they
    // give away joins the first picture's rows (a repeated row is shown once).
    if (img.format == Format::Jpeg)
        for (ByteSpan pic : mpf_secondary_pictures(img.data))
            append_findings(OpenedImage{Bytes(pic.begin(), pic.end()), Format::Jpeg, {}}, out);
    // So do a HEIF's JPEG-coded items (a camera's preview).
    if (img.format == Format::Heif) {
        // If the boxes cannot be parsed, the previews add nothing and the rows found so far are
        // still returned.
        try {
            HeifFile f = parse_heif(img.data);
            for (auto& it : f.items)
                if (it.type == "jpeg")
                    append_findings(OpenedImage{heif_item_data(f, it), Format::Jpeg, {}}, out);
        } catch (const HeifLayoutError&) {
        }
    }
    return out;
}

}  // namespace image

namespace {

// The findings of a photo whose picture did not decode, with a note that says so.
std::vector<Field> damaged_findings(const image::OpenedImage& img, std::vector<Field> fields) {
    if (img.damaged.empty()) return fields;
    fields.push_back(_field(GROUP_OTHER, N_("Picture"),
                            img.undecodable_codec ? image::UNDECODABLE_JPEG2000 : image::DAMAGED_PICTURE,
                            false));
    return fields;
}

std::vector<Field> findings_of(const image::OpenedImage& img) {
    auto fields = damaged_findings(img, image::image_findings(img));
    // A HEIF file whose boxes cannot be rewritten is cleaned by encoding its picture again; the
    // user learns so before choosing to clean it.
    if (img.format == image::Format::Heif && !image::heif_rewritable(img.data))
        fields.push_back(
            _field(GROUP_OTHER, N_("Clean copy"),
                   N_("The picture is encoded again: Quietfile can't rewrite this file's structure "
                      "safely, so a full clean copy may look slightly different."),
                   false));
    return fields;
}

}  // namespace

std::vector<Field> _inspect_image(const fs::path& path) {
    return findings_of(image::open_image(path, false));
}

// The bytes are copied because the opened image owns its data.
std::vector<Field> _inspect_image_bytes(ByteSpan data) {
    return findings_of(image::open_image_bytes(Bytes(data.begin(), data.end()), false));
}

OpenedReading _open_image(const fs::path& path) {
    auto source = std::make_unique<image::OpenedImageSource>();
    source->img = image::open_image(path, false);
    OpenedReading reading;
    // The rows must be made before `source` is moved into the reading, which leaves the pointer
    // null.
    reading.fields = damaged_findings(source->img, image::image_findings(source->img));
    reading.source = std::move(source);
    return reading;
}

std::vector<Field> _inspect_image_copy(const fs::path& path) {
    return image::image_findings(image::open_image_undecoded(path));
}

}  // namespace quietfile::engine
