// The markup walker the package formats share: a linear scan over start tags that edits a text
// in place of an XML parser, and the small text helpers (entities, percent escapes, UTF-8) that
// go with it. Everything outside the edited spans is left byte for byte.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quietfile::engine {

struct XmlAttr {
    std::size_t start = 0;  // the white space before the name
    std::size_t end = 0;    // past the closing quote
    std::string_view name;
    std::size_t value_start = 0;
    std::string_view value;  // as written, entities unexpanded
};

// A start or empty-element tag, positions relative to the text walked.
struct XmlTag {
    std::size_t start = 0;  // its "<"
    std::size_t end = 0;    // past its ">"
    std::string_view name;  // qualified, as written
    bool empty = false;     // "<name/>"
    std::vector<XmlAttr> attrs;
    const XmlAttr* attr(std::string_view qname) const;
};

// One edit of a text: [start, end) replaced by `text`.
struct XmlEdit {
    std::size_t start, end;
    std::string text;
};

bool is_xml_name_char(char c);

// Parses the start or empty-element tag at `lt`; nullopt when the text ends inside it, or for
// an end tag, comment, CDATA section or declaration. `next` is where the walk resumes in every
// case.
std::optional<XmlTag> parse_start_tag(std::string_view s, std::size_t lt, std::size_t& next);

// Walks every start tag of `s`; `fn(tag, edits)` may add edits, in order and not overlapping
// earlier ones, and returns where the walk resumes (0: after the tag). The edited text, or
// nullopt when there was no edit. A template, so the scanners that call it for every tag of a
// large body pay no indirect call.
template <class Fn>
std::optional<std::string> rewrite_tags(std::string_view s, Fn&& fn) {
    std::vector<XmlEdit> edits;
    for (std::size_t lt = s.find('<'); lt != std::string_view::npos;) {
        std::size_t next = lt + 1;
        auto tag = parse_start_tag(s, lt, next);
        if (tag) {
            std::size_t resume = fn(*tag, edits);
            if (resume > next) next = resume;
        }
        lt = next < s.size() ? s.find('<', next) : std::string_view::npos;
    }
    if (edits.empty()) return std::nullopt;
    std::string out;
    out.reserve(s.size());
    std::size_t copied = 0;
    for (const auto& e : edits) {
        // An edit inside text an earlier one took out has nothing left to change.
        if (e.start < copied) continue;
        out.append(s, copied, e.start - copied);
        out += e.text;
        copied = e.end;
    }
    out.append(s, copied);
    return out;
}

// The same walk through a function object (comments, CDATA, declarations and end tags are
// passed over).
using TagVisitor = std::function<std::size_t(const XmlTag&, std::vector<XmlEdit>&)>;
std::optional<std::string> edit_tags(std::string_view xml, const TagVisitor& fn);
// Past the end tag that closes the element `t` starts (same name, nesting counted), or past `t`
// itself when it is empty; npos when the text ends first. `content_end`, when given, is set to
// where the content ends (the end tag's "<").
std::size_t element_end(std::string_view xml, const XmlTag& t, std::size_t* content_end = nullptr);
std::string xml_unescaped(std::string_view v);
// Escapes "&", "<" and the double quote, for text and attribute values.
std::string xml_escaped(std::string_view v);
std::string_view xml_local_name(std::string_view qname);

// Member bytes as text: UTF-8, every invalid sequence becoming U+FFFD.
std::string utf8_text(std::string_view data);
// "%XX" escapes decoded to their bytes; a "%" without two hex digits stays as written.
std::string percent_decoded(std::string_view s);

}  // namespace quietfile::engine
