// The box walker, the metadata functions and the in-place cleaner on arbitrary bytes taken as
// a loaded movie box, and the top-level metadata, XMP and text readers on the same bytes. Beyond not
// crashing: cleaning never touches bytes outside the movie box, everything mode leaves nothing for the reader
// to find, and location-only mode leaves no location.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/scrub.h"
#include "engine/formats/mp4/mp4_reader.h"
#include "engine/formats/mp4/mp4_scrub.h"

using namespace quietfile::engine;

namespace {

std::vector<Field> reveal(ByteSpan b, bool& parsed) {
    parsed = true;
    try {
        return inspect_moov(b);
    } catch (const Unreadable&) {
        parsed = false;
        return {};
    }
}

void check_cleaned(ByteSpan src, bool gps_only, bool keep_date = false) {
    Bytes copy(src.begin(), src.end());
    try {
        _scrub_moov(copy, gps_only, keep_date);
    } catch (const ScrubError&) {
        if (copy != Bytes(src.begin(), src.end())) __builtin_trap();
        return;
    }
    auto moov = _find_box(src, 0, src.size(), fourcc("moov"));
    if (!moov) __builtin_trap();
    if (std::memcmp(copy.data(), src.data(), moov->ps) != 0) __builtin_trap();
    if (std::memcmp(copy.data() + moov->pe, src.data() + moov->pe, src.size() - moov->pe) != 0)
        __builtin_trap();
    bool parsed = false;
    auto left = reveal(copy, parsed);
    if (!parsed) __builtin_trap();
    // Everything mode leaves nothing, or the dates alone when they are kept.
    for (auto& f : left)
        if (gps_only ? f.group == GROUP_LOCATION : !(keep_date && f.group == GROUP_TIMESTAMPS))
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSpan b(data, size);

    for (auto& box : _boxes(b, 0, b.size()))
        if (box.bs > box.ps || box.ps > box.pe || box.pe > b.size()) __builtin_trap();

    bool parsed = false;
    for (auto& f : reveal(b, parsed))
        if (f.value.empty()) __builtin_trap();

    check_cleaned(b, false);
    check_cleaned(b, true);
    check_cleaned(b, false, true);

    // The metadata helpers on the whole input taken as one payload.
    (void)_udta_texts(b);
    (void)_ilst_data_text(b);
    (void)_classify_mdta(as_chars(b));
    (void)_meta_handler(b, 0, b.size());
    (void)_mdta_keys(b, 0, b.size());
    std::vector<Field> fields;
    _inspect_udta(b, 0, b.size(), fields);
    _inspect_meta(b, 0, b.size(), fields);
    (void)_mp4_time(be64_at(b, 0));

    // The top-level box readers and the text decoders on the same bytes.
    std::vector<Field> top;
    inspect_top_box(b, top);
    _inspect_xmp(b, top);
    for (auto& f : top)
        if (f.value.empty()) __builtin_trap();
    (void)xmp_has_location(b);
    (void)decode_udta_run(b, b.size() >= 2 ? be16_at(b, 0) : 0);
    if (auto t = header_times(b, 0, b.size())) (void)header_time_text(t->created);
    return 0;
}
