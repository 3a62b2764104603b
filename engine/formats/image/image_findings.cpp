/*
 * Turns the metadata blocks of a photo into findings, by looking up tags, dataset numbers or
 * keywords in constant tables that give the group and label of a row. EXIF is read as a tree of
 * directories, IPTC as a run of datasets and PNG text one entry at a time; values that come out
 * blank are dropped. Results are appended to the caller's list, so blocks read one after another
 * add up and nothing already there is removed. Apart from that list the code keeps no state, and
 * EXIF and PNG entries with a format of their own go on to the maker-note and raw-profile readers.
 */
#include "engine/formats/image/image_findings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "engine/core/rows.h"
#include "engine/formats/image/image_tags.h"
#include "engine/formats/image/makernotes.h"
#include "engine/formats/image/metadata.h"
#include "engine/formats/image/png_profiles.h"
#include "engine/io/text.h"

namespace quietfile::engine {
namespace {

// exif_findings walks this table, not the directory, so the order of the rows is the order of the
// findings.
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

// Unlike the EXIF tables, the row order here has no effect on the output: iptc_findings follows
// the order of the datasets in the block.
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
    {25, GROUP_OTHER, N_("Keywords")},
    {120, GROUP_OTHER, N_("Caption")},
    {55, GROUP_TIMESTAMPS, N_("Date created")},
};

constexpr LabelRow<> PNG_TEXT_MAP[] = {
    {"Author", GROUP_IDENTITY, N_("Author / artist")},
    {"Copyright", GROUP_IDENTITY, N_("Copyright")},
    {"Software", GROUP_DEVICE, N_("Software")},
    {"Source", GROUP_DEVICE, N_("Device source")},
    {"Title", GROUP_OTHER, N_("Title")},
    {"Description", GROUP_OTHER, N_("Caption")},
    {"Comment", GROUP_OTHER, N_("User comment")},
    {"Creation Time", GROUP_TIMESTAMPS, N_("File date")},
    {"Warning", GROUP_OTHER, N_("Warning")},
    {"Disclaimer", GROUP_OTHER, N_("Disclaimer")},
    // ImageMagick's names for the file's dates.
    {"date:create", GROUP_TIMESTAMPS, N_("Date created")},
    {"date:modify", GROUP_TIMESTAMPS, N_("Date modified")},
    {"date:timestamp", GROUP_TIMESTAMPS, N_("File date")},
};

// The value of a directory entry as readers see it: text for ASCII, bytes for UNDEFINED.
Value entry_value(const image::TiffEntry& e) {
    // A value that could not be read becomes an empty Value, which the callers' _nonempty test
    // then drops.
    if (!e.value_ok) return {};
    if (e.type == image::T_ASCII) return Value(image::tiff_text(e));
    return Value(e.value);
}

// Degrees, minutes and seconds (a missing element counting as 0), or a single number.
std::optional<double> degrees(const image::TiffView& v, const image::TiffEntry* e) {
    if (!e) return std::nullopt;
    auto nums = v.numbers(*e);
    if (nums.empty()) return std::nullopt;
    double parts[3] = {0, 0, 0};
    for (std::size_t i = 0; i < nums.size() && i < 3; ++i) {
        // One unusable number among the first three rejects the whole coordinate, since counting
        // it as 0 would give a wrong place. Numbers after the third are ignored.
        if (!nums[i]) return std::nullopt;
        parts[i] = *nums[i];
    }
    if (nums.size() == 1) return parts[0];
    // 51, 30, 36 gives 51 + 0.5 + 0.01 = 51.51; with 51, 30 alone the seconds stay 0 and the
    // result is 51.5.
    return parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
}

bool ref_is(const image::TiffIfd& gps, std::uint16_t tag, char letter) {
    auto* e = gps.find(tag);
    if (!e) return false;
    const std::string stored = image::tiff_text(*e);
    // The first character after trimming decides, in either case, so "S", " s" and "South" all
    // match 'S'. The letter passed in must be a capital, as the lower-case form is computed from
    // it.
    auto text = trim_ascii(stored);
    return !text.empty() && (text[0] == letter || text[0] == letter + ('a' - 'A'));
}

// Numbers are written in the classic form whatever the process locale says.
std::string fixed5(double v) {
    char buf[64];
    // 51.51 becomes "51.51000". Five decimals of a degree are about one metre of latitude.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
    return std::string(buf, r.ptr);
}

// A GPS number (altitude, direction): present when it formats to text and converts.
std::optional<double> gps_number(const image::TiffView& v, const image::TiffIfd& gps, std::uint16_t tag) {
    auto* e = gps.find(tag);
    if (!e) return std::nullopt;
    auto nums = v.numbers(*e);
    if (nums.empty() || !nums[0]) return std::nullopt;
    return nums[0];
}

}  // namespace

// Tags 2 and 4 hold latitude and longitude, 1 and 3 their references. Both coordinates must be
// readable or there is no position. A missing reference leaves the value positive, meaning north
// or east: 33, 51, 36 with "S" gives -33.86, without it 33.86.
std::optional<std::pair<double, double>> _gps_decimal(const image::TiffView& v, const image::TiffIfd& gps) {
    auto lat = degrees(v, gps.find(2));
    auto lon = degrees(v, gps.find(4));
    if (!lat || !lon) return std::nullopt;
    if (ref_is(gps, 1, 'S')) *lat = -*lat;
    if (ref_is(gps, 3, 'W')) *lon = -*lon;
    return std::make_pair(*lat, *lon);
}

// An EXIF user comment opens with eight bytes that name its character code; they select the
// decoder and are left out of the text. A shorter value, or one with another prefix, is decoded
// whole as UTF-8.
std::string _decode_user_comment(ByteSpan v) {
    if (v.size() >= 8) {
        auto prefix = as_chars(v.first(8));
        auto rest = v.subspan(8);
        // The length is given explicitly because the literal holds NULs, at which a string_view
        // made from a plain char pointer would end.
        if (prefix == std::string_view("ASCII\0\0\0", 8)) {
            std::string out;
            for (auto c : rest) {
                // ASCII has no bytes from 0x80 up; such a byte becomes U+FFFD, written as its
                // three UTF-8 bytes, so the result stays valid UTF-8.
                if (c < 0x80)
                    out += char(c);
                else
                    out += "\xEF\xBF\xBD";
            }
            return out;
        }
        if (prefix == std::string_view("UNICODE\0", 8))
            return decode_utf16_bom(rest, /*little_default=*/true);
        if (prefix == std::string_view("JIS\0\0\0\0\0", 8)) {
            if (auto text = shift_jis_to_utf8(rest)) return *text;
            return decode_utf8(rest);
        }
    }
    return decode_utf8(v);
}

namespace image {

std::string general_number(double v) {
    char buf[64];
    // Six significant digits without trailing zeros: 35.50 gives "35.5", 123.456789 gives
    // "123.457" and 1234567 gives "1.23457e+06".
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

void exif_findings(ByteSpan tiff, std::vector<Field>& out) {
    auto tree = read_exif_tree(tiff);
    // An absent or empty first directory ends the reading here, before GPS and EXIF entries are
    // looked at.
    if (!tree.view || !tree.ifd0 || tree.ifd0->entries.empty()) return;
    const auto& v = *tree.view;
    if (tree.gps && !tree.gps->entries.empty()) {
        const auto& gps = *tree.gps;
        if (auto ll = _gps_decimal(v, gps))
            out.push_back(
                _field(GROUP_LOCATION, N_("GPS coordinates"), fixed5(ll->first) + ", " + fixed5(ll->second)));
        // Two tests in turn: the entry must hold a value that is not blank, and its first number
        // must convert. Failing either leaves out this finding alone.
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
    // The maker note lies in the EXIF directory too, so this return skips it as well.
    if (!tree.exif) return;
    for (auto& row : EXIF_TAGS) {
        auto* e = tree.exif->find(row.key);
        // value_ok is tested here because the user comment below may read e->value directly, past
        // the check in entry_value.
        if (!e || !e->value_ok) continue;
        // A comment stored as ASCII type is plain text without the eight-byte code, so only the
        // other types go through _decode_user_comment.
        Value val = row.key == TAG_USER_COMMENT
                        ? (e->type == T_ASCII ? entry_value(*e) : Value(_decode_user_comment(e->value)))
                        : entry_value(*e);
        if (_nonempty(val)) out.push_back(_field(row.group, row.label, val));
    }
    if (auto* note = tree.exif->find(TAG_MAKER_NOTE)) {
        // The make comes from the first directory, not from the note; without one an empty string
        // is passed on.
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
        if (d.record != 2) continue;
        auto row = std::find_if(std::begin(IPTC_TAGS), std::end(IPTC_TAGS),
                                [&](const DatasetRow& r) { return r.key == d.number; });
        if (row == std::end(IPTC_TAGS)) continue;
        Value text(iptc_text(d.data, utf8));
        // Rows are compared by address, which works because they live in the constant table.
        // Keywords "sea", City "Oslo", Keywords "boat" thus gives Keywords with two values, then
        // City.
        auto slot = std::find_if(found.begin(), found.end(), [&](auto& f) { return f.first == &*row; });
        if (slot == found.end())
            found.push_back({&*row, {text}});
        else
            slot->second.push_back(text);
    }
    for (auto& [row, values] : found) {
        // A single value stays a plain text; repeated ones become a list.
        Value v = values.size() == 1 ? values[0] : Value(values);
        if (_nonempty(v)) out.push_back(_field(row->group, row->label, v));
    }
}

void png_text_finding(std::string_view keyword, std::string_view text, std::vector<Field>& out) {
    // This must come before the lookup: such an entry's text is an encoded profile, to be unpacked
    // rather than shown as it stands.
    if (is_raw_profile(keyword)) {
        raw_profile_findings(keyword, text, out);
        return;
    }
    if (!_nonempty(Value(text))) return;
    // Keywords are compared exactly first, then without regard to case ("comment").
    auto row = std::find_if(std::begin(PNG_TEXT_MAP), std::end(PNG_TEXT_MAP),
                            [&](const LabelRow<>& r) { return r.key == keyword; });
    if (row == std::end(PNG_TEXT_MAP))
        row = std::find_if(std::begin(PNG_TEXT_MAP), std::end(PNG_TEXT_MAP),
                           [&](const LabelRow<>& r) { return iequals_ascii(r.key, keyword); });
    if (row != std::end(PNG_TEXT_MAP)) {
        out.push_back(_field(row->group, row->label, text));
        return;
    }
    // Any other keyword is shown with its name, since a writer can put anything there.
    std::string shown = decode_latin1(as_bytes(keyword));
    // The keyword is converted from Latin-1, the encoding PNG prescribes for it, before it is
    // joined to the text: "Camera" with "X1" shows as "Camera: X1".
    out.push_back(_field(GROUP_OTHER, N_("Text entry"), shown + ": " + std::string(text)));
}

}  // namespace image
}  // namespace quietfile::engine
