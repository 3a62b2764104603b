// The markup scanners of the Office rewrite. Each one walks its input left to right and never
// steps back further than the start of the tag it is looking at, so the work stays linear in
// the size of the member even on a body of many megabytes.
#include "engine/formats/office/office.h"

#include <algorithm>
#include <string_view>

namespace quietfile::engine {

namespace {

bool is_word(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u >= 0x80;
}

bool is_prefix_char(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// True when position i ends a name: the text ends there or holds a non-name character.
bool boundary_at(std::string_view s, std::size_t i) { return i >= s.size() || !is_word(s[i]); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool istarts_at(std::string_view s, std::size_t i, std::string_view word) {
    if (i > s.size() || s.size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (lower(s[i + k]) != lower(word[k])) return false;
    return true;
}

std::size_t ifind(std::string_view s, std::string_view word, std::size_t from = 0) {
    if (word.empty()) return from <= s.size() ? from : std::string_view::npos;
    char first = lower(word[0]);
    for (std::size_t i = from; i < s.size(); ++i)
        if (lower(s[i]) == first && istarts_at(s, i, word)) return i;
    return std::string_view::npos;
}

bool icontains(std::string_view s, std::string_view word) { return ifind(s, word) != std::string_view::npos; }

// Local-name element matching: "<" [prefix ":"] name, a name boundary. Returns the position
// just past the name, or npos.
std::size_t match_local_start(std::string_view s, std::size_t lt, std::string_view name) {
    std::size_t q = lt + 1;
    if (s.compare(q, name.size(), name) == 0 && boundary_at(s, q + name.size())) return q + name.size();
    std::size_t r = q;
    while (r < s.size() && is_prefix_char(s[r])) ++r;
    if (r > q && r < s.size() && s[r] == ':') {
        std::size_t n = r + 1;
        if (s.compare(n, name.size(), name) == 0 && boundary_at(s, n + name.size())) return n + name.size();
    }
    return std::string_view::npos;
}

// Finds the next end tag "</" [prefix ":"] name ">" at or after `from`; sets `end` past it.
std::size_t find_local_end(std::string_view s, std::size_t from, std::string_view name, std::size_t& end) {
    for (std::size_t p = s.find("</", from); p != std::string_view::npos; p = s.find("</", p + 2)) {
        std::size_t q = p + 2;
        if (s.compare(q, name.size(), name) == 0 && q + name.size() < s.size() && s[q + name.size()] == '>') {
            end = q + name.size() + 1;
            return p;
        }
        std::size_t r = q;
        while (r < s.size() && is_prefix_char(s[r])) ++r;
        if (r > q && r < s.size() && s[r] == ':') {
            std::size_t n = r + 1;
            if (s.compare(n, name.size(), name) == 0 && n + name.size() < s.size() &&
                s[n + name.size()] == '>') {
                end = n + name.size() + 1;
                return p;
            }
        }
    }
    return std::string_view::npos;
}

struct Element {
    std::size_t start = 0;          // "<" of the start tag
    std::size_t start_tag_end = 0;  // past its ">"
    std::size_t end_tag = 0;        // "<" of the end tag
    std::size_t end = 0;            // past the end tag
};

// The next element of that local name at or after `from`. A self-closing tag has no content
// and is passed over, so it can never swallow the markup up to a later element's end tag.
std::optional<Element> next_local_element(std::string_view s, std::size_t from, std::string_view name) {
    for (std::size_t lt = s.find('<', from); lt != std::string_view::npos; lt = s.find('<', lt + 1)) {
        std::size_t after = match_local_start(s, lt, name);
        if (after == std::string_view::npos) continue;
        std::size_t gt = s.find('>', after);
        if (gt == std::string_view::npos) return std::nullopt;
        if (s[gt - 1] == '/') {
            lt = gt;
            continue;
        }
        Element e;
        e.start = lt;
        e.start_tag_end = gt + 1;
        e.end_tag = find_local_end(s, gt + 1, name, e.end);
        // Without an end tag here, no later start tag can have one either.
        if (e.end_tag == std::string_view::npos) return std::nullopt;
        return e;
    }
    return std::nullopt;
}

// Exact-name scanning for the Word body, where names carry their "w:" prefix.

// Position past "<" + name when `lt` starts such a tag with a name boundary, else npos.
std::size_t match_exact_start(std::string_view s, std::size_t lt, std::string_view name) {
    if (s.compare(lt + 1, name.size(), name) != 0) return std::string_view::npos;
    std::size_t after = lt + 1 + name.size();
    return boundary_at(s, after) ? after : std::string_view::npos;
}

// A search over windows of bounded size, so that a search that ends early never touches (or,
// under the address sanitizer, checks) the rest of a large text.
std::size_t find_str(std::string_view s, std::string_view needle, std::size_t from) {
    constexpr std::size_t WINDOW = 1 << 16;
    const std::size_t n = needle.size();
    while (from <= s.size() && s.size() - from >= n) {
        std::size_t len = std::min(s.size() - from, WINDOW + n - 1);
        std::size_t at = s.substr(from, len).find(needle);
        if (at != std::string_view::npos) return from + at;
        from += WINDOW;
    }
    return std::string_view::npos;
}

// The passes below rebuild the text only when they find something to delete.

// Deletes every self-closing element of that name ("<name ... />" within one tag).
bool delete_self_closing(std::string& text, std::string_view name) {
    std::string_view s = text;
    std::string needle = "<" + std::string(name);
    std::string out;
    std::size_t copied = 0;
    bool changed = false;
    for (std::size_t lt = find_str(s, needle, 0); lt != std::string_view::npos;
         lt = find_str(s, needle, lt + 1)) {
        std::size_t after = match_exact_start(s, lt, name);
        if (after == std::string_view::npos) continue;
        std::size_t gt = s.find('>', after);
        if (gt == std::string_view::npos) break;
        if (s[gt - 1] == '/') {
            if (!changed) out.reserve(s.size());
            changed = true;
            out.append(s, copied, lt - copied);
            copied = gt + 1;
        }
        lt = gt;
    }
    if (!changed) return false;
    out.append(s, copied);
    text = std::move(out);
    return true;
}

// Deletes every element of that name with its content, from its start tag to the first
// following end tag of the same name.
bool delete_with_content(std::string& text, std::string_view name) {
    std::string_view s = text;
    std::string needle = "<" + std::string(name);
    std::string end_tag = "</" + std::string(name) + ">";
    std::string out;
    std::size_t copied = 0;
    bool changed = false;
    for (std::size_t lt = find_str(s, needle, 0); lt != std::string_view::npos;
         lt = find_str(s, needle, lt + 1)) {
        std::size_t after = match_exact_start(s, lt, name);
        if (after == std::string_view::npos) continue;
        std::size_t gt = s.find('>', after);
        if (gt == std::string_view::npos) break;
        if (s[gt - 1] == '/') {
            lt = gt;
            continue;
        }
        std::size_t e = find_str(s, end_tag, gt + 1);
        // Without an end tag here, no later start tag can have one either.
        if (e == std::string_view::npos) break;
        if (!changed) out.reserve(s.size());
        changed = true;
        out.append(s, copied, lt - copied);
        copied = e + end_tag.size();
        lt = copied - 1;
    }
    if (!changed) return false;
    out.append(s, copied);
    text = std::move(out);
    return true;
}

// Deletes every start, end and self-closing tag of that name; the content stays.
bool delete_tags(std::string& text, std::string_view name) {
    std::string_view s = text;
    std::string out;
    std::size_t copied = 0;
    bool changed = false;
    for (std::size_t k = find_str(s, name, 0); k != std::string_view::npos; k = find_str(s, name, k + 1)) {
        std::size_t lt;
        if (k >= 1 && s[k - 1] == '<') {
            lt = k - 1;
        } else if (k >= 2 && s[k - 2] == '<' && s[k - 1] == '/') {
            lt = k - 2;
        } else {
            continue;
        }
        if (lt < copied || !boundary_at(s, k + name.size())) continue;
        std::size_t gt = s.find('>', k + name.size());
        if (gt == std::string_view::npos) break;
        if (!changed) out.reserve(s.size());
        changed = true;
        out.append(s, copied, lt - copied);
        copied = gt + 1;
        k = gt;
    }
    if (!changed) return false;
    out.append(s, copied);
    text = std::move(out);
    return true;
}

// The double-quoted value of an attribute inside one tag; the name must follow white space.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name, bool nocase) {
    std::string key = std::string(name) + "=\"";
    for (std::size_t p = nocase ? ifind(tag, key) : tag.find(key); p != std::string_view::npos;
         p = nocase ? ifind(tag, key, p + 1) : tag.find(key, p + 1)) {
        if (p == 0 || !is_space_ascii(tag[p - 1])) continue;
        std::size_t v = p + key.size();
        std::size_t q = tag.find('"', v);
        if (q == std::string_view::npos) return std::nullopt;
        return tag.substr(v, q - v);
    }
    return std::nullopt;
}

}  // namespace

// ---- Property markup ----

std::optional<std::string> _xml_text(std::string_view xml, std::string_view localname) {
    auto e = next_local_element(xml, 0, localname);
    if (!e) return std::nullopt;
    return std::string(trim_ascii(xml.substr(e->start_tag_end, e->end_tag - e->start_tag_end)));
}

std::string _blank_element(std::string_view xml, std::string_view localname) {
    std::string out;
    std::size_t copied = 0;
    for (auto e = next_local_element(xml, 0, localname); e; e = next_local_element(xml, e->end, localname)) {
        out.append(xml, copied, e->start_tag_end - copied);
        copied = e->end_tag;
        out.append(xml, copied, e->end - copied);
        copied = e->end;
    }
    out.append(xml, copied);
    return out;
}

std::string _scrub_core(std::string_view data) {
    std::string xml = utf8_text(data);
    for (auto name : CORE_BLANK) xml = _blank_element(xml, name);
    return xml;
}

std::string _scrub_app(std::string_view data) {
    std::string xml = utf8_text(data);
    for (auto name : APP_BLANK) xml = _blank_element(xml, name);
    return xml;
}

// ---- Comment members ----

bool _is_comment_member(std::string_view name) {
    std::size_t slash = name.rfind('/');
    std::string base = ascii_lower(slash == std::string_view::npos ? name : name.substr(slash + 1));
    auto starts = [&](std::string_view p) { return name.starts_with(p); };
    std::string_view b = base;
    if (starts("word/")) {
        for (auto stem : WORD_COMMENT_STEMS) {
            std::string x = std::string(stem) + ".xml";
            if (b == x || b == x + ".rels") return true;
        }
    }
    if (starts("xl/") && b.starts_with("comments") && b.ends_with(".xml")) return true;
    if (starts("xl/") && b.find("threadedcomment") != std::string_view::npos && b.ends_with(".xml"))
        return true;
    if (starts("xl/persons/") && b.ends_with(".xml")) return true;
    if (starts("ppt/") && b.find("comment") != std::string_view::npos && b.ends_with(".xml")) return true;
    if (b.starts_with("comments") && b.ends_with(".xml.rels")) return true;
    return false;
}

bool is_comment_finding_member(std::string_view name) {
    if (name.starts_with("word/comments")) return true;
    return name.find("comments") != std::string_view::npos && name.ends_with(".xml") &&
           (name.starts_with("xl/") || name.starts_with("ppt/"));
}

bool has_tracked_changes(std::string_view xml) {
    for (std::string_view needle : {std::string_view("<w:ins"), std::string_view("<w:del"),
                                    std::string_view("<w:moveFrom"), std::string_view("<w:moveTo")}) {
        for (std::size_t p = xml.find(needle); p != std::string_view::npos; p = xml.find(needle, p + 1))
            if (boundary_at(xml, p + needle.size())) return true;
    }
    return false;
}

// ---- Content types and relationships ----

std::string _strip_content_types(std::string_view data, const MemberSet& removed) {
    std::string xml = utf8_text(data);
    if (removed.empty()) return xml;
    std::string_view s = xml;
    constexpr std::string_view needle = "<Override";
    constexpr std::string_view attr = "PartName=\"/";
    std::string out;
    std::size_t copied = 0;
    for (std::size_t lt = s.find(needle); lt != std::string_view::npos; lt = s.find(needle, lt + 1)) {
        std::size_t after = lt + needle.size();
        if (!boundary_at(s, after)) continue;
        std::size_t gt = s.find('>', after);
        if (gt == std::string_view::npos) break;
        // A part name may hold a ">" itself, so the tag can run on past the first one.
        bool drop = false;
        std::size_t tag_end = gt;
        for (std::size_t a = s.find(attr, after); a != std::string_view::npos && a < gt;
             a = s.find(attr, a + 1)) {
            std::size_t v = a + attr.size();
            std::size_t q = s.find('"', v);
            if (q == std::string_view::npos) break;
            if (!removed.contains(std::string(s.substr(v, q - v)))) continue;
            std::size_t close = s.find('>', q + 1);
            if (close != std::string_view::npos && close > q + 1 && s[close - 1] == '/') {
                drop = true;
                tag_end = close;
                break;
            }
        }
        if (drop) {
            if (out.empty()) out.reserve(s.size());
            out.append(s, copied, lt - copied);
            copied = tag_end + 1;
        }
        lt = tag_end;
    }
    if (copied == 0) return xml;
    out.append(s, copied);
    return out;
}

std::string resolve_rel_target(std::string_view rels_name, std::string_view target) {
    // Targets with a scheme ("http:", "mailto:") or a network path lie outside the package.
    std::size_t colon = target.find(':');
    if (colon != std::string_view::npos && target.find('/') > colon) return {};
    if (target.starts_with("//")) return {};
    std::string_view t = target.substr(0, std::min(target.find('#'), target.find('?')));
    std::string base;
    if (!t.starts_with("/")) {
        // "dir/_rels/part.xml.rels" describes "dir/part.xml"; its targets are relative to "dir/".
        std::size_t slash = rels_name.rfind('/');
        std::string_view dir =
            slash == std::string_view::npos ? std::string_view{} : rels_name.substr(0, slash);
        if (dir == "_rels") {
            dir = {};
        } else if (dir.ends_with("/_rels")) {
            dir = dir.substr(0, dir.size() - 6);
        }
        base = std::string(dir);
        if (!base.empty()) base += '/';
    }
    std::string path = base + percent_decoded(t);
    std::vector<std::string_view> parts;
    std::string_view p = path;
    while (!p.empty()) {
        std::size_t slash = p.find('/');
        std::string_view seg = p.substr(0, slash);
        p = slash == std::string_view::npos ? std::string_view{} : p.substr(slash + 1);
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(seg);
    }
    std::string out;
    for (auto seg : parts) {
        if (!out.empty()) out += '/';
        out.append(seg);
    }
    return out;
}

namespace {

bool comment_rel_type(std::string_view type) {
    std::size_t slash = type.rfind('/');
    if (slash != std::string_view::npos) {
        std::string_view last = type.substr(slash + 1);
        for (std::string_view t :
             {"comments", "commentsExtended", "commentsIds", "commentsExtensible", "people"})
            if (iequals_ascii(last, t)) return true;
    }
    return icontains(type, "/threadedComment");
}

}  // namespace

std::string _strip_comment_rels(std::string_view data, const RelsContext& ctx, bool comment_rules) {
    std::string xml = utf8_text(data);
    std::string_view s = xml;
    constexpr std::string_view needle = "<Relationship";
    std::string out;
    std::size_t copied = 0;
    for (std::size_t lt = ifind(s, needle); lt != std::string_view::npos; lt = ifind(s, needle, lt + 1)) {
        std::size_t after = lt + needle.size();
        if (!boundary_at(s, after)) continue;
        std::size_t gt = s.find('>', after);
        if (gt == std::string_view::npos) break;
        std::string_view tag = s.substr(lt, gt + 1 - lt);
        lt = gt;
        if (s[gt - 1] != '/') continue;
        auto type = attribute(tag, "Type", true);
        auto target = attribute(tag, "Target", true);
        auto mode = attribute(tag, "TargetMode", true);
        bool external = mode && iequals_ascii(trim_ascii(*mode), "External");
        std::string resolved;
        if (target && !external) resolved = ascii_lower(resolve_rel_target(ctx.rels_name, *target));
        bool drop = false;
        if (comment_rules) {
            if (type && comment_rel_type(*type)) {
                drop = true;
            } else if (target && (icontains(*target, "comments") || icontains(*target, "people"))) {
                // Spare what the clean copy still holds or points outside it: dropping those
                // would leave the markup that refers to the relationship dangling.
                drop = !external && !(resolved.size() && ctx.kept.contains(resolved));
            }
        }
        if (!drop && !resolved.empty() && ctx.dropped.contains(resolved)) drop = true;
        if (drop) {
            if (out.empty()) out.reserve(s.size());
            out.append(s, copied, tag.data() - s.data() - copied);
            copied = gt + 1;
        }
    }
    if (copied == 0) return xml;
    out.append(s, copied);
    return out;
}

// ---- Word body ----

namespace {

void strip_comment_refs_in(std::string& s) {
    for (auto name : COMMENT_ANCHORS) delete_self_closing(s, name);
}

void accept_tracked_changes_in(std::string& s) {
    for (auto name : TC_REMOVE) {
        delete_self_closing(s, name);
        delete_with_content(s, name);
    }
    for (auto name : TC_UNWRAP) delete_tags(s, name);
    for (auto name : TC_MARKERS) {
        delete_self_closing(s, name);
        delete_with_content(s, name);
    }
}

}  // namespace

std::string _strip_comment_refs(std::string_view xml) {
    std::string s(xml);
    strip_comment_refs_in(s);
    return s;
}

std::string _accept_tracked_changes(std::string_view xml) {
    std::string s(xml);
    accept_tracked_changes_in(s);
    return s;
}

std::string _clean_word_document(std::string_view data, bool remove_comments, bool accept_changes) {
    std::string xml = utf8_text(data);
    if (remove_comments) strip_comment_refs_in(xml);
    if (accept_changes) accept_tracked_changes_in(xml);
    return xml;
}

}  // namespace quietfile::engine
