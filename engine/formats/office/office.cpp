// The Office reader and handler: document properties, custom properties, comments and tracked
// changes of a package, and its rewrite without them.
#include "engine/formats/office/office.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "engine/core/registry.h"
#include "engine/io/durable.h"
#include "engine/io/fileio.h"
#include "engine/io/zip_libzip.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

using i18n::tr;

namespace {

constexpr const char* TOO_LARGE = "a part unpacks to more than 512 MiB";
static_assert(MAX_OFFICE_MEMBER_BYTES == 512ull << 20, "TOO_LARGE names the member cap");
constexpr const char* PASSWORD_PROTECTED =
    N_("This Office file is password-protected; Quietfile can't clean it.");
constexpr const char* OLDER_FORMAT = N_("This older Office format isn't supported.");

// Whether a member's first bytes are those of a file that a format of the table reads from
// memory (a picture of any format the photo family declares); anything else in a media folder
// is copied without being handed over. A package is never one: handed over, it would be read
// from its top again, one level deeper each time.
bool looks_like_picture(std::string_view head) {
    return member_readable(as_bytes(head)) && !head.starts_with("PK");
}
constexpr std::size_t PICTURE_HEAD = SNIFF_BYTES;

// Objects are handed over only when they are compound files, whose reader opens nothing inside
// them: a package handed over would be read from its top again, one level deeper each time.
bool is_compound_file(std::string_view head) {
    return head.starts_with(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

std::string extension_lower(std::string_view name) {
    // A dot before the last slash belongs to a folder: "a.b/c" has its dot at 1 and its slash at
    // 3, so the result is empty, while "word/media/image1.PNG" gives ".png".
    std::size_t slash = name.rfind('/');
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return ascii_lower(name.substr(dot));
}

// The name of the folder that holds the member ("media" for "word/media/image1.png").
std::string_view parent_folder(std::string_view name) {
    // The result is a view into `name`, so the caller's string must outlive it. A member at the
    // top of the package has no folder and gives an empty view.
    std::size_t slash = name.rfind('/');
    if (slash == std::string_view::npos) return {};
    std::string_view dir = name.substr(0, slash);
    std::size_t up = dir.rfind('/');
    return up == std::string_view::npos ? dir : dir.substr(up + 1);
}

// These name tests compare against lower-case literals and expect a name that has already been
// through ascii_lower.
bool is_word_part(const std::string& lower) { return lower.starts_with("word/") && lower.ends_with(".xml"); }
bool is_settings_part(const std::string& lower) {
    return lower == WORD_SETTINGS || lower == "word/glossary/settings.xml";
}
bool is_markup_part(const std::string& lower) {
    return (lower.starts_with("word/") || lower.starts_with("xl/") || lower.starts_with("ppt/")) &&
           lower.ends_with(".xml");
}
// The parts whose markup can hold drawing objects: bodies, headers and notes, slides and their
// layouts, sheet drawings. Styles, shared strings and sheet data cannot, and are not read for them.
bool is_drawing_part(const std::string& lower) {
    if (!lower.ends_with(".xml")) return false;
    if (lower.starts_with("word/")) {
        // The prefix "word/" guarantees a slash, so the base name starts just after the last one.
        // Matching on the base lets numbered parts such as "word/header2.xml" through.
        std::string_view base = std::string_view(lower).substr(lower.rfind('/') + 1);
        return lower == WORD_DOCUMENT || lower == "word/glossary/document.xml" ||
               base.starts_with("header") || base.starts_with("footer") || base == "footnotes.xml" ||
               base == "endnotes.xml";
    }
    if (lower.starts_with("ppt/"))
        return lower.starts_with("ppt/slides/") || lower.starts_with("ppt/slidelayouts/") ||
               lower.starts_with("ppt/slidemasters/") || lower.starts_with("ppt/notesslides/") ||
               lower.starts_with("ppt/notesmasters/") || lower.starts_with("ppt/handoutmasters/");
    return lower.starts_with("xl/drawings/");
}

bool is_comment_author_part(const std::string& lower) {
    // In a workbook either a "persons" folder or a path such as "xl/comments1.xml" qualifies; in a
    // presentation the authors sit in one fixed part.
    return (lower.starts_with("xl/") && lower.ends_with(".xml") &&
            (parent_folder(lower) == "persons" || lower.find("/comments") != std::string::npos)) ||
           lower == "ppt/commentauthors.xml";
}

// An oversized member and one that fails to unpack both come back as nullopt, so callers treat
// them like an absent part and the inspection goes on.
std::optional<std::string> member_text(const SourcePackage& pkg, std::size_t idx) {
    try {
        auto data = pkg.read(idx, MAX_OFFICE_MEMBER_BYTES);
        if (!data) return std::nullopt;
        return utf8_text(*data);
    } catch (const ZipError&) {
        return std::nullopt;
    }
}

std::optional<std::string> member_text(const SourcePackage& pkg, std::string_view name) {
    auto idx = pkg.find(name);
    if (!idx) return std::nullopt;
    return member_text(pkg, *idx);
}

void add_properties(std::vector<Field>& out, const std::optional<std::string>& xml,
                    std::span<const LabelRow<>> map) {
    // Findings follow the order of `map`, not the order of the elements in the XML; missing and
    // empty properties add nothing.
    if (!xml || xml->empty()) return;
    for (const auto& row : map) {
        auto v = _xml_text(*xml, row.key);
        if (v && _nonempty(*v)) out.push_back(_field(row.group, row.label, *v));
    }
}

// The member's bytes as stored in it: the scanners match ASCII markup, and only the values they
// return are decoded.
std::optional<std::string> member_bytes(const SourcePackage& pkg, std::size_t idx) {
    try {
        return pkg.read(idx, MAX_OFFICE_MEMBER_BYTES);
    } catch (const ZipError&) {
        return std::nullopt;
    }
}

void add_paths(std::vector<Field>& out, std::string_view label, const std::vector<std::string>& values) {
    for (const auto& raw : values) {
        // The values were cut from undecoded member bytes, so they become UTF-8 here, before the
        // group is chosen from the path and before the emptiness test.
        std::string v = utf8_text(raw);
        if (_nonempty(v)) out.push_back(_field(path_group(v), label, v, true));
    }
}

std::vector<Field> inspect_package(const SourcePackage& pkg, int depth);

// Collected over the members of one package and reported once by inspect_package; an embedded
// package keeps a tally of its own.
struct RsidTally {
    std::size_t listed = 0;  // sessions in the settings' list
    bool marked = false;     // some part carries them
};

// A package held as a member of another one, opened from its bytes; nullopt when it is none.
std::optional<std::string> nested_bytes(const SourcePackage& pkg, std::size_t i) {
    try {
        return pkg.read(i, MAX_NESTED_PACKAGE_BYTES);
    } catch (const ZipError&) {
        return std::nullopt;
    }
}

// An embedded object's findings through the format its content is, each told as the object's.
void inspect_object(const SourcePackage& pkg, std::size_t i, std::vector<Field>& out) {
    const std::string& name = pkg.name(i);
    std::string base = name.substr(name.rfind('/') + 1);
    std::vector<Field> found;
    try {
        std::string head = pkg.read_head(i, PICTURE_HEAD);
        std::optional<std::string> data;
        if (is_compound_file(head)) data = pkg.read(i, MAX_NESTED_PACKAGE_BYTES);
        if (data)
            found = read_member(as_bytes(*data), extension_lower(name));
        else if (parent_folder(ascii_lower(name)) == "embeddings")
            found.push_back(
                _field(GROUP_OTHER, N_("Embedded object"), tr(N_("couldn't be read; kept as it is")), false));
    } catch (const ZipError&) {
    }
    for (Field& f : found) {
        f.value = tr(N_("{value} (in the embedded object {name})"), {{"value", f.value}, {"name", base}});
        out.push_back(std::move(f));
    }
}

void inspect_member(const SourcePackage& pkg, std::size_t i, int depth, std::vector<Field>& out,
                    RsidTally& rsids, const std::optional<std::string>& body) {
    const std::string& name = pkg.name(i);
    const std::string lower = ascii_lower(name);
    switch (member_kind(name)) {
        case MemberKind::thumbnail:
            out.push_back(_field(GROUP_OTHER, N_("Document thumbnail"), N_("present"), false));
            return;
        case MemberKind::custom_xml:
            if (parent_folder(lower) == "customxml" && lower.find("/item") != std::string::npos &&
                lower.find("itemprops") == std::string::npos)
                out.push_back(_field(GROUP_OTHER, N_("Custom XML data"), N_("present"), true));
            return;
        case MemberKind::printer_settings: {
            std::string printer;
            try {
                printer = printer_name(pkg.read_head(i, 64));
            } catch (const ZipError&) {
            }
            out.push_back(_field(GROUP_DEVICE, N_("Printer"),
                                 printer.empty() ? Value(N_("present")) : Value(printer), true));
            return;
        }
        case MemberKind::picture: {
            try {
                if (!looks_like_picture(pkg.read_head(i, PICTURE_HEAD))) return;
                auto data = pkg.read(i, MAX_OFFICE_PICTURE_BYTES);
                if (!data) return;
                for (auto& f : read_member(as_bytes(*data), extension_lower(name)))
                    out.push_back(std::move(f));
            } catch (const ZipError&) {
            }
            return;
        }
        case MemberKind::package: {
            if (depth >= MAX_NESTED_PACKAGE_DEPTH) return;
            auto data = nested_bytes(pkg, i);
            if (!data) return;
            try {
                SourcePackage inner = SourcePackage::open_memory(as_bytes(*data));
                for (auto& f : inspect_package(inner, depth + 1)) out.push_back(std::move(f));
            } catch (const ZipError&) {
            }
            return;
        }
        case MemberKind::object:
            inspect_object(pkg, i, out);
            return;
        case MemberKind::other:
            break;
    }
    bool rels = lower.ends_with(".rels");
    bool settings = is_settings_part(lower);
    bool drawings = is_drawing_part(lower);
    bool authors = is_comment_author_part(lower);
    if (!rels && !settings && !drawings && !authors) return;
    std::optional<std::string> read;
    const std::optional<std::string>& text =
        name == WORD_DOCUMENT && body ? body : (read = member_bytes(pkg, i));
    if (!text) return;
    if (rels) {
        std::vector<std::string> linked;
        blank_local_targets(*text, &linked, false);
        add_paths(out, N_("Linked file"), linked);
        return;
    }
    if (drawings) {
        std::vector<std::string> names;
        neutral_picture_names(*text, &names, false);
        add_paths(out, N_("Picture file name"), names);
    }
    // The settings list every session; a body with ids and no list still counts.
    if ((settings || lower.starts_with("word/")) && has_rsids(*text)) {
        rsids.marked = true;
        if (settings) rsids.listed += count_rsid_entries(*text);
    }
    if (settings && track_revisions_on(*text))
        out.push_back(_field(GROUP_HISTORY, N_("Track changes"), N_("switched on"), true));
    if (authors)
        for (auto& a : comment_authors(*text))
            out.push_back(_field(GROUP_IDENTITY, N_("Comment author"), a, true));
}

std::vector<Field> inspect_package(const SourcePackage& pkg, int depth) {
    std::vector<Field> out;
    add_properties(out, member_text(pkg, CORE_XML), CORE_MAP);
    add_properties(out, member_text(pkg, APP_XML), APP_MAP);
    if (pkg.find(CUSTOM_XML))
        out.push_back(_field(GROUP_OTHER, N_("Custom properties"), N_("present"), false));
    for (const auto& name : pkg.names()) {
        if (is_comment_finding_member(name)) {
            out.push_back(_field(GROUP_HISTORY, N_("Comments"), N_("this file contains comments"), true));
            break;
        }
    }
    std::optional<std::string> body;
    if (auto idx = pkg.find(WORD_DOCUMENT)) body = member_bytes(pkg, *idx);
    if (body && has_tracked_changes(*body))
        out.push_back(
            _field(GROUP_HISTORY, N_("Tracked changes"), N_("this file has tracked changes"), true));
    RsidTally rsids;
    std::size_t first_member_field = out.size();
    for (std::size_t i = 0; i < pkg.count(); ++i) inspect_member(pkg, i, depth, out, rsids, body);
    // A name in both the note authors and the persons list is shown once.
    for (std::size_t i = first_member_field; i < out.size(); ++i) {
        if (out[i].key != "Comment author") continue;
        auto dup = std::find(out.begin() + static_cast<std::ptrdiff_t>(first_member_field),
                             out.begin() + static_cast<std::ptrdiff_t>(i), out[i]);
        if (dup != out.begin() + static_cast<std::ptrdiff_t>(i))
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(i--));
    }
    if (rsids.listed > 0)
        out.push_back(_field(GROUP_HISTORY, N_("Revision session ids"), rsids.listed, true));
    else if (rsids.marked)
        out.push_back(_field(GROUP_HISTORY, N_("Revision session ids"), N_("present"), true));
    return out;
}

// True for errno values that classify_write_error puts in a specific class. _scrub_office uses it
// to tell trouble with the output from trouble with the package.
bool is_system_write_error(int err) {
    return classify_write_error(std::error_code(err, std::generic_category())) != WriteFailure::other;
}

// Why a file that libzip does not open is no package we can read.
template <class Error>
[[noreturn]] void explain_open_failure(const ReadAt& read_at, std::uint64_t size, const ZipError& e) {
    // Encrypted and older Office files are OLE containers, not zip archives, so they fail to open
    // as a package and get a message of their own. The callback lets the same probe serve files
    // and memory buffers. `Error` is Unreadable for reading and ScrubError for cleaning.
    switch (ole_kind(read_at, size)) {
        case OleKind::encrypted:
            throw Error(tr(PASSWORD_PROTECTED));
        case OleKind::older:
            throw Error(tr(OLDER_FORMAT));
        case OleKind::none:
            break;
    }
    throw Error(tr("Quietfile couldn't open this Office file ({e}).", {{"e", e.what()}}));
}

template <class Error>
SourcePackage open_source(const fs::path& path) {
    // The file is opened a second time, as raw bytes, only after libzip has refused it.
    try {
        return SourcePackage::open_file(path);
    } catch (const ZipError& e) {
        std::optional<InputFile> in;
        try {
            in.emplace(path);
        } catch (const std::system_error&) {
            // `e` is still the zip error: a failure to reopen the file must not hide the reason
            // the package was refused.
            throw Error(tr("Quietfile couldn't open this Office file ({e}).", {{"e", e.what()}}));
        }
        auto read_at = [&in](std::uint64_t off, void* buf, std::size_t n) -> std::size_t {
            try {
                return in->read_at(off, buf, n);
            } catch (const std::system_error&) {
                // A failed read counts as zero bytes, so no system_error escapes from the probe in
                // place of the intended `Error`.
                return 0;
            }
        };
        explain_open_failure<Error>(read_at, in->size(), e);
    }
}

// What the rewrite of one package does, and what it has learnt about the package.
struct Plan {
    // Set whenever the options are not location-only; it switches on the picture, embedded-package
    // and extra markup cleaning.
    bool everything = false;
    bool remove_comments = false;
    bool accept_changes = false;
    bool printers_dropped = false;
    // True when at least one member is left out. Content types and relationships would then name
    // parts that no longer exist, so those declarations are trimmed.
    bool trim_declarations = false;
    MemberSet removed;  // the comment members
    MemberSet dropped;  // everything left out
    // Holds lower-case names of kept and dropped members for the whole run, plus the name of the
    // relationships part now being cleaned.
    RelsContext rels;
};

std::string clean_markup(const std::string& name, std::string_view data, Plan& plan) {
    const std::string lower = ascii_lower(name);
    std::string xml;
    if (name == CORE_XML && plan.everything) {
        xml = _strip_core(data);
    } else if (name == APP_XML && plan.everything) {
        xml = _strip_app(data);
    } else if (name == CONTENT_TYPES && plan.trim_declarations) {
        xml = _strip_content_types(data, plan.dropped);
    } else if (lower.ends_with(".rels") && plan.trim_declarations) {
        plan.rels.rels_name = name;
        xml = _strip_comment_rels(data, plan.rels, !plan.removed.empty());
    } else if (name == WORD_DOCUMENT && (plan.remove_comments || plan.accept_changes)) {
        xml = _clean_word_document(data, plan.remove_comments, plan.accept_changes);
    } else {
        // The scanners below only touch ASCII markup, so the part is not re-encoded for them.
        xml = std::string(data);
    }
    if (!plan.everything) return xml;
    if (lower.ends_with(".rels")) {
        if (plan.remove_comments) xml = blank_local_targets(xml, nullptr, true);
        return xml;
    }
    if (!is_markup_part(lower)) return xml;
    if (is_word_part(lower)) {
        xml = strip_rsids(xml);
        xml = empty_bound_controls(xml);
        if (is_settings_part(lower)) xml = strip_track_revisions(xml);
    }
    xml = neutral_picture_names(xml, nullptr, true);
    if (plan.printers_dropped) xml = strip_printer_refs(xml);
    return xml;
}

bool needs_markup_pass(const std::string& name, const Plan& plan) {
    if ((name == CORE_XML || name == APP_XML) && plan.everything) return true;
    const std::string lower = ascii_lower(name);
    if (plan.trim_declarations && (name == CONTENT_TYPES || lower.ends_with(".rels"))) return true;
    if (name == WORD_DOCUMENT && (plan.remove_comments || plan.accept_changes)) return true;
    if (!plan.everything) return false;
    if (lower.ends_with(".rels")) return plan.remove_comments;
    return is_markup_part(lower);
}

// Returns whether the copy differs from the package in anything but how it is stored.
bool clean_package(const SourcePackage& src, PackageSink& sink, const ScrubOptions& opts, int depth) {
    Plan plan;
    plan.everything = !opts.gps_only();
    // Location only keeps the authors, the properties, the comments and the tracked changes:
    // what goes is the location the pictures carry.
    plan.remove_comments = plan.everything && opts.remove_comments;
    plan.accept_changes = plan.everything && opts.accepts_changes();
    const auto& names = src.names();
    if (plan.remove_comments)
        for (const auto& n : names)
            if (_is_comment_member(n)) plan.removed.insert(n);

    // Everything that the clean copy leaves out, so that nothing still declares it.
    plan.dropped = plan.removed;
    if (plan.everything) {
        if (src.find(CUSTOM_XML)) plan.dropped.insert(std::string(CUSTOM_XML));
        for (const auto& n : names) {
            MemberKind k = member_kind(n);
            if (k == MemberKind::thumbnail || k == MemberKind::custom_xml ||
                k == MemberKind::printer_settings)
                plan.dropped.insert(n);
            if (k == MemberKind::printer_settings) plan.printers_dropped = true;
        }
    }
    for (const auto& n : names)
        (plan.dropped.contains(n) ? plan.rels.dropped : plan.rels.kept).insert(ascii_lower(n));
    plan.trim_declarations = !plan.dropped.empty();

    PackageWriter writer(sink);
    // Everything mode gives every member one time, so each embedded package is written anew.
    bool changed = plan.everything || !plan.dropped.empty();
    if (plan.everything) writer.fix_times();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (plan.dropped.contains(name)) continue;
        MemberKind kind = member_kind(name);
        if (kind == MemberKind::picture) {
            if (!looks_like_picture(src.read_head(i, PICTURE_HEAD))) {
                writer.copy_raw(src, i);
                continue;
            }
            auto data = src.read(i, MAX_OFFICE_PICTURE_BYTES);
            std::optional<std::string> cleaned;
            if (data)
                if (auto c = clean_member(as_bytes(*data), extension_lower(name), opts))
                    cleaned.emplace(c->begin(), c->end());
            // A picture the photo cleaner cannot read stays as it is stored.
            if (!cleaned || *cleaned == *data) {
                writer.copy_raw(src, i);
            } else {
                data.reset();
                writer.replace(src, i, std::move(*cleaned));
                changed = true;
            }
            continue;
        }
        if (plan.everything && kind == MemberKind::object) {
            std::optional<std::string> data;
            if (is_compound_file(src.read_head(i, PICTURE_HEAD)))
                data = src.read(i, MAX_NESTED_PACKAGE_BYTES);
            std::optional<Bytes> cleaned;
            if (data) cleaned = clean_member(as_bytes(*data), extension_lower(name), opts);
            // An object that cannot be read is copied as it is stored; the reveal says so.
            if (!cleaned || std::equal(cleaned->begin(), cleaned->end(), data->begin(), data->end())) {
                writer.copy_raw(src, i);
            } else {
                data.reset();
                writer.replace(src, i, std::string(cleaned->begin(), cleaned->end()));
            }
            continue;
        }
        if (kind == MemberKind::package && depth < MAX_NESTED_PACKAGE_DEPTH) {
            auto data = nested_bytes(src, i);
            std::optional<std::string> cleaned;
            if (data) {
                try {
                    SourcePackage inner = SourcePackage::open_memory(as_bytes(*data));
                    MemorySink inner_sink;
                    // An embedded package with nothing to take out keeps its stored bytes.
                    if (clean_package(inner, inner_sink, opts, depth + 1)) cleaned = inner_sink.take();
                } catch (const ZipError&) {
                    // An embedded object that is no readable package (encrypted, damaged) stays as it is.
                }
            }
            if (!cleaned) {
                writer.copy_raw(src, i);
            } else {
                data.reset();
                writer.replace(src, i, std::move(*cleaned));
                changed = true;
            }
            continue;
        }
        if (!needs_markup_pass(name, plan)) {
            writer.copy_raw(src, i);
            continue;
        }
        auto data = src.read(i, MAX_OFFICE_MEMBER_BYTES);
        if (!data) throw ZipError(TOO_LARGE);
        std::string cleaned = clean_markup(name, *data, plan);
        // A member that comes out as it went in keeps its stored bytes.
        if (cleaned == *data) {
            writer.copy_raw(src, i);
        } else {
            data.reset();
            writer.replace(src, i, std::move(cleaned));
            changed = true;
        }
    }
    writer.close();
    return changed;
}

}  // namespace

MemberKind member_kind(std::string_view name) {
    std::string lower = ascii_lower(name);
    std::string_view folder = parent_folder(lower);
    std::string ext = extension_lower(lower);
    if (lower.starts_with("docprops/thumbnail.")) return MemberKind::thumbnail;
    if (lower.starts_with("customxml/")) return MemberKind::custom_xml;
    if (folder == "printersettings" && lower.substr(lower.rfind('/') + 1).starts_with("printersettings"))
        return MemberKind::printer_settings;
    // Pictures are the media whose names a format that reads from memory claims.
    if (folder == "media" && member_ext_readable(ext) && !in_set(ext, OFFICE_EXTS))
        return MemberKind::picture;
    if (folder == "embeddings" && in_set(ext, OFFICE_EXTS)) return MemberKind::package;
    if (ext == ".bin" && !lower.substr(lower.rfind('/') + 1).starts_with("vba")) return MemberKind::object;
    return MemberKind::other;
}

std::vector<Field> _inspect_office(const fs::path& path) {
    SourcePackage pkg = open_source<Unreadable>(path);
    return inspect_package(pkg, 0);
}

std::vector<Field> inspect_office_bytes(ByteSpan data) {
    std::optional<SourcePackage> pkg;
    try {
        pkg.emplace(SourcePackage::open_memory(data));
    } catch (const ZipError& e) {
        auto read_at = [data](std::uint64_t off, void* buf, std::size_t n) -> std::size_t {
            if (off >= data.size()) return 0;
            std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, data.size() - off));
            std::memcpy(buf, data.data() + off, k);
            return k;
        };
        explain_open_failure<Unreadable>(read_at, data.size(), e);
    }
    return inspect_package(*pkg, 0);
}

namespace {

void refuse_repeated_names(const SourcePackage& src) {
    // Two members of one name: readers disagree on which one counts, and the writer refuses the
    // second ("File already exists"), so the package is refused with what is wrong with it.
    std::vector<std::string> names = src.names();
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end())
        throw ScrubError(
            N_("This Office file is damaged: two of its parts have the same name, so Quietfile "
               "can't clean it safely."));
}

}  // namespace

Bytes _scrub_office_bytes(ByteSpan data, const ScrubOptions& opts) {
    try {
        SourcePackage src = SourcePackage::open_memory(data);
        refuse_repeated_names(src);
        MemorySink sink;
        clean_package(src, sink, opts, 0);
        std::string out = sink.take();
        return Bytes(out.begin(), out.end());
    } catch (const ZipError& e) {
        throw ScrubError(tr("Quietfile couldn't rewrite this Office file ({e}).", {{"e", e.what()}}));
    }
}

void _scrub_office(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    SourcePackage src = open_source<ScrubError>(path);
    refuse_repeated_names(src);
    try {
        FileSink sink(out);
        clean_package(src, sink, opts, 0);
    } catch (const ZipError& e) {
        if (is_system_write_error(e.sys_errno))
            throw std::system_error(e.sys_errno, std::generic_category(), e.what());
        throw ScrubError(tr("Quietfile couldn't rewrite this Office file ({e}).", {{"e", e.what()}}));
    }
}

}  // namespace quietfile::engine
