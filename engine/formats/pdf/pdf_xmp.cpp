// The reveal of an XMP packet found in a PDF (metadata streams on the catalog, pages, images
// and forms, and XMP segments inside embedded JPEG pictures), read by the engine's XMP reader:
// the document properties a PDF writer records, each with every value it has, and the editing
// history one event after another.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formats/pdf/limits.h"
#include "engine/formats/pdf/pdf.h"
#include "engine/metadata/findings.h"
#include "engine/metadata/xmp_reader.h"

namespace quietfile::engine {

namespace {

namespace md = metadata;

struct XmpProperty {
    std::string_view uri;
    std::string_view local;
    std::string_view group;
    std::string_view label;
    bool history = false;
};

constexpr XmpProperty XMP_PROPERTIES[] = {
    {md::NS_DC, "creator", GROUP_IDENTITY, N_("XMP creator")},
    {md::NS_XMP, "CreatorTool", GROUP_DEVICE, N_("XMP creator tool")},
    {md::NS_PDF, "Producer", GROUP_DEVICE, N_("Producer (software)")},
    {md::NS_XMP_MM, "History", GROUP_HISTORY, N_("Editing history"), true},
    {md::NS_XMP_MM, "DocumentID", GROUP_HISTORY, N_("Document ID")},
    {md::NS_XMP_MM, "InstanceID", GROUP_HISTORY, N_("Instance ID")},
    {md::NS_XMP_MM, "OriginalDocumentID", GROUP_HISTORY, N_("Original document ID")},
    {md::NS_XMP, "CreateDate", GROUP_TIMESTAMPS, N_("Created")},
    {md::NS_XMP, "ModifyDate", GROUP_TIMESTAMPS, N_("Modified")},
    {md::NS_XMP, "MetadataDate", GROUP_TIMESTAMPS, N_("Metadata date")},
    {md::NS_DC, "title", GROUP_OTHER, N_("Title")},
    {md::NS_DC, "description", GROUP_OTHER, N_("Description")},
    {md::NS_PDF, "Keywords", GROUP_OTHER, N_("Keywords")},
};

// A value as display text: runs of white space made one space, and cut at MAX_PDF_XMP_VALUE_CHARS (on
// a character boundary).
std::string shown(std::string_view raw) {
    std::string s = decode_utf8(raw);
    std::string out;
    bool space = false;
    for (char c : s) {
        if (is_space_ascii(c)) {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    if (out.size() > MAX_PDF_XMP_VALUE_CHARS) {
        std::size_t cut = MAX_PDF_XMP_VALUE_CHARS;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

// One history event as "action, software, when" (the parts that are present).
std::string history_event(const md::XmpValue& event) {
    std::string out;
    for (std::string_view part : {"action", "softwareAgent", "when"}) {
        auto* f = md::xmp_field(event, md::NS_ST_EVT, part);
        std::string v = f ? shown(md::xmp_display(*f)) : std::string();
        if (v.empty()) continue;
        if (!out.empty()) out += ", ";
        out += v;
    }
    return out;
}

void add_unique(std::vector<std::string>& values, std::string v) {
    if (v.empty() || values.size() >= MAX_PDF_XMP_VALUES) return;
    if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(std::move(v));
}

}  // namespace

void pdf_xmp_findings(std::string_view packet, std::vector<Field>& out) {
    auto props = md::xmp_properties(md::parse_xml(md::xmp_utf8(as_bytes(packet))));
    for (const auto& prop : XMP_PROPERTIES) {
        std::vector<std::string> values;
        if (prop.history) {
            std::size_t events = 0;
            for (auto& p : props) {
                if (p.uri != prop.uri || p.local != prop.local || p.kind != md::XmpValue::Array) continue;
                for (auto& item : p.items)
                    if (events++ < MAX_PDF_XMP_HISTORY) add_unique(values, history_event(item));
            }
        } else {
            for (auto& v : md::xmp_values(props, prop.uri, prop.local)) add_unique(values, shown(v));
        }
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
    // Where the document or a picture in it was made, as the photo reveal words it.
    std::vector<Field> all;
    md::xmp_findings(as_bytes(packet), all);
    for (auto& f : all)
        if (f.group == GROUP_LOCATION) out.push_back(std::move(f));
}

}  // namespace quietfile::engine
