// Office Open XML packages (.docx, .xlsx, .pptx and their macro-enabled forms): the property
// reader, the package rewrite, the comment and tracked-change treatment, and the small package
// writer that the self-check's Word fixture and the tests build their packages with.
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

#include "engine/core/findings.h"
#include "engine/core/rows.h"
#include "engine/core/scrub.h"
#include "engine/format.h"
#include "engine/formats/office/limits.h"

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
// The one stored date and time every member of an everything-mode copy carries: 1980-01-01
// 00:00:00, the earliest a ZIP entry can hold, so no member tells when or where it was written.
inline constexpr std::uint16_t FIXED_DOS_TIME = 0x0000;
inline constexpr std::uint16_t FIXED_DOS_DATE = 0x0021;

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

// Whether a text names a file: a path, a file URL, or a name ending in a known file extension.
bool looks_like_file_reference(std::string_view v);
// Whether an external relationship target is a file on a disk or a share (no web address).
bool is_local_target(std::string_view target);
// Identity when the path lies in a user's own folder, Other otherwise.
std::string_view path_group(std::string_view value);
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

// ---- Markup walking, shared with the other package formats ----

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

// Walks every start tag of a text (comments, CDATA, declarations and end tags are passed over);
// the visitor may add edits, in order and not overlapping earlier ones, and returns where the
// walk resumes (0: after the tag). The edited text, or nullopt when there was no edit.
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

// ---- Package access ----

// A file that is an OLE compound file rather than a ZIP archive: an encrypted package (it has
// an "EncryptionInfo" stream) or an older binary document.
enum class OleKind { none, encrypted, older };

// One entry of a ZIP central directory, as stored.
struct CentralEntry {
    std::string name;  // raw bytes
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint8_t made_by_os = 0;
    std::uint32_t external_attributes = 0;
    std::uint64_t record_offset = 0;        // where this directory record lies in the archive
    std::uint64_t local_header_offset = 0;  // where the member's local header lies
};

// Reads the central directory through `read_at(offset, buffer, n)` (returns the bytes read) of
// an archive of `size` bytes. Empty when the directory cannot be found or is inconsistent.
using ReadAt = std::function<std::size_t(std::uint64_t, void*, std::size_t)>;
std::vector<CentralEntry> read_central_directory(const ReadAt& read_at, std::uint64_t size);
OleKind ole_kind(const ReadAt& read_at, std::uint64_t size);

// A member for the package writer.
struct PackageMember {
    std::string name;
    std::string data;
    bool deflate = true;
    std::uint16_t dos_time = 0;       // 00:00:00
    std::uint16_t dos_date = 0x5C21;  // 2026-01-01
    std::uint8_t made_by_os = 0;      // MS-DOS
    std::uint32_t external_attributes = 0;
    std::vector<std::pair<std::uint16_t, std::string>> extra_fields;  // id and data, in both headers
};

// Writes a ZIP archive with exactly these members, in this order (throws std::runtime_error).
void write_package(const fs::path& path, const std::vector<PackageMember>& members);

// A member as found in an archive: its stored record, its bytes as stored and as unpacked.
struct PackageEntry {
    CentralEntry entry;
    std::uint64_t compressed_size = 0;
    std::uint32_t crc = 0;
    std::string raw;   // compressed bytes, as stored
    std::string data;  // unpacked bytes
};

// Reads every member of an archive (throws std::runtime_error); for tests and tools.
std::vector<PackageEntry> read_package(const fs::path& path);

// ---- Self-check fixture ----

// A minimal Word document of a fixed layout: properties with the given author and last
// editor, and optionally one comment and one inserted and one deleted run.
fs::path _make_min_docx(const fs::path& path, std::string_view creator = "Author",
                        std::string_view last_by = "Editor", bool with_comments = false,
                        bool with_changes = false);

}  // namespace quietfile::engine
