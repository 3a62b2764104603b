// The JUMBF walk: each box's size is checked against its parent before the box is read, and the
// tree is bounded in depth and in boxes overall.
#include "engine/metadata/jumbf.h"

#include <algorithm>
#include <cstring>

#include "engine/metadata/limits.h"

namespace quietfile::engine::metadata {

const JumbfContent* JumbfSuperbox::content(std::string_view type) const {
    for (auto& c : contents)
        if (c.type == type) return &c;
    return nullptr;
}

std::optional<BoxHeader> jumbf_box_header(ByteSpan data) {
    ByteReader r(data);
    std::uint64_t size = r.u32be();
    auto type = r.take(4);
    if (!r.ok()) return std::nullopt;
    BoxHeader h;
    h.type.assign(as_chars(type));
    h.header = 8;
    if (size == 1) {
        size = r.u64be();
        h.header = 16;
        if (!r.ok()) return std::nullopt;
    } else if (size == 0) {
        size = data.size();  // to the end of the enclosing range
    }
    if (size < h.header || size > data.size()) return std::nullopt;
    h.size = std::size_t(size);
    return h;
}

namespace {

struct Walk {
    std::size_t boxes = 0;

    // The description box: type UUID, toggles, then the label (NUL-ended) when toggle 0x02 is
    // set; the ID, signature and private box that may follow say nothing that is shown.
    bool description(ByteSpan d, JumbfSuperbox& out) {
        ByteReader r(d);
        auto uuid = r.take(16);
        std::uint8_t toggles = r.u8();
        if (!r.ok()) return false;
        std::memcpy(out.uuid.data(), uuid.data(), 16);
        if (toggles & 0x02) {
            auto rest = r.rest();
            auto nul = std::find(rest.begin(), rest.end(), std::uint8_t(0));
            out.label.assign(as_chars(rest.first(std::size_t(nul - rest.begin()))));
        }
        return true;
    }

    bool superbox(ByteSpan body, std::size_t depth, JumbfSuperbox& out) {
        if (depth > MAX_JUMBF_DEPTH) return false;
        bool first = true;
        while (!body.empty()) {
            if (++boxes > MAX_JUMBF_BOXES) return false;
            auto h = jumbf_box_header(body);
            if (!h) return !first;  // a cut box ends the superbox; the boxes before it stand
            ByteSpan payload = body.subspan(h->header, h->size - h->header);
            if (first) {
                // A superbox starts with its description.
                if (h->type != "jumd" || !description(payload, out)) return false;
            } else if (h->type == "jumb") {
                JumbfSuperbox child;
                if (superbox(payload, depth + 1, child)) out.children.push_back(std::move(child));
            } else {
                out.contents.push_back({h->type, payload});
            }
            first = false;
            body = body.subspan(h->size);
        }
        return !first;
    }
};

}  // namespace

std::optional<JumbfSuperbox> read_jumbf(ByteSpan data) {
    auto h = jumbf_box_header(data);
    if (!h || h->type != "jumb") return std::nullopt;
    JumbfSuperbox out;
    Walk w;
    if (!w.superbox(data.subspan(h->header, h->size - h->header), 0, out)) return std::nullopt;
    return out;
}

}  // namespace quietfile::engine::metadata
