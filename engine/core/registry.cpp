// The one table of the formats the engine reads and cleans. Adding a format adds its row here;
// the row order is the order of the self-check.
#include "engine/core/registry.h"

#include <algorithm>

#include "engine/formats/audio/audio.h"
#include "engine/formats/id3/id3.h"
#include "engine/formats/image/image.h"
#include "engine/formats/mp4/mp4.h"
#include "engine/formats/office/office.h"
#include "engine/formats/pdf/pdf.h"

namespace quietfile::engine {

namespace {

// Pointers, not copies: the rows are defined in other files, and their addresses are constants
// where copying their values would depend on the order in which the files are initialised.
const Format* const FORMATS[] = {
    &IMAGE_FORMAT, &OFFICE_FORMAT, &ID3_FORMAT, &MP4_FORMAT,  &PDF_FORMAT,
    &FLAC_FORMAT,  &WAV_FORMAT,    &OGG_FORMAT, &AIFF_FORMAT,
};

const Format* format_for_ext(std::string_view ext) {
    if (ext.empty()) return nullptr;
    for (const Format* f : FORMATS)
        if (in_set(ext, f->extensions)) return f;
    return nullptr;
}

}  // namespace

std::span<const Format* const> formats() { return FORMATS; }

const Format* format_for(const fs::path& path) { return format_for_ext(extension_of(path)); }

bool can_clean(const fs::path& path) {
    const Format* f = format_for(path);
    return f && f->clean;
}

std::vector<std::pair<std::string_view, std::string_view>> category_labels() {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    for (const Format* f : FORMATS) {
        bool listed =
            std::any_of(out.begin(), out.end(), [&](const auto& c) { return c.first == f->category; });
        if (!listed) out.emplace_back(f->category, f->label);
    }
    return out;
}

bool in_set(std::string_view ext, std::span<const std::string_view> set) {
    return std::find(set.begin(), set.end(), ext) != set.end();
}

std::vector<std::string> supported_exts_sorted() {
    std::vector<std::string> out;
    for (const Format* f : FORMATS)
        for (auto e : f->extensions) out.emplace_back(e.substr(1));
    std::sort(out.begin(), out.end());
    return out;
}

std::string category_for(const fs::path& path) {
    const Format* f = format_for(path);
    return f ? std::string(f->category) : "unknown";
}

bool is_supported(const fs::path& path) { return format_for(path) != nullptr; }

}  // namespace quietfile::engine
