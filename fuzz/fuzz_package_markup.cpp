// The tag walker the package formats share, and the Office everything-mode edits built on it,
// on arbitrary text.
#include <cstdint>
#include <string>

#include "engine/formats/office/office.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view raw(reinterpret_cast<const char*>(data), size);
    std::string text = decode_utf8(raw);

    // Every element's end lies within the text and after its start tag; dropping every element
    // leaves a text no longer than the input.
    auto dropped = edit_tags(text, [&](const XmlTag& t, std::vector<XmlEdit>& edits) -> std::size_t {
        if (t.end > text.size() || t.start >= t.end) __builtin_trap();
        std::size_t content_end = 0;
        std::size_t end = element_end(text, t, &content_end);
        if (end == std::string_view::npos) return 0;
        if (end > text.size() || end < t.end || content_end < t.end || content_end > end) __builtin_trap();
        (void)t.attr("w:xpath");
        (void)xml_local_name(t.name);
        if (t.name.size() % 2 == 0) edits.push_back({t.start, end, {}});
        return t.name.size() % 2 == 0 ? end : 0;
    });
    if (dropped && dropped->size() > text.size()) __builtin_trap();

    // The property and control edits only ever take away, and a second pass changes nothing.
    std::string core = _strip_core(raw);
    if (core.size() > text.size() || _strip_core(core) != core) __builtin_trap();
    std::string app = _strip_app(raw);
    if (app.size() > text.size() || _strip_app(app) != app) __builtin_trap();
    std::string controls = empty_bound_controls(text);
    if (controls.size() > text.size() || empty_bound_controls(controls) != controls) __builtin_trap();
    (void)xml_escaped(xml_unescaped(text));
    return 0;
}
