// The SVG row of the format table, and its reader and cleaner over files and over bytes. A
// drawing is read whole (it is text, bounded by MAX_SVG_BYTES), and its copy is written whole.
#include <optional>

#include "engine/core/describe.h"
#include "engine/formats/svg/limits.h"
#include "engine/formats/svg/svg.h"
#include "engine/io/fileio.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

namespace {

constexpr FileKind SVG_KIND{N_("SVG drawing"), SVG_EXTS};

const FileKind* sniff_file(ByteSpan head) { return svg::sniff(as_chars(head)) ? &SVG_KIND : nullptr; }

Bytes read_drawing(const fs::path& path) {
    try {
        InputFile in(path);
        if (in.size() > svg::MAX_SVG_BYTES) throw svg::ScanError(svg::Problem::too_large);
        Bytes data(std::size_t(in.size()));
        if (in.read_at(0, data.data(), data.size()) != data.size())
            throw std::system_error(std::make_error_code(std::errc::io_error));
        return data;
    } catch (const svg::ScanError& e) {
        throw Unreadable(svg::message(e.problem));
    } catch (const std::exception& e) {
        throw Unreadable(i18n::tr(N_("Quietfile couldn't read this drawing ({e})."), {{"e", describe(e)}}));
    }
}

std::vector<Field> reveal(ByteSpan data) {
    try {
        return svg::analyse(as_chars(data), svg::Mode::reveal).fields;
    } catch (const svg::ScanError& e) {
        throw Unreadable(svg::message(e.problem));
    }
}

std::string clean(ByteSpan data, const ScrubOptions& opts) {
    std::string_view text = as_chars(data);
    svg::Plan plan;
    try {
        plan = svg::analyse(text, opts.gps_only() ? svg::Mode::location : svg::Mode::everything, opts);
    } catch (const svg::ScanError& e) {
        throw ScrubError(svg::message(e.problem));
    }
    if (plan.edits.empty()) return std::string(text);
    std::string copy = svg::apply(text, plan.edits);
    // The copy is cut from a well-formed source; one that no longer scans is not written out.
    try {
        (void)svg::scan(copy);
    } catch (const svg::ScanError&) {
        throw ScrubError(std::string(NOT_CLEANED_SAFELY));
    }
    return copy;
}

}  // namespace

std::vector<Field> _inspect_svg(const fs::path& path) { return reveal(read_drawing(path)); }

void _scrub_svg(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    Bytes data;
    try {
        data = read_drawing(path);
    } catch (const Unreadable& e) {
        throw ScrubError(e.what());
    }
    std::string copy = clean(data, opts);
    out.write(as_bytes(copy));
}

std::vector<Field> _inspect_svg_bytes(ByteSpan data) {
    if (data.size() > svg::MAX_SVG_BYTES) throw Unreadable(svg::message(svg::Problem::too_large));
    return reveal(data);
}

Bytes _scrub_svg_bytes(ByteSpan data, const ScrubOptions& opts) {
    if (data.size() > svg::MAX_SVG_BYTES) throw ScrubError(svg::message(svg::Problem::too_large));
    std::string copy = clean(data, opts);
    return Bytes(copy.begin(), copy.end());
}

const Format SVG_FORMAT = {
    .id = "svg",
    .category = "image",
    .extensions = SVG_EXTS,
    .read = _inspect_svg,
    .clean = _scrub_svg,
    .selfcheck = _check_svg,
    .selfcheck_claim = "svg editor traces and metadata removed",
    .label = N_("IMAGE"),
    .sniff = sniff_file,
    .read_bytes = _inspect_svg_bytes,
    .clean_bytes = _scrub_svg_bytes,
};

}  // namespace quietfile::engine
