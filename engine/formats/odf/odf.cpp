// The OpenDocument reader and cleaner: the document's properties (meta.xml), the settings that
// name a printer or a user's files, the thumbnail, tracked changes, annotations, links into a
// user's folders, the editor's configuration leftovers and the pictures' own metadata.
#include <algorithm>

#include "engine/formats/odf/odf.h"
#include "engine/formats/odf/odf_package.h"
#include "engine/io/fileio.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

using i18n::tr;
using namespace odf;

namespace {

constexpr const char* OPEN_FAILED = N_("Quietfile couldn't open this OpenDocument file ({e}).");
constexpr const char* CLEAN_FAILED = N_("Quietfile couldn't clean this OpenDocument file ({e}).");
constexpr const char* ENCRYPTED =
    N_("This OpenDocument file is password-protected; Quietfile can't clean it.");
constexpr const char* NOT_OPENDOCUMENT =
    N_("This file isn't an OpenDocument file: it declares no OpenDocument type.");

constexpr std::string_view MANIFEST = "META-INF/manifest.xml";

// meta.xml's properties by local name: the reveal's rows, and what everything mode removes. The
// title and the language stay: they describe the document, not its author or machine.
struct MetaRow {
    // Held without the namespace prefix, so meta:creation-date and dc:date are both found by the
    // part after the colon.
    std::string_view local;
    std::string_view group;
    std::string_view label;
    bool removed;
};
// Each local name stands once, so the first match is the one match. An element with no row, such
// as meta:document-statistic, is neither revealed nor removed.
constexpr MetaRow META_ROWS[] = {
    {"initial-creator", GROUP_IDENTITY, N_("Author"), true},
    {"creator", GROUP_IDENTITY, N_("Last saved by"), true},
    {"printed-by", GROUP_IDENTITY, N_("Printed by"), true},
    {"creation-date", GROUP_TIMESTAMPS, N_("Created"), true},
    {"date", GROUP_TIMESTAMPS, N_("Modified"), true},
    {"print-date", GROUP_TIMESTAMPS, N_("Last printed"), true},
    {"editing-cycles", GROUP_HISTORY, N_("Revision number"), true},
    {"editing-duration", GROUP_OTHER, N_("Editing time"), true},
    {"generator", GROUP_DEVICE, N_("Application"), true},
    {"template", GROUP_HISTORY, N_("Template"), true},
    {"user-defined", GROUP_OTHER, N_("Custom property"), true},
    {"keyword", GROUP_OTHER, N_("Keywords"), true},
    {"subject", GROUP_OTHER, N_("Subject"), true},
    {"description", GROUP_OTHER, N_("Description"), true},
    {"title", GROUP_OTHER, N_("Title"), false},
};

const MetaRow* meta_row(std::string_view qname) {
    std::string_view local = xml_local_name(qname);
    for (const auto& row : META_ROWS)
        if (row.local == local) return &row;
    return nullptr;
}

// settings.xml items that name a printer; any other item is removed when it names a user's file.
constexpr std::string_view PRINTER_ITEMS[] = {"PrinterName", "PrinterSetup"};

bool is_config_item(const XmlTag& t) { return t.name == "config:config-item"; }
std::string_view config_name(const XmlTag& t) {
    const XmlAttr* a = t.attr("config:name");
    return a ? a->value : std::string_view();
}

constexpr std::string_view TRACKED_CHANGES[] = {"text:tracked-changes", "table:tracked-changes"};
// The body's marks of where a tracked change lies: with the changes gone they point at nothing.
constexpr std::string_view CHANGE_MARKS[] = {"text:change", "text:change-start", "text:change-end"};
// The mark that closes an annotated range is listed too, so that cleaning takes it away along with
// the annotation. read_body leaves it out again, since it holds no author or text.
constexpr std::string_view ANNOTATIONS[] = {"office:annotation", "officeooo:annotation",
                                            "office:annotation-end"};

bool named(const XmlTag& t, std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), t.name) != names.end();
}

// The parts of a document and of the objects embedded in it ("Object 1/content.xml").
bool is_body_part(std::string_view name) {
    std::string_view base = base_name(name);
    return base == "content.xml" || base == "styles.xml";
}
bool is_meta_part(std::string_view name) { return base_name(name) == "meta.xml"; }
bool is_settings_part(std::string_view name) { return base_name(name) == "settings.xml"; }

// Members the clean copy leaves out in everything mode: the thumbnail and the editor's
// configuration folder (toolbars, menus and pictures of a user's own set-up).
bool is_dropped_member(std::string_view name) {
    return name.starts_with("Thumbnails/") || name.starts_with("Configurations2/");
}

bool is_encrypted(const SourcePackage& pkg) {
    auto manifest = read_part(pkg, MANIFEST);
    return manifest && manifest->find("encryption-data") != std::string::npos;
}

// ---- Reading ----

// The document's properties carry no place of their own; a user-defined field named for one
// (as geotagging tools add them) is its location, which location-only cleaning removes.
bool is_location_field(const XmlTag& t) {
    // The whole name must match, in any ASCII case: " GPS " is trimmed and lowered to "gps" and
    // counts, while "gps notes" does not.
    static constexpr std::string_view NAMES[] = {"location", "gps",       "geo",        "coordinates",
                                                 "latitude", "longitude", "geolocation"};
    const XmlAttr* n = t.attr("meta:name");
    if (t.name != "meta:user-defined" || !n) return false;
    // The trimmed view points into the unescaped temporary, which lives until the end of this
    // statement; keeping the view in a variable of its own would leave it dangling.
    std::string name = ascii_lower(trim_ascii(xml_unescaped(n->value)));
    return std::find(std::begin(NAMES), std::end(NAMES), name) != std::end(NAMES);
}

void read_meta(std::string_view xml, std::vector<Field>& out) {
    for_each_element(
        xml, [](const XmlTag& t) { return meta_row(t.name) != nullptr; },
        [&](const XmlTag& t, std::string text) {
            const MetaRow* row = meta_row(t.name);
            if (row->local == "template") {
                for (std::string_view a : {"xlink:href", "xlink:title"})
                    if (const XmlAttr* v = t.attr(a); v && !v->value.empty()) {
                        text = xml_unescaped(v->value);
                        break;
                    }
            } else if (row->local == "user-defined") {
                const XmlAttr* n = t.attr("meta:name");
                // Returns before the general row is added, so one field doesn't appear both as
                // Location and as Custom property. clean_meta uses the same name test, which keeps
                // the reveal and location-only cleaning in step.
                if (is_location_field(t) && _nonempty(text)) {
                    add_once(out, _field(GROUP_LOCATION, N_("Location"), utf8_text(text)));
                    return;
                }
                // A field named Client with the text North becomes "Client: North". Empty text
                // stays empty, so the blank test below still drops the row.
                if (n && !text.empty()) text = xml_unescaped(n->value) + ": " + text;
            }
            text = utf8_text(text);
            if (_nonempty(text)) add_once(out, _field(row->group, row->label, text));
        });
}

void read_settings(std::string_view xml, std::vector<Field>& out, std::vector<std::string>& paths) {
    for_each_element(xml, is_config_item, [&](const XmlTag& t, std::string text) {
        std::string_view name = config_name(t);
        if (name == "PrinterName") {
            if (!text.empty()) add_once(out, _field(GROUP_DEVICE, N_("Printer"), utf8_text(text), true));
        } else if (name == "PrinterSetup") {
            if (!text.empty()) add_once(out, _field(GROUP_DEVICE, N_("Printer setup"), N_("present"), true));
        } else if (std::string path = user_file_reference(text); !path.empty()) {
            paths.push_back(path);
        }
    });
}

// One instance is shared by the body parts of the whole package, embedded objects included, and
// their findings add up in it. The flags are set and not cleared, so one part is enough to bring a
// row.
struct BodyFindings {
    bool changes = false;
    bool recording = false;
    bool comments = false;
    std::vector<std::string> change_authors;
    std::vector<std::string> comment_authors;
    std::vector<std::string> links;
};

// Uses the editing scanner as a reader: no edit is pushed and the result is ignored. Returning 0
// goes on to the next tag, inside the element too; returning an end offset jumps past the whole
// element.
void read_body(std::string_view xml, BodyFindings& b) {
    ElementEnds ends(xml);
    edit_tags(xml, [&](const XmlTag& t, std::vector<XmlEdit>&) -> std::size_t {
        // Attributes come first because the tracked-changes tag may itself carry the recording
        // switch, and the code below jumps over that element.
        for (const auto& a : t.attrs) {
            if (a.name == "xlink:href")
                if (std::string path = user_file_reference(a.value); !path.empty()) b.links.push_back(path);
            if (a.name == "text:track-changes" && trim_ascii(a.value) == "true") b.recording = true;
        }
        bool changes = named(t, TRACKED_CHANGES);
        bool note = named(t, ANNOTATIONS) && t.name != "office:annotation-end";
        if (!changes && !note) return 0;
        std::size_t end = ends.end(t);
        if (end == std::string_view::npos) return 0;
        std::string_view inner = xml.substr(t.start, end - t.start);
        // Exactly one of the two flags is true here, as the two name lists share no entry, so
        // testing one of them picks the right list.
        auto& authors = changes ? b.change_authors : b.comment_authors;
        for_each_element(
            inner, [](const XmlTag& c) { return c.name == "dc:creator"; },
            [&](const XmlTag&, std::string text) { authors.push_back(std::move(text)); });
        if (note) b.comments = true;
        // Asks for a change-info inside, because an element that holds the recording switch and no
        // stored change should bring the "Track changes" row but not the "Tracked changes" one.
        if (changes && !t.empty && inner.find("change-info") != std::string_view::npos) b.changes = true;
        return end;
    });
}

// Checks the type, then encryption, then walks the members once and appends the summary rows at
// the end. The two refusals throw Unreadable; a ZipError passes through to inspect_checked, which
// turns it into the opening message.
std::vector<Field> inspect_package(const SourcePackage& pkg) {
    auto first = pkg.count() > 0 && pkg.name(0) == "mimetype" ? read_part(pkg, 0) : std::nullopt;
    if (!first || !is_opendocument_type(trim_ascii(*first))) {
        // A package without the leading member is still read when its manifest names a type.
        auto manifest = read_part(pkg, MANIFEST);
        if (!manifest || manifest->find("application/vnd.oasis.opendocument.") == std::string::npos)
            throw Unreadable(tr(NOT_OPENDOCUMENT));
    }
    // Must come before the parts are read: in an encrypted package they hold ciphertext, in which
    // the scanners would find no markup.
    if (is_encrypted(pkg)) throw Unreadable(tr(ENCRYPTED));
    std::vector<Field> out;
    BodyFindings body;
    std::vector<std::string> setting_paths;
    bool thumbnail = false, configuration = false;
    for (std::size_t i = 0; i < pkg.count(); ++i) {
        const std::string& name = pkg.name(i);
        // A bare folder entry isn't a thumbnail. It falls through and matches none of the later
        // tests, its base name being empty.
        if (name.starts_with("Thumbnails/") && !name.ends_with("/")) {
            thumbnail = true;
            continue;
        }
        if (name.starts_with("Configurations2/")) {
            configuration = configuration || !name.ends_with("/");
            continue;
        }
        if (is_meta_part(name)) {
            // A part that can't be unpacked is passed over here, so the rest can still be
            // revealed. Cleaning is stricter and stops at such a part.
            if (auto xml = read_part(pkg, i)) read_meta(*xml, out);
        } else if (is_settings_part(name)) {
            if (auto xml = read_part(pkg, i)) read_settings(*xml, out, setting_paths);
        } else if (is_body_part(name)) {
            if (auto xml = read_part(pkg, i)) read_body(*xml, body);
        } else if (is_picture_member(pkg, i)) {
            add_picture_fields(out, pkg, i);
        }
    }
    // The rows from here on wait until the loop is done, so that several thumbnails, or several
    // parts with comments, still give one row of each kind.
    if (thumbnail) out.push_back(_field(GROUP_OTHER, N_("Document thumbnail"), N_("present"), false));
    if (body.comments)
        out.push_back(_field(GROUP_HISTORY, N_("Comments"), N_("this file contains comments"), true));
    add_names(out, GROUP_IDENTITY, N_("Comment author"), body.comment_authors);
    if (body.changes)
        out.push_back(
            _field(GROUP_HISTORY, N_("Tracked changes"), N_("this file has tracked changes"), true));
    if (body.recording) out.push_back(_field(GROUP_HISTORY, N_("Track changes"), N_("switched on"), true));
    add_names(out, GROUP_IDENTITY, N_("Change author"), body.change_authors);
    add_names(out, GROUP_IDENTITY, N_("Linked file"), body.links);
    add_names(out, GROUP_IDENTITY, N_("File path in settings"), setting_paths);
    if (configuration) out.push_back(_field(GROUP_OTHER, N_("Editor configuration"), N_("present"), false));
    return out;
}

// ---- Cleaning ----

std::string clean_meta(std::string_view xml, bool everything) {
    return drop_elements(xml, [&](const XmlTag& t, ElementEnds&) {
        if (!everything) return is_location_field(t);
        const MetaRow* row = meta_row(t.name);
        return row && row->removed;
    });
}

// An item goes for its name or for its text: PrinterName whatever it holds, ColorTableURL when its
// value is a path in a user's folder. A plain option such as AddParaTableSpacing with the value
// true stays.
std::string clean_settings(std::string_view xml) {
    return drop_elements(xml, [&](const XmlTag& t, ElementEnds& ends) {
        if (!is_config_item(t)) return false;
        if (std::find(std::begin(PRINTER_ITEMS), std::end(PRINTER_ITEMS), config_name(t)) !=
            std::end(PRINTER_ITEMS))
            return true;
        return !user_file_reference(ends.text(t)).empty();
    });
}

// Taking out the list and its marks amounts to accepting the changes: deleted text is stored
// inside the list and goes with it, while inserted text stands in the body between two marks and
// stays. Changes and comments each follow their own option; links into a user's folders are
// emptied without asking one.
std::string clean_body(std::string_view xml, const ScrubOptions& opts) {
    bool changes = opts.accepts_changes();
    bool notes = opts.remove_comments;
    ElementEnds ends(xml);
    auto out = edit_tags(xml, [&](const XmlTag& t, std::vector<XmlEdit>& edits) -> std::size_t {
        if ((changes && (named(t, TRACKED_CHANGES) || named(t, CHANGE_MARKS))) ||
            (notes && named(t, ANNOTATIONS))) {
            std::size_t end = ends.end(t);
            if (end == std::string_view::npos) return 0;
            edits.push_back({t.start, end, {}});
            // Jumping past the cut keeps later edits from landing inside a range that is already
            // being removed.
            return end;
        }
        // The value alone is cut and the tag stays, so the linked words remain: a link on the word
        // plan keeps that word and ends up with an empty xlink:href.
        for (const auto& a : t.attrs)
            if (a.name == "xlink:href" && !user_file_reference(a.value).empty())
                edits.push_back({a.value_start, a.value_start + a.value.size(), {}});
        return 0;
    });
    return out ? std::move(*out) : std::string(xml);
}

// The manifest lists exactly the members that stay: entries of dropped or absent members go,
// and a folder's entry stays while a member remains inside it.
std::string clean_manifest(std::string_view xml, const std::vector<std::string>& kept) {
    auto present = [&](std::string_view path) {
        // The root entry stands for the package itself, which no member is named after, so it is
        // let through first. Of the folders, Configurations2/ goes once no kept name begins with
        // it, while Pictures/ stays as long as Pictures/a.png is kept.
        if (path == "/" || path.empty()) return true;
        for (const auto& k : kept) {
            if (k == path) return true;
            if (path.ends_with('/') && k.starts_with(path)) return true;
        }
        return false;
    };
    return drop_elements(xml, [&](const XmlTag& t, ElementEnds&) {
        if (t.name != "manifest:file-entry") return false;
        // Paths are escaped in the manifest but plain in the ZIP, so a name with an ampersand
        // would not match without the unescaping.
        const XmlAttr* p = t.attr("manifest:full-path");
        return p && !present(xml_unescaped(p->value));
    });
}

void clean_package(const SourcePackage& src, PackageSink& sink, const ScrubOptions& opts) {
    const bool everything = !opts.gps_only();
    std::vector<std::string> kept;
    // Must use the same test as the keep function below: clean_manifest works from this list, and
    // a difference would leave the manifest naming members that aren't in the copy, or missing
    // some that are. The mimetype is left out, as write_clean_copy handles it apart.
    for (const auto& n : src.names())
        if (n != "mimetype" && !(everything && is_dropped_member(n))) kept.push_back(n);
    write_clean_copy(
        src, sink, everything,
        [&](const std::string& name) { return !(everything && is_dropped_member(name)); },
        [&](std::size_t i, const std::string& name) -> std::optional<std::string> {
            bool markup =
                is_meta_part(name) || (everything && (is_settings_part(name) || is_body_part(name)));
            if (markup || (everything && name == MANIFEST)) {
                auto data = read_part(src, i);
                // Stopping is needed here: a null result would have the part copied raw, with its
                // metadata still in it. scrub_to_file turns this error into the cleaning message.
                if (!data) throw ZipError("a part cannot be read");
                std::string xml = utf8_text(*data);
                if (name == MANIFEST)
                    xml = clean_manifest(xml, kept);
                else if (is_meta_part(name))
                    xml = clean_meta(xml, everything);
                else if (is_settings_part(name))
                    xml = clean_settings(xml);
                else
                    xml = clean_body(xml, opts);
                // Null tells write_clean_copy to copy the stored bytes as they are instead of
                // replacing the part with an equal one.
                if (xml == *data) return std::nullopt;
                return xml;
            }
            if (is_picture_member(src, i)) return cleaned_picture(src, i, opts);
            return std::nullopt;
        });
}

}  // namespace

std::vector<Field> _inspect_odf(const fs::path& path) {
    return inspect_checked(open_package<Unreadable>(path, OPEN_FAILED), inspect_package, OPEN_FAILED);
}

std::vector<Field> inspect_odf_bytes(ByteSpan data) {
    return inspect_checked(open_package<Unreadable>(data, OPEN_FAILED), inspect_package, OPEN_FAILED);
}

void _scrub_odf(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    SourcePackage src = open_package<ScrubError>(path, OPEN_FAILED);
    // Refused before scrub_to_file makes its sink, so nothing has been written to out when a
    // document is turned away here.
    if (is_encrypted(src)) throw ScrubError(tr(ENCRYPTED));
    scrub_to_file(src, out, opts, clean_package, CLEAN_FAILED);
}

}  // namespace quietfile::engine
