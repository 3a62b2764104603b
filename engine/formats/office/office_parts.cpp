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

using Attr = XmlAttr;
using Tag = XmlTag;
using Edit = XmlEdit;

}  // namespace

// ---- Revision session ids and the track-changes switch ----

bool has_rsids(std::string_view xml) { return xml.find("w:rsid") != std::string_view::npos; }

// Counts only the single entries. The character after the 7 of "<w:rsid" must be white space or
// "/", which leaves out "<w:rsids>" and "<w:rsidRoot".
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
            // A self-closing list ends with its own tag. Otherwise the 10 characters of the end
            // tag are included, and a list that is never closed is left in place, since its extent
            // is unknown.
            if (xml[t.end - 2] != '/') {
                std::size_t close = xml.find("</w:rsids>", t.end);
                if (close == std::string_view::npos) return 0;
                end = close + 10;
            }
            edits.push_back({t.start, end, {}});
            return end;
        }
        // The prefix test takes in the whole family, such as w:rsidR and w:rsidRPr. Neighbouring
        // attributes give edits that touch but do not overlap: <w:p w:rsidR="1" w:rsidP="2">
        // becomes <w:p>.
        for (const auto& a : t.attrs)
            if (a.name.starts_with("w:rsid")) edits.push_back({a.start, a.end, {}});
        return 0;
    });
    return out ? std::move(*out) : std::string(xml);
}

namespace {

bool is_off(std::string_view v) { return v == "false" || v == "0" || v == "off"; }

}  // namespace

// The element alone switches tracking on; only an explicit off value in w:val undoes that. If the
// element occurs more than once, the last one decides. The walk adds no edits, so its result is
// dropped.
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
            // 19 is the length of the end tag just found.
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
        std::string_view local = xml_local_name(t.name);
        if (local != "docPr" && local != "cNvPr") return 0;
        ++counter;
        for (const auto& a : t.attrs) {
            if (a.name != "descr" && a.name != "title" && a.name != "name") continue;
            std::string value = xml_unescaped(a.value);
            if (!looks_like_file_reference(value)) continue;
            if (found) found->push_back(value);
            if (!rewrite) continue;
            std::string neutral = a.name == "name" ? "Picture " + std::to_string(counter) : std::string();
            edits.push_back({a.value_start, a.value_start + a.value.size(), xml_escaped(neutral)});
        }
        return 0;
    });
    return out ? std::move(*out) : std::string(xml);
}

// ---- Linked files ----

std::string blank_local_targets(std::string_view rels, std::vector<std::string>* found, bool rewrite) {
    if (rels.find("External") == std::string_view::npos) return std::string(rels);
    auto out = rewrite_tags(rels, [&](const Tag& t, std::vector<Edit>& edits) -> std::size_t {
        if (xml_local_name(t.name) != "Relationship") return 0;
        const Attr* target = nullptr;
        bool external = false;
        for (const auto& a : t.attrs) {
            if (iequals_ascii(a.name, "Target")) target = &a;
            if (iequals_ascii(a.name, "TargetMode") && iequals_ascii(trim_ascii(a.value), "External"))
                external = true;
        }
        if (!external || !target) return 0;
        std::string value = xml_unescaped(target->value);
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
    // Steps by whole two-byte units up to a zero unit, so the single zero bytes in UTF-16 letters
    // do not end the name: "P", "D", "F" and a zero unit give 6 bytes. A name that fills the field
    // needs no terminator.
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
        if (xml_local_name(t.name) == "pageSetup")
            for (const auto& a : t.attrs)
                if (xml_local_name(a.name) == "id" && a.name.find(':') != std::string_view::npos)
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
        std::string_view local = xml_local_name(t.name);
        if (local == "author" && xml[t.end - 2] != '/') {
            // Excel's list of note authors: <authors><author>Name</author></authors>.
            std::size_t close = xml.find('<', t.end);
            if (close != std::string_view::npos) add(xml_unescaped(xml.substr(t.end, close - t.end)));
        } else if (local == "person" || local == "cmAuthor" || local == "author") {
            // Threaded-comment persons and presentation comment authors carry the name as an attribute.
            for (const auto& a : t.attrs)
                if (a.name == "displayName" || a.name == "name") add(xml_unescaped(a.value));
        }
        return 0;
    });
    return names;
}

// ---- Everything mode's property parts ----

namespace {

// Removes every element whose local name is in `names`, with its content.
std::string drop_local_elements(std::string_view data, std::span<const std::string_view> names) {
    std::string xml = utf8_text(data);
    auto out = edit_tags(xml, [&](const XmlTag& t, std::vector<XmlEdit>& edits) -> std::size_t {
        std::string_view local = xml_local_name(t.name);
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
        auto pr = parse_start_tag(xml, lt, next);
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
