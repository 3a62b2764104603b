// Collecting the container-level items of a photo for its findings.
#include "engine/formats/image/image_tags.h"

#include "engine/metadata/findings.h"

namespace quietfile::engine::image {

using namespace metadata;

// Joins the payloads of the Photoshop APP13 segments in file order, with the signature taken off
// each, because one resource may run across a segment boundary.
Bytes jpeg_photoshop_resources(const JpegLayout& layout) {
    Bytes out;
    for (auto& s : layout.segments) {
        if (s.marker != M_APP13 || !starts_with(s.payload, PHOTOSHOP_SIGNATURE)) continue;
        auto part = s.payload.subspan(PHOTOSHOP_SIGNATURE.size());
        // Subtracting from the limit cannot wrap, since out never grows past it. Stopping here
        // instead of skipping the segment keeps the result an unbroken beginning of the data.
        if (part.size() > MAX_JOINED_RESOURCES - out.size()) break;
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::vector<Bytes> photoshop_segments_without_location(ByteSpan resources) {
    Bytes whole(PHOTOSHOP_SIGNATURE.begin(), PHOTOSHOP_SIGNATURE.end());
    // The filter is given a block that starts with the signature, which jpeg_photoshop_resources
    // had removed.
    whole.insert(whole.end(), resources.begin(), resources.end());
    auto filtered = iptc_filter_location(whole);
    std::vector<Bytes> out;
    // An empty list means there is no segment to write, either for this reason or because only the
    // signature is left after filtering.
    if (!filtered) return out;
    // A JPEG segment holds 65,533 bytes; each part repeats the signature, and a reader joins
    // the parts again.
    constexpr std::size_t room = 65533 - PHOTOSHOP_SIGNATURE.size();
    ByteSpan rest = ByteSpan(*filtered).subspan(PHOTOSHOP_SIGNATURE.size());
    // Data of twice the room plus one byte gives three segments, the last with a single byte after
    // its signature.
    while (!rest.empty()) {
        auto part = rest.first(std::min(room, rest.size()));
        Bytes seg(PHOTOSHOP_SIGNATURE.begin(), PHOTOSHOP_SIGNATURE.end());
        seg.insert(seg.end(), part.begin(), part.end());
        out.push_back(std::move(seg));
        rest = rest.subspan(part.size());
    }
    return out;
}

void read_psd_places(ByteSpan resources, ImageMetadata& m) {
    for (auto& r : read_psd_resources(resources)) {
        if (r.id == PSD_VERSION_INFO) {
            for (auto& name : psd_version_names(r.data))
                m.extra.push_back(_field(GROUP_DEVICE, N_("Software"), name));
        } else if (r.id == PSD_EXIF_RESOURCE || r.id == PSD_EXIF3_RESOURCE) {
            // TIFF offsets count from the TIFF header, so the six signature bytes must go before
            // the block is parsed.
            exif_findings(starts_with(r.data, EXIF_SIGNATURE) ? r.data.subspan(6) : r.data, m.extra);
        } else if (r.id == PSD_XMP_RESOURCE) {
            xmp_findings(r.data, m.extra);
        }
    }
}

void read_jpeg_places(ByteSpan d, const JpegLayout& layout, ImageMetadata& m) {
    Bytes resources = jpeg_photoshop_resources(layout);
    if (!resources.empty()) {
        // The bytes move into m before they are parsed because m.iptc keeps views of them after
        // this function returns; views of the local buffer would dangle.
        m.owned.push_back(std::move(resources));
        ByteSpan kept = m.owned.back();
        for (auto& r : read_psd_resources(kept))
            if (r.id == PSD_IPTC_RESOURCE) m.iptc.push_back(r.data);
        read_psd_places(kept, m);
    }
    for (auto& s : layout.segments) {
        if (s.marker == M_COM) {
            // The cut comes before decoding, so a huge comment costs no more than the limit.
            auto text = text_utf8_or_latin1(s.payload.first(std::min(s.payload.size(), MAX_COMMENT_BYTES)));
            if (_nonempty(Value(text))) m.extra.push_back(_field(GROUP_OTHER, N_("Comment"), text));
        } else if (s.marker == M_APP12) {
            auto t = ducky_text(s.payload);
            if (_nonempty(Value(t.comment))) m.extra.push_back(_field(GROUP_OTHER, N_("Comment"), t.comment));
            if (_nonempty(Value(t.copyright)))
                m.extra.push_back(_field(GROUP_IDENTITY, N_("Copyright"), t.copyright));
        }
    }
    // This search takes the whole file, not the parsed segments.
    if (auto iptc = afcp_iptc(d)) m.iptc.push_back(*iptc);
}

void read_gif_places(ByteSpan d, const GifLayout& layout, ImageMetadata& m) {
    for (auto& text : gif_comments(d, layout))
        if (_nonempty(Value(text))) m.extra.push_back(_field(GROUP_OTHER, N_("Comment"), text));
}

}  // namespace quietfile::engine::image
