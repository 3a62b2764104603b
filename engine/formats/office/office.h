// Office Open XML packages (.docx, .xlsx, .pptx and their macro-enabled forms): the property
// reader, the package rewrite, the comment and tracked-change treatment, and the self-check's
// Word fixture. The ZIP package layer and the markup walker they use are in engine/io.
//
// The markup work is done by linear-time scanners over the decoded member text; no XML parser
// is involved, and everything outside the matched elements is left byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/core/file_refs.h"
#include "engine/core/findings.h"
#include "engine/core/rows.h"
#include "engine/core/scrub.h"
#include "engine/format.h"
#include "engine/formats/office/limits.h"
#include "engine/io/markup.h"
#include "engine/io/zip_package.h"

namespace quietfile::engine {

inline constexpr std::string_view OFFICE_EXTS[] = {".docx", ".docm", ".dotx", ".dotm", ".xlsx",
                                                   ".xlsm", ".xltx", ".xltm", ".pptx", ".pptm",
                                                   ".potx", ".potm", ".ppsx", ".ppsm"};

extern const Format OFFICE_FORMAT;

inline constexpr std::string_view CORE_XML = "docProps/core.xml";
inline constexpr std::string_view APP_XML = "docProps/app.xml";
inline constexpr std::string_view CUSTOM_XML = "docProps/custom.xml";
inline constexpr std::string_view CONTENT_TYPES = "[Content_Types].xml";
inline constexpr std::string_view WORD_DOCUMENT = "word/document.xml";
inline constexpr std::string_view WORD_SETTINGS = "word/settings.xml";

// Rows keyed by the property's local element name.
inline constexpr LabelRow<> CORE_MAP[] = {
    {"creator", GROUP_IDENTITY, N_("Author")},
    {"lastModifiedBy", GROUP_IDENTITY, N_("Last saved by")},
    {"revision", GROUP_HISTORY, N_("Revision number")},
    {"created", GROUP_TIMESTAMPS, N_("Created")},
    {"modified", GROUP_TIMESTAMPS, N_("Modified")},
    {"lastPrinted", GROUP_TIMESTAMPS, N_("Last printed")},
    {"title", GROUP_OTHER, N_("Title")},
    {"subject", GROUP_OTHER, N_("Subject")},
    {"description", GROUP_OTHER, N_("Description")},
    {"keywords", GROUP_OTHER, N_("Keywords")},
    {"category", GROUP_OTHER, N_("Category")},
};

inline constexpr LabelRow<> APP_MAP[] = {
    {"Company", GROUP_IDENTITY, N_("Company")},       {"Manager", GROUP_IDENTITY, N_("Manager")},
    {"Application", GROUP_DEVICE, N_("Application")}, {"AppVersion", GROUP_DEVICE, N_("App version")},
    {"Template", GROUP_HISTORY, N_("Template")},      {"TotalTime", GROUP_OTHER, N_("Editing time (min)")},
};

inline constexpr std::string_view CORE_BLANK[] = {"creator", "lastModifiedBy"};
inline constexpr std::string_view APP_BLANK[] = {"Company", "Manager"};
// Everything mode keeps only what a package needs to open: these properties go whole.
inline constexpr std::string_view CORE_DROP[] = {
    "creator",  "lastModifiedBy", "created",  "modified",      "title",      "subject",    "description",
    "keywords", "revision",       "category", "contentStatus", "identifier", "lastPrinted"};
inline constexpr std::string_view APP_DROP[] = {"Application", "AppVersion", "Template", "Revision",
                                                "TotalTime",   "Company",    "Manager",  "HyperlinkBase"};
inline constexpr std::string_view WORD_COMMENT_STEMS[] = {"comments", "commentsextended", "commentsids",
                                                          "commentsextensible", "people"};
inline constexpr std::string_view COMMENT_ANCHORS[] = {"w:commentRangeStart", "w:commentRangeEnd",
                                                       "w:commentReference"};
inline constexpr std::string_view TC_REMOVE[] = {"w:del", "w:moveFrom"};
inline constexpr std::string_view TC_UNWRAP[] = {"w:ins", "w:moveTo"};
inline constexpr std::string_view TC_MARKERS[] = {
    "w:pPrChange",
    "w:rPrChange",
    "w:tblPrChange",
    "w:trPrChange",
    "w:tcPrChange",
    "w:sectPrChange",
    "w:tblGridChange",
    "w:numberingChange",
    "w:cellIns",
    "w:cellDel",
    "w:cellMerge",
    "w:moveFromRangeStart",
    "w:moveFromRangeEnd",
    "w:moveToRangeStart",
    "w:moveToRangeEnd",
    "w:customXmlInsRangeStart",
    "w:customXmlInsRangeEnd",
    "w:customXmlDelRangeStart",
    "w:customXmlDelRangeEnd",
};

// ---- Reader, handler and self-check steps ----

std::vector<Field> _inspect_office(const fs::path& path);
void _scrub_office(const fs::path& path, OutputFile& out, const ScrubOptions& opts);
// The same reading on a package held in memory (the fuzz target feeds it arbitrary bytes).
std::vector<Field> inspect_office_bytes(ByteSpan data);
// The clean package of one held in memory (a document attached to a PDF or inside an archive), as
// `_scrub_office` writes it; throws ScrubError.
Bytes _scrub_office_bytes(ByteSpan data, const ScrubOptions& opts);
// A Word file's author and other properties are blanked.
void _check_docx_properties(const fs::path& dir);
// A Word file's comments and tracked changes go, and its text stays.
void _check_docx_review(const fs::path& dir);

// ---- Property markup ----

// Member bytes as text: UTF-8, every invalid sequence becoming U+FFFD.
std::string utf8_text(std::string_view data);

// Trimmed inner text of the first element with that local name (any namespace prefix).
std::optional<std::string> _xml_text(std::string_view xml, std::string_view localname);
// The text with the content of every element of that local name removed; tags stay.
std::string _blank_element(std::string_view xml, std::string_view localname);
std::string _scrub_core(std::string_view data);
std::string _scrub_app(std::string_view data);
// Everything mode's property parts: the CORE_DROP and APP_DROP elements removed.
std::string _strip_core(std::string_view data);
std::string _strip_app(std::string_view data);
// Content controls bound to a document property keep a copy of its value as their text; with
// the property gone, that text is emptied too (the control, its binding and its runs stay).
bool has_bound_controls(std::string_view xml);
std::string empty_bound_controls(std::string_view xml);

// ---- Hidden parts and attributes ----

// What a member is, by its name, for the items the clean copy drops or cleans on its own.
// An object is a ".bin" part (embedded objects, controls) that may be a compound file; the
// macro project is not one of them, since its storage is the macros' own.
enum class MemberKind { other, thumbnail, custom_xml, printer_settings, picture, package, object };
MemberKind member_kind(std::string_view name);

// Whether a Word part holds revision session ids; how many the settings list.
bool has_rsids(std::string_view xml);
std::size_t count_rsid_entries(std::string_view settings);
// Drops every "w:rsid..." attribute and the settings' "w:rsids" list.
std::string strip_rsids(std::string_view xml);
bool track_revisions_on(std::string_view settings);
std::string strip_track_revisions(std::string_view settings);

// The "descr", "title" and "name" of drawing objects that name a file: collected into `found`,
// and with `rewrite` the first two blanked and the name made "Picture N".
std::string neutral_picture_names(std::string_view xml, std::vector<std::string>* found, bool rewrite);
// The external relationship targets that are local files: collected, and with `rewrite` blanked.
std::string blank_local_targets(std::string_view rels, std::vector<std::string>* found, bool rewrite);
// The printer named by a DEVMODE record.
std::string printer_name(std::string_view devmode);
// Drops the markup that points at printer-settings parts.
std::string strip_printer_refs(std::string_view xml);
// Names in spreadsheet note authors, threaded-comment persons and presentation comment authors.
std::vector<std::string> comment_authors(std::string_view xml);

std::string percent_decoded(std::string_view s);

// ---- Comments and tracked changes ----

bool _is_comment_member(std::string_view name);
// Whether the inspection reports comments for a package with this member.
bool is_comment_finding_member(std::string_view name);
// Whether a Word body holds a "w:ins", "w:del", "w:moveFrom" or "w:moveTo" element.
bool has_tracked_changes(std::string_view xml);

using MemberSet = std::unordered_set<std::string>;

// Drops the self-closing content-type overrides of the given members (names without the
// leading "/", compared exactly).
std::string _strip_content_types(std::string_view data, const MemberSet& removed);

// What a relationship part needs to know about the package being written. Part names are
// compared without regard to ASCII case, as package part names are.
struct RelsContext {
    std::string rels_name;  // the ".rels" member being trimmed, e.g. "word/_rels/document.xml.rels"
    MemberSet dropped;      // lower-cased names of members left out of the clean copy
    MemberSet kept;         // lower-cased names of members that stay
};

// Drops, from a ".rels" member: with `comment_rules`, the comment and people relationships
// (by their type, or by a target naming comments or people unless that target is external or
// a part that stays); and always every internal relationship whose target is a dropped member.
std::string _strip_comment_rels(std::string_view data, const RelsContext& ctx, bool comment_rules = true);

std::string _strip_comment_refs(std::string_view xml);
std::string _accept_tracked_changes(std::string_view xml);
std::string _clean_word_document(std::string_view data, bool remove_comments, bool accept_changes);

// Resolves a relationship target against the part its ".rels" member belongs to; the result is
// a member name without the leading "/", or empty when the target leaves the package.
std::string resolve_rel_target(std::string_view rels_name, std::string_view target);

// ---- Package access ----

// A file that is an OLE compound file rather than a ZIP archive: an encrypted package (it has
// an "EncryptionInfo" stream) or an older binary document.
enum class OleKind { none, encrypted, older };

OleKind ole_kind(const ReadAt& read_at, std::uint64_t size);

// ---- Self-check fixture ----

// A minimal Word document of a fixed layout: properties with the given author and last
// editor, and optionally one comment and one inserted and one deleted run.
fs::path _make_min_docx(const fs::path& path, std::string_view creator = "Author",
                        std::string_view last_by = "Editor", bool with_comments = false,
                        bool with_changes = false);

}  // namespace quietfile::engine
