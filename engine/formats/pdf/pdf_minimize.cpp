// The raw pass over a written PDF: producer and date literals and five XMP elements become
// spaces wherever they still stand in the bytes. Only bytes change, never their number, so
// every offset in the file (cross-reference data, stream lengths) stays valid.
#include <string_view>

#include "engine/formats/pdf/pdf.h"

namespace quietfile::engine {

namespace {

constexpr std::size_t NPOS = static_cast<std::size_t>(-1);

std::size_t find_bytes(std::span<const std::uint8_t> data, std::size_t from, std::string_view needle) {
    if (needle.empty() || from > data.size() || needle.size() > data.size() - from) return NPOS;
    std::string_view hay(reinterpret_cast<const char*>(data.data()), data.size());
    std::size_t at = hay.find(needle, from);
    return at == std::string_view::npos ? NPOS : at;
}

bool contains(std::span<const std::uint8_t> data, std::string_view needle) {
    return find_bytes(data, 0, needle) != NPOS;
}

bool is_pdf_blank(std::uint8_t c) { return c == 0x20 || c == 0x09 || c == 0x0D || c == 0x0A; }

// Spaces over [from, to); whether any byte changed.
bool fill_spaces(std::span<std::uint8_t> data, std::size_t from, std::size_t to) {
    bool changed = false;
    for (std::size_t i = from; i < to && i < data.size(); ++i) {
        if (data[i] != 0x20) {
            data[i] = 0x20;
            changed = true;
        }
    }
    return changed;
}

struct LiteralHit {
    std::size_t name;   // where "/key" starts
    std::size_t open;   // its "("
    std::size_t close;  // the balancing ")", NPOS when the data ends first
};

// The balancing ")" of every hit's "(" in one scan. A scan that starts at any hit's "(" reads
// the same bytes from there on as one that started at an earlier hit (the byte before a hit's
// "(" is never a backslash, so no escape can swallow it), so a single pass with a stack of
// open hits gives each one the answer its own scan would. Plain parentheses are only counted,
// so memory stays bounded by the number of hits however deeply the data nests, and bytes
// outside every open value are skipped.
void match_literals(std::span<const std::uint8_t> data, std::vector<LiteralHit>& hits) {
    struct Open {
        std::size_t hit;
        std::size_t plain_above;
    };
    std::vector<Open> stack;
    std::size_t next = 0;
    std::size_t k = hits.front().open;
    while (k < data.size()) {
        while (next < hits.size() && hits[next].open < k) ++next;  // never taken; kept as a guard
        if (stack.empty()) {
            // Nothing open: the bytes up to the next hit cannot affect any answer.
            if (next == hits.size()) break;
            k = hits[next].open;
        }
        std::uint8_t c = data[k];
        if (next < hits.size() && hits[next].open == k) {
            stack.push_back({next, 0});
            ++next;
        } else if (c == '\\') {
            k += 2;
            continue;
        } else if (c == '(') {
            if (!stack.empty()) ++stack.back().plain_above;
        } else if (c == ')') {
            if (!stack.empty()) {
                if (stack.back().plain_above > 0) {
                    --stack.back().plain_above;
                } else {
                    hits[stack.back().hit].close = k;
                    stack.pop_back();
                }
            }
        }
        ++k;
    }
}

bool blank_literal_in_place(std::span<std::uint8_t> data, std::string_view key) {
    std::string needle = "/" + std::string(key);
    std::vector<LiteralHit> hits;
    std::size_t pos = 0;
    for (;;) {
        std::size_t at = find_bytes(data, pos, needle);
        if (at == NPOS) break;
        std::size_t j = at + needle.size();
        while (j < data.size() && is_pdf_blank(data[j])) ++j;
        // A hexadecimal string, a number, a reference or a longer name is left alone.
        if (j < data.size() && data[j] == '(') hits.push_back({at, j, NPOS});
        pos = j + 1;
    }
    if (hits.empty()) return false;
    match_literals(data, hits);

    bool changed = false;
    std::size_t blanked_until = 0;
    for (const auto& h : hits) {
        if (h.name < blanked_until) continue;  // inside a value blanked already: its name is gone
        if (h.close == NPOS) continue;         // no balancing ")": the value has no end to blank up to
        changed |= fill_spaces(data, h.open + 1, h.close);
        blanked_until = h.close;
    }
    return changed;
}

// Where an element's name may end: a longer name that merely begins with the tag is another
// element.
bool ends_name(std::uint8_t c) { return c == '>' || c == '/' || is_pdf_blank(c); }

bool blank_xmp_in_place(std::span<std::uint8_t> data, std::string_view tag) {
    std::string open = "<" + std::string(tag);
    std::string close = "</" + std::string(tag) + ">";
    bool changed = false;
    std::size_t pos = 0;
    for (;;) {
        std::size_t o = find_bytes(data, pos, open);
        if (o == NPOS) break;
        std::size_t after = o + open.size();
        if (after < data.size() && !ends_name(data[after])) {
            pos = o + 1;
            continue;
        }
        std::size_t gt = find_bytes(data, after, ">");
        if (gt == NPOS) break;
        if (data[gt - 1] == '/') {  // an empty element holds nothing, and its close is not ours
            pos = gt + 1;
            continue;
        }
        std::size_t c = find_bytes(data, gt + 1, close);
        if (c == NPOS) break;
        changed |= fill_spaces(data, gt + 1, c);
        pos = c + close.size();
    }
    return changed;
}

}  // namespace

Bytes _blank_pdf_literal(ByteSpan data, std::string_view key) {
    Bytes out(data.begin(), data.end());
    blank_literal_in_place(out, key);
    return out;
}

Bytes _blank_pdf_xmp(ByteSpan data, std::string_view tag) {
    Bytes out(data.begin(), data.end());
    blank_xmp_in_place(out, tag);
    return out;
}

bool pdf_minimize_bytes(Bytes& data) {
    bool changed = false;
    for (auto key : PDF_STR_KEYS) changed |= blank_literal_in_place(data, key);
    if (contains(data, "xmpmeta") || contains(data, "<pdf:") || contains(data, "<xmp:")) {
        for (auto tag : PDF_XMP_TAGS) changed |= blank_xmp_in_place(data, tag);
    }
    return changed;
}

}  // namespace quietfile::engine
