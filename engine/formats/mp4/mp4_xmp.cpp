// The XMP packet of a top-level XMP box, read by the engine's XMP reader: the properties a
// camera or editor records about the recording, the first value of each.
#include "engine/formats/mp4/mp4_reader.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/xmp_reader.h"

namespace quietfile::engine {

namespace {

namespace md = metadata;

struct XmpRow {
    std::string_view uri;
    std::string_view local;
    std::string_view group;
    std::string_view label;
};

// The properties shown, in order. The two GPS coordinates make one finding before them.
constexpr XmpRow XMP_ROWS[] = {
    {md::NS_DC, "creator", GROUP_IDENTITY, N_("XMP creator")},
    {md::NS_XMP, "CreatorTool", GROUP_DEVICE, N_("XMP creator tool")},
    {md::NS_TIFF, "Make", GROUP_DEVICE, N_("Device make")},
    {md::NS_TIFF, "Model", GROUP_DEVICE, N_("Device model")},
    {md::NS_AUX, "SerialNumber", GROUP_DEVICE, N_("Camera serial number")},
    {md::NS_EXIF, "DateTimeOriginal", GROUP_TIMESTAMPS, N_("Date taken")},
    {md::NS_PHOTOSHOP, "DateCreated", GROUP_TIMESTAMPS, N_("Date created")},
    {md::NS_XMP, "CreateDate", GROUP_TIMESTAMPS, N_("Created")},
    {md::NS_XMP, "ModifyDate", GROUP_TIMESTAMPS, N_("Modified")},
    {md::NS_XMP, "MetadataDate", GROUP_TIMESTAMPS, N_("Metadata date")},
};

}  // namespace

std::string xmp_property(const std::vector<metadata::XmpValue>& props, std::string_view uri,
                         std::string_view local) {
    auto values = md::xmp_values(props, uri, local);
    return values.empty() ? std::string() : decode_utf8(values.front());
}

void _inspect_xmp(ByteSpan packet, std::vector<Field>& fields) {
    auto props = md::xmp_properties(md::parse_xml(md::xmp_utf8(packet)));
    auto add = [&](std::string_view group, std::string_view label, const std::string& value) {
        if (fields.size() < MAX_MP4_FINDINGS && _nonempty(value))
            fields.push_back(_field(group, label, value));
    };
    std::string lat = xmp_property(props, md::NS_EXIF, "GPSLatitude");
    std::string lon = xmp_property(props, md::NS_EXIF, "GPSLongitude");
    if (!lat.empty() || !lon.empty())
        add(GROUP_LOCATION, N_("GPS coordinates"), lat.empty() || lon.empty() ? lat + lon : lat + ", " + lon);
    for (auto& row : XMP_ROWS) add(row.group, row.label, xmp_property(props, row.uri, row.local));
}

bool xmp_has_location(ByteSpan packet) { return metadata::xmp_mentions_location(packet); }

}  // namespace quietfile::engine
