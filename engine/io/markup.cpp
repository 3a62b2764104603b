/*
 * Scans XML-like text for tags without building a tree, and converts the text found in it.
 * parse_start_tag reads one tag at a given '<' and reports where to resume, and element_end relies
 * on that to pair an element with its closing tag. Positions are byte offsets into the text passed
 * in, so an edit can cut exact ranges. Malformed markup is skipped and malformed escapes are
 * copied through; neither raises an error.
 */
#include "engine/io/markup.h"

#include "engine/io/bytes.h"

namespace quietfile::engine {

namespace {

// Whether the bytes are valid UTF-8 by the same rules as the decoder, so that valid text
// (nearly every member) skips the decoding copy.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        // Only the second byte has a narrowed range: E0 and F0 raise its floor to refuse overlong
        // forms, ED lowers its ceiling to refuse surrogates, and F4 to stop at U+10FFFF. So E0 80
        // 80 fails, as 80 is below A0.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (std::size_t j = 1; j < len; ++j) {
            auto d = static_cast<unsigned char>(s[i + j]);
            if (j == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace

// Bytes from 0x80 up count as name characters, which keeps a multi-byte UTF-8 name in one piece.
bool is_xml_name_char(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == ':' || u == '-' || u == '.' || u >= 0x80;
}

// `lt` must be the offset of a '<'. `next` is set on every return and lies past `lt`, so a caller
// that resumes there always advances, even when no tag comes back.
std::optional<XmlTag> parse_start_tag(std::string_view s, std::size_t lt, std::size_t& next) {
    std::size_t p = lt + 1;
    if (p >= s.size()) {
        next = s.size();
        return std::nullopt;
    }
    char c = s[p];
    if (c == '/' || c == '?' || c == '!') {
        // Comments and CDATA sections may hold a '>' of their own, so they end only at their full
        // terminator; one never closed uses up the rest of the text.
        std::string_view close = ">";
        if (s.compare(p, 3, "!--") == 0) close = "-->";
        if (s.compare(p, 8, "![CDATA[") == 0) close = "]]>";
        std::size_t e = s.find(close, p);
        next = e == std::string_view::npos ? s.size() : e + close.size();
        return std::nullopt;
    }
    XmlTag t;
    t.start = lt;
    std::size_t n = p;
    while (n < s.size() && is_xml_name_char(s[n])) ++n;
    t.name = s.substr(p, n - p);
    while (n < s.size()) {
        std::size_t ws = n;
        while (n < s.size() && is_space_ascii(s[n])) ++n;
        if (n >= s.size()) break;
        if (s[n] == '>') {
            // Only a slash directly touching the '>' marks an empty element; with a space between
            // them it does not.
            t.empty = s[n - 1] == '/';
            t.end = n + 1;
            next = t.end;
            return t;
        }
        if (s[n] == '/') {
            ++n;
            continue;
        }
        std::size_t name_start = n;
        while (n < s.size() && is_xml_name_char(s[n])) ++n;
        if (n == name_start) {
            // Not a tag this walk understands: resume after the character.
            next = n + 1;
            return std::nullopt;
        }
        std::string_view aname = s.substr(name_start, n - name_start);
        while (n < s.size() && is_space_ascii(s[n])) ++n;
        if (n >= s.size() || s[n] != '=') continue;
        ++n;
        while (n < s.size() && is_space_ascii(s[n])) ++n;
        if (n >= s.size() || (s[n] != '"' && s[n] != '\'')) continue;
        char q = s[n];
        std::size_t v = n + 1;
        std::size_t qe = s.find(q, v);
        if (qe == std::string_view::npos) break;
        XmlAttr a;
        // Starting at the whitespace before the name lets a cut of [start, end) take the gap too:
        // with a space at offset 2 and x="1" after it, the range is 2 to 8.
        a.start = ws;
        a.end = qe + 1;
        a.name = aname;
        a.value_start = v;
        a.value = s.substr(v, qe - v);
        t.attrs.push_back(a);
        n = qe + 1;
    }
    next = s.size();
    return std::nullopt;
}

std::string_view xml_local_name(std::string_view name) {
    std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string xml_unescaped(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '&') {
            out.push_back(v[i]);
            continue;
        }
        std::size_t semi = v.find(';', i);
        // The largest code point, `&#1114111;`, has its semicolon 9 places on, so one more than 10
        // away cannot belong to a plain reference.
        if (semi == std::string_view::npos || semi - i > 10) {
            out.push_back('&');
            continue;
        }
        std::string_view ent = v.substr(i + 1, semi - i - 1);
        std::uint32_t cp = 0;
        if (ent == "amp")
            cp = '&';
        else if (ent == "lt")
            cp = '<';
        else if (ent == "gt")
            cp = '>';
        else if (ent == "quot")
            cp = '"';
        else if (ent == "apos")
            cp = '\'';
        else if (ent.size() > 1 && ent[0] == '#') {
            bool hex = ent[1] == 'x' || ent[1] == 'X';
            for (char c : ent.substr(hex ? 2 : 1)) {
                int d = (c >= '0' && c <= '9')                          ? c - '0'
                        : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                                        : -1;
                // Testing before the multiply keeps cp within 32 bits, at most 0x10FFFF * 16 + 15;
                // the last digit is checked after the loop.
                if (d < 0 || cp > 0x10FFFF) {
                    cp = 0;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
            }
            if (cp > 0x10FFFF) cp = 0;
        }
        // Zero covers unknown, malformed and out-of-range references, and `&#0;` too. Only the
        // ampersand is copied here, and the following characters are then copied in turn.
        if (cp == 0) {
            out.push_back('&');
            continue;
        }
        append_utf8(out, cp);
        i = semi;
    }
    return out;
}

// The apostrophe is left alone, so the result fits a double-quoted attribute value, not a
// single-quoted one. Existing entities are escaped again: `&lt;` becomes `&amp;lt;`.
std::string xml_escaped(std::string_view v) {
    std::string out;
    for (char c : v) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// Compares the name with its prefix, as written; the first of any duplicates wins. The pointer
// leads into `attrs` and dies with the tag.
const XmlAttr* XmlTag::attr(std::string_view qname) const {
    for (const auto& a : attrs)
        if (a.name == qname) return &a;
    return nullptr;
}

std::optional<std::string> edit_tags(std::string_view xml, const TagVisitor& fn) {
    return rewrite_tags(xml, fn);
}

// Counts nesting of this one name and ignores other closing tags. With one element of the same
// name inside, depth goes 1, 2, 1, 0. An element never closed gives npos and leaves `content_end`
// untouched.
std::size_t element_end(std::string_view xml, const XmlTag& t, std::size_t* content_end) {
    if (t.empty) {
        if (content_end) *content_end = t.end;
        return t.end;
    }
    std::size_t depth = 1;
    for (std::size_t lt = xml.find('<', t.end); lt != std::string_view::npos;) {
        if (lt + 1 < xml.size() && xml[lt + 1] == '/') {
            std::size_t n = lt + 2;
            while (n < xml.size() && is_xml_name_char(xml[n])) ++n;
            std::size_t gt = xml.find('>', n);
            if (gt == std::string_view::npos) return std::string_view::npos;
            if (xml.substr(lt + 2, n - lt - 2) == t.name && --depth == 0) {
                if (content_end) *content_end = lt;
                return gt + 1;
            }
            lt = xml.find('<', gt + 1);
            continue;
        }
        std::size_t next = lt + 1;
        // The tag parser steps over comments, CDATA and quoted values whole, so a '<' inside them
        // is not counted.
        auto inner = parse_start_tag(xml, lt, next);
        if (inner && !inner->empty && inner->name == t.name) ++depth;
        lt = next < xml.size() ? xml.find('<', next) : std::string_view::npos;
    }
    return std::string_view::npos;
}

// Decodes in one pass: `%2F` gives 2 * 16 + 15 = 47, a slash, and `%2541` gives `%41`, not `A`. A
// percent sign without two hex digits after it is kept.
std::string percent_decoded(std::string_view s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out.push_back(char(hex(s[i + 1]) * 16 + hex(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::string utf8_text(std::string_view data) {
    return valid_utf8(data) ? std::string(data) : decode_utf8(data);
}

}  // namespace quietfile::engine
