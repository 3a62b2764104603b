// The EPUB reader and cleaner: the package document's metadata that names people, tools and
// the author's own copy, the navigation file's author and generator, XMP members and the
// pictures' own metadata. The title, the language, the book's own identifier and its content
// stay, as readers need them.
#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>

#include "engine/formats/odf/odf.h"
#include "engine/formats/odf/odf_package.h"
#include "engine/io/durable.h"
#include "engine/io/fileio.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

using i18n::tr;
using namespace odf;

namespace {

constexpr const char* OPEN_FAILED = N_("Quietfile couldn't open this EPUB book ({e}).");
constexpr const char* CLEAN_FAILED = N_("Quietfile couldn't clean this EPUB book ({e}).");
constexpr const char* NO_PACKAGE_DOCUMENT =
    N_("This EPUB book is damaged: its container names no package document that it holds.");

constexpr std::string_view CONTAINER = "META-INF/container.xml";
constexpr std::string_view CALIBRE_BOOKMARKS = "META-INF/calibre_bookmarks.txt";
// EPUB 3 requires one modification date; the copy keeps the element with the ZIP epoch, the
// same fixed time its members carry, rather than the author's.
constexpr std::string_view FIXED_MODIFIED = "1980-01-01T00:00:00Z";

// Whether a value is a UUID, with or without the "urn:uuid:" prefix.
bool is_uuid(std::string_view v) {
    v = trim_ascii(v);
    if (istarts_with_ascii(v, "urn:uuid:")) v.remove_prefix(9);
    if (v.size() != 36) return false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        bool hex = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
        if (dash ? c != '-' : !hex) return false;
    }
    return true;
}

// The UUID without its "urn:uuid:" prefix, in lower case.
std::string bare_uuid(std::string_view v) {
    v = trim_ascii(v);
    if (istarts_with_ascii(v, "urn:uuid:")) v.remove_prefix(9);
    return ascii_lower(v);
}

std::string random_uuid() {
    std::array<std::uint8_t, 16> b{};
    if (!random_bytes(b.data(), b.size())) throw ZipError("the system's random source failed");
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(HEX[b[i] >> 4]);
        out.push_back(HEX[b[i] & 0x0F]);
    }
    return out;
}

std::string_view attr_value(const XmlTag& t, std::string_view local) {
    for (const auto& a : t.attrs)
        if (xml_local_name(a.name) == local) return a.value;
    return {};
}

// The package documents the container's rootfiles name (a book in several renditions has more
// than one), each once, in the container's order; those the package does not hold are passed over.
std::vector<std::string> package_documents(const SourcePackage& pkg) {
    std::vector<std::string> paths;
    auto xml = read_part(pkg, CONTAINER);
    if (!xml) return paths;
    edit_tags(*xml, [&](const XmlTag& t, std::vector<XmlEdit>&) -> std::size_t {
        if (xml_local_name(t.name) != "rootfile") return 0;
        std::string p = xml_unescaped(attr_value(t, "full-path"));
        if (!p.empty() && pkg.find(p) && std::find(paths.begin(), paths.end(), p) == paths.end())
            paths.push_back(p);
        return 0;
    });
    return paths;
}

// A href of the package document resolved to a member name.
std::string resolve(std::string_view base_part, std::string_view href) {
    std::string h = percent_decoded(xml_unescaped(href));
    if (std::size_t hash = h.find('#'); hash != std::string::npos) h.resize(hash);
    if (h.find(':') != std::string::npos) return {};
    std::vector<std::string> parts;
    std::string_view dir =
        base_part.substr(0, base_part.rfind('/') == std::string_view::npos ? 0 : base_part.rfind('/'));
    std::string joined = dir.empty() ? h : std::string(dir) + "/" + h;
    std::size_t p = 0;
    while (p <= joined.size()) {
        std::size_t slash = joined.find('/', p);
        std::string seg = joined.substr(p, slash == std::string::npos ? std::string::npos : slash - p);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        if (slash == std::string::npos) break;
        p = slash + 1;
    }
    std::string out;
    for (const auto& s : parts) out += (out.empty() ? "" : "/") + s;
    return out;
}

// What one metadata element of the package document is.
enum class Meta { keep, creator, contributor, publisher, date, identifier, modified, generator, calibre };

Meta classify(const XmlTag& t) {
    std::string_view local = xml_local_name(t.name);
    if (local == "creator") return Meta::creator;
    if (local == "contributor") return Meta::contributor;
    if (local == "publisher") return Meta::publisher;
    if (local == "date") return Meta::date;
    if (local == "identifier") return Meta::identifier;
    if (local != "meta") return Meta::keep;
    std::string_view property = trim_ascii(attr_value(t, "property"));
    std::string_view name = trim_ascii(attr_value(t, "name"));
    if (property == "dcterms:modified") return Meta::modified;
    if (property == "dcterms:created" || property == "dcterms:date" || property == "dcterms:issued")
        return Meta::date;
    if (property == "dcterms:creator") return Meta::creator;
    if (property == "dcterms:contributor") return Meta::contributor;
    if (property == "dcterms:publisher") return Meta::publisher;
    if (name == "generator" || name == "dtb:generator" || property == "generator") return Meta::generator;
    if (name.starts_with("calibre:") || property.starts_with("calibre:")) return Meta::calibre;
    return Meta::keep;
}

struct Row {
    std::string_view group;
    std::string_view label;
};
Row row_of(Meta m) {
    switch (m) {
        case Meta::creator:
            return {GROUP_IDENTITY, N_("Author")};
        case Meta::contributor:
            return {GROUP_IDENTITY, N_("Contributor")};
        case Meta::publisher:
            return {GROUP_IDENTITY, N_("Publisher")};
        case Meta::date:
            return {GROUP_TIMESTAMPS, N_("Date")};
        case Meta::identifier:
            return {GROUP_HISTORY, N_("Identifier")};
        case Meta::modified:
            return {GROUP_TIMESTAMPS, N_("Modified")};
        case Meta::generator:
            return {GROUP_DEVICE, N_("Application")};
        case Meta::calibre:
            return {GROUP_OTHER, N_("Calibre metadata")};
        case Meta::keep:
            break;
    }
    return {GROUP_OTHER, N_("Title")};
}

// A meta element's value is its text (EPUB 3) or its content attribute (EPUB 2).
std::string meta_value(ElementEnds& ends, const XmlTag& t, Meta m) {
    std::string v = ends.text(t);
    if (v.empty()) v = std::string(trim_ascii(xml_unescaped(attr_value(t, "content"))));
    if (m == Meta::calibre && !v.empty()) {
        std::string_view key = attr_value(t, "name");
        if (key.empty()) key = attr_value(t, "property");
        v = std::string(key.substr(std::min<std::size_t>(key.size(), 8))) + ": " + v;
    }
    return utf8_text(v);
}

// An identifier the clean copy drops: a UUID (a tool's name for the author's own copy) or the
// number a calibre library gave the book.
bool is_copy_identifier(ElementEnds& ends, const XmlTag& t) {
    std::string_view scheme = attr_value(t, "scheme");
    return is_uuid(ends.text(t)) || iequals_ascii(scheme, "calibre") || iequals_ascii(scheme, "uuid");
}

bool in_metadata_scope(const XmlTag& t) {
    std::string_view local = xml_local_name(t.name);
    return local == "creator" || local == "contributor" || local == "publisher" || local == "date" ||
           local == "identifier" || local == "meta";
}

// The id of the identifier the package names as its own ("unique-identifier").
std::string unique_identifier(std::string_view xml) {
    std::string unique;
    edit_tags(xml, [&](const XmlTag& t, std::vector<XmlEdit>&) -> std::size_t {
        if (xml_local_name(t.name) != "package") return 0;
        unique = xml_unescaped(attr_value(t, "unique-identifier"));
        return xml.size();
    });
    return unique;
}

void read_package_document(std::string_view xml, std::vector<Field>& out) {
    std::string unique = unique_identifier(xml);
    ElementEnds ends(xml);
    for_each_element(xml, in_metadata_scope, [&](const XmlTag& t, std::string) {
        Meta m = classify(t);
        if (m == Meta::keep || (m == Meta::identifier && !is_copy_identifier(ends, t))) return;
        std::string v = meta_value(ends, t, m);
        if (!_nonempty(v)) return;
        Row row = row_of(m);
        // The book's own identifier is replaced rather than removed, so it is shown without
        // being counted as sensitive: a clean copy still has one, of a fresh value.
        if (m == Meta::identifier && !unique.empty() && xml_unescaped(attr_value(t, "id")) == unique) {
            add_once(out, _field(GROUP_OTHER, row.label, v, false));
            return;
        }
        add_once(out, _field(row.group, row.label, v, m != Meta::date && m != Meta::modified));
    });
}

void read_navigation(std::string_view xml, std::vector<Field>& out) {
    for_each_element(
        xml, [](const XmlTag& t) { return xml_local_name(t.name) == "docAuthor"; },
        [&](const XmlTag&, std::string text) {
            if (_nonempty(text)) add_once(out, _field(GROUP_IDENTITY, N_("Author"), utf8_text(text)));
        });
    for_each_element(
        xml,
        [](const XmlTag& t) {
            return xml_local_name(t.name) == "meta" && attr_value(t, "name") == "dtb:generator";
        },
        [&](const XmlTag& t, std::string) {
            std::string v = utf8_text(xml_unescaped(attr_value(t, "content")));
            if (_nonempty(v)) add_once(out, _field(GROUP_DEVICE, N_("Application"), v));
        });
}

bool is_navigation(std::string_view name) { return extension_of_member(name) == ".ncx"; }
bool is_xmp_member(std::string_view name) { return extension_of_member(name) == ".xmp"; }

void require_epub(const SourcePackage& pkg) {
    auto first = pkg.count() > 0 && pkg.name(0) == "mimetype" ? read_part(pkg, 0) : std::nullopt;
    if (!first || trim_ascii(*first) != EPUB_MIMETYPE) {
        if (!pkg.find(CONTAINER)) throw Unreadable(tr(NO_PACKAGE_DOCUMENT));
    }
}

std::vector<Field> inspect_package(const SourcePackage& pkg) {
    require_epub(pkg);
    auto opfs = package_documents(pkg);
    if (opfs.empty()) throw Unreadable(tr(NO_PACKAGE_DOCUMENT));
    std::vector<Field> out;
    for (const auto& opf : opfs)
        if (auto xml = read_part(pkg, opf)) read_package_document(utf8_text(*xml), out);
    for (std::size_t i = 0; i < pkg.count(); ++i) {
        const std::string& name = pkg.name(i);
        if (std::find(opfs.begin(), opfs.end(), name) != opfs.end()) continue;
        if (is_navigation(name)) {
            if (auto xml = read_part(pkg, i)) read_navigation(utf8_text(*xml), out);
        } else if (is_xmp_member(name)) {
            add_once(out, _field(GROUP_OTHER, N_("XMP metadata"), N_("present"), true));
        } else if (name == CALIBRE_BOOKMARKS) {
            add_once(out, _field(GROUP_OTHER, N_("Calibre metadata"), N_("reading positions"), true));
        } else if (is_picture_member(pkg, i)) {
            add_picture_fields(out, pkg, i);
        }
    }
    return out;
}

// ---- Cleaning ----

struct Plan {
    std::string opf;                             // the package document being cleaned
    std::map<std::string, std::string> opf_xml;  // each package document as the copy holds it
    std::string old_id, new_id;                  // the book's own identifier, when it was a UUID replaced
    std::string spare_id;                        // a fresh UUID for any other the navigation file holds
    std::unordered_set<std::string> dropped;
};

std::string clean_package_document(std::string_view xml, Plan& plan) {
    std::string unique = unique_identifier(xml);
    std::string version;
    edit_tags(xml, [&](const XmlTag& t, std::vector<XmlEdit>&) -> std::size_t {
        if (xml_local_name(t.name) != "package") return 0;
        version = std::string(trim_ascii(attr_value(t, "version")));
        return xml.size();
    });
    bool epub3 = version.starts_with("3");
    // The ids of the elements removed, whose refinements ("file-as", "role") go with them.
    std::unordered_set<std::string> removed_ids;
    ElementEnds ends(xml);
    auto out = edit_tags(xml, [&](const XmlTag& t, std::vector<XmlEdit>& edits) -> std::size_t {
        std::string_view local = xml_local_name(t.name);
        if (local == "item" || local == "link") {
            // Manifest items and links of the members left out.
            std::string target = resolve(plan.opf, attr_value(t, "href"));
            if (target.empty() || !plan.dropped.contains(target)) return 0;
            std::size_t end = ends.end(t);
            if (end == std::string_view::npos) return 0;
            edits.push_back({t.start, end, {}});
            if (local == "item") removed_ids.insert(xml_unescaped(attr_value(t, "id")));
            return end;
        }
        if (!in_metadata_scope(t)) return 0;
        Meta m = classify(t);
        std::string_view refines = trim_ascii(attr_value(t, "refines"));
        bool refines_removed =
            refines.starts_with('#') && removed_ids.contains(xml_unescaped(refines.substr(1)));
        if (m == Meta::keep && !refines_removed) return 0;
        std::size_t content_end = 0;
        std::size_t end = ends.end(t, &content_end);
        if (end == std::string_view::npos) return 0;
        std::string id = xml_unescaped(attr_value(t, "id"));
        if (m == Meta::identifier) {
            if (!is_copy_identifier(ends, t)) return 0;
            if (!unique.empty() && id == unique) {
                // The package names this identifier as its own, so it stays, with a fresh value.
                // The renditions of one book share its identifier, and keep sharing the new one.
                std::string old = ends.text(t);
                std::string fresh = !plan.new_id.empty() && bare_uuid(old) == bare_uuid(plan.old_id)
                                        ? bare_uuid(plan.new_id)
                                        : random_uuid();
                if (plan.new_id.empty()) plan.old_id = old;
                std::string value = (istarts_with_ascii(old, "urn:uuid:") ? "urn:uuid:" : "") + fresh;
                if (plan.new_id.empty()) plan.new_id = value;
                if (content_end >= t.end) edits.push_back({t.end, content_end, value});
                return end;
            }
        } else if (m == Meta::modified && epub3) {
            if (t.empty)
                edits.push_back(
                    {t.start, end,
                     "<meta property=\"dcterms:modified\">" + std::string(FIXED_MODIFIED) + "</meta>"});
            else
                edits.push_back({t.end, content_end, std::string(FIXED_MODIFIED)});
            return end;
        }
        edits.push_back({t.start, end, {}});
        if (!id.empty()) removed_ids.insert(id);
        return end;
    });
    return out ? std::move(*out) : std::string(xml);
}

std::string clean_navigation(std::string_view xml, const Plan& plan) {
    ElementEnds ends(xml);
    auto out = edit_tags(xml, [&](const XmlTag& t, std::vector<XmlEdit>& edits) -> std::size_t {
        std::string_view local = xml_local_name(t.name);
        bool author = local == "docAuthor";
        bool meta = local == "meta";
        if (!author && !meta) return 0;
        std::string_view name = attr_value(t, "name");
        std::size_t end = ends.end(t);
        if (end == std::string_view::npos) return 0;
        if (author || name == "dtb:generator") {
            edits.push_back({t.start, end, {}});
            return end;
        }
        // The navigation file repeats the book's identifier, which must match the package's; a
        // UUID there that is not the package's is the author's copy's too and is replaced alike.
        if (name != "dtb:uid") return end;
        for (const auto& a : t.attrs) {
            if (xml_local_name(a.name) != "content") continue;
            std::string value(trim_ascii(xml_unescaped(a.value)));
            if (!is_uuid(value)) continue;
            std::string fresh = !plan.new_id.empty() && bare_uuid(value) == bare_uuid(plan.old_id)
                                    ? bare_uuid(plan.new_id)
                                    : plan.spare_id;
            std::string replaced = (istarts_with_ascii(value, "urn:uuid:") ? "urn:uuid:" : "") + fresh;
            edits.push_back({a.value_start, a.value_start + a.value.size(), xml_escaped(replaced)});
        }
        return end;
    });
    return out ? std::move(*out) : std::string(xml);
}

void clean_package(const SourcePackage& src, PackageSink& sink, const ScrubOptions& opts) {
    const bool everything = !opts.gps_only();
    Plan plan;
    auto opfs = package_documents(src);
    if (opfs.empty()) throw ScrubError(tr(NO_PACKAGE_DOCUMENT));
    if (everything) {
        plan.spare_id = random_uuid();
        for (const auto& n : src.names())
            if (is_xmp_member(n) || n == CALIBRE_BOOKMARKS) plan.dropped.insert(n);
        for (const auto& opf : opfs) {
            auto data = read_part(src, opf);
            if (!data) throw ZipError("the package document cannot be read");
            plan.opf = opf;
            std::string xml = clean_package_document(utf8_text(*data), plan);
            if (xml != *data) plan.opf_xml[opf] = std::move(xml);
        }
    }
    write_clean_copy(
        src, sink, everything, [&](const std::string& name) { return !plan.dropped.contains(name); },
        [&](std::size_t i, const std::string& name) -> std::optional<std::string> {
            if (auto opf = plan.opf_xml.find(name); opf != plan.opf_xml.end()) return std::move(opf->second);
            if (everything && is_navigation(name)) {
                auto data = read_part(src, i);
                if (!data) throw ZipError("a part cannot be read");
                std::string xml = clean_navigation(utf8_text(*data), plan);
                if (xml == *data) return std::nullopt;
                return xml;
            }
            if (is_picture_member(src, i)) return cleaned_picture(src, i, opts);
            return std::nullopt;
        });
}

}  // namespace

std::vector<Field> _inspect_epub(const fs::path& path) {
    return inspect_checked(open_package<Unreadable>(path, OPEN_FAILED), inspect_package, OPEN_FAILED);
}

std::vector<Field> inspect_epub_bytes(ByteSpan data) {
    return inspect_checked(open_package<Unreadable>(data, OPEN_FAILED), inspect_package, OPEN_FAILED);
}

void _scrub_epub(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    scrub_to_file(open_package<ScrubError>(path, OPEN_FAILED), out, opts, clean_package, CLEAN_FAILED);
}

}  // namespace quietfile::engine
