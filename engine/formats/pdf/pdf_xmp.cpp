// The reveal of an XMP packet found in a PDF (metadata streams on the catalog, pages, images
// and forms, and XMP segments inside embedded JPEG pictures). A small scanner over the packet's
// text: each property is looked up by its qualified name as written, in element form or as an
// attribute of a description, and list items (rdf:li) become separate values. Every search is
// a linear find from a moving position, and the number of values is capped, so a packet costs
// time proportional to its size times the number of properties.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formats/pdf/pdf.h"

namespace quietfile::engine {

namespace {

using SV = std::string_view;
constexpr std::size_t NPOS = SV::npos;

// Larger packets are read up to this size; real ones are a few kilobytes.
constexpr std::size_t MAX_PACKET = std::size_t(8) << 20;
constexpr std::size_t MAX_VALUES = 64;         // per property and packet
constexpr std::size_t MAX_VALUE_CHARS = 2048;  // per value, after decoding
constexpr std::size_t MAX_HISTORY = 64;        // history entries shown

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the name found at `at` ends there: a longer name that merely begins with it is
// another property.
bool name_ends(SV s, std::size_t at) {
    return at >= s.size() || s[at] == '>' || s[at] == '/' || s[at] == '=' || is_xml_space(s[at]);
}

// Character data as display text: markup dropped, entities decoded, runs of white space made
// one space, trimmed, and cut at MAX_VALUE_CHARS.
std::string xml_text(SV s) {
    std::string out;
    bool space = false;
    for (std::size_t i = 0; i < s.size() && out.size() < MAX_VALUE_CHARS;) {
        char c = s[i];
        if (c == '<') {
            auto gt = s.find('>', i);
            if (gt == NPOS) break;
            i = gt + 1;
            space = !out.empty();
            continue;
        }
        if (is_xml_space(c)) {
            space = !out.empty();
            ++i;
            continue;
        }
        if (space) out += ' ';
        space = false;
        if (c == '&') {
            auto semi = s.find(';', i);
            if (semi != NPOS && semi - i <= 10) {
                if (auto cp = xml_entity_value(s.substr(i + 1, semi - i - 1)))
                    append_utf8(out, *cp == 0 ? 0xFFFD : *cp);
                else
                    out.append(s.substr(i, semi - i + 1));
                i = semi + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return decode_utf8(out);
}

struct Element {
    std::size_t start = NPOS;  // the "<"
    std::size_t tag_end = 0;   // past the start tag's ">"
    std::size_t content_end = 0;
    std::size_t end = 0;  // past the end tag, or the start tag of an empty element
    bool empty = false;
};

// The next element `name` at or after `from` within [from, limit).
Element find_element(SV whole, SV name, std::size_t from, std::size_t limit) {
    // Searching only the range keeps a missing end tag from costing a scan of the whole packet.
    SV s = whole.substr(0, std::min(limit, whole.size()));
    std::string open = "<" + std::string(name);
    std::string close = "</" + std::string(name) + ">";
    for (std::size_t p = s.find(open, from); p != NPOS; p = s.find(open, p + 1)) {
        if (!name_ends(s, p + open.size())) continue;
        auto gt = s.find('>', p);
        if (gt == NPOS) return {};
        Element e;
        e.start = p;
        e.tag_end = gt + 1;
        if (s[gt - 1] == '/') {
            e.empty = true;
            e.content_end = e.end = gt + 1;
            return e;
        }
        auto c = s.find(close, e.tag_end);
        if (c == NPOS) return {};
        e.content_end = c;
        e.end = c + close.size();
        return e;
    }
    return {};
}

// The value of attribute `name` inside [from, to) (a start tag), when there is one.
bool find_attribute(SV whole, SV name, std::size_t from, std::size_t to, std::string& value) {
    SV s = whole.substr(0, std::min(to, whole.size()));
    for (std::size_t p = s.find(name, from); p != NPOS && p + name.size() < to; p = s.find(name, p + 1)) {
        if (p == 0 || !is_xml_space(s[p - 1])) continue;
        std::size_t q = p + name.size();
        while (q < to && is_xml_space(s[q])) ++q;
        if (q >= to || s[q] != '=') continue;
        ++q;
        while (q < to && is_xml_space(s[q])) ++q;
        if (q >= to || (s[q] != '"' && s[q] != '\'')) continue;
        auto end = s.find(s[q], q + 1);
        if (end == NPOS || end >= to) return false;
        value = xml_text(s.substr(q + 1, end - q - 1));
        return true;
    }
    return false;
}

// A property of a structure (an event of the history) inside [from, to), as an attribute of
// any tag or as an element.
std::string field_in(SV s, SV name, std::size_t from, std::size_t to) {
    auto e = find_element(s, name, from, to);
    if (e.start != NPOS && !e.empty) return xml_text(s.substr(e.tag_end, e.content_end - e.tag_end));
    std::string v;
    find_attribute(s, name, from, to, v);
    return v;
}

// The list items of an array value in [from, to), each as the span of the whole item.
std::vector<std::pair<std::size_t, std::size_t>> list_items(SV s, std::size_t from, std::size_t to) {
    std::vector<std::pair<std::size_t, std::size_t>> items;
    std::size_t p = from;
    while (items.size() < MAX_VALUES * 4) {
        auto li = find_element(s, "rdf:li", p, to);
        if (li.start == NPOS) break;
        items.emplace_back(li.start, li.end);
        p = li.end;
    }
    return items;
}

struct XmpProperty {
    SV name;
    SV group;
    SV label;
    bool history = false;
};

constexpr XmpProperty XMP_PROPERTIES[] = {
    {"dc:creator", GROUP_IDENTITY, N_("XMP creator")},
    {"xmp:CreatorTool", GROUP_DEVICE, N_("XMP creator tool")},
    {"pdf:Producer", GROUP_DEVICE, N_("Producer (software)")},
    {"xmpMM:History", GROUP_HISTORY, N_("Editing history"), true},
    {"xmpMM:DocumentID", GROUP_HISTORY, N_("Document ID")},
    {"xmpMM:InstanceID", GROUP_HISTORY, N_("Instance ID")},
    {"xmpMM:OriginalDocumentID", GROUP_HISTORY, N_("Original document ID")},
    {"xmp:CreateDate", GROUP_TIMESTAMPS, N_("Created")},
    {"xmp:ModifyDate", GROUP_TIMESTAMPS, N_("Modified")},
    {"xmp:MetadataDate", GROUP_TIMESTAMPS, N_("Metadata date")},
    {"dc:title", GROUP_OTHER, N_("Title")},
    {"dc:description", GROUP_OTHER, N_("Description")},
    {"pdf:Keywords", GROUP_OTHER, N_("Keywords")},
};

// One history event as "action, software, when" (the parts that are present).
std::string history_event(SV s, std::size_t from, std::size_t to) {
    std::string out;
    for (SV part : {SV("stEvt:action"), SV("stEvt:softwareAgent"), SV("stEvt:when")}) {
        auto v = field_in(s, part, from, to);
        if (v.empty()) continue;
        if (!out.empty()) out += ", ";
        out += v;
    }
    return out;
}

void add_unique(std::vector<std::string>& values, std::string v) {
    if (v.empty() || values.size() >= MAX_VALUES) return;
    if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(std::move(v));
}

std::vector<std::string> property_values(SV s, const XmpProperty& prop) {
    std::vector<std::string> values;
    std::size_t p = 0;
    // Element form: <dc:creator><rdf:Seq><rdf:li>Name</rdf:li></rdf:Seq></dc:creator>, or
    // plain text content.
    for (std::size_t n = 0; n < MAX_VALUES && values.size() < MAX_VALUES; ++n) {
        auto e = find_element(s, prop.name, p, s.size());
        if (e.start == NPOS) break;
        p = e.end;
        if (e.empty) continue;
        auto items = list_items(s, e.tag_end, e.content_end);
        if (items.empty()) {
            add_unique(values, xml_text(s.substr(e.tag_end, e.content_end - e.tag_end)));
            continue;
        }
        std::size_t shown = 0;
        for (auto [from, to] : items) {
            if (prop.history) {
                if (shown++ < MAX_HISTORY) add_unique(values, history_event(s, from, to));
            } else {
                auto gt = s.find('>', from);
                if (gt == NPOS || gt >= to) continue;
                auto end = s.rfind("</rdf:li>", to);
                if (end == NPOS || end < gt) continue;  // an empty <rdf:li/>
                add_unique(values, xml_text(s.substr(gt + 1, end - gt - 1)));
            }
        }
    }
    // Attribute form: <rdf:Description xmp:CreatorTool="Tool" ...>.
    if (!prop.history) {
        std::string attr = std::string(prop.name);
        std::size_t hits = 0;
        for (std::size_t q = s.find(attr); q != NPOS && values.size() < MAX_VALUES && hits++ < MAX_VALUES * 4;
             q = s.find(attr, q + 1)) {
            if (q == 0 || !is_xml_space(s[q - 1])) continue;
            auto gt = s.find('>', q);
            if (gt == NPOS) break;
            std::string v;
            if (find_attribute(s, attr, q - 1, gt, v)) add_unique(values, std::move(v));
        }
    }
    return values;
}

}  // namespace

void pdf_xmp_findings(std::string_view packet, std::vector<Field>& out) {
    SV s = packet.substr(0, std::min(packet.size(), MAX_PACKET));
    for (const auto& prop : XMP_PROPERTIES) {
        auto values = property_values(s, prop);
        if (values.empty()) continue;
        Value v(values);
        if (prop.history) {
            std::string joined;
            for (auto& item : values) {
                if (!joined.empty()) joined += "; ";
                joined += item;
            }
            v = Value(joined);
        }
        // Text that is only control characters shows as nothing and is no finding.
        if (_nonempty(v)) out.push_back(_field(prop.group, prop.label, v));
    }
}

}  // namespace quietfile::engine
