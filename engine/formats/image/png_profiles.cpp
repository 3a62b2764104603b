/*
 * Handles PNG text entries, above all the "raw profile" ones that carry EXIF, IPTC, Photoshop or
 * XMP data as hex digits. Both paths decode the digits to bytes and let the keyword and leading
 * bytes decide the kind of block. The reveal path passes that block to the matching findings
 * reader, while ordinary keywords go through a label table. The cleaning path edits a copy of the
 * bytes, encodes it again and answers with an edit: keep, drop or replace the chunk. Classified
 * blocks are spans into the decoded profile, which must stay alive while they are used.
 */
#include "engine/formats/image/png_profiles.h"

#include <algorithm>

#include "engine/core/rows.h"

#include <zlib.h>

#include "engine/formats/image/image_tags.h"
#include "engine/formats/image/limits.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/findings.h"
#include "engine/metadata/tiff_ifd.h"

namespace quietfile::engine::image {

using namespace metadata;
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The keyword must already have passed `is_raw_profile`; a shorter one would make `substr` throw.
std::string lower_name(std::string_view keyword) {
    return ascii_lower(keyword.substr(RAW_PROFILE_PREFIX.size()));
}

std::optional<Bytes> deflate_all(ByteSpan raw) {
    // `compressBound` gives the worst-case size; `compress2` then sets `n` to the bytes really
    // written, and the buffer is trimmed to that.
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    if (compress2(out.data(), &n, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        return std::nullopt;
    out.resize(n);
    return out;
}

// A text chunk holding `text` under `keyword`, compressed when the source's was.
std::optional<ProfileEdit> text_chunk(std::string_view keyword, const std::string& text, bool compressed) {
    ProfileEdit e;
    e.action = ProfileEdit::Replace;
    e.data.assign(keyword.begin(), keyword.end());
    e.data.push_back(0);
    // Only tEXt and zTXt are written, so a profile that came in an iTXt chunk is stored as one of
    // these.
    if (compressed) {
        auto z = deflate_all(as_bytes(text));
        if (!z) return std::nullopt;
        e.type = "zTXt";
        e.data.push_back(0);  // the compression method
        e.data.insert(e.data.end(), z->begin(), z->end());
    } else {
        e.type = "tEXt";
        e.data.insert(e.data.end(), text.begin(), text.end());
    }
    return e;
}

// Finds the same name line that `decode_raw_profile` skips, so an edited profile can be written
// back under its own name.
std::string_view profile_name(std::string_view text) {
    std::size_t p = 0;
    while (p < text.size() && is_blank(text[p])) ++p;
    std::size_t q = p;
    while (q < text.size() && text[q] != '\n') ++q;
    return trim_ascii(text.substr(p, q - p));
}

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

}  // namespace

// The strict comparison demands at least one character after the prefix, so a profile always has a
// name.
bool is_raw_profile(std::string_view keyword) {
    return keyword.size() > RAW_PROFILE_PREFIX.size() &&
           keyword.substr(0, RAW_PROFILE_PREFIX.size()) == RAW_PROFILE_PREFIX;
}

// Expects blanks, a name line, a decimal byte count, then hex digits with blanks allowed anywhere
// between them. A count of 3 followed by `4d4d2a` gives the bytes 4D 4D 2A. Too few digits or a
// foreign character fails the whole profile; text after the last counted byte is ignored.
std::optional<Bytes> decode_raw_profile(std::string_view t) {
    std::size_t p = 0;
    while (p < t.size() && is_blank(t[p])) ++p;
    // The name line.
    while (p < t.size() && t[p] != '\n') ++p;
    while (p < t.size() && is_blank(t[p])) ++p;
    std::uint64_t length = 0;
    std::size_t digits = 0;
    for (; p < t.size() && t[p] >= '0' && t[p] <= '9'; ++p, ++digits) {
        length = length * 10 + unsigned(t[p] - '0');
        // Tested at each digit, so `length` can neither overflow nor make the reserve below larger
        // than the text justifies.
        if (length > t.size() / 2) return std::nullopt;  // more bytes than the text could hold
    }
    if (digits == 0) return std::nullopt;
    Bytes out;
    out.reserve(std::size_t(length));
    // Holds the first digit of a pair, or -1 between pairs: `a` then `5` gives 10 << 4 | 5 = 165.
    int high = -1;
    for (; p < t.size() && out.size() < length; ++p) {
        if (is_blank(t[p])) continue;
        int v = hex_value(t[p]);
        if (v < 0) return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(std::uint8_t(high << 4 | v));
            high = -1;
        }
    }
    if (out.size() != length) return std::nullopt;
    return out;
}

// Writes the layout that `decode_raw_profile` reads, with the byte count padded to eight
// characters.
std::string encode_raw_profile(std::string_view name, ByteSpan data) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string len = std::to_string(data.size());
    std::string out =
        "\n" + std::string(name) + "\n" + std::string(len.size() < 8 ? 8 - len.size() : 0, ' ') + len;
    out.reserve(out.size() + data.size() * 2 + data.size() / 36 + 2);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Breaks the line every 36 bytes, or 72 digits; the break at index 0 also ends the count
        // line. A profile of 80 bytes takes lines of 36, 36 and 8 bytes.
        if (i % 36 == 0) out += '\n';
        out += DIGITS[data[i] >> 4];
        out += DIGITS[data[i] & 15];
    }
    out += '\n';
    return out;
}

// The name narrows the choice and the leading bytes settle it, since one name can stand for
// several layouts. The returned block always lies inside `p`, with any signature cut off;
// `raw_profile_without_location` relies on this to find how many bytes precede it.
RawBlock raw_profile_block(std::string_view keyword, ByteSpan p) {
    std::string name = is_raw_profile(keyword) ? lower_name(keyword) : std::string();
    RawBlock b{RawProfile::Other, p};
    if (name == "exif" || name == "app1") {
        if (starts_with(p, EXIF_SIGNATURE)) return {RawProfile::Exif, p.subspan(EXIF_SIGNATURE.size())};
        if (starts_with(p, XMP_SIGNATURE)) return {RawProfile::Xmp, p.subspan(XMP_SIGNATURE.size())};
        if (name == "exif" && (starts_with(p, "II*") || starts_with(p, "MM\0*")))
            return {RawProfile::Exif, p};
        // An APP1 profile may also be the packet itself.
        if (name == "app1" && (starts_with(p, "<?xpacket") || starts_with(p, "<x:xmpmeta")))
            return {RawProfile::Xmp, p};
        return b;
    }
    if (name == "xmp") return {RawProfile::Xmp, p};
    if (name == "iptc" || name == "8bim") {
        if (starts_with(p, PHOTOSHOP_SIGNATURE))
            return {RawProfile::Photoshop, p.subspan(PHOTOSHOP_SIGNATURE.size())};
        if (starts_with(p, "8BIM")) return {RawProfile::Photoshop, p};
        // 0x1C is the marker byte that opens each IPTC dataset, so this is a bare block without
        // Photoshop resources.
        if (!p.empty() && p[0] == 0x1C) return {RawProfile::Iptc, p};
    }
    return b;
}

void raw_profile_findings(std::string_view keyword, std::string_view text, std::vector<Field>& out) {
    auto profile = decode_raw_profile(text);
    // A profile that does not decode adds no finding.
    if (!profile) return;
    auto b = raw_profile_block(keyword, *profile);
    switch (b.kind) {
        case RawProfile::Exif:
            exif_findings(b.block, out);
            break;
        case RawProfile::Iptc:
            iptc_findings(b.block, out);
            break;
        case RawProfile::Photoshop:
            for (auto& r : read_psd_resources(b.block))
                if (r.id == PSD_IPTC_RESOURCE) iptc_findings(r.data, out);
            break;
        case RawProfile::Xmp:
            xmp_findings(b.block, out);
            break;
        case RawProfile::NotOne:
        case RawProfile::Other:
            break;
    }
}

// Other text entries are kept untouched, but a raw profile that cannot be decoded is dropped,
// because nobody can tell whether it holds a location. An unedited profile keeps its source chunk
// rather than being encoded again.
ProfileEdit raw_profile_without_location(const PngChunk& c, const PngText& t) {
    ProfileEdit keep, drop;
    drop.action = ProfileEdit::Drop;
    if (!is_raw_profile(t.keyword)) return keep;
    if (!t.ok) return drop;
    auto profile = decode_raw_profile(t.text);
    if (!profile) return drop;
    auto b = raw_profile_block(t.keyword, *profile);
    // Length of the signature in front of the block; the edits below leave those bytes in place so
    // the rewritten profile starts as the source did.
    const std::size_t skip = std::size_t(b.block.data() - profile->data());
    Bytes edited = *profile;
    switch (b.kind) {
        case RawProfile::Exif:
            if (!remove_gps_in_place(std::span<std::uint8_t>(edited).subspan(skip))) return keep;
            break;
        case RawProfile::Xmp:
            // XMP is not edited: one mention of location drops the whole packet.
            return xmp_mentions_location(b.block) ? drop : keep;
        case RawProfile::Iptc: {
            Bytes kept = iptc_filter_datasets(b.block);
            // An unchanged size is taken to mean that no dataset was removed.
            if (kept.size() == b.block.size()) return keep;
            if (kept.empty()) return drop;
            edited.resize(skip);
            edited.insert(edited.end(), kept.begin(), kept.end());
            break;
        }
        case RawProfile::Photoshop: {
            // `iptc_filter_location` takes a payload with the signature first, while the block has
            // none, so it is added here and cut off the result again.
            Bytes whole(PHOTOSHOP_SIGNATURE.begin(), PHOTOSHOP_SIGNATURE.end());
            whole.insert(whole.end(), b.block.begin(), b.block.end());
            auto kept = iptc_filter_location(whole);
            if (!kept) return drop;
            Bytes rest(kept->begin() + PHOTOSHOP_SIGNATURE.size(), kept->end());
            if (rest.size() == b.block.size() && std::equal(rest.begin(), rest.end(), b.block.begin()))
                return keep;
            edited.resize(skip);
            edited.insert(edited.end(), rest.begin(), rest.end());
            break;
        }
        case RawProfile::NotOne:
        case RawProfile::Other:
            return keep;
    }
    // In iTXt the compression flag follows the keyword's NUL: for a keyword of 21 bytes it is byte
    // 22, and the size test makes sure that byte exists.
    bool compressed = c.type == "zTXt" || (c.type == "iTXt" && c.data.size() > t.keyword.size() + 1 &&
                                           c.data[t.keyword.size() + 1] != 0);
    auto e = text_chunk(t.keyword, encode_raw_profile(profile_name(t.text), edited), compressed);
    // When compression fails the chunk is dropped, since falling back to the source would bring
    // the location back.
    return e ? *e : drop;
}

void png_text_finding(std::string_view keyword, std::string_view text, std::vector<Field>& out) {
    if (is_raw_profile(keyword)) {
        // Raw profiles return here even when they yield nothing, so their hex digits are never
        // listed as text.
        raw_profile_findings(keyword, text, out);
        return;
    }
    if (!_nonempty(Value(text))) return;
    // Keywords are compared exactly first, then without regard to case ("comment").
    auto row = std::find_if(std::begin(PNG_TEXT_MAP), std::end(PNG_TEXT_MAP),
                            [&](const LabelRow<>& r) { return r.key == keyword; });
    // The second pass runs only when no exact match exists, so `comment` still finds the row for
    // `Comment`.
    if (row == std::end(PNG_TEXT_MAP))
        row = std::find_if(std::begin(PNG_TEXT_MAP), std::end(PNG_TEXT_MAP),
                           [&](const LabelRow<>& r) { return iequals_ascii(r.key, keyword); });
    if (row != std::end(PNG_TEXT_MAP)) {
        out.push_back(_field(row->group, row->label, text));
        return;
    }
    // Any other keyword is shown with its name, since a writer can put anything there.
    std::string shown = decode_latin1(as_bytes(keyword));
    out.push_back(_field(GROUP_OTHER, N_("Text entry"), shown + ": " + std::string(text)));
}

}  // namespace quietfile::engine::image
