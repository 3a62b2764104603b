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

// The capture dates of a packet as the text of a packet of their own: with its wrapper and laid
// out for reading, or, `compact`, as short as it can be (for a box too small for the other).
std::optional<std::string> date_packet(ByteSpan packet, bool compact) {
    std::vector<XmpValue> props = xmp_properties(parse_xml(xmp_utf8(packet)));
    const std::string attr_gap = compact ? " " : "\n   ";
    // A plain date needs no escaping in an attribute: it holds digits and separators only.
    std::string attrs;
    for (const DateProperty& p : XMP_DATE_TAKEN) {
        for (const std::string& v : xmp_values(props, p.uri, p.local)) {
            if (!plain_date(v)) continue;
            attrs += attr_gap + std::string(p.prefix) + ":" + std::string(p.local) + "=\"" + v + "\"";
            break;
        }
    }
    if (attrs.empty()) return std::nullopt;
    std::string out;
    if (!compact) out = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    out += compact ? "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\""
                   : "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF xmlns:rdf=\"";
    out += NS_RDF;
    out += compact ? "\"><rdf:Description rdf:about=\"\"" : "\">\n  <rdf:Description rdf:about=\"\"";
    for (const DateProperty& p : XMP_DATE_TAKEN)
        if (attrs.find(std::string(p.prefix) + ":") != std::string::npos &&
            out.find("xmlns:" + std::string(p.prefix) + "=") == std::string::npos)
            out += attr_gap + "xmlns:" + std::string(p.prefix) + "=\"" + std::string(p.uri) + "\"";
    out += attrs;
    out += compact ? "/></rdf:RDF></x:xmpmeta>" : "/>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return out;
}

}  // namespace

std::optional<std::string> xmp_date_taken_packet(ByteSpan packet) { return date_packet(packet, false); }

std::optional<std::string> xmp_date_taken_packet(ByteSpan packet, std::size_t size) {
    std::optional<std::string> out = date_packet(packet, false);
    if (!out) return std::nullopt;
    if (out->size() <= size) {
        // Padding belongs before the trailer, where a reader expects room for edits in place.
        std::string padding(size - out->size(), ' ');
        for (std::size_t i = 99; i < padding.size(); i += 100) padding[i] = '\n';
        out->insert(out->rfind("<?xpacket end="), padding);
        return out;
    }
    // A packet written as tightly as this one is kept as tightly, the padding after it.
    out = date_packet(packet, true);
    if (!out || out->size() > size) return std::nullopt;
    out->append(size - out->size(), ' ');
    return out;
}

}  // namespace quietfile::engine::metadata
