// WAV files, RIFF and RF64: the INFO list, the broadcast chunks (bext, iXML, axml, cart), an ID3
// chunk and XMP. A clean copy keeps the chunks that describe and hold the sound and copies the
// data chunk as it is.
#include <algorithm>
#include <cstring>

#include "engine/core/rows.h"
#include "engine/formats/audio/audio.h"
#include "engine/formats/audio/limits.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/dates.h"
#include "engine/metadata/findings.h"
#include "engine/metadata/xmp_reader.h"
#include "i18n/mark.h"

namespace quietfile::engine::audio {

namespace md = metadata;

ChunkWalk walk_chunks(const ByteSource& src, std::uint64_t start, std::uint64_t end, bool little,
                      const std::vector<std::pair<std::string, std::uint64_t>>& sizes,
                      std::string_view cut_ok) {
    ChunkWalk w;
    std::uint64_t pos = start;
    while (end - pos >= 8) {
        if (w.chunks.size() >= MAX_BLOCKS) throw Damaged("too many chunks");
        Bytes h = src.read_exact(pos, 8);
        if (h.empty()) throw Damaged("chunk header missing");
        Chunk c;
        c.id = std::string(as_chars(ByteSpan(h).first(4)));
        c.head = pos;
        c.body = pos + 8;
        c.len = little ? le32_at(h, 4) : be32_at(h, 4);
        if (c.len == 0xFFFFFFFFu) {
            auto it = std::find_if(sizes.begin(), sizes.end(), [&](auto& s) { return s.first == c.id; });
            if (it != sizes.end()) c.len = it->second;
        }
        if (c.len > end - c.body) {
            if (c.id != cut_ok) throw Damaged("a chunk runs past the end");
            c.len = end - c.body;
        }
        w.chunks.push_back(c);
        // The pad byte after odd data may be missing at the very end.
        pos = std::min(c.end(), end);
    }
    w.end = pos;
    return w;
}

void appended_findings(const ByteSource& src, std::uint64_t from, std::vector<Field>& out) {
    if (from >= src.size()) return;
    AudioLayout tail = _id3_layout(src);
    tail.blocks.erase(std::remove_if(tail.blocks.begin(), tail.blocks.end(),
                                     [&](const TagBlock& b) { return b.start < from; }),
                      tail.blocks.end());
    _tail_findings(src, tail, out);
}

Bytes chunk(std::string_view id, ByteSpan body, bool little) {
    Bytes out;
    put(out, id);
    if (little)
        put_le(out, body.size(), 4);
    else
        put_be32(out, std::uint32_t(body.size()));
    put(out, body);
    if (body.size() & 1) out.push_back(0);
    return out;
}

namespace {

struct Riff {
    bool rf64 = false;
    std::string form;  // "RIFF", "RF64" or "BW64"
    std::vector<Chunk> chunks;
    std::uint64_t end = 0;  // past the RIFF form; bytes after it are appended, not part of it
};

Riff riff_of(const ByteSource& src) {
    Bytes h = src.read_exact(0, 12);
    if (h.empty() || as_chars(ByteSpan(h).subspan(8, 4)) != "WAVE") throw Damaged("no WAVE form");
    Riff r;
    std::string_view form = as_chars(ByteSpan(h).first(4));
    r.form = std::string(form);
    if (form == "RF64" || form == "BW64")
        r.rf64 = true;
    else if (form != "RIFF")
        throw Damaged("no RIFF form");
    std::uint64_t declared = le32_at(h, 4);
    std::vector<std::pair<std::string, std::uint64_t>> sizes;
    if (r.rf64) {
        // ds64 comes first: the form's size, the data's size, the sample count, then a table of
        // other chunks' sizes.
        Bytes ds = src.read_exact(12, 8 + 28);
        if (ds.empty() || as_chars(ByteSpan(ds).first(4)) != "ds64") throw Damaged("no ds64 chunk");
        declared = le32_at(ds, 8) | (std::uint64_t(le32_at(ds, 12)) << 32);
        sizes.emplace_back("data", le32_at(ds, 16) | (std::uint64_t(le32_at(ds, 20)) << 32));
        std::uint32_t table = le32_at(ds, 32);
        std::uint32_t ds_len = le32_at(ds, 4);
        if (table > MAX_BLOCKS || std::uint64_t(table) * 12 > ds_len - std::min<std::uint32_t>(ds_len, 28))
            throw Damaged("ds64 table");
        Bytes t = src.read_exact(12 + 8 + 28, std::size_t(table) * 12);
        for (std::uint32_t i = 0; i < table && !t.empty(); ++i)
            sizes.emplace_back(std::string(as_chars(ByteSpan(t).subspan(i * 12, 4))),
                               le32_at(t, i * 12 + 4) | (std::uint64_t(le32_at(t, i * 12 + 8)) << 32));
    }
    // A size of 0 or past the end (a recording written as it streamed, or cut short) means the
    // form runs to the end of the file.
    std::uint64_t end = declared < 4 || declared > src.size() - 8 ? src.size() : 8 + declared;
    ChunkWalk w = walk_chunks(src, 12, end, true, sizes, "data");
    r.chunks = std::move(w.chunks);
    r.end = w.end;
    auto has = [&](std::string_view id) {
        return std::any_of(r.chunks.begin(), r.chunks.end(), [&](const Chunk& c) { return c.id == id; });
    };
    if (!has("fmt ") || !has("data")) throw Damaged("no format or data chunk");
    return r;
}

// Text of a fixed field or a chunk: up to the first NUL, trailing spaces dropped.
std::string field_text(ByteSpan b) {
    b = b.first(std::size_t(std::find(b.begin(), b.end(), 0) - b.begin()));
    return std::string(trim_ascii(md::text_utf8_or_latin1(b)));
}

Bytes read_chunk(const ByteSource& src, const Chunk& c, std::size_t most = MAX_TAG_BYTES) {
    return src.read_exact(c.body, std::size_t(std::min<std::uint64_t>(c.len, most)));
}

constexpr LabelRow<> INFO_MAP[] = {
    {"IART", GROUP_IDENTITY, N_("Artist")},     {"ICOP", GROUP_IDENTITY, N_("Copyright")},
    {"IENG", GROUP_IDENTITY, N_("Encoded by")}, {"ITCH", GROUP_IDENTITY, N_("Encoded by")},
    {"ICMS", GROUP_IDENTITY, N_("Publisher")},  {"ISFT", GROUP_DEVICE, N_("Encoding software")},
    {"ISRC", GROUP_OTHER, N_("Source")},        {"ICRD", GROUP_TIMESTAMPS, N_("Date created")},
    {"INAM", GROUP_OTHER, N_("Title")},         {"IPRD", GROUP_OTHER, N_("Album")},
    {"IGNR", GROUP_OTHER, N_("Genre")},         {"ICMT", GROUP_OTHER, N_("Comment")},
    {"ISBJ", GROUP_OTHER, N_("Subject")},       {"IKEY", GROUP_OTHER, N_("Keywords")},
};

void info_findings(ByteSpan list, std::vector<Field>& out) {
    SpanSource s(list);
    ChunkWalk w;
    try {
        w = walk_chunks(s, 4, list.size(), true, {}, "");
    } catch (const Damaged&) {
        // A broken list is shown as what it is, and the rest of the file still reads.
        out.push_back(_field(GROUP_OTHER, N_("Tag field"), "LIST INFO"));
        return;
    }
    for (const Chunk& c : w.chunks) {
        std::string text = field_text(list.subspan(std::size_t(c.body), std::size_t(c.len)));
        auto row = std::find_if(std::begin(INFO_MAP), std::end(INFO_MAP),
                                [&](const LabelRow<>& r) { return r.key == c.id; });
        if (row != std::end(INFO_MAP))
            out.push_back(_field(row->group, row->label, text));
        else if (_nonempty(Value(text)))
            out.push_back(_field(GROUP_OTHER, N_("Tag field"), c.id + ": " + text));
    }
}

// An INFO list of the recording's creation date alone (ICRD), when the list holds a plain one.
std::optional<Bytes> info_dates_only(ByteSpan list) {
    if (!starts_with(list, "INFO")) return std::nullopt;
    SpanSource s(list);
    ChunkWalk w;
    try {
        w = walk_chunks(s, 4, list.size(), true, {}, "");
    } catch (const Damaged&) {
        return std::nullopt;
    }
    for (const Chunk& c : w.chunks) {
        if (c.id != "ICRD") continue;
        std::string text = field_text(list.subspan(std::size_t(c.body), std::size_t(c.len)));
        if (!md::plain_date(text)) continue;
        Bytes out{'I', 'N', 'F', 'O', 'I', 'C', 'R', 'D'};
        put_le(out, text.size() + 1, 4);
        put(out, text);
        out.push_back(0);
        if (out.size() & 1) out.push_back(0);
        return out;
    }
    return std::nullopt;
}

bool contains_gps(ByteSpan b) {
    std::string lower = ascii_lower(as_chars(b));
    return lower.find("gps") != std::string::npos;
}

// bext: description 256, originator 32, its reference 32, date 10, time 8, then numbers, the
// UMID and loudness up to the coding history at 602.
constexpr std::size_t BEXT_HISTORY = 602;

// The origination date and time, the two fields a kept date taken leaves in the chunk.
constexpr std::size_t BEXT_DATE = 320, BEXT_DATE_END = 338;

// Whether a chunk holds nothing but its origination date and time: then it says no more than
// the date it shows.
bool bext_dates_alone(ByteSpan b) {
    if (b.size() != BEXT_HISTORY) return false;
    auto zero = [](ByteSpan r) {
        return std::all_of(r.begin(), r.end(), [](std::uint8_t v) { return v == 0; });
    };
    return zero(b.first(BEXT_DATE)) && zero(b.subspan(BEXT_DATE_END));
}

// A chunk of the source's origination date and time alone, every other field zero (version 0,
// no history); nothing when its date is not a plain date. A time that is not one is left out.
std::optional<Bytes> bext_dates_only(ByteSpan b) {
    if (b.size() < BEXT_DATE_END) return std::nullopt;
    std::string date = field_text(b.subspan(BEXT_DATE, 10)), time = field_text(b.subspan(330, 8));
    if (!md::plain_date(date)) return std::nullopt;
    if (!md::plain_date(time)) time.clear();
    return bext_body("", "", "", date, time, "");
}

void bext_findings(ByteSpan b, std::vector<Field>& out) {
    if (!bext_dates_alone(b)) out.push_back(_field(GROUP_DEVICE, N_("Broadcast chunk"), "bext"));
    if (b.size() < 346) return;
    // Recorders that log a position write it into the description: then it is shown as one.
    if (contains_gps(b.first(256)))
        out.push_back(_field(GROUP_LOCATION, N_("GPS data"), field_text(b.first(256))));
    else
        out.push_back(_field(GROUP_OTHER, N_("Description"), field_text(b.first(256))));
    out.push_back(_field(GROUP_DEVICE, N_("Originator"), field_text(b.subspan(256, 32))));
    out.push_back(_field(GROUP_DEVICE, N_("Originator reference"), field_text(b.subspan(288, 32))));
    std::string date = field_text(b.subspan(320, 10)), time = field_text(b.subspan(330, 8));
    out.push_back(_field(GROUP_TIMESTAMPS, N_("Date created"), time.empty() ? date : date + " " + time));
    if (b.size() > BEXT_HISTORY)
        out.push_back(_field(GROUP_HISTORY, N_("Coding history"), field_text(b.subspan(BEXT_HISTORY))));
}

bool is_location_element(std::string_view local) { return local.rfind("LOCATION", 0) == 0; }

// iXML: the production's names and notes, where it was recorded, and the bext fields it repeats.
void ixml_findings(ByteSpan b, std::vector<Field>& out) {
    out.push_back(_field(GROUP_DEVICE, N_("Broadcast chunk"), "iXML"));
    md::XmlDoc doc = md::parse_xml(md::xmp_utf8(b));
    for (const md::XmlElement& e : doc.elements) {
        if (!e.children.empty()) continue;
        const std::string& n = e.name.local;
        std::string text = std::string(trim_ascii(e.text));
        if (text.empty()) continue;
        if (n == "LOCATION_GPS")
            out.push_back(_field(GROUP_LOCATION, N_("GPS coordinates"), text));
        else if (is_location_element(n))
            out.push_back(_field(GROUP_LOCATION, N_("Place name"), text));
        else if (n == "NOTE" || n == "BWF_DESCRIPTION")
            out.push_back(_field(GROUP_OTHER, N_("Comment"), text));
        else if (n == "BWF_ORIGINATOR")
            out.push_back(_field(GROUP_DEVICE, N_("Originator"), text));
        else if (n == "BWF_ORIGINATOR_REFERENCE")
            out.push_back(_field(GROUP_DEVICE, N_("Originator reference"), text));
        else if (n == "BWF_CODING_HISTORY")
            out.push_back(_field(GROUP_HISTORY, N_("Coding history"), text));
        else if (n == "PROJECT" || n == "SCENE" || n == "TAKE" || n == "TAPE")
            out.push_back(_field(GROUP_OTHER, N_("Tag field"), n + ": " + text));
    }
}

// cart: version 4, then 64-byte texts: title, artist, cut id, client id, category,
// classification, out cue; dates; the producing program's name and version.
void cart_findings(ByteSpan b, std::vector<Field>& out) {
    out.push_back(_field(GROUP_DEVICE, N_("Broadcast chunk"), "cart"));
    if (b.size() < 616) return;
    out.push_back(_field(GROUP_OTHER, N_("Title"), field_text(b.subspan(4, 64))));
    out.push_back(_field(GROUP_IDENTITY, N_("Artist"), field_text(b.subspan(68, 64))));
    std::string app = field_text(b.subspan(488, 64)), version = field_text(b.subspan(552, 64));
    out.push_back(_field(GROUP_DEVICE, N_("Encoding software"), version.empty() ? app : app + " " + version));
}

// The chunks a clean copy keeps: the sound, its format and the structures that play it.
constexpr std::string_view KEPT[] = {"fmt ", "fact", "data", "cue ", "plst", "smpl", "inst"};

// An iXML chunk without its location elements, or nothing when it cannot be read whole.
std::optional<Bytes> ixml_without_location(ByteSpan b) {
    std::string text = md::xmp_utf8(b);
    if (md::xmp_encoding(b) != md::XmpEncoding::Utf8) return std::nullopt;
    md::XmlDoc doc = md::parse_xml(text);
    if (!doc.complete) return std::nullopt;
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    for (const md::XmlElement& e : doc.elements)
        if (is_location_element(e.name.local) &&
            (cuts.empty() || e.begin >= cuts.back().second))  // nested ones go with their parent
            cuts.emplace_back(e.begin, e.end);
    Bytes out;
    std::size_t at = 0;
    for (auto [from, to] : cuts) {
        put(out, as_bytes(std::string_view(text).substr(at, from - at)));
        at = to;
    }
    put(out, as_bytes(std::string_view(text).substr(at)));
    return out;
}

}  // namespace

bool sniff_wav(ByteSpan head) {
    return head.size() >= 12 &&
           (starts_with(head, "RIFF") || starts_with(head, "RF64") || starts_with(head, "BW64")) &&
           as_chars(head.subspan(8, 4)) == "WAVE";
}

std::vector<Field> wav_findings(const ByteSource& src) {
    Riff r = riff_of(src);
    std::vector<Field> out;
    std::uint64_t read_total = 0;
    for (const Chunk& c : r.chunks) {
        if (std::find(std::begin(KEPT), std::end(KEPT), c.id) != std::end(KEPT) || c.id == "ds64") continue;
        if (read_total > MAX_ALL_TAG_BYTES) break;
        Bytes b = read_chunk(src, c);
        read_total += b.size();
        if (c.id == "LIST" && starts_with(b, "INFO"))
            info_findings(b, out);
        else if (c.id == "bext")
            bext_findings(b, out);
        else if (c.id == "iXML")
            ixml_findings(b, out);
        else if (c.id == "axml")
            out.push_back(_field(GROUP_DEVICE, N_("Broadcast chunk"), "axml"));
        else if (c.id == "cart")
            cart_findings(b, out);
        else if (c.id == "id3 " || c.id == "ID3 ")
            id3_findings(ByteSpan(b).first(std::min<std::size_t>(b.size(), metadata::MAX_ID3_PROBE_BYTES)),
                         out);
        else if (c.id == "_PMX")
            md::xmp_findings(b, out);
        else if (c.id != "LIST" && c.id != "JUNK" && c.id != "PAD " && c.id != "junk")
            out.push_back(_field(GROUP_OTHER, N_("Tag field"), c.id));
    }
    appended_findings(src, r.end, out);
    return out;
}

Plan wav_plan(const ByteSource& src, const ScrubOptions& opts) {
    Riff r = riff_of(src);
    struct Out {
        const Chunk* chunk;
        std::optional<Bytes> data;
    };
    std::vector<Out> outs;
    for (const Chunk& c : r.chunks) {
        if (c.id == "ds64") continue;  // written anew
        const bool kept = std::find(std::begin(KEPT), std::end(KEPT), c.id) != std::end(KEPT);
        if (!opts.gps_only()) {
            if (kept) {
                outs.push_back({&c, std::nullopt});
            } else if (opts.keeps_date_taken() && c.id == "LIST") {
                // A kept recording date comes back in an INFO list of its own.
                if (auto dates = info_dates_only(read_chunk(src, c))) outs.push_back({&c, std::move(*dates)});
            } else if (opts.keeps_date_taken() && c.id == "bext") {
                if (auto dates = bext_dates_only(read_chunk(src, c))) outs.push_back({&c, std::move(*dates)});
            } else if (opts.keeps_date_taken() && (c.id == "id3 " || c.id == "ID3 ")) {
                if (auto dates = id3_dates_only(src, c.body, c.len)) outs.push_back({&c, std::move(*dates)});
            }
            continue;
        }
        if (c.id == "iXML") {
            if (auto b = ixml_without_location(read_chunk(src, c))) outs.push_back({&c, std::move(*b)});
        } else if (c.id == "_PMX") {
            Bytes b = read_chunk(src, c);
            md::XmpCleaned x = md::xmp_without_location(b);
            if (x.edit == md::XmpEdit::Edited)
                outs.push_back({&c, std::move(x.packet)});
            else if (x.edit == md::XmpEdit::Unchanged)
                outs.push_back({&c, std::nullopt});
        } else if (c.id == "id3 " || c.id == "ID3 ") {
            auto tag = id3_without_location(src, c.body, c.len);
            outs.push_back({&c, std::move(tag)});
        } else if (c.id == "bext") {
            Bytes b = read_chunk(src, c);
            // Recorders that log a position write it into the description.
            if (b.size() >= 256 && contains_gps(ByteSpan(b).first(256))) {
                std::fill(b.begin(), b.begin() + 256, 0);
                outs.push_back({&c, std::move(b)});
            } else {
                outs.push_back({&c, std::nullopt});
            }
        } else {
            outs.push_back({&c, std::nullopt});
        }
    }
    std::uint64_t body = 4;  // "WAVE"
    for (const Out& o : outs) {
        std::uint64_t len = o.data ? o.data->size() : o.chunk->len;
        body += 8 + len + (len & 1);
    }
    const bool rf64 = r.rf64;
    if (rf64) body += 8 + 28;
    if (!rf64 && body > 0xFFFFFFFFu) throw Damaged("too large for RIFF");
    Plan plan;
    Bytes head;
    put(head, r.form);
    put_le(head, rf64 ? 0xFFFFFFFFu : body, 4);
    put(head, "WAVE");
    if (rf64) {
        std::uint64_t data_len = 0, samples = 0;
        for (const Out& o : outs)
            if (o.chunk->id == "data") {
                data_len = o.chunk->len;
                break;
            }
        for (const Chunk& c : r.chunks)
            if (c.id == "fact") samples = le32_at(read_chunk(src, c, 4), 0);
        put(head, "ds64");
        put_le(head, 28, 4);
        put_le(head, body, 8);
        put_le(head, data_len, 8);
        put_le(head, samples, 8);
        put_le(head, 0, 4);
    }
    add_bytes(plan, std::move(head));
    bool first_data = true;
    for (const Out& o : outs) {
        std::uint64_t len = o.data ? o.data->size() : o.chunk->len;
        Bytes h;
        put(h, o.chunk->id);
        // In RF64 the first data chunk's size is in ds64; any other chunk must fit its own field.
        const bool in_ds64 = rf64 && first_data && o.chunk->id == "data";
        if (o.chunk->id == "data") first_data = false;
        if (in_ds64) {
            put_le(h, 0xFFFFFFFFu, 4);
        } else {
            if (len >= 0xFFFFFFFFu) throw Damaged("a chunk too large for its size field");
            put_le(h, len, 4);
        }
        add_bytes(plan, std::move(h));
        if (o.data)
            add_bytes(plan, *o.data);
        else
            add_copy(plan, o.chunk->body, len);
        if (len & 1) add_bytes(plan, Bytes{0});
    }
    if (opts.gps_only()) add_copy(plan, r.end, src.size() - r.end);
    check_plan(plan);
    return plan;
}

Bytes bext_body(std::string_view description, std::string_view originator, std::string_view reference,
                std::string_view date, std::string_view time, std::string_view history) {
    Bytes b(BEXT_HISTORY, 0);
    auto at = [&](std::size_t off, std::size_t n, std::string_view s) {
        std::memcpy(b.data() + off, s.data(), std::min(n, s.size()));
    };
    at(0, 256, description);
    at(256, 32, originator);
    at(288, 32, reference);
    at(320, 10, date);
    at(330, 8, time);
    put(b, history);
    return b;
}

}  // namespace quietfile::engine::audio
