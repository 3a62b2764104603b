// Reading what follows a photo's picture: where the picture ends in each format, the video of a
// motion photo by the three ways phones place it, and the length its movie header states.
#include "engine/formats/image/trailer.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/embedded_movie.h"
#include "engine/formats/image/containers.h"
#include "engine/formats/image/limits.h"
#include "engine/formats/image/mpf.h"
#include "engine/io/iso_boxes.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/xmp_reader.h"

namespace quietfile::engine::image {

using namespace metadata;

namespace {

// Where the picture ends: past a JPEG's EOI and the further pictures its index lists, past a
// PNG's IEND chunk, past a GIF's trailer.
std::optional<std::size_t> picture_end(ByteSpan d, Format format) {
    if (format == Format::Jpeg) {
        auto layout = walk_jpeg(d, true);
        if (!layout || !layout->eoi) return std::nullopt;
        std::size_t end = layout->end;
        if (auto mp = mpf_pictures(d, *layout))
            for (ByteSpan pic : mp->pictures)
                end = std::max(end, std::size_t(pic.data() - d.data()) + pic.size());
        return end;
    }
    if (format == Format::Png) {
        auto chunks = walk_png(d);
        if (!chunks || chunks->empty() || chunks->back().type != "IEND") return std::nullopt;
        return chunks->back().end;
    }
    if (format == Format::Gif) {
        auto layout = walk_gif(d);
        if (!layout || !layout->trailer) return std::nullopt;
        return layout->end;
    }
    return std::nullopt;
}

// Bytes that carry nothing: the zeros or 0xFF fill some writers leave after a picture.
bool padding(ByteSpan b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c == 0; }) ||
           std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c == 0xFF; });
}

bool starts_mp4(ByteSpan b) { return b.size() >= 8 && as_chars(b.subspan(4, 4)) == "ftyp"; }

// The span [from, from + length) of the file, when it lies inside the trailer and is an MP4.
ByteSpan video_at(ByteSpan file, const PictureTrailer& t, std::uint64_t from, std::uint64_t length) {
    if (from < t.start || from > file.size() || length > file.size() - from) return {};
    ByteSpan v = file.subspan(std::size_t(from), std::size_t(length));
    return starts_mp4(v) ? v : ByteSpan{};
}

// Samsung's trailer ends with "SEFT" after the length of its directory ("SEFH", a version, a
// count, then entries of a type, the distance back from the directory to the entry's data and
// its length). The data of each entry repeats its type and starts with its name.
ByteSpan samsung_video(const PictureTrailer& t) {
    ByteSpan tail = t.bytes;
    if (tail.size() < 8 || as_chars(tail.subspan(tail.size() - 4)) != "SEFT") return {};
    std::uint32_t dir_size = le32_at(tail, tail.size() - 8);
    if (dir_size < 12 || dir_size > tail.size() - 8) return {};
    std::size_t dir = tail.size() - 8 - dir_size;
    if (as_chars(tail.subspan(dir, 4)) != "SEFH") return {};
    std::uint32_t count = le32_at(tail, dir + 8);
    if (count > MAX_TRAILER_ENTRIES || count > (dir_size - 12) / 12) return {};
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t e = dir + 12 + std::size_t(i) * 12;
        std::uint32_t back = le32_at(tail, e + 4), length = le32_at(tail, e + 8);
        if (back > dir || length > dir - (dir - back) || length < 8) continue;
        ByteSpan entry = tail.subspan(dir - back, length);
        std::uint32_t name_len = le32_at(entry, 4);
        if (name_len > entry.size() - 8) continue;
        if (as_chars(entry.subspan(8, name_len)) != "MotionPhoto_Data") continue;
        ByteSpan v = entry.subspan(8 + name_len);
        if (starts_mp4(v)) return v;
    }
    return {};
}

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t n = 0;
    if (text.empty() || text.size() > 19) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + std::uint64_t(c - '0');
    }
    return n;
}

// The items of a container directory, each a structure with the item's semantic, length and
// padding (whether written as attributes or elements, and whether wrapped in an Item element).
void directory_items(const XmpValue& v, std::vector<const XmpValue*>& out) {
    if (xmp_field(v, NS_CONTAINER_ITEM, "Semantic") || xmp_field(v, NS_CONTAINER_ITEM, "Mime")) {
        out.push_back(&v);
        return;
    }
    for (auto& item : v.items) directory_items(item, out);
}

std::uint64_t field_number(const XmpValue& v, std::string_view local) {
    auto* f = xmp_field(v, NS_CONTAINER_ITEM, local);
    return f ? number(f->text).value_or(0) : 0;
}

// Google's motion photos: the XMP gives the video's distance from the file's end (the first
// version), or lists it in the container directory as the item whose semantic is MotionPhoto,
// the items being stored in directory order after the primary picture.
ByteSpan google_video(ByteSpan file, const PictureTrailer& t, ByteSpan xmp) {
    if (xmp.empty()) return {};
    std::string text = xmp_utf8(xmp);
    auto props = xmp_properties(parse_xml(text));
    for (auto& off : xmp_values(props, NS_GCAMERA, "MicroVideoOffset"))
        if (auto n = number(off); n && *n <= file.size())
            if (auto v = video_at(file, t, file.size() - *n, *n); !v.empty()) return v;
    for (auto& p : props) {
        if (p.uri != NS_CONTAINER || p.local != "Directory") continue;
        std::vector<const XmpValue*> items;
        directory_items(p, items);
        if (items.size() > MAX_TRAILER_ENTRIES) return {};
        std::uint64_t after = 0;  // bytes from the video's start to the file's end
        for (std::size_t i = items.size(); i-- > 0;) {
            const XmpValue& it = *items[i];
            after += field_number(it, "Length") + field_number(it, "Padding");
            if (after > file.size()) return {};
            auto* sem = xmp_field(it, NS_CONTAINER_ITEM, "Semantic");
            if (sem && sem->text == "MotionPhoto")
                return video_at(file, t, file.size() - after, field_number(it, "Length"));
        }
    }
    return {};
}

}  // namespace

std::optional<PictureTrailer> picture_trailer(ByteSpan data, Format format, ByteSpan xmp) {
    auto end = picture_end(data, format);
    if (!end || *end >= data.size()) return std::nullopt;
    PictureTrailer t;
    t.start = *end;
    t.bytes = data.subspan(*end);
    if (padding(t.bytes)) return std::nullopt;
    if (format == Format::Jpeg) t.video = motion_video(data, t, xmp);
    return t;
}

ByteSpan motion_video(ByteSpan file, const PictureTrailer& t, ByteSpan xmp) {
    if (auto v = samsung_video(t); !v.empty()) return v;
    if (auto v = google_video(file, t, xmp); !v.empty()) return v;
    return starts_mp4(t.bytes) ? t.bytes : ByteSpan{};
}

std::optional<double> mp4_seconds(ByteSpan mp4) {
    auto moov = _find_box(mp4, 0, mp4.size(), fourcc("moov"));
    if (!moov) return std::nullopt;
    auto mvhd = _find_box(mp4, moov->ps, moov->pe, fourcc("mvhd"));
    if (!mvhd || mvhd->payload_size() < 4) return std::nullopt;
    ByteSpan p = mp4.subspan(mvhd->ps, mvhd->payload_size());
    std::uint64_t scale = 0, duration = 0;
    if (p[0] == 1 && p.size() >= 32) {
        scale = be32_at(p, 20);
        duration = (std::uint64_t(be32_at(p, 24)) << 32) | be32_at(p, 28);
    } else if (p[0] == 0 && p.size() >= 20) {
        scale = be32_at(p, 12);
        duration = be32_at(p, 16);
    }
    // An unknown duration is written as all ones.
    if (scale == 0 || duration == UINT64_MAX || duration == 0xFFFFFFFFu) return std::nullopt;
    return double(duration) / double(scale);
}

namespace {

// "3 s", or "1.5 s" for a clip shorter than ten seconds that does not last whole seconds.
std::string seconds_text(double s) {
    char buf[32];
    if (s < 9.95) {
        std::snprintf(buf, sizeof buf, "%.1f s", s);
        std::string t = buf;
        if (t.size() > 4 && t.compare(t.size() - 4, 4, ".0 s") == 0) t.erase(t.size() - 4, 2);
        return t;
    }
    std::snprintf(buf, sizeof buf, "%.0f s", s);
    return buf;
}

// What the video itself carries: its movie box and its top-level metadata and XMP boxes.
std::vector<Field> video_findings(ByteSpan v) {
    if (v.size() > MAX_MOTION_VIDEO_READ) return {};
    return embedded_movie_findings(v);
}

}  // namespace

void trailer_findings(const PictureTrailer& t, std::vector<Field>& out) {
    std::size_t other = t.bytes.size();
    if (!t.video.empty()) {
        auto secs = mp4_seconds(t.video);
        out.push_back(_field(GROUP_OTHER, N_("Motion photo video"),
                             secs ? seconds_text(*secs) : human_size(t.video.size()), true));
        auto found = video_findings(t.video);
        out.insert(out.end(), found.begin(), found.end());
        other -= t.video.size();
        std::size_t at = std::size_t(t.video.data() - t.bytes.data());
        if (padding(t.bytes.first(at)) && padding(t.bytes.subspan(at + t.video.size()))) other = 0;
    }
    if (other > 0)
        out.push_back(_field(GROUP_OTHER, N_("Hidden data after the picture"), human_size(other), true));
}

bool video_has_location(const PictureTrailer& t) {
    if (t.video.empty()) return false;
    for (auto& f : video_findings(t.video))
        if (f.group == GROUP_LOCATION) return true;
    return false;
}

bool bytes_hold_metadata(ByteSpan bytes) {
    static constexpr std::string_view SIGNATURES[] = {
        {"Exif\0\0", 6}, "<x:xmpmeta", "<rdf:RDF", "8BIM", "AXS!", "http://ns.adobe.com/xap/1.0/"};
    auto text = as_chars(bytes);
    return std::any_of(std::begin(SIGNATURES), std::end(SIGNATURES),
                       [&](std::string_view s) { return text.find(s) != std::string_view::npos; });
}

bool trailer_holds_metadata(const PictureTrailer& t) {
    auto holds = bytes_hold_metadata;
    if (t.video.empty()) return holds(t.bytes);
    std::size_t at = std::size_t(t.video.data() - t.bytes.data());
    return holds(t.bytes.first(at)) || holds(t.bytes.subspan(at + t.video.size()));
}

namespace {

void blank(Bytes& b, std::size_t from, std::size_t to) {
    if (from < to && to <= b.size())
        std::fill(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(to), ' ');
}

bool motion_property(const XmlName& n) {
    if (n.uri != NS_GCAMERA) return false;
    return n.local.starts_with("MicroVideo") || n.local.starts_with("MotionPhoto");
}

// Whether an element of a directory is the video's item: it or an element inside it names the
// MotionPhoto semantic.
bool names_motion_photo(const XmlDoc& doc, std::size_t e, int depth = 0) {
    const XmlElement& el = doc.elements[e];
    for (auto& a : el.attrs)
        if (a.name.uri == NS_CONTAINER_ITEM && a.name.local == "Semantic" && a.value == "MotionPhoto")
            return true;
    if (el.name.uri == NS_CONTAINER_ITEM && el.name.local == "Semantic" && el.text == "MotionPhoto")
        return true;
    if (depth > 4) return false;
    for (auto c : el.children)
        if (names_motion_photo(doc, c, depth + 1)) return true;
    return false;
}

// Blanks the pointers inside one UTF-8 packet that starts at `at` in `b`.
void blank_packet(Bytes& b, std::size_t at, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(b.data() + at), size);
    XmlDoc doc = parse_xml(text);
    if (!doc.complete) return;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t i = 0; i < doc.elements.size(); ++i) {
        const XmlElement& el = doc.elements[i];
        if (motion_property(el.name)) spans.emplace_back(el.begin, el.end);
        for (auto& a : el.attrs)
            if (motion_property(a.name)) spans.emplace_back(a.begin, a.end);
        // The video's list item in the directory.
        if (el.name.uri == NS_RDF && el.name.local == "li" && el.parent != XmlElement::NONE) {
            const XmlElement& seq = doc.elements[el.parent];
            if (seq.parent != XmlElement::NONE) {
                const XmlElement& dir = doc.elements[seq.parent];
                if (dir.name.uri == NS_CONTAINER && dir.name.local == "Directory" &&
                    names_motion_photo(doc, i))
                    spans.emplace_back(el.begin, el.end);
            }
        }
    }
    for (auto [from, to] : spans) blank(b, at + from, at + std::min(to, size));
}

}  // namespace

void blank_motion_pointers(Bytes& jpeg) {
    auto layout = walk_jpeg(jpeg, false);
    if (!layout) return;
    for (auto& s : layout->segments) {
        if (s.marker != M_APP1) continue;
        auto packet = jpeg_xmp_packet(s.payload);
        if (!packet || xmp_encoding(*packet) != XmpEncoding::Utf8) continue;
        blank_packet(jpeg, std::size_t(packet->data() - jpeg.data()), packet->size());
    }
}

}  // namespace quietfile::engine::image
