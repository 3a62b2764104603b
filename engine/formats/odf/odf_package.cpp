/*
 * Opens, reads and rewrites ZIP packages for the readers and cleaners built on top, and keeps
 * their failures in order. Parts are read whole under a size cap, and their markup is walked tag
 * by tag, with ElementEnds supplying each element's range and text. write_clean_copy puts the
 * mimetype first, then asks its callbacks which members to keep and which to replace.
 * scrub_to_file wraps that step: it refuses duplicate names before any output, then sorts errors
 * into system errors and ScrubError.
 */
#include "engine/formats/odf/odf_package.h"

#include <algorithm>
#include <system_error>

#include "engine/core/file_refs.h"
#include "engine/core/registry.h"
#include "engine/io/bytes.h"
#include "engine/io/durable.h"
#include "i18n/i18n.h"

namespace quietfile::engine::odf {

using i18n::tr;

// The caller picks the error type, Unreadable for revealing and ScrubError for cleaning. The
// message must have a place for {e}.
template <class Error>
SourcePackage open_package(const fs::path& path, const char* message) {
    try {
        return SourcePackage::open_file(path);
    } catch (const ZipError& e) {
        throw Error(tr(message, {{"e", e.what()}}));
    }
}

template <class Error>
SourcePackage open_package(ByteSpan data, const char* message) {
    try {
        return SourcePackage::open_memory(data);
    } catch (const ZipError& e) {
        throw Error(tr(message, {{"e", e.what()}}));
    }
}

// The template bodies live in this file, so other files can link only against the combinations
// named here; a new one needs its own line.
template SourcePackage open_package<Unreadable>(const fs::path&, const char*);
template SourcePackage open_package<ScrubError>(const fs::path&, const char*);
template SourcePackage open_package<Unreadable>(ByteSpan, const char*);

// Two failures are told apart: a part that can't be unpacked gives null, for the caller to judge,
// while one over the cap throws.
std::optional<std::string> read_part(const SourcePackage& pkg, std::size_t i) {
    std::optional<std::string> data;
    try {
        data = pkg.read(i, MAX_PART_BYTES);
    } catch (const ZipError&) {
        return std::nullopt;
    }
    // Stands outside the try block on purpose of order: inside it, this ZipError would be caught
    // just above and turned into null.
    if (!data) throw ZipError("a part unpacks to more than 512 MiB");
    return data;
}
static_assert(MAX_PART_BYTES == 512ull << 20, "the message names the part cap");

std::optional<std::string> read_part(const SourcePackage& pkg, std::string_view name) {
    auto i = pkg.find(name);
    if (!i) return std::nullopt;
    return read_part(pkg, *i);
}

std::string_view base_name(std::string_view name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The folder is cut off first, so a dot in its name doesn't count: Pictures/A.PNG gives ".png" and
// v1.2/cover gives an empty string.
std::string extension_of_member(std::string_view name) {
    std::string_view base = base_name(name);
    std::size_t dot = base.rfind('.');
    return dot == std::string_view::npos ? std::string() : ascii_lower(base.substr(dot));
}

std::size_t ElementEnds::end(const XmlTag& t, std::size_t* content_end) {
    // Names whose end wasn't found are remembered, so a damaged part with thousands of such tags
    // isn't searched to its end for each of them. content_end is left untouched on this path, and
    // callers must test the result first.
    if (std::find(unclosed_.begin(), unclosed_.end(), t.name) != unclosed_.end())
        return std::string_view::npos;
    std::size_t e = element_end(xml_, t, content_end);
    if (e == std::string_view::npos) unclosed_.emplace_back(t.name);
    return e;
}

// Joins the text between the tags inside an element: a, then a nested element with b, then c gives
// "abc". Empty for an element with no content or no end.
std::string ElementEnds::text(const XmlTag& t) {
    std::size_t content_end = 0;
    if (end(t, &content_end) == std::string_view::npos || content_end <= t.end) return {};
    std::string_view inner = xml_.substr(t.end, content_end - t.end);
    std::string text;
    for (std::size_t p = 0; p < inner.size();) {
        std::size_t lt = inner.find('<', p);
        text.append(inner.substr(p, lt == std::string_view::npos ? std::string_view::npos : lt - p));
        if (lt == std::string_view::npos) break;
        std::size_t gt = inner.find('>', lt);
        if (gt == std::string_view::npos) break;
        p = gt + 1;
    }
    // Unescaping comes after the tags are stripped; the other way round, an escaped angle bracket
    // in the text would be taken for a tag.
    return std::string(trim_ascii(xml_unescaped(text)));
}

// An element that isn't picked is still entered, so one nested in it can go. A picked one is
// skipped whole, which keeps the edits from overlapping.
std::string drop_elements(std::string_view xml, const TagPick& pick) {
    ElementEnds ends(xml);
    auto out = edit_tags(xml, [&](const XmlTag& t, std::vector<XmlEdit>& edits) -> std::size_t {
        if (!pick(t, ends)) return 0;
        std::size_t end = ends.end(t);
        if (end == std::string_view::npos) return 0;
        edits.push_back({t.start, end, {}});
        return end;
    });
    return out ? std::move(*out) : std::string(xml);
}

void for_each_element(std::string_view xml, const std::function<bool(const XmlTag&)>& pick,
                      const std::function<void(const XmlTag&, std::string)>& fn) {
    ElementEnds ends(xml);
    edit_tags(xml, [&](const XmlTag& t, std::vector<XmlEdit>&) -> std::size_t {
        if (!pick(t)) return 0;
        std::size_t end = ends.end(t);
        if (end == std::string_view::npos) return 0;
        fn(t, ends.text(t));
        return end;
    });
}

void add_once(std::vector<Field>& out, Field f) {
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(std::move(f));
}

// Blank names are passed over before the count, so they don't use up places in the list.
void add_names(std::vector<Field>& out, std::string_view group, std::string_view label,
               const std::vector<std::string>& names) {
    std::size_t listed = 0;
    for (const auto& n : names) {
        std::string v = utf8_text(n);
        if (!_nonempty(v)) continue;
        if (++listed > MAX_LISTED_NAMES) break;
        add_once(out, _field(group, label, v, true));
    }
}

bool is_picture_member(const SourcePackage& pkg, std::size_t i) {
    const std::string& name = pkg.name(i);
    // Markup is ruled out by name before any bytes are read; the format table then judges the rest
    // by their first bytes.
    if (name.ends_with("/") || name.ends_with(".xml")) return false;
    try {
        return member_readable(as_bytes(pkg.read_head(i, SNIFF_BYTES)));
    } catch (const ZipError&) {
        return false;
    }
}

void add_picture_fields(std::vector<Field>& out, const SourcePackage& pkg, std::size_t i) {
    try {
        auto data = pkg.read(i, MAX_PICTURE_BYTES);
        if (!data) return;
        for (auto& f : read_member(as_bytes(*data), extension_of_member(pkg.name(i))))
            add_once(out, std::move(f));
    } catch (const ZipError&) {
    }
}

// Null stands for "copy the member as stored", and covers a picture that can't be read, is over
// the cap, can't be cleaned or comes out unchanged.
std::optional<std::string> cleaned_picture(const SourcePackage& pkg, std::size_t i,
                                           const ScrubOptions& opts) {
    std::optional<std::string> data;
    try {
        data = pkg.read(i, MAX_PICTURE_BYTES);
    } catch (const ZipError&) {
        return std::nullopt;
    }
    if (!data) return std::nullopt;
    auto cleaned = clean_member(as_bytes(*data), extension_of_member(pkg.name(i)), opts);
    // A picture the format table cannot clean stays as it is stored.
    if (!cleaned) return std::nullopt;
    std::string out(cleaned->begin(), cleaned->end());
    if (out == *data) return std::nullopt;
    return out;
}

// Written anew rather than copied raw, so the copy's mimetype is uncompressed even where the
// source had it compressed. It keeps the source entry's date and time.
void write_mimetype(PackageWriter& w, const SourcePackage& src, std::size_t i) {
    auto data = src.read(i, MAX_MIMETYPE_BYTES);
    if (!data) throw ZipError("the mimetype member is too long");
    CentralEntry e = src.entry(i);
    PackageMember m;
    m.name = "mimetype";
    m.data = std::move(*data);
    m.deflate = false;
    m.dos_time = e.dos_time;
    m.dos_date = e.dos_date;
    w.add(m);
}

// Returns normally when the failure isn't a recognised write error, so the caller must go on to
// throw its own.
void rethrow_write_failure(const ZipError& e) {
    if (e.sys_errno != 0 &&
        classify_write_error(std::error_code(e.sys_errno, std::generic_category())) != WriteFailure::other)
        throw std::system_error(e.sys_errno, std::generic_category(), e.what());
}

// Sorting a copy of the names brings equal ones side by side, where one pass finds them.
void refuse_duplicate_names(const SourcePackage& src) {
    std::vector<std::string> names = src.names();
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end())
        throw ScrubError(
            tr(N_("This package is damaged: two of its parts have the same name, so Quietfile can't "
                  "clean it safely.")));
}

void write_clean_copy(const SourcePackage& src, PackageSink& sink, bool fixed_times, const KeepMember& keep,
                      const CleanMember& clean) {
    PackageWriter writer(sink);
    // Set before the first member is added, so that it holds for the mimetype too.
    if (fixed_times) writer.fix_times();
    if (auto m = src.find("mimetype")) write_mimetype(writer, src, *m);
    for (std::size_t i = 0; i < src.count(); ++i) {
        const std::string& name = src.name(i);
        if (name == "mimetype" || !keep(name)) continue;
        if (auto cleaned = clean(i, name))
            writer.replace(src, i, std::move(*cleaned));
        else
            writer.copy_raw(src, i);
    }
    writer.close();
}

std::vector<Field> inspect_checked(const SourcePackage& pkg, const InspectPackage& inspect,
                                   const char* open_failed) {
    try {
        return inspect(pkg);
    } catch (const ZipError& e) {
        throw Unreadable(tr(open_failed, {{"e", e.what()}}));
    }
}

void scrub_to_file(const SourcePackage& src, OutputFile& out, const ScrubOptions& opts,
                   const CleanPackage& clean, const char* clean_failed) {
    refuse_duplicate_names(src);
    try {
        FileSink sink(out);
        clean(src, sink, opts);
    } catch (const ZipError& e) {
        // Must come first: the ScrubError below carries only text and would lose the system's
        // error code.
        rethrow_write_failure(e);
        throw ScrubError(tr(clean_failed, {{"e", e.what()}}));
    }
}

std::string user_file_reference(std::string_view raw) {
    std::string v = xml_unescaped(trim_ascii(raw));
    if (v.empty() || !is_local_target(v)) return {};
    // Only file: addresses are decoded, as a percent sign in a plain path is part of the name.
    // My%20plan.odt in such an address is shown as My plan.odt.
    if (istarts_with_ascii(v, "file:")) v = percent_decoded(v);
    return path_group(v) == GROUP_IDENTITY ? v : std::string();
}

// ---- The first member ----

std::string_view leading_mimetype(ByteSpan head) {
    // The fixed part of a ZIP local header; the name and the extra field follow it. For a plain
    // .odt the content starts at 30 + 8 + 0 = 38 and its 39 characters end at 77, all of which
    // must lie within head.
    constexpr std::size_t LOCAL_HEADER = 30;
    if (head.size() < LOCAL_HEADER || !starts_with(head, "PK\x03\x04")) return {};
    std::uint16_t method = le16_at(head, 8);
    std::uint32_t size = le32_at(head, 18);
    std::uint16_t name_len = le16_at(head, 26);
    std::uint16_t extra_len = le16_at(head, 28);
    if (method != 0 || name_len != 8 || size > MAX_MIMETYPE_BYTES) return {};
    std::size_t data_at = LOCAL_HEADER + name_len + extra_len;
    // The first test keeps the subtraction from wrapping below zero, and both must pass before the
    // subspans below are taken.
    if (head.size() < data_at || head.size() - data_at < size) return {};
    if (as_chars(head.subspan(LOCAL_HEADER, name_len)) != "mimetype") return {};
    return trim_ascii(as_chars(head.subspan(data_at, size)));
}

bool is_opendocument_type(std::string_view mimetype) {
    static constexpr std::string_view TYPES[] = {"text", "spreadsheet", "presentation", "graphics"};
    constexpr std::string_view PREFIX = "application/vnd.oasis.opendocument.";
    if (!mimetype.starts_with(PREFIX)) return false;
    std::string_view kind = mimetype.substr(PREFIX.size());
    // The suffix is 9 characters long, so "text-template" becomes "text" and templates pass by the
    // same four names.
    if (kind.ends_with("-template")) kind.remove_suffix(9);
    return std::find(std::begin(TYPES), std::end(TYPES), kind) != std::end(TYPES);
}

}  // namespace quietfile::engine::odf
