// AIFF and AIFF-C: the text chunks (name, author, copyright, annotations, comments), application
// chunks and an ID3 chunk. A clean copy keeps the chunks that describe and hold the sound and
// copies the sound data as it is. Nothing in these files records a place, so location-only
// cleaning copies them whole.
#include <algorithm>
#include <optional>

#include "engine/core/rows.h"
#include "engine/formats/audio/audio.h"
#include "engine/formats/audio/limits.h"
#include "engine/metadata/blocks.h"
#include "i18n/mark.h"

namespace quietfile::engine::audio {

namespace {

struct Form {
    std::vector<Chunk> chunks;
    std::string type;  // "AIFF" or "AIFC"
};

Form form_of(const ByteSource& src) {
    Bytes h = src.read_exact(0, 12);
    if (h.empty() || as_chars(ByteSpan(h).first(4)) != "FORM") throw Damaged("no FORM");
    Form f;
    f.type = std::string(as_chars(ByteSpan(h).subspan(8, 4)));
    if (f.type != "AIFF" && f.type != "AIFC") throw Damaged("not AIFF");
    std::uint64_t declared = be32_at(h, 4);
    // A size past the end (a recording cut short) means the form runs to the end of the file.
    std::uint64_t end = declared < 4 || declared > src.size() - 8 ? src.size() : 8 + declared;
    f.chunks = walk_chunks(src, 12, end, false, {}, "SSND").chunks;
    auto has = [&](std::string_view id) {
        return std::any_of(f.chunks.begin(), f.chunks.end(), [&](const Chunk& c) { return c.id == id; });
    };
    if (!has("COMM")) throw Damaged("no COMM chunk");
    return f;
}

constexpr LabelRow<> TEXT_MAP[] = {
    {"NAME", GROUP_OTHER, N_("Title")},
    {"AUTH", GROUP_IDENTITY, N_("Author")},
    {"(c) ", GROUP_IDENTITY, N_("Copyright")},
    {"ANNO", GROUP_OTHER, N_("Comment")},
};

// The chunks a clean copy keeps.
constexpr std::string_view KEPT[] = {"COMM", "SSND", "FVER", "MARK", "INST"};

std::string text(ByteSpan b) {
    b = b.first(std::size_t(std::find(b.begin(), b.end(), 0) - b.begin()));
    return std::string(trim_ascii(metadata::text_utf8_or_latin1(b)));
}

// COMT: a count, then for each comment a time stamp, a marker id, a length and the text, padded
// to an even length.
void comments_findings(ByteSpan b, std::vector<Field>& out) {
    ByteReader r(b);
    std::uint16_t count = r.u16be();
    for (std::uint16_t i = 0; i < count && r.ok(); ++i) {
        r.skip(6);
        std::uint16_t len = r.u16be();
        ByteSpan t = r.take(len);
        if (!r.ok()) break;
        out.push_back(_field(GROUP_OTHER, N_("Comment"), text(t)));
        // The last comment's pad byte may be the chunk's own, outside its data.
        if ((len & 1) && r.remaining()) r.skip(1);
    }
}

}  // namespace

bool sniff_aiff(ByteSpan head) {
    return head.size() >= 12 && starts_with(head, "FORM") &&
           (as_chars(head.subspan(8, 4)) == "AIFF" || as_chars(head.subspan(8, 4)) == "AIFC");
}

std::vector<Field> aiff_findings(const ByteSource& src) {
    Form f = form_of(src);
    std::vector<Field> out;
    std::uint64_t read_total = 0;
    for (const Chunk& c : f.chunks) {
        if (std::find(std::begin(KEPT), std::end(KEPT), c.id) != std::end(KEPT)) continue;
        if (read_total > MAX_ALL_TAG_BYTES) break;
        Bytes b = src.read_exact(c.body, std::size_t(std::min<std::uint64_t>(c.len, MAX_TAG_BYTES)));
        read_total += b.size();
        auto row = std::find_if(std::begin(TEXT_MAP), std::end(TEXT_MAP),
                                [&](const LabelRow<>& r) { return r.key == c.id; });
        if (row != std::end(TEXT_MAP))
            out.push_back(_field(row->group, row->label, text(b)));
        else if (c.id == "COMT")
            comments_findings(b, out);
        else if (c.id == "APPL")
            out.push_back(_field(GROUP_HISTORY, N_("Application data"),
                                 decode_latin1(ByteSpan(b).first(std::min<std::size_t>(4, b.size())))));
        else if (c.id == "ID3 " || c.id == "id3 ")
            id3_findings(ByteSpan(b).first(std::min<std::size_t>(b.size(), metadata::MAX_ID3_PROBE_BYTES)),
                         out);
        else
            out.push_back(_field(GROUP_OTHER, N_("Tag field"), c.id));
    }
    appended_findings(src, f.chunks.empty() ? 12 : f.chunks.back().end(), out);
    return out;
}

Plan aiff_plan(const ByteSource& src, const ScrubOptions& opts) {
    Form f = form_of(src);
    Plan plan;
    if (opts.gps_only()) {
        // The file as it is, an ID3 chunk's location frames taken out at the chunk's length.
        std::uint64_t at = 0;
        for (const Chunk& c : f.chunks) {
            if (c.id != "ID3 " && c.id != "id3 ") continue;
            auto tag = id3_without_location(src, c.body, c.len);
            if (!tag) continue;
            add_copy(plan, at, c.body - at);
            at = c.body + tag->size();
            add_bytes(plan, std::move(*tag));
        }
        add_copy(plan, at, src.size() - at);
        return plan;
    }
    struct Kept {
        const Chunk* chunk;
        std::optional<Bytes> data;  // written in place of the chunk's own bytes
        std::uint64_t len() const { return data ? data->size() : chunk->len; }
    };
    std::uint64_t body = 4;
    std::vector<Kept> kept;
    for (const Chunk& c : f.chunks) {
        if (std::find(std::begin(KEPT), std::end(KEPT), c.id) != std::end(KEPT)) {
            kept.push_back({&c, std::nullopt});
        } else if (opts.keeps_date_taken() && (c.id == "ID3 " || c.id == "id3 ")) {
            // A kept recording date stays in an ID3 chunk of the date frames alone.
            auto dates = id3_dates_only(src, c.body, c.len);
            if (!dates) continue;
            kept.push_back({&c, std::move(*dates)});
        } else {
            continue;
        }
        body += 8 + kept.back().len() + (kept.back().len() & 1);
    }
    if (body > 0xFFFFFFFFu) throw Damaged("too large for AIFF");
    Bytes head;
    put(head, "FORM");
    put_be32(head, std::uint32_t(body));
    put(head, f.type);
    add_bytes(plan, std::move(head));
    for (const Kept& k : kept) {
        const std::uint64_t len = k.len();
        Bytes h;
        put(h, k.chunk->id);
        put_be32(h, std::uint32_t(len));
        add_bytes(plan, std::move(h));
        if (k.data)
            add_bytes(plan, *k.data);
        else
            add_copy(plan, k.chunk->body, len);
        if (len & 1) add_bytes(plan, Bytes{0});
    }
    return plan;
}

}  // namespace quietfile::engine::audio
