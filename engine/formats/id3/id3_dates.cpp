// The recording date of a leading ID3v2 tag, kept alone in a tag of its own when the user keeps
// the date taken.
#include <algorithm>
#include <string_view>
#include <utility>

#include "engine/formats/id3/id3.h"
#include "engine/metadata/dates.h"

namespace quietfile::engine {

namespace {

// The frames that say when a recording was made, by tag version: 2.4's recording time and 2.3's
// year, day and time (2.2's three-letter forms are written as 2.3's). The original release date
// (TDOR, TORY) and the free-form recording dates (TRDA) are not the capture date.
constexpr std::pair<std::string_view, std::string_view> DATE_FRAMES[] = {
    {"TDRC", "TDRC"}, {"TYER", "TYER"}, {"TDAT", "TDAT"}, {"TIME", "TIME"},
    {"TYE", "TYER"},  {"TDA", "TDAT"},  {"TIM", "TIME"},
};

}  // namespace

Bytes _id3_date_tag(ByteSpan head) {
    if (head.size() < ID3_HEADER_LEN || as_chars(head.first(3)) != "ID3") return {};
    const int version = head[3] >= 4 ? 4 : 3;
    Bytes frames;
    for (const Id3Frame& f : _id3_frames(head)) {
        auto row = std::find_if(std::begin(DATE_FRAMES), std::end(DATE_FRAMES),
                                [&](const auto& r) { return r.first == f.id; });
        if (row == std::end(DATE_FRAMES) || f.data.empty()) continue;
        // 2.4 has no year, day and time frames of their own: there the recording time alone.
        if (version == 4 && row->second != "TDRC") continue;
        std::string text = _id3_decode(f.data[0], f.data.subspan(1));
        if (!metadata::plain_date(text)) continue;
        Bytes body{0x00};  // Latin-1: a plain date is ASCII
        put(body, text);
        put(frames, id3_frame(row->second, body, version));
    }
    if (frames.empty()) return {};
    return id3_tag(frames, version);
}

}  // namespace quietfile::engine
