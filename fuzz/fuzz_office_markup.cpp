// The Office markup scanners (properties, content types, relationships, Word body) on
// arbitrary text.
#include <cstdint>
#include <string>

#include "engine/formats/office/office.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view raw(reinterpret_cast<const char*>(data), size);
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
    ctx.dropped = {"word/comments.xml", "word/people.xml"};
    ctx.kept = {"word/document.xml", "word/media/people.png"};
    if (_strip_comment_rels(raw, ctx).size() > text.size()) __builtin_trap();
    if (_strip_comment_rels(raw, ctx, false).size() > text.size()) __builtin_trap();
    (void)resolve_rel_target(ctx.rels_name, text);

    std::string clean = _clean_word_document(raw, true, true);
    if (clean.size() > text.size()) __builtin_trap();
    if (decode_utf8(clean) != clean) __builtin_trap();
    (void)has_tracked_changes(text);
    (void)_is_comment_member(text);
    (void)is_comment_finding_member(text);
    return 0;
}
