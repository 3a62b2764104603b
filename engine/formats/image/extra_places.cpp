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
    std::set<std::uint16_t> instances;
    for (auto& box : jpeg_jumbf_boxes(app11_payloads(layout)))
        if (is_c2pa_store(box.box) && c2pa_has_location(box.box)) instances.insert(box.instance);
    // Packets of a manifest that could not be joined again are judged by their first packet's
    // box: a manifest store that cannot be read may hold a location.
    std::set<std::uint16_t> joined;
    for (auto& box : jpeg_jumbf_boxes(app11_payloads(layout))) joined.insert(box.instance);
    std::set<std::size_t> drops;
    for (auto& s : layout.segments) {
        if (s.marker == M_APP11 && is_jpeg_jumbf_packet(s.payload)) {
            auto instance = jpeg_jumbf_instance(s.payload);
            bool unjoined =
                !joined.count(instance) && as_chars(s.payload).find("c2pa") != std::string_view::npos;
            if (instances.count(instance) || unjoined) drops.insert(s.start);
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
