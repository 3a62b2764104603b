// The Office packages' row of the format table.
#include "engine/formats/office/office.h"

namespace quietfile::engine {

namespace {

void check_office(const fs::path& dir) {
    _check_docx_properties(dir);
    _check_docx_review(dir);
}

constexpr FileKind OFFICE_KIND{N_("Word, Excel or PowerPoint document"), OFFICE_EXTS};

// A ZIP archive whose first entry is a part every Office package has; any other archive is
// left to its extension.
const FileKind* sniff_office(ByteSpan head) {
    if (!starts_with(head, "PK\x03\x04")) return nullptr;
    std::size_t name_len = le16_at(head, 26);
    if (head.size() < 30 || head.size() - 30 < name_len) return nullptr;
    std::string_view name = as_chars(head.subspan(30, name_len));
    static constexpr std::string_view PARTS[] = {
        "[Content_Types].xml", "_rels/", "docProps/", "word/", "xl/", "ppt/"};
    for (auto part : PARTS)
        if (name.substr(0, part.size()) == part) return &OFFICE_KIND;
    return nullptr;
}

}  // namespace

const Format OFFICE_FORMAT = {
    .id = "office",
    .category = "office",
    .extensions = OFFICE_EXTS,
    .read = _inspect_office,
    .clean = _scrub_office,
    .selfcheck = check_office,
    .selfcheck_claim = "docx author blanked, comments+tracked-changes removed",
    .label = N_("OFFICE"),
    .sniff = sniff_office,
    .read_bytes = inspect_office_bytes,
    .clean_bytes = scrub_office_bytes,
};

}  // namespace quietfile::engine
