// The RIFF walk shared by the AVI reader and cleaner: one pass over the chunk headers of the
// header lists and the top level, never into the media list or the index.
#include <algorithm>
#include <cstring>

#include "engine/core/findings.h"
#include "engine/formats/avi/avi.h"
#include "engine/formats/avi/limits.h"
#include "engine/metadata/dates.h"

namespace quietfile::engine::avi {

namespace {

struct InfoLabel {
    std::string_view id;
    std::string_view group;
    std::string_view label;
};

// The INFO list's items with a label of their own; any other item is shown with its id as "Tag".
constexpr InfoLabel INFO_LABELS[] = {
    {"IART", GROUP_IDENTITY, N_("Artist")},
    {"IENG", GROUP_IDENTITY, N_("Creator")},
    {"ITCH", GROUP_IDENTITY, N_("Encoded by")},
    {"ICOP", GROUP_IDENTITY, N_("Copyright")},
    {"ICMS", GROUP_IDENTITY, N_("Publisher")},
    {"ISFT", GROUP_DEVICE, N_("Software")},
    {"IMAK", GROUP_DEVICE, N_("Camera make")},
    {"IMOD", GROUP_DEVICE, N_("Camera model")},
    {"ICRD", GROUP_TIMESTAMPS, N_("Creation date")},
    {"IDIT", GROUP_TIMESTAMPS, N_("Date taken")},
    {"INAM", GROUP_OTHER, N_("Title")},
    {"ICMT", GROUP_OTHER, N_("Comment")},
    {"ISBJ", GROUP_OTHER, N_("Subject")},
    {"IKEY", GROUP_OTHER, N_("Keywords")},
    {"IGNR", GROUP_OTHER, N_("Genre")},
    {"IPRD", GROUP_OTHER, N_("Album")},
    {"ISRC", GROUP_OTHER, N_("Source")},
};

struct Chunk {
    char id[5] = {};
    char list_type[5] = {};  // for RIFF and LIST chunks
    std::uint64_t start = 0;
    std::uint64_t data = 0;  // after the 8-byte header
    std::uint64_t end = 0;   // end of its data, before any pad byte
    std::uint64_t next = 0;  // where the following chunk starts
    bool is(std::string_view s) const { return s == id; }
    bool list(std::string_view s) const { return (is("LIST") || is("RIFF")) && s == list_type; }
};

bool printable(std::uint8_t c) { return c >= 0x20 && c < 0x7F; }

bool chunk_ids(std::string_view run) {
    return run.size() % 4 == 0 && std::all_of(run.begin(), run.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

// The runs of printable text in binary data, joined by spaces: what a camera wrote there.
std::string text_runs(ByteSpan b) {
    std::string out;
    for (std::size_t i = 0; i < b.size() && out.size() < MAX_SHOWN_TEXT;) {
        std::size_t j = i;
        while (j < b.size() && printable(b[j])) ++j;
        std::string_view run = trim_ascii(as_chars(b.subspan(i, j - i)));
        if (run.size() >= MIN_TEXT_RUN && !chunk_ids(run)) {
            if (!out.empty()) out += ' ';
            out += run;
        }
        i = j + 1;
    }
    if (out.size() > MAX_SHOWN_TEXT) out.resize(MAX_SHOWN_TEXT);
    return out;
}

// INFO texts are in the writer's code page; UTF-8 when they decode as such, else Latin-1.
std::string info_text(ByteSpan b) {
    auto nul = std::find(b.begin(), b.end(), 0);
    b = b.first(std::size_t(nul - b.begin()));
    std::string u = decode_utf8(b);
    return u.find("\xEF\xBF\xBD") == std::string::npos ? u : decode_latin1(b);
}

// Whether an IDIT chunk's data is a capture date and nothing else, as cameras write it
// ("MON MAY 31 11:33:20 2024" and a newline, or digits and separators alone): day and month
// names, plain dates and times, then only line ends and NULs.
bool capture_date(ByteSpan raw) {
    static constexpr std::string_view NAMES[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun",
                                                 "jan", "feb", "mar", "apr", "may", "jun", "jul",
                                                 "aug", "sep", "oct", "nov", "dec"};
    if (raw.size() > metadata::MAX_DATE_CHARS + 2) return false;
    std::size_t n = raw.size();
    while (n > 0 && (raw[n - 1] == 0 || raw[n - 1] == '\n' || raw[n - 1] == '\r')) --n;
    std::string_view text = as_chars(raw.first(n));
    bool dated = false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = std::min(text.find(' ', pos), text.size());
        std::string word = ascii_lower(text.substr(pos, end - pos));
        if (metadata::plain_date(word))
            dated = true;
        else if (!word.empty() && std::find(std::begin(NAMES), std::end(NAMES), word) == std::end(NAMES))
            return false;
        pos = end + 1;
    }
    return dated;
}

class Walker {
  public:
    Walker(const ReadAt& read, std::uint64_t size, Mode mode, bool keep_date)
        : read_(read), size_(size), mode_(mode), keep_date_(keep_date) {}

    Plan run() {
        std::uint8_t head[12] = {};
        if (size_ < 12 || read_(0, head, 12) < 12 || !sniff(ByteSpan(head, 12)))
            throw Unreadable(N_("Quietfile couldn't open this media file."));
        // The top level: the first RIFF "AVI " and the "AVIX" ones that extend it past 1 GB.
        for (std::uint64_t pos = 0;;) {
            auto c = next(pos, size_, true);
            if (!c) break;
            if (c->list("AVI ") || c->list("AVIX"))
                children(*c, 1);
            else
                visit(*c, 0);
            pos = c->next;
        }
        return std::move(plan_);
    }

  private:
    // The chunk at pos within [.., limit). A RIFF chunk at the top level that claims more than
    // the file holds (a download cut short) is taken to end with the file.
    std::optional<Chunk> next(std::uint64_t pos, std::uint64_t limit, bool top = false) {
        if (++chunks_ > MAX_CHUNKS || pos >= limit || limit - pos < 8) return std::nullopt;
        std::uint8_t h[12] = {};
        std::size_t got = read_(pos, h, std::size_t(std::min<std::uint64_t>(12, limit - pos)));
        if (got < 8) return std::nullopt;
        Chunk c;
        std::memcpy(c.id, h, 4);
        c.start = pos;
        c.data = pos + 8;
        std::uint64_t size = le32_at(ByteSpan(h, got), 4);
        if (size > limit - c.data) {
            if (!(top && c.is("RIFF"))) return std::nullopt;
            size = limit - c.data;
        }
        c.end = c.data + size;
        c.next = std::min(limit, c.end + (size & 1));
        if ((c.is("RIFF") || c.is("LIST")) && size >= 4) {
            if (got < 12) return std::nullopt;
            std::memcpy(c.list_type, h + 8, 4);
        }
        return c;
    }

    void children(const Chunk& parent, int depth) {
        if (depth > MAX_DEPTH) return;
        for (std::uint64_t pos = parent.data + 4;;) {
            auto c = next(pos, parent.end);
            if (!c) break;
            visit(*c, depth);
            pos = c->next;
        }
    }

    Bytes data(const Chunk& c, std::size_t cap) {
        Bytes b(std::size_t(std::min<std::uint64_t>(c.end - c.data, cap)));
        b.resize(read_(c.data, b.data(), b.size()));
        return b;
    }

    void add(std::string_view group, std::string_view key, const std::string& value) {
        if (plan_.fields.size() >= MAX_FIELDS) return;
        Field f = _field(group, key, value);
        if (!f.value.empty()) plan_.fields.push_back(std::move(f));
    }

    // The chunk becomes a JUNK chunk of the same size, its data all zeros (a list's type too).
    void junk(const Chunk& c) {
        if (mode_ != Mode::everything) return;
        if (plan_.edits.size() >= MAX_EDITS) throw Unreadable(N_("Quietfile couldn't open this media file."));
        Bytes header;
        put(header, "JUNK");
        put_le(header, c.end - c.data, 4);
        plan_.edits.push_back({c.start, c.end - c.start, std::move(header)});
    }

    void visit(const Chunk& c, int depth) {
        if (c.list("movi") || c.is("idx1")) return;
        if (c.list("hdrl") || c.list("strl") || c.list("odml")) {
            children(c, depth + 1);
        } else if (c.list("INFO")) {
            for (std::uint64_t pos = c.data + 4;;) {
                auto item = next(pos, c.end);
                if (!item) break;
                info_item(*item);
                pos = item->next;
            }
            junk(c);
        } else if (c.list("ncdt")) {
            // A Nikon camera's own list: its make, model, software and a thumbnail.
            add(GROUP_DEVICE, N_("Camera data"), "present");
            junk(c);
        } else if (c.is("IDIT")) {
            Bytes raw = data(c, MAX_TEXT_BYTES);
            add(GROUP_TIMESTAMPS, N_("Date taken"), info_text(raw));
            // Kept as it is only when the whole chunk is that date.
            if (!keep_date_ || !capture_date(raw) || raw.size() != c.end - c.data) junk(c);
        } else if (c.is("strn")) {
            add(GROUP_OTHER, N_("Track name"), info_text(data(c, MAX_TEXT_BYTES)));
            junk(c);
        } else if (c.is("strd") || c.is("JUNK")) {
            // Codec settings are binary; a camera's stream data and its filler carry its
            // name, firmware and settings as text.
            std::string text = text_runs(data(c, MAX_SCAN_BYTES));
            if (text.empty()) return;
            add(GROUP_DEVICE, N_("Camera data"), text);
            junk(c);
        }
    }

    void info_item(const Chunk& item) {
        std::string value = info_text(data(item, MAX_TEXT_BYTES));
        auto row = std::find_if(std::begin(INFO_LABELS), std::end(INFO_LABELS),
                                [&](const InfoLabel& l) { return l.id == item.id; });
        if (row != std::end(INFO_LABELS))
            add(row->group, row->label, value);
        else if (!trim_ascii(value).empty())
            add(GROUP_OTHER, N_("Tag"), std::string(item.id) + ": " + value);
    }

    const ReadAt& read_;
    std::uint64_t size_;
    Mode mode_;
    bool keep_date_ = false;
    Plan plan_;
    std::uint64_t chunks_ = 0;
};

}  // namespace

bool sniff(ByteSpan head) {
    return head.size() >= 12 && starts_with(head, "RIFF") && as_chars(head.subspan(8, 4)) == "AVI ";
}

Plan analyse(const ReadAt& read, std::uint64_t size, Mode mode, bool keep_date) {
    return Walker(read, size, mode, keep_date).run();
}

void apply(const Plan& plan, std::span<std::uint8_t> copy) {
    for (const Edit& e : plan.edits) {
        if (e.offset > copy.size() || e.length > copy.size() - e.offset || e.header.size() > e.length)
            continue;
        std::copy(e.header.begin(), e.header.end(), copy.begin() + std::ptrdiff_t(e.offset));
        std::fill(copy.begin() + std::ptrdiff_t(e.offset + e.header.size()),
                  copy.begin() + std::ptrdiff_t(e.offset + e.length), 0);
    }
}

}  // namespace quietfile::engine::avi
