#include "engine/metadata/dates.h"
#include "engine/metadata/xmp_reader.h"

namespace quietfile::engine::metadata {

namespace {

struct DateProperty {
    std::string_view uri, prefix, local;
};

constexpr DateProperty XMP_DATE_TAKEN[] = {
    {NS_PHOTOSHOP, "photoshop", "DateCreated"},
    {NS_EXIF, "exif", "DateTimeOriginal"},
    {NS_EXIF, "exif", "DateTimeDigitized"},
    {NS_XMP, "xmp", "CreateDate"},
};

}  // namespace

std::optional<std::string> xmp_date_taken_packet(ByteSpan packet) {
    std::vector<XmpValue> props = xmp_properties(parse_xml(xmp_utf8(packet)));
    // A plain date needs no escaping in an attribute: it holds digits and separators only.
    std::string attrs;
    for (const DateProperty& p : XMP_DATE_TAKEN) {
        for (const std::string& v : xmp_values(props, p.uri, p.local)) {
            if (!plain_date(v)) continue;
            attrs += "\n   " + std::string(p.prefix) + ":" + std::string(p.local) + "=\"" + v + "\"";
            break;
        }
    }
    if (attrs.empty()) return std::nullopt;
    std::string out = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    out += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF xmlns:rdf=\"";
    out += NS_RDF;
    out += "\">\n  <rdf:Description rdf:about=\"\"";
    for (const DateProperty& p : XMP_DATE_TAKEN)
        if (attrs.find(std::string(p.prefix) + ":") != std::string::npos &&
            out.find("xmlns:" + std::string(p.prefix) + "=") == std::string::npos)
            out += "\n   xmlns:" + std::string(p.prefix) + "=\"" + std::string(p.uri) + "\"";
    out += attrs + "/>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return out;
}

std::optional<std::string> xmp_date_taken_packet(ByteSpan packet, std::size_t size) {
    std::optional<std::string> out = xmp_date_taken_packet(packet);
    if (!out || out->size() > size) return std::nullopt;
    // Padding belongs before the trailer, where a reader expects room for edits in place.
    std::string padding(size - out->size(), ' ');
    for (std::size_t i = 99; i < padding.size(); i += 100) padding[i] = '\n';
    out->insert(out->rfind("<?xpacket end="), padding);
    return out;
}

}  // namespace quietfile::engine::metadata
