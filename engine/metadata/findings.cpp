/*
 * Looks up known tags in EXIF and IPTC blocks and appends a labelled, grouped finding to the
 * caller's list for each one that holds a value. The tables decide what is revealed. EXIF findings
 * come out in a fixed order: position, primary directory, EXIF directory, maker note. IPTC
 * findings follow the block's own order instead. A tag that is missing or does not convert is
 * skipped without stopping the rest.
 */
#include "engine/metadata/findings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "engine/core/rows.h"
#include "engine/io/text.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/exif_lenient.h"
#include "engine/metadata/makernotes.h"

namespace quietfile::engine::metadata {
namespace {

// Looked up in the primary directory only. Row order is the order of the findings, however the
// directory sorts its entries.
constexpr LabelRow<std::uint16_t> TIFF_TAGS[] = {
    {271, GROUP_DEVICE, N_("Camera make")},       {272, GROUP_DEVICE, N_("Camera model")},
    {305, GROUP_DEVICE, N_("Software")},          {316, GROUP_DEVICE, N_("Computer")},
    {315, GROUP_IDENTITY, N_("Author / artist")}, {33432, GROUP_IDENTITY, N_("Copyright")},
    {306, GROUP_TIMESTAMPS, N_("File date")},
};

constexpr std::uint16_t TAG_USER_COMMENT = 37510;

constexpr LabelRow<std::uint16_t> EXIF_TAGS[] = {
    {36867, GROUP_TIMESTAMPS, N_("Date taken")},     {36868, GROUP_TIMESTAMPS, N_("Date digitized")},
    {42035, GROUP_DEVICE, N_("Lens make")},          {42036, GROUP_DEVICE, N_("Lens model")},
    {42037, GROUP_DEVICE, N_("Lens serial number")}, {42033, GROUP_DEVICE, N_("Camera serial number")},
    {42032, GROUP_IDENTITY, N_("Camera owner")},     {TAG_USER_COMMENT, GROUP_OTHER, N_("User comment")},
};

using DatasetRow = LabelRow<std::uint8_t>;

// Searched by dataset number, so row order has no effect on the output. iptc_findings also uses a
// row's address as its identity when it joins repeats.
constexpr DatasetRow IPTC_TAGS[] = {
    {80, GROUP_IDENTITY, N_("Creator (IPTC by-line)")},
    {85, GROUP_IDENTITY, N_("Creator title")},
    {110, GROUP_IDENTITY, N_("Credit")},
    {115, GROUP_IDENTITY, N_("Source")},
    {116, GROUP_IDENTITY, N_("Copyright")},
    {118, GROUP_IDENTITY, N_("Contact")},
    {90, GROUP_LOCATION, N_("City")},
    {95, GROUP_LOCATION, N_("State / province")},
    {101, GROUP_LOCATION, N_("Country")},
    {92, GROUP_LOCATION, N_("Sub-location")},
    // The location codes that photo desks (Photo Mechanic among them) fill in with the names.
    {100, GROUP_LOCATION, N_("Country code")},
    {26, GROUP_LOCATION, N_("Country code")},
    {27, GROUP_LOCATION, N_("Place name")},
    {25, GROUP_OTHER, N_("Keywords")},
    {120, GROUP_OTHER, N_("Caption")},
    {55, GROUP_TIMESTAMPS, N_("Date created")},
};

// The value of a directory entry as readers see it: text for ASCII, bytes for UNDEFINED.
Value entry_value(const TiffEntry& e) {
    // An unusable entry gives an empty Value, so callers test the result with _nonempty before
    // reporting it.
    if (!e.value_ok) return {};
    if (e.type == T_ASCII) return Value(tiff_text(e));
    return Value(e.value);
}

// Degrees, minutes and seconds (a missing element counting as 0), or a single number.
std::optional<double> degrees(const TiffView& v, const TiffEntry* e) {
    if (!e) return std::nullopt;
    auto nums = v.numbers(*e);
    if (nums.empty()) return std::nullopt;
    double parts[3] = {0, 0, 0};
    // Elements past the third are ignored, but one unreadable element among the first three voids
    // the whole coordinate rather than counting as 0.
    for (std::size_t i = 0; i < nums.size() && i < 3; ++i) {
        if (!nums[i]) return std::nullopt;
        parts[i] = *nums[i];
    }
    if (nums.size() == 1) return parts[0];
    // 52, 30, 36 gives 52 + 0.5 + 0.01 = 52.51; two elements, 52 and 30.6, give the same.
    return parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
}

// `letter` must be a capital, since its lower-case form is found by adding 32. Only the first
// character counts, and a missing entry matches nothing.
bool ref_is(const TiffIfd& gps, std::uint16_t tag, char letter) {
    auto* e = gps.find(tag);
    if (!e) return false;
    const std::string stored = tiff_text(*e);
    auto text = trim_ascii(stored);
    return !text.empty() && (text[0] == letter || text[0] == letter + ('a' - 'A'));
}

// Numbers are written in the classic form whatever the process locale says.
std::string fixed5(double v) {
    char buf[64];
    // Trailing zeros stay, so 52.51 becomes "52.51000"; the fifth decimal is about a metre of
    // latitude.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
    return std::string(buf, r.ptr);
}

// A GPS number (altitude, direction): present when it formats to text and converts.
std::optional<double> gps_number(const TiffView& v, const TiffIfd& gps, std::uint16_t tag) {
    auto* e = gps.find(tag);
    if (!e) return std::nullopt;
    auto nums = v.numbers(*e);
    if (nums.empty() || !nums[0]) return std::nullopt;
    return nums[0];
}

}  // namespace

std::optional<std::pair<double, double>> gps_decimal(const TiffView& v, const TiffIfd& gps) {
    auto lat = degrees(v, gps.find(2));
    auto lon = degrees(v, gps.find(4));
    if (!lat || !lon) return std::nullopt;
    // The hemisphere is stored apart from the number: 33.5 with "S" becomes -33.5. Without a
    // reference the value stays as it is, read as north or east.
    if (ref_is(gps, 1, 'S')) *lat = -*lat;
    if (ref_is(gps, 3, 'W')) *lon = -*lon;
    return std::make_pair(*lat, *lon);
}

std::string decode_user_comment(ByteSpan v) {
    if (v.size() >= 8) {
        auto prefix = as_chars(v.first(8));
        auto rest = v.subspan(8);
        // The explicit length 8 is needed because the literal holds NULs: built from the pointer
        // alone, the view would end after "ASCII" and never equal the 8-byte prefix.
        if (prefix == std::string_view("ASCII\0\0\0", 8)) {
            std::string out;
            for (auto c : rest) {
                if (c < 0x80)
                    out += char(c);
                else
                    out += "\xEF\xBF\xBD";
            }
            return out;
        }
        // Without a byte-order mark the text is read as little-endian, whatever byte order the
        // TIFF block itself uses.
        if (prefix == std::string_view("UNICODE\0", 8))
            return decode_utf16_bom(rest, /*little_default=*/true);
        if (prefix == std::string_view("JIS\0\0\0\0\0", 8)) {
            if (auto text = shift_jis_to_utf8(rest)) return *text;
            return decode_utf8(rest);
        }
    }
    // Reached by values under 8 bytes and by unrecognised prefixes; in the latter case the first 8
    // bytes are decoded along with the rest.
    return decode_utf8(v);
}

std::string general_number(double v) {
    char buf[64];
    // 123.456789 gives "123.457" and 1234567 gives "1.23457e+06". Six significant digits plus sign
    // and exponent fit well within 64 bytes, so the result code is not checked.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

void exif_findings(ByteSpan tiff, std::vector<Field>& out) {
    // The mended copy is destroyed when this call returns, so no finding may keep a view into the
    // block.
    if (auto mended = exif_mended_header(tiff)) return exif_findings(*mended, out);
    auto tree = read_exif_tree(tiff);
    if (!tree.view || !tree.ifd0 || tree.ifd0->entries.empty()) return;
    const auto& v = *tree.view;
    if (tree.gps && !tree.gps->entries.empty()) {
        const auto& gps = *tree.gps;
        // Both halves are needed for this finding, but altitude, direction and date are still
        // reported without it.
        if (auto ll = gps_decimal(v, gps))
            out.push_back(
                _field(GROUP_LOCATION, N_("GPS coordinates"), fixed5(ll->first) + ", " + fixed5(ll->second)));
        if (auto* e = gps.find(6); e && _nonempty(entry_value(*e)))
            if (auto n = gps_number(v, gps, 6))
                out.push_back(_field(GROUP_LOCATION, N_("Altitude"), general_number(*n) + " m"));
        if (auto* e = gps.find(17); e && _nonempty(entry_value(*e)))
            if (auto n = gps_number(v, gps, 17))
                out.push_back(_field(GROUP_LOCATION, N_("Compass direction"), general_number(*n)));
        if (auto* e = gps.find(29); e && _nonempty(entry_value(*e)))
            out.push_back(_field(GROUP_TIMESTAMPS, N_("GPS date"), entry_value(*e)));
    }
    for (auto& row : TIFF_TAGS) {
        auto* e = tree.ifd0->find(row.key);
        if (!e) continue;
        auto val = entry_value(*e);
        if (_nonempty(val)) out.push_back(_field(row.group, row.label, val));
    }
    // The maker note is found through the EXIF directory as well, so nothing further down applies
    // without one.
    if (!tree.exif) return;
    for (auto& row : EXIF_TAGS) {
        auto* e = tree.exif->find(row.key);
        // Checked here because the user comment branch reads e->value directly, bypassing the
        // check in entry_value.
        if (!e || !e->value_ok) continue;
        // A comment stored as ASCII is taken as plain text; with other types the value is expected
        // to open with the character-code prefix.
        Value val = row.key == TAG_USER_COMMENT
                        ? (e->type == T_ASCII ? entry_value(*e) : Value(decode_user_comment(e->value)))
                        : entry_value(*e);
        if (_nonempty(val)) out.push_back(_field(row.group, row.label, val));
    }
    // The note sits in the EXIF directory but the camera make (271) in the primary one; an absent
    // make is passed on as an empty string.
    if (auto* note = tree.exif->find(TAG_MAKER_NOTE)) {
        auto* make = tree.ifd0->find(271);
        makernote_findings(v, *note, make ? tiff_text(*make) : std::string(), out);
    }
}

void iptc_findings(ByteSpan iptc, std::vector<Field>& out) {
    // Repeated datasets join into one finding at the place of their first occurrence.
    std::vector<std::pair<const DatasetRow*, std::vector<Value>>> found;
    // Text is Latin-1 unless the block declares UTF-8; undeclared text that is valid UTF-8 is
    // taken as UTF-8, since that is what most writers store without saying so.
    const bool utf8 = iptc_declares_utf8(iptc);
    for (auto& d : read_iptc(iptc)) {
        // Dataset numbers repeat between records: 90 is the city in record 2 but the character set
        // declaration in record 1, which would otherwise show up as a city.
        if (d.record != 2) continue;
        auto row = std::find_if(std::begin(IPTC_TAGS), std::end(IPTC_TAGS),
                                [&](const DatasetRow& r) { return r.key == d.number; });
        if (row == std::end(IPTC_TAGS)) continue;
        Value text(iptc_text(d.data, utf8));
        // Matching by row, not by label, keeps datasets 100 and 26 as two findings although both
        // read "Country code".
        auto slot = std::find_if(found.begin(), found.end(), [&](auto& f) { return f.first == &*row; });
        if (slot == found.end())
            found.push_back({&*row, {text}});
        else
            slot->second.push_back(text);
    }
    for (auto& [row, values] : found) {
        // A single value stays plain text and several become a list: keywords "a" and "b" with a
        // city stored between them give one Keywords finding holding both, then the city.
        Value v = values.size() == 1 ? values[0] : Value(values);
        if (_nonempty(v)) out.push_back(_field(row->group, row->label, v));
    }
}

}  // namespace quietfile::engine::metadata
