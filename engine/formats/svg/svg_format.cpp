// The SVG row of the format table, and its reader and cleaner over files and over bytes. A
// drawing is read whole (it is text, bounded by MAX_SVG_BYTES, inflated first when it is
// compressed), and its copy is written whole.
#include <optional>

#include "engine/core/describe.h"
#include "engine/formats/svg/limits.h"
#include "engine/formats/svg/svg.h"
#include "engine/io/fileio.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

namespace {

constexpr std::string_view PLAIN_EXTS[] = {".svg"};
constexpr std::string_view COMPRESSED_EXTS[] = {".svgz"};
constexpr FileKind SVG_KIND{N_("SVG drawing"), PLAIN_EXTS};
constexpr FileKind SVGZ_KIND{N_("compressed SVG drawing"), COMPRESSED_EXTS};

const FileKind* sniff_file(ByteSpan head) {
    if (svg::is_gzip(head)) {
        try {
            return svg::sniff(svg::gunzip(head, 4 * SNIFF_BYTES, true)) ? &SVGZ_KIND : nullptr;
        } catch (const svg::ScanError&) {
            return nullptr;
        }
    }
    return svg::sniff(as_chars(head)) ? &SVG_KIND : nullptr;
}

// The drawing's text: the file as it is, or inflated into `inflated` when it is compressed.
std::string_view text_of(ByteSpan data, std::string& inflated) {
    if (!svg::is_gzip(data)) return as_chars(data);
    inflated = svg::gunzip(data, svg::MAX_SVG_BYTES);
    return inflated;
}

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
        std::string inflated;
        return svg::analyse(text_of(data, inflated), svg::Mode::reveal).fields;
    } catch (const svg::ScanError& e) {
        throw Unreadable(svg::message(e.problem));
    }
}

// The clean copy's bytes: the source's own when there is nothing to remove, compressed again
// when the source was compressed.
Bytes clean(ByteSpan data, const ScrubOptions& opts) {
    std::string inflated;
    std::string_view text;
    svg::Plan plan;
    try {
        text = text_of(data, inflated);
        plan = svg::analyse(text, opts.gps_only() ? svg::Mode::location : svg::Mode::everything, opts);
    } catch (const svg::ScanError& e) {
        throw ScrubError(svg::message(e.problem));
    }
    if (plan.edits.empty()) return Bytes(data.begin(), data.end());
    std::string copy = svg::apply(text, plan.edits);
    // The copy is cut from a well-formed source; one that no longer scans is not written out.
    try {
        (void)svg::scan(copy);
    } catch (const svg::ScanError&) {
        throw ScrubError(std::string(NOT_CLEANED_SAFELY));
    }
    if (svg::is_gzip(data)) return svg::gzip(copy);
    return Bytes(copy.begin(), copy.end());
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
    out.write(clean(data, opts));
}

std::vector<Field> _inspect_svg_bytes(ByteSpan data) {
    if (data.size() > svg::MAX_SVG_BYTES) throw Unreadable(svg::message(svg::Problem::too_large));
    return reveal(data);
}

Bytes _scrub_svg_bytes(ByteSpan data, const ScrubOptions& opts) {
    if (data.size() > svg::MAX_SVG_BYTES) throw ScrubError(svg::message(svg::Problem::too_large));
    return clean(data, opts);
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
