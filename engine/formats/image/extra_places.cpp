// The signed and private places of a JPEG, found in its header segments.
#include "engine/formats/image/extra_places.h"

#include "engine/metadata/blocks.h"
#include "engine/metadata/c2pa.h"
#include "engine/metadata/exif_lenient.h"
#include "engine/metadata/segment_text.h"

namespace quietfile::engine::image {

using namespace metadata;
namespace {

std::vector<ByteSpan> app11_payloads(const JpegLayout& layout) {
    std::vector<ByteSpan> out;
    for (auto& s : layout.segments)
        if (s.marker == M_APP11 && is_jpeg_jumbf_packet(s.payload)) out.push_back(s.payload);
    return out;
}

// A JSON segment is any APP segment but the ones whose signatures name another content.
bool json_candidate(const JpegSegment& s) {
    return s.marker >= M_APP0 && s.marker <= 0xEF && s.marker != M_APP11 && app_json_text(s.payload);
}

}  // namespace

void read_jpeg_hidden(const JpegLayout& layout, ImageMetadata& m) {
    for (auto& box : jpeg_jumbf_boxes(app11_payloads(layout))) {
        auto fields = c2pa_fields(box.box);
        m.extra.insert(m.extra.end(), fields.begin(), fields.end());
    }
    for (auto& s : layout.segments) {
        std::vector<Field> fields;
        if (s.marker == M_APP5 && starts_with(s.payload, RMETA_SIGNATURE))
            fields = rmeta_fields(s.payload);
        else if (json_candidate(s))
            fields = app_json_fields(s.payload);
        m.extra.insert(m.extra.end(), fields.begin(), fields.end());
    }
}

std::set<std::size_t> jpeg_location_drops(const JpegLayout& layout) {
    // A box that names a manifest store but cannot be read as one, or whose packets cannot be
    // joined again, goes too: it may hold a location.
    auto names_store = [](ByteSpan b) { return as_chars(b).find("c2pa") != std::string_view::npos; };
    std::set<std::uint16_t> instances, joined;
    for (auto& box : jpeg_jumbf_boxes(app11_payloads(layout))) {
        joined.insert(box.instance);
        bool store = is_c2pa_store(box.box);
        if ((store && c2pa_has_location(box.box)) || (!store && names_store(box.box)))
            instances.insert(box.instance);
    }
    for (auto p : app11_payloads(layout))
        if (!joined.count(jpeg_jumbf_instance(p)) && names_store(p)) instances.insert(jpeg_jumbf_instance(p));
    std::set<std::size_t> drops;
    for (auto& s : layout.segments) {
        if (s.marker == M_APP11 && is_jpeg_jumbf_packet(s.payload)) {
            if (instances.count(jpeg_jumbf_instance(s.payload))) drops.insert(s.start);
        } else if (s.marker == M_APP5 && starts_with(s.payload, RMETA_SIGNATURE)) {
            if (rmeta_has_location(s.payload)) drops.insert(s.start);
        } else if (json_candidate(s)) {
            if (app_json_has_location(s.payload)) drops.insert(s.start);
        } else if (s.marker == M_APP1 && starts_with(s.payload, EXIF_SIGNATURE)) {
            if (damaged_exif_has_location(s.payload.subspan(EXIF_SIGNATURE.size()))) drops.insert(s.start);
        }
    }
    return drops;
}

}  // namespace quietfile::engine::image
