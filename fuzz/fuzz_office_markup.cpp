// The Office markup scanners (properties, content types, relationships, Word body) on
// arbitrary text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/formats/office/office.h"

using namespace quietfile::engine;

// A broken rule ends in __builtin_trap, which libFuzzer reports as a crash along with the input.
// Calls cast to void are run just to see that they return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view raw(reinterpret_cast<const char*>(data), size);
    // Several results below are measured against this decoded text and not against `raw`, because
    // the two can differ in length when the input is not valid UTF-8.
    std::string text = decode_utf8(raw);
    // The fast path for valid text agrees with the decoder.
    if (utf8_text(raw) != text) __builtin_trap();

    for (auto name : {"creator", "lastModifiedBy", "Company"}) {
        auto v = _xml_text(text, name);
        if (v && v->size() > text.size()) __builtin_trap();
        std::string blanked = _blank_element(text, name);
        if (blanked.size() > text.size()) __builtin_trap();
        // Emptying twice changes nothing more.
        if (_blank_element(blanked, name) != blanked) __builtin_trap();
    }
    if (_scrub_core(raw).size() > text.size() || _scrub_app(raw).size() > text.size()) __builtin_trap();

    MemberSet removed = {"word/comments.xml", "a", "docProps/custom.xml"};
    if (_strip_content_types(raw, removed).size() > text.size()) __builtin_trap();

    RelsContext ctx;
    ctx.rels_name = "word/_rels/document.xml.rels";
    // Relationship targets are relative to the folder of the part that owns them: in this .rels
    // file "comments.xml" means "word/comments.xml", which is dropped. The kept picture shares the
    // stem "people" with a dropped part, so both kinds of target can occur side by side.
    ctx.dropped = {"word/comments.xml", "word/people.xml"};
    ctx.kept = {"word/document.xml", "word/media/people.png"};
    if (_strip_comment_rels(raw, ctx).size() > text.size()) __builtin_trap();
    if (_strip_comment_rels(raw, ctx, false).size() > text.size()) __builtin_trap();
    (void)resolve_rel_target(ctx.rels_name, text);

    std::string clean = _clean_word_document(raw, true, true);
    if (clean.size() > text.size()) __builtin_trap();
    if (decode_utf8(clean) != clean) __builtin_trap();
    (void)has_tracked_changes(text);

    // The hidden-item scanners only ever take away or blank, and stop changing after one pass.
    std::string no_rsids = strip_rsids(raw);
    if (no_rsids.size() > raw.size() || strip_rsids(no_rsids) != no_rsids) __builtin_trap();
    (void)count_rsid_entries(raw);
    (void)track_revisions_on(raw);
    if (strip_track_revisions(raw).size() > raw.size()) __builtin_trap();
    std::vector<std::string> found;
    std::string named = neutral_picture_names(raw, &found, true);
    // The second pass must find nothing left to rename, and it passes null to cover the call
    // without a list. Length is not bounded here, unlike for the neighbouring scanners.
    if (neutral_picture_names(named, nullptr, true) != named) __builtin_trap();
    for (const auto& f : found) (void)path_group(f);
    std::string unlinked = blank_local_targets(raw, &found, true);
    if (unlinked.size() > raw.size()) __builtin_trap();
    if (strip_printer_refs(raw).size() > raw.size()) __builtin_trap();
    (void)comment_authors(raw);
    (void)printer_name(raw);
    (void)member_kind(raw);
    // Acts as a file reader over the input, with short reads at the end: for 10 bytes, asking for
    // 8 at offset 8 copies 2. The offset test comes first because `size - off` would wrap around
    // past the end.
    auto read_at = [&](std::uint64_t off, void* buf, std::size_t n) -> std::size_t {
        if (off >= size) return 0;
        std::size_t k = std::min<std::uint64_t>(n, size - off);
        std::memcpy(buf, data + off, k);
        return k;
    };
    (void)ole_kind(read_at, size);
    (void)_is_comment_member(text);
    (void)is_comment_finding_member(text);
    return 0;
}
