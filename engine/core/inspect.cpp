/*
 * Turns a path into an `InspectResult`: `inspect_by` checks the file, picks its format, runs the
 * reading step it was given, then derives the summary and counts from the fields. The public
 * functions differ in that step, and `inspect_output` also in the name the file is judged by.
 * Failures while reading become a message on a result whose `ok` stays false, so callers test `ok`
 * and not exceptions.
 */
#include <algorithm>
#include <exception>
#include <functional>

#include "engine/core/findings.h"
#include "engine/core/registry.h"
#include "engine/io/path_text.h"
#include "engine/mark/download_mark.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

namespace {

using ReadFn = std::function<std::vector<Field>(const Format& format, const fs::path& path)>;

// The inspection with the format's reading step chosen by the caller; the format is the one
// `named_as` gives (the file's own name unless it is read through another).
InspectResult inspect_by(const fs::path& given, const ReadFn& read, const fs::path& named_as = {}) {
    InspectResult r;
    fs::path path = normalize_path(given);
    // Only the shown name, the category and the extension follow `named_as`; the bytes, the size
    // and the download mark come from `path`.
    const fs::path& name = named_as.empty() ? path : named_as;
    r.path = utf8_of(path);
    r.name = utf8_name(name);
    // Provisional, from the extension alone, so that a failed result has a category too; a
    // successful read replaces it with that of the format that did the reading.
    r.category = category_for(name);
    try {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            // A pipe or a device named on the command line is there, just not a file to read.
            r.message = fs::exists(path, ec)
                            ? N_("That isn't a regular file (such as a device or a pipe), so "
                                 "Quietfile can't read it.")
                            : N_("That file isn't there anymore.");
            return r;
        }
        auto size = fs::file_size(path, ec);
        if (!ec) r.size = size;

        FormatChoice choice = format_of_file(path, name);
        const Format* format = choice.format;
        if (!format || !format->read) {
            r.message = N_("Quietfile can't read metadata from this type yet.");
            r.unsupported_type = true;
            return r;
        }
        // Content that only looks like another format (its first bytes and nothing more) is
        // read as its extension says, with that format's message when it fails there too.
        const Format* by_ext = format_for(name);
        std::vector<Field> fields;
        try {
            try {
                fields = read(*format, path);
            } catch (const Unreadable&) {
                // A second attempt needs a format recognised by content and a different, readable
                // one claimed by the extension: bytes sniffed as PDF under a name the SVG format
                // claims go to the SVG reader. Otherwise the rethrow reaches the handlers of the
                // outer `try`, as does a failure of the second read.
                if (!choice.kind || !by_ext || by_ext == format || !by_ext->read) throw;
                // With no kind, `name_mismatch` adds no note about the content that was just ruled
                // out.
                choice = {by_ext, nullptr};
                format = by_ext;
                fields = read(*format, path);
            }
        } catch (const Unreadable& e) {
            r.message = e.what();
            return r;
        } catch (const NotYetSupported&) {
            r.message = N_("Quietfile can't read metadata from this type yet.");
            r.unsupported_type = true;
            return r;
        } catch (const std::exception& e) {
            r.message = i18n::fill(N_("Couldn't read this file ({e})."), {{"e", e.what()}});
            return r;
        } catch (...) {
            r.message = i18n::fill(N_("Couldn't read this file ({e})."), {{"e", "unknown error"}});
            return r;
        }
        r.category = std::string(format->category);
        r.format = format;
        // The note and the download mark go in before `_dedupe`, so the summary, groups and
        // sensitive count cover them too.
        if (auto note = name_mismatch(choice, name)) fields.push_back(std::move(*note));
        auto mark = _zone_identifier_fields(path);
        fields.insert(fields.end(), mark.begin(), mark.end());
        r.fields = _dedupe(std::move(fields));
        r.ok = true;
        r.scrubbable = format->clean != nullptr;
        r.summary = _summarize(r.fields);
        r.groups = _group_counts(r.fields);
        r.sensitive_count =
            int(std::count_if(r.fields.begin(), r.fields.end(), [](auto& f) { return f.sensitive; }));
    } catch (const std::exception& e) {
        // Out of memory and the like: still a result, never an escape.
        std::uint64_t size = r.size;
        // A throw can come after `ok` and the fields were set, so a fresh result takes over only
        // the path, name, category and size.
        InspectResult failed;
        failed.path = r.path;
        failed.name = r.name;
        failed.category = r.category;
        failed.size = size;
        r = std::move(failed);
        r.message = i18n::fill(N_("Couldn't read this file ({e})."), {{"e", e.what()}});
    }
    return r;
}

}  // namespace

InspectResult inspect(const fs::path& path) {
    return inspect_by(path, [](const Format& f, const fs::path& p) { return f.read(p); });
}

InspectResult inspect_opening(const fs::path& path, std::unique_ptr<OpenedSource>& source) {
    // The reading step may never run, and a source left from an earlier call must not outlive
    // that.
    source.reset();
    InspectResult r = inspect_by(path, [&](const Format& f, const fs::path& p) {
        if (!f.open) return f.read(p);
        OpenedReading reading = f.open(p);
        source = std::move(reading.source);
        return std::move(reading.fields);
    });
    // A step after the read can still fail once `source` is set.
    if (!r.ok) source.reset();
    return r;
}

InspectResult inspect_copy(const fs::path& path) {
    return inspect_by(
        path, [](const Format& f, const fs::path& p) { return f.read_copy ? f.read_copy(p) : f.read(p); });
}

InspectResult inspect_output(const fs::path& read, const fs::path& named_as, bool copy_of_source) {
    return inspect_by(
        read,
        [copy_of_source](const Format& f, const fs::path& p) {
            // Without `read_copy` even an unchanged copy gets the full read.
            return copy_of_source && f.read_copy ? f.read_copy(p) : f.read(p);
        },
        named_as);
}

}  // namespace quietfile::engine
