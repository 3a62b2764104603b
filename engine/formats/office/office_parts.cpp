// The scanners for the package's smaller hidden items: revision session ids, the track-changes
// switch, picture names, linked files, printer references and comment authors, and the test
// that tells an encrypted or older Office file from a damaged one. Like the body scanners they
// walk their input once, tag by tag, and rebuild it only when they change something.
#include <algorithm>
#include <array>
#include <span>

#include "engine/formats/office/office.h"

namespace quietfile::engine {

namespace {

bool is_name_char(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == ':' || u == '-' || u == '.' || u >= 0x80;
}

using Attr = XmlAttr;
using Tag = XmlTag;

// Parses the start or empty-element tag at `lt`; nullopt when the text ends inside it. `next`
// is where the walk resumes in every case.
std::optional<Tag> parse_tag(std::string_view s, std::size_t lt, std::size_t& next) {
    std::size_t p = lt + 1;
    if (p >= s.size()) {
        next = s.size();
        return std::nullopt;
    }
    char c = s[p];
    if (c == '/' || c == '?' || c == '!') {
        std::string_view close = ">";
        if (s.compare(p, 3, "!--") == 0) close = "-->";
        if (s.compare(p, 8, "![CDATA[") == 0) close = "]]>";
        std::size_t e = s.find(close, p);
        next = e == std::string_view::npos ? s.size() : e + close.size();
        return std::nullopt;
    }
    Tag t;
    t.start = lt;
    std::size_t n = p;
    while (n < s.size() && is_name_char(s[n])) ++n;
    t.name = s.substr(p, n - p);
    while (n < s.size()) {
        std::size_t ws = n;
        while (n < s.size() && is_space_ascii(s[n])) ++n;
        if (n >= s.size()) break;
        if (s[n] == '>') {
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
        while (n < s.size() && is_name_char(s[n])) ++n;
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
        Attr a;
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

std::string_view local_name(std::string_view name) {
    std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

using Edit = XmlEdit;

// Walks every start tag of `s` from `from`; `fn(tag, edits)` may add edits, in order and not
// overlapping earlier ones, and returns where the walk resumes (0: after the tag).
template <class Fn>
std::optional<std::string> rewrite_tags(std::string_view s, Fn&& fn) {
    std::vector<Edit> edits;
    for (std::size_t lt = s.find('<'); lt != std::string_view::npos;) {
        std::size_t next = lt + 1;
        auto tag = parse_tag(s, lt, next);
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

std::string xml_unescape(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '&') {
            out.push_back(v[i]);
            continue;
        }
        std::size_t semi = v.find(';', i);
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
                if (d < 0 || cp > 0x10FFFF) {
                    cp = 0;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
            }
            if (cp > 0x10FFFF) cp = 0;
        }
        if (cp == 0) {
            out.push_back('&');
            continue;
        }
        append_utf8(out, cp);
        i = semi;
    }
    return out;
}

std::string xml_escape(std::string_view v) {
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

constexpr std::string_view FILE_EXTENSIONS[] = {
    "jpg",  "jpeg", "jpe", "png", "gif",  "tif", "tiff", "bmp",  "heic", "heif", "webp", "emf",  "wmf",
    "svg",  "ico",  "psd", "dng", "cr2",  "nef", "doc",  "docx", "docm", "xls",  "xlsx", "xlsm", "ppt",
    "pptx", "pptm", "pdf", "vsd", "vsdx", "mp4", "mov",  "avi",  "wav",  "mp3",  "txt",  "rtf",  "odt"};

bool has_drive_letter(std::string_view v) {
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(v[i]); };
    return v.size() >= 3 && ((u(0) | 0x20) >= 'a' && (u(0) | 0x20) <= 'z') && v[1] == ':' &&
           (v[2] == '\\' || v[2] == '/');
}

bool in_user_folder(std::string_view v) {
    std::string l = ascii_lower(v);
    for (char& c : l)
        if (c == '\\') c = '/';
    for (std::string_view m : {"/users/", "/documents and settings/", "/home/", "/private/var/", "/onedrive"})
        if (l.find(m) != std::string::npos) return true;
    return false;
}

}  // namespace

bool looks_like_file_reference(std::string_view v) {
    v = trim_ascii(v);
    if (v.empty()) return false;
    if (has_drive_letter(v) || v.starts_with("\\\\") || istarts_with_ascii(v, "file:")) return true;
    if (v.find('\\') != std::string_view::npos) return true;
    if (v.starts_with('/') && v.find('/', 1) != std::string_view::npos) return true;
    std::size_t dot = v.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string ext = ascii_lower(v.substr(dot + 1));
    return std::find(std::begin(FILE_EXTENSIONS), std::end(FILE_EXTENSIONS), ext) !=
           std::end(FILE_EXTENSIONS);
}

bool is_local_target(std::string_view target) {
    target = trim_ascii(target);
    if (target.empty() || target.starts_with('#')) return false;
    if (has_drive_letter(target) || target.starts_with("\\\\") || istarts_with_ascii(target, "file:"))
        return true;
    // Anything else with a scheme ("https:", "mailto:") is a link to somewhere else; without one,
    // it is a path relative to the document's own folder.
    std::size_t colon = target.find(':');
    if (colon == std::string_view::npos) return true;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = target[i];
        bool ok = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        if (i > 0) ok = ok || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!ok) return true;
    }
    return false;
}

std::string_view path_group(std::string_view value) {
    return in_user_folder(value) ? GROUP_IDENTITY : GROUP_OTHER;
}

// ---- Revision session ids and the track-changes switch ----

bool has_rsids(std::string_view xml) { return xml.find("w:rsid") != std::string_view::npos; }

std::size_t count_rsid_entries(std::string_view settings) {
    std::size_t n = 0;
    for (std::size_t p = settings.find("<w:rsid"); p != std::string_view::npos;
         p = settings.find("<w:rsid", p + 1)) {
        std::size_t after = p + 7;
        if (after < settings.size() && (is_space_ascii(settings[after]) || settings[after] == '/')) ++n;
    }
    return n;
}

std::string strip_rsids(std::string_view xml) {
    if (!has_rsids(xml)) return std::string(xml);
    auto out = rewrite_tags(xml, [&](const Tag& t, std::vector<Edit>& edits) -> std::size_t {
        if (t.name == "w:rsids") {
            // The settings' list of every session: the element goes with its content.
            std::size_t end = t.end;
            if (xml[t.end - 2] != '/') {
                std::size_t close = xml.find("</w:rsids>", t.end);
                if (close == std::string_view::npos) return 0;
                end = close + 10;
            }
            edits.push_back({t.start, end, {}});
            return end;
        }
        for (const auto& a : t.attrs)
            if (a.name.starts_with("w:rsid")) edits.push_back({a.start, a.end, {}});
        return 0;
    });
    return out ? std::move(*out) : std::string(xml);
}

namespace {

bool is_off(std::string_view v) { return v == "false" || v == "0" || v == "off"; }

}  // namespace

bool track_revisions_on(std::string_view settings) {
    bool on = false;
    if (settings.find("w:trackRevisions") == std::string_view::npos) return false;
    rewrite_tags(settings, [&](const Tag& t, std::vector<Edit>&) -> std::size_t {
        if (t.name != "w:trackRevisions") return 0;
        on = true;
        for (const auto& a : t.attrs)
            if (a.name == "w:val" && is_off(a.value)) on = false;
        return 0;
    });
    return on;
}

std::string strip_track_revisions(std::string_view settings) {
    if (settings.find("w:trackRevisions") == std::string_view::npos) return std::string(settings);
    auto out = rewrite_tags(settings, [&](const Tag& t, std::vector<Edit>& edits) -> std::size_t {
        if (t.name != "w:trackRevisions") return 0;
        std::size_t end = t.end;
        if (settings[t.end - 2] != '/') {
            std::size_t close = settings.find("</w:trackRevisions>", t.end);
            if (close == std::string_view::npos) return 0;
            end = close + 19;
        }
        edits.push_back({t.start, end, {}});
        return end;
    });
    return out ? std::move(*out) : std::string(settings);
}

// ---- Picture names ----

std::string neutral_picture_names(std::string_view xml, std::vector<std::string>* found, bool rewrite) {
    if (xml.find("docPr") == std::string_view::npos && xml.find("cNvPr") == std::string_view::npos)
        return std::string(xml);
    int counter = 0;
    auto out = rewrite_tags(xml, [&](const Tag& t, std::vector<Edit>& edits) -> std::size_t {
        std::string_view local = local_name(t.name);
        if (local != "docPr" && local != "cNvPr") return 0;
        ++counter;
        for (const auto& a : t.attrs) {
            if (a.name != "descr" && a.name != "title" && a.name != "name") continue;
            std::string value = xml_unescape(a.value);
            if (!looks_like_file_reference(value)) continue;
            if (found) found->push_back(value);
            if (!rewrite) continue;
            std::string neutral = a.name == "name" ? "Picture " + std::to_string(counter) : std::string();
            edits.push_back({a.value_start, a.value_start + a.value.size(), xml_escape(neutral)});
        }
        return 0;
    });
    return out ? std::move(*out) : std::string(xml);
}

// ---- Linked files ----

std::string blank_local_targets(std::string_view rels, std::vector<std::string>* found, bool rewrite) {
    if (rels.find("External") == std::string_view::npos) return std::string(rels);
    auto out = rewrite_tags(rels, [&](const Tag& t, std::vector<Edit>& edits) -> std::size_t {
        if (local_name(t.name) != "Relationship") return 0;
        const Attr* target = nullptr;
        bool external = false;
        for (const auto& a : t.attrs) {
            if (iequals_ascii(a.name, "Target")) target = &a;
            if (iequals_ascii(a.name, "TargetMode") && iequals_ascii(trim_ascii(a.value), "External"))
                external = true;
        }
        if (!external || !target) return 0;
        std::string value = xml_unescape(target->value);
        if (!is_local_target(value)) return 0;
        if (found) found->push_back(istarts_with_ascii(value, "file:") ? percent_decoded(value) : value);
        if (rewrite) edits.push_back({target->value_start, target->value_start + target->value.size(), {}});
        return 0;
    });
    return out ? std::move(*out) : std::string(rels);
}

// ---- Printer settings ----

std::string printer_name(std::string_view devmode) {
    constexpr std::size_t NAME_BYTES = 64;  // dmDeviceName: 32 UTF-16 code units
    std::string_view head = devmode.substr(0, std::min(devmode.size(), NAME_BYTES));
    std::size_t len = 0;
    while (len + 1 < head.size() && (head[len] != 0 || head[len + 1] != 0)) len += 2;
    return std::string(trim_ascii(decode_utf16le(as_bytes(head.substr(0, len)))));
}

std::string strip_printer_refs(std::string_view xml) {
    bool word = xml.find("w:printerSettings") != std::string_view::npos;
    bool sheet = xml.find("pageSetup") != std::string_view::npos;
    if (!word && !sheet) return std::string(xml);
    auto out = rewrite_tags(xml, [&](const Tag& t, std::vector<Edit>& edits) -> std::size_t {
        if (t.name == "w:printerSettings") {
            // Its relationship id is required, so the element goes.
            std::size_t end = t.end;
            if (xml[t.end - 2] != '/') {
                std::size_t close = xml.find("</w:printerSettings>", t.end);
                if (close == std::string_view::npos) return 0;
                end = close + 20;
            }
            edits.push_back({t.start, end, {}});
            return end;
        }
        if (local_name(t.name) == "pageSetup")
            for (const auto& a : t.attrs)
                if (local_name(a.name) == "id" && a.name.find(':') != std::string_view::npos)
                    edits.push_back({a.start, a.end, {}});
        return 0;
    });
    return out ? std::move(*out) : std::string(xml);
}

// ---- Comment authors ----

std::vector<std::string> comment_authors(std::string_view xml) {
    std::vector<std::string> names;
    auto add = [&](std::string v) {
        v = std::string(trim_ascii(v));
        if (!v.empty() && std::find(names.begin(), names.end(), v) == names.end())
            names.push_back(std::move(v));
    };
    rewrite_tags(xml, [&](const Tag& t, std::vector<Edit>&) -> std::size_t {
        std::string_view local = local_name(t.name);
        if (local == "author" && xml[t.end - 2] != '/') {
            // Excel's list of note authors: <authors><author>Name</author></authors>.
            std::size_t close = xml.find('<', t.end);
            if (close != std::string_view::npos) add(xml_unescape(xml.substr(t.end, close - t.end)));
        } else if (local == "person" || local == "cmAuthor" || local == "author") {
            // Threaded-comment persons and presentation comment authors carry the name as an attribute.
            for (const auto& a : t.attrs)
                if (a.name == "displayName" || a.name == "name") add(xml_unescape(a.value));
        }
        return 0;
    });
    return names;
}

// ---- Markup walking for the other package formats ----

const XmlAttr* XmlTag::attr(std::string_view qname) const {
    for (const auto& a : attrs)
        if (a.name == qname) return &a;
    return nullptr;
}

std::optional<std::string> edit_tags(std::string_view xml, const TagVisitor& fn) {
    return rewrite_tags(xml, fn);
}

std::size_t element_end(std::string_view xml, const XmlTag& t, std::size_t* content_end) {
    if (t.empty) {
        if (content_end) *content_end = t.end;
        return t.end;
    }
    std::size_t depth = 1;
    for (std::size_t lt = xml.find('<', t.end); lt != std::string_view::npos;) {
        if (lt + 1 < xml.size() && xml[lt + 1] == '/') {
            std::size_t n = lt + 2;
            while (n < xml.size() && is_name_char(xml[n])) ++n;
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
        auto inner = parse_tag(xml, lt, next);
        if (inner && !inner->empty && inner->name == t.name) ++depth;
        lt = next < xml.size() ? xml.find('<', next) : std::string_view::npos;
    }
    return std::string_view::npos;
}

std::string xml_unescaped(std::string_view v) { return xml_unescape(v); }
std::string xml_escaped(std::string_view v) { return xml_escape(v); }
std::string_view xml_local_name(std::string_view qname) { return local_name(qname); }

// ---- Everything mode's property parts ----

namespace {

// Removes every element whose local name is in `names`, with its content.
std::string drop_local_elements(std::string_view data, std::span<const std::string_view> names) {
    std::string xml = utf8_text(data);
    auto out = edit_tags(xml, [&](const XmlTag& t, std::vector<XmlEdit>& edits) -> std::size_t {
        std::string_view local = local_name(t.name);
        if (std::find(names.begin(), names.end(), local) == names.end()) return 0;
        std::size_t end = element_end(xml, t);
        // An element left open makes the rest of the text no well-formed markup: the walk ends
        // rather than search to the end again for every later tag.
        if (end == std::string_view::npos) return xml.size();
        edits.push_back({t.start, end, {}});
        return end;
    });
    return out ? std::move(*out) : xml;
}

// The custom XML stores Word keeps the document properties in, for its bound content controls.
constexpr std::string_view PROPERTY_STORES[] = {
    "{6C3C8BC8-F283-45AE-878A-BAB7291924A1}",  // core properties
    "{6668398D-A668-4E3E-A5EB-62B293D839F1}",  // extended (application) properties
    "{55AF091B-3C7A-41E3-B477-F2FDAA23CFDA}",  // cover page properties
};

bool icontains_ascii(std::string_view s, std::string_view word) {
    return ascii_lower(s).find(ascii_lower(word)) != std::string::npos;
}

bool binds_property(const XmlTag& binding) {
    if (const XmlAttr* id = binding.attr("w:storeItemID"))
        for (auto store : PROPERTY_STORES)
            if (iequals_ascii(trim_ascii(id->value), store)) return true;
    if (const XmlAttr* xpath = binding.attr("w:xpath"))
        if (icontains_ascii(xpath->value, "coreProperties")) return true;
    if (const XmlAttr* maps = binding.attr("w:prefixMappings"))
        for (std::string_view ns : {"core-properties", "extended-properties", "coverPageProps"})
            if (icontains_ascii(maps->value, ns)) return true;
    return false;
}

}  // namespace

std::string _strip_core(std::string_view data) { return drop_local_elements(data, CORE_DROP); }
std::string _strip_app(std::string_view data) { return drop_local_elements(data, APP_DROP); }

bool has_bound_controls(std::string_view xml) { return xml.find("w:dataBinding") != std::string_view::npos; }

std::string empty_bound_controls(std::string_view xml) {
    if (!has_bound_controls(xml)) return std::string(xml);
    auto out = edit_tags(xml, [&](const XmlTag& t, std::vector<XmlEdit>& edits) -> std::size_t {
        if (t.name != "w:sdt" || t.empty) return 0;
        // The control's own properties come first; a binding further in belongs to a nested control.
        std::size_t next = t.end;
        std::size_t lt = xml.find('<', t.end);
        if (lt == std::string_view::npos) return 0;
        auto pr = parse_tag(xml, lt, next);
        if (!pr || pr->name != "w:sdtPr") return 0;
        std::size_t pr_end = element_end(xml, *pr);
        if (pr_end == std::string_view::npos) return xml.size();
        bool bound = false;
        edit_tags(xml.substr(0, pr_end).substr(pr->end),
                  [&](const XmlTag& inner, std::vector<XmlEdit>&) -> std::size_t {
                      if (inner.name == "w:dataBinding" && binds_property(inner)) bound = true;
                      return 0;
                  });
        if (!bound) return 0;
        std::size_t end = element_end(xml, t);
        if (end == std::string_view::npos) return xml.size();
        // Properties that close only after the control does belong to no control: left as they are.
        if (end < pr_end) return 0;
        // Every run text of the control goes; its runs, properties and binding stay.
        std::string_view body = xml.substr(pr_end, end - pr_end);
        edit_tags(body, [&](const XmlTag& r, std::vector<XmlEdit>&) -> std::size_t {
            if (r.name != "w:t" || r.empty) return 0;
            std::size_t content_end = 0;
            std::size_t r_end = element_end(body, r, &content_end);
            if (r_end == std::string_view::npos) return body.size();
            if (content_end > r.end) edits.push_back({pr_end + r.end, pr_end + content_end, {}});
            return r_end;
        });
        return end;
    });
    return out ? std::move(*out) : std::string(xml);
}

// ---- Files that are no package ----

OleKind ole_kind(const ReadAt& read_at, std::uint64_t size) {
    static constexpr std::uint8_t MAGIC[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::uint8_t header[512];
    if (size < sizeof(header) || read_at(0, header, sizeof(header)) != sizeof(header)) return OleKind::none;
    if (!std::equal(std::begin(MAGIC), std::end(MAGIC), header)) return OleKind::none;
    ByteSpan h(header, sizeof(header));
    unsigned shift = le16_at(h, 30);
    if (shift != 9 && shift != 12) return OleKind::older;
    const std::uint64_t sector = 1ull << shift;
    const std::uint32_t per_fat = static_cast<std::uint32_t>(sector / 4);
    // The directory's chain of sectors, through the FAT sectors the header lists itself; a
    // directory beyond them is not looked for (an encrypted package's directory is short).
    constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFA;
    constexpr std::string_view NAME = "EncryptionInfo";
    std::uint8_t want[28];
    for (std::size_t i = 0; i < NAME.size(); ++i) {
        want[2 * i] = static_cast<std::uint8_t>(NAME[i]);
        want[2 * i + 1] = 0;
    }
    Bytes buf(static_cast<std::size_t>(sector));
    std::uint32_t s = le32_at(h, 48);
    for (int n = 0; n < MAX_OLE_DIRECTORY_SECTORS && s < END_OF_CHAIN; ++n) {
        std::uint64_t off = (std::uint64_t(s) + 1) * sector;
        if (off >= size || read_at(off, buf.data(), buf.size()) != buf.size()) break;
        for (std::size_t e = 0; e + 128 <= buf.size(); e += 128) {
            if (le16_at(buf, e + 64) == 30 && std::equal(want, want + 28, buf.begin() + e))
                return OleKind::encrypted;
        }
        std::uint32_t fat_index = s / per_fat;
        if (fat_index >= 109) break;
        std::uint32_t fat_sector = le32_at(h, 76 + 4 * fat_index);
        if (fat_sector >= END_OF_CHAIN) break;
        std::uint8_t next[4];
        std::uint64_t at = (std::uint64_t(fat_sector) + 1) * sector + 4ull * (s % per_fat);
        if (read_at(at, next, 4) != 4) break;
        s = le32_at(ByteSpan(next, 4), 0);
    }
    return OleKind::older;
}

}  // namespace quietfile::engine
