// The findings of an XMP packet: each revealed property with its value, under its group.
#include <charconv>
#include <optional>
#include <span>

#include "engine/core/rows.h"
#include "engine/metadata/findings.h"
#include "engine/metadata/xmp_reader.h"

namespace quietfile::engine::metadata {
namespace {

// The namespace and local name are the key of a row; the group and label say where and under what
// name its value is shown.
struct XmpRow {
    std::string_view uri;
    std::string_view local;
    std::string_view group;
    std::string_view label;
};

// Properties shown under a fixed label. A property that is not listed can still get a row from the
// later branches of rows_of, which are more general; one that matches none of them is not shown. A
// new entry here therefore takes precedence over those branches.
constexpr XmpRow XMP_ROWS[] = {
    {NS_DC, "creator", GROUP_IDENTITY, N_("XMP creator")},
    {NS_DC, "rights", GROUP_IDENTITY, N_("Copyright")},
    {NS_DC, "title", GROUP_OTHER, N_("Title")},
    {NS_DC, "description", GROUP_OTHER, N_("Caption")},
    {NS_DC, "subject", GROUP_OTHER, N_("Keywords")},
    {NS_XMP, "CreatorTool", GROUP_DEVICE, N_("XMP creator tool")},
    {NS_XMP, "CreateDate", GROUP_TIMESTAMPS, N_("Created")},
    {NS_XMP, "ModifyDate", GROUP_TIMESTAMPS, N_("Modified")},
    {NS_XMP, "MetadataDate", GROUP_TIMESTAMPS, N_("Metadata date")},
    {NS_XMP_MM, "DocumentID", GROUP_HISTORY, N_("Document ID")},
    {NS_XMP_MM, "InstanceID", GROUP_HISTORY, N_("Instance ID")},
    {NS_XMP_MM, "OriginalDocumentID", GROUP_HISTORY, N_("Original document ID")},
    {NS_XMP_MM, "History", GROUP_HISTORY, N_("Editing history")},
    {NS_XMP_MM, "DerivedFrom", GROUP_HISTORY, N_("Derived from")},
    {NS_XMP_MM, "Ingredients", GROUP_HISTORY, N_("Derived from")},
    {NS_XMP_MM, "PreservedFileName", GROUP_HISTORY, N_("Original file name")},
    {NS_XMP_RIGHTS, "Owner", GROUP_IDENTITY, N_("Rights owner")},
    {NS_XMP_RIGHTS, "UsageTerms", GROUP_IDENTITY, N_("Usage terms")},
    {NS_PHOTOSHOP, "City", GROUP_LOCATION, N_("City")},
    {NS_PHOTOSHOP, "State", GROUP_LOCATION, N_("State / province")},
    {NS_PHOTOSHOP, "Country", GROUP_LOCATION, N_("Country")},
    {NS_PHOTOSHOP, "AuthorsPosition", GROUP_IDENTITY, N_("Creator title")},
    {NS_PHOTOSHOP, "CaptionWriter", GROUP_IDENTITY, N_("Caption writer")},
    {NS_PHOTOSHOP, "Credit", GROUP_IDENTITY, N_("Credit")},
    {NS_PHOTOSHOP, "Source", GROUP_IDENTITY, N_("Source")},
    {NS_PHOTOSHOP, "DateCreated", GROUP_TIMESTAMPS, N_("Date created")},
    {NS_PHOTOSHOP, "History", GROUP_HISTORY, N_("Editing history")},
    {NS_TIFF, "Make", GROUP_DEVICE, N_("Camera make")},
    {NS_TIFF, "Model", GROUP_DEVICE, N_("Camera model")},
    {NS_TIFF, "Software", GROUP_DEVICE, N_("Software")},
    {NS_TIFF, "Artist", GROUP_IDENTITY, N_("Author / artist")},
    {NS_TIFF, "Copyright", GROUP_IDENTITY, N_("Copyright")},
    {NS_TIFF, "DateTime", GROUP_TIMESTAMPS, N_("File date")},
    {NS_EXIF, "DateTimeOriginal", GROUP_TIMESTAMPS, N_("Date taken")},
    {NS_EXIF, "DateTimeDigitized", GROUP_TIMESTAMPS, N_("Date digitized")},
    {NS_EXIF, "UserComment", GROUP_OTHER, N_("User comment")},
    {NS_EXIF_EX, "BodySerialNumber", GROUP_DEVICE, N_("Camera serial number")},
    {NS_EXIF_EX, "LensSerialNumber", GROUP_DEVICE, N_("Lens serial number")},
    {NS_EXIF_EX, "CameraOwnerName", GROUP_IDENTITY, N_("Camera owner")},
    {NS_EXIF_EX, "LensMake", GROUP_DEVICE, N_("Lens make")},
    {NS_EXIF_EX, "LensModel", GROUP_DEVICE, N_("Lens model")},
    {NS_AUX, "SerialNumber", GROUP_DEVICE, N_("Camera serial number")},
    {NS_AUX, "LensSerialNumber", GROUP_DEVICE, N_("Lens serial number")},
    {NS_AUX, "OwnerName", GROUP_IDENTITY, N_("Camera owner")},
    {NS_AUX, "Lens", GROUP_DEVICE, N_("Lens model")},
    {NS_IPTC_CORE, "Location", GROUP_LOCATION, N_("Sub-location")},
    {NS_IPTC_CORE, "CountryCode", GROUP_LOCATION, N_("Country code")},
    {NS_IPTC_CORE, "CreatorContactInfo", GROUP_IDENTITY, N_("Contact")},
    {NS_XMP_DM, "shotLocation", GROUP_LOCATION, N_("Place name")},
    {NS_CRS, "Version", GROUP_DEVICE, N_("Camera Raw version")},
    {NS_CRS, "RawFileName", GROUP_HISTORY, N_("Original file name")},
    {NS_LR, "hierarchicalSubject", GROUP_OTHER, N_("Keywords")},
};

// Fields of an IPTC location structure (location shown or created).
constexpr XmpRow LOCATION_FIELDS[] = {
    {NS_IPTC_EXT, "City", GROUP_LOCATION, N_("City")},
    {NS_IPTC_EXT, "ProvinceState", GROUP_LOCATION, N_("State / province")},
    {NS_IPTC_EXT, "CountryName", GROUP_LOCATION, N_("Country")},
    {NS_IPTC_EXT, "CountryCode", GROUP_LOCATION, N_("Country code")},
    {NS_IPTC_EXT, "Sublocation", GROUP_LOCATION, N_("Sub-location")},
    {NS_IPTC_EXT, "WorldRegion", GROUP_LOCATION, N_("World region")},
    {NS_IPTC_EXT, "LocationName", GROUP_LOCATION, N_("Place name")},
};

// Darwin Core terms shown under names of their own; its other location terms are shown by name.
constexpr XmpRow DWC_FIELDS[] = {
    {NS_DWC, "country", GROUP_LOCATION, N_("Country")},
    {NS_DWC, "countryCode", GROUP_LOCATION, N_("Country code")},
    {NS_DWC, "stateProvince", GROUP_LOCATION, N_("State / province")},
    {NS_DWC, "locality", GROUP_LOCATION, N_("Place name")},
    {NS_DWC, "verbatimLocality", GROUP_LOCATION, N_("Place name")},
    {NS_DWC, "municipality", GROUP_LOCATION, N_("City")},
};

// Both parts of the name must match exactly, including case. The pointer returned leads into the
// table itself, and null means that the property has no row there.
const XmpRow* row_for(std::span<const XmpRow> rows, const XmpValue& v) {
    for (auto& r : rows)
        if (r.uri == v.uri && r.local == v.local) return &r;
    return nullptr;
}

// Reads a decimal number or a fraction, and only if the whole trimmed text is one: "3/2" gives
// 1.5, while "12 m" and "1/0" give nothing. The conversion does not depend on the locale, so the
// decimal separator is always a point.
std::optional<double> number(std::string_view t) {
    t = trim_ascii(t);
    double v = 0;
    auto slash = t.find('/');
    if (slash != std::string_view::npos) {
        double den = 0;
        auto a = std::from_chars(t.data(), t.data() + slash, v);
        auto b = std::from_chars(t.data() + slash + 1, t.data() + t.size(), den);
        // Each side must be used up to its last character, which also refuses a second slash.
        if (a.ec != std::errc() || b.ec != std::errc() || a.ptr != t.data() + slash ||
            b.ptr != t.data() + t.size() || den == 0)
            return std::nullopt;
        return v / den;
    }
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

// A coordinate as XMP writes it: "DDD,MM,SSk" or "DDD,MM.mmk" (k one of N, S, E, W), or plain
// decimal degrees.
std::optional<double> coordinate(std::string_view t) {
    t = trim_ascii(t);
    if (t.empty()) return std::nullopt;
    double sign = 1;
    char last = t.back();
    if (last == 'N' || last == 'S' || last == 'E' || last == 'W' || last == 'n' || last == 's' ||
        last == 'e' || last == 'w') {
        // The letter only sets the sign, with south and west negative. Which axis it belongs to is
        // not checked.
        if (last == 'S' || last == 'W' || last == 's' || last == 'w') sign = -1;
        t.remove_suffix(1);
    }
    double parts[3] = {0, 0, 0};
    int n = 0;
    while (true) {
        auto comma = t.find(',');
        auto piece = t.substr(0, comma);
        // Tested before the store below, so a fourth piece is refused and not written past the
        // array.
        if (n >= 3) return std::nullopt;
        auto v = number(piece);
        if (!v) return std::nullopt;
        parts[n++] = *v;
        // Without a comma, `piece` was already the whole remaining text, so this was the last one.
        if (comma == std::string_view::npos) break;
        t.remove_prefix(comma + 1);
    }
    // Absent pieces stay zero, which lets one formula serve all the forms: "51,30,36N" gives 51 +
    // 0.5 + 0.01 = 51.51, and "0,7.5W" gives 0.125, then -0.125 with the sign.
    double deg = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
    // One full turn is the limit for either axis, as the function is not told which one it reads.
    if (deg > 360 || deg < -360) return std::nullopt;
    return sign * deg;
}

// Gets only values that `coordinate` has held to 360 either way, so the buffer is ample. The
// number of decimals is fixed: -0.125 becomes "-0.12500".
std::string fixed5(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
    return std::string(buf, r.ptr);
}

// Finds the first property of that name in either EXIF namespace. The pointer leads into `props`,
// and rows_of relies on that when it compares addresses.
const XmpValue* field(const std::vector<XmpValue>& props, std::string_view local) {
    for (auto& p : props)
        if ((p.uri == NS_EXIF || p.uri == NS_EXIF_EX) && p.local == local) return &p;
    return nullptr;
}

// Passes an empty namespace, so that the local name alone is judged and a location property of an
// unfamiliar schema can be recognised.
bool is_gps_name(const XmpValue& v) { return xmp_is_location("", v.local); }

void add(std::vector<Field>& out, std::string_view group, std::string_view label, const std::string& text) {
    out.push_back(_field(group, label, decode_utf8(text)));
}

// Rows of a Darwin Core location term, or of each term of its Location structure; decimal
// coordinates become one row.
void dwc_rows(const XmpValue& p, std::vector<Field>& out) {
    // Containers give no row of their own: the function calls itself for their items, so nested
    // structures are followed down to plain values.
    if (p.kind == XmpValue::Struct || p.kind == XmpValue::Array) {
        auto* lat = xmp_field(p, NS_DWC, "decimalLatitude");
        auto* lon = xmp_field(p, NS_DWC, "decimalLongitude");
        // Both texts are joined as the packet writes them, trimmed but neither parsed nor rounded,
        // unlike the EXIF coordinates in rows_of.
        if (lat && lon)
            add(out, GROUP_LOCATION, N_("GPS coordinates"),
                std::string(trim_ascii(lat->text)) + ", " + std::string(trim_ascii(lon->text)));
        for (auto& f : p.items)
            if (&f != lat && &f != lon) dwc_rows(f, out);
        return;
    }
    std::string text = xmp_display(p);
    if (text.empty()) return;
    // A term without a label of its own keeps its name in the text, so a term named island with
    // the value Java reads "island: Java".
    if (auto* r = row_for(DWC_FIELDS, p))
        add(out, r->group, r->label, text);
    else
        add(out, GROUP_LOCATION, N_("GPS data"), p.local + ": " + text);
}

// Rows of one set of properties or fields; `fields` are those of a location structure.
void rows_of(const std::vector<XmpValue>& props, std::span<const XmpRow> table, std::vector<Field>& out) {
    // The pair is looked up before the loop because latitude and longitude are separate properties
    // that may come in either order, with others between them.
    auto* lat = field(props, "GPSLatitude");
    auto* lon = field(props, "GPSLongitude");
    std::optional<double> la = lat ? coordinate(lat->text) : std::nullopt;
    std::optional<double> lo = lon ? coordinate(lon->text) : std::nullopt;
    bool coords_done = false;
    for (auto& p : props) {
        std::string text = xmp_display(p);
        if (text.empty()) continue;
        bool exif_gps = (p.uri == NS_EXIF || p.uri == NS_EXIF_EX) && p.local.rfind("GPS", 0) == 0;
        if (exif_gps) {
            // Only when both halves can be read do they merge into one row, placed where the first
            // of them stands; the second is then skipped. Otherwise each goes on to the branches
            // below as its raw text.
            if ((&p == lat || &p == lon) && la && lo) {
                if (!coords_done)
                    add(out, GROUP_LOCATION, N_("GPS coordinates"), fixed5(*la) + ", " + fixed5(*lo));
                coords_done = true;
                continue;
            }
            // Gets no row, as it only sets the sign of the altitude.
            if (p.local == "GPSAltitudeRef") continue;
            if (p.local == "GPSAltitude") {
                // A value that is not a number falls through to the general branches, so it is not
                // lost. The same holds for the direction and the positioning error.
                if (auto n = number(p.text)) {
                    auto* ref = field(props, "GPSAltitudeRef");
                    // A reference of "1" makes the altitude negative: "120/1" is then shown as 120
                    // m below zero.
                    if (ref && trim_ascii(ref->text) == "1") *n = -*n;
                    add(out, GROUP_LOCATION, N_("Altitude"), general_number(*n) + " m");
                    continue;
                }
            }
            if (p.local == "GPSImgDirection")
                if (auto n = number(p.text)) {
                    add(out, GROUP_LOCATION, N_("Compass direction"), general_number(*n));
                    continue;
                }
            if (p.local == "GPSHPositioningError")
                if (auto n = number(p.text)) {
                    add(out, GROUP_LOCATION, N_("GPS accuracy"), general_number(*n) + " m");
                    continue;
                }
            // Date and time are separate properties under one label, so a packet with both gives
            // two rows.
            if (p.local == "GPSTimeStamp" || p.local == "GPSDateStamp") {
                add(out, GROUP_TIMESTAMPS, N_("GPS date"), text);
                continue;
            }
        }
        // The order of these branches matters, from the most specific to the most general: the
        // Owner of the rights namespace gets its own label from the table, and only the rest of
        // that namespace falls to "Rights information".
        if (auto* r = row_for(table, p)) {
            add(out, r->group, r->label, text);
        } else if (p.uri == NS_IPTC_EXT && (p.local == "LocationShown" || p.local == "LocationCreated")) {
            // An array of structures, or one structure.
            if (p.kind == XmpValue::Array) {
                // Each structure is handled as a set of properties of its own, with the location
                // table. EXIF coordinates inside it are therefore paired with each other and not
                // with those of the packet or of another place.
                for (auto& item : p.items)
                    if (item.kind == XmpValue::Struct) rows_of(item.items, LOCATION_FIELDS, out);
            } else if (p.kind == XmpValue::Struct) {
                rows_of(p.items, LOCATION_FIELDS, out);
            }
        } else if (p.uri == NS_PHOTO_MECHANIC && xmp_is_location(p.uri, p.local)) {
            // Matched by parts of the lowered name. "countrycode" has to be tested before
            // "country", which it contains, or a country code would be labelled as a country.
            std::string l = ascii_lower(p.local);
            auto label = l.find("countrycode") != std::string::npos ? N_("Country code")
                         : l.find("country") != std::string::npos   ? N_("Country")
                         : l.find("city") != std::string::npos      ? N_("City")
                         : l.find("state") != std::string::npos     ? N_("State / province")
                                                                    : N_("Place name");
            add(out, GROUP_LOCATION, label, text);
        } else if (p.uri == NS_DWC && xmp_is_location(p.uri, p.local)) {
            dwc_rows(p, out);
        } else if (is_gps_name(p)) {
            // Catches names that read as location in other namespaces, and EXIF GPS values that
            // had no form of their own above. The label is general, so the property's name goes
            // into the text.
            add(out, GROUP_LOCATION, N_("GPS data"), p.local + ": " + text);
        } else if (p.uri == NS_XMP_RIGHTS) {
            add(out, GROUP_IDENTITY, N_("Rights information"), text);
        } else if (p.uri == NS_EXIF_EX && p.local.find("Serial") != std::string::npos) {
            // The body and lens serial numbers have rows in the table, so only other names
            // containing "Serial" get here.
            add(out, GROUP_DEVICE, N_("Camera serial number"), text);
        }
    }
}

}  // namespace

// Adds the packet's rows to those already in `out`, in the order of its properties. The text is
// converted to UTF-8 before parsing, so packets in other encodings give the same rows; an empty
// packet adds nothing.
void xmp_findings(ByteSpan packet, std::vector<Field>& out) {
    if (packet.empty()) return;
    auto doc = parse_xml(xmp_utf8(packet));
    rows_of(xmp_properties(doc), XMP_ROWS, out);
}

}  // namespace quietfile::engine::metadata
