// The one table of the formats the engine reads and cleans. Adding a format adds its row here;
// the row order is the order of the self-check.
#include "engine/core/registry.h"

#include <algorithm>
#include <iterator>

#include "engine/io/fileio.h"
#include "i18n/i18n.h"

#include "engine/formats/archive/archive.h"
#include "engine/formats/audio/audio.h"
#include "engine/formats/avi/avi.h"
#include "engine/formats/id3/id3.h"
#include "engine/formats/image/image.h"
#include "engine/formats/matroska/matroska.h"
#include "engine/formats/mp4/mp4.h"
#include "engine/formats/odf/odf.h"
#include "engine/formats/office/office.h"
#include "engine/formats/ole/ole.h"
#include "engine/formats/pdf/pdf.h"
#include "engine/formats/svg/svg.h"

namespace quietfile::engine {

using i18n::tr;

namespace {

// Pointers, not copies: the rows are defined in other files, and their addresses are constants
// where copying their values would depend on the order in which the files are initialised.
const Format* const FORMATS[] = {
    &IMAGE_FORMAT, &OFFICE_FORMAT, &ID3_FORMAT,  &MP4_FORMAT,      &PDF_FORMAT, &FLAC_FORMAT,
    &WAV_FORMAT,   &OGG_FORMAT,    &AIFF_FORMAT, &MATROSKA_FORMAT, &AVI_FORMAT, &SVG_FORMAT,
    &ODF_FORMAT,   &EPUB_FORMAT,   &OLE_FORMAT,  &ZIP_FORMAT,      &TAR_FORMAT,
};

const Format* format_for_ext(std::string_view ext) {
    if (ext.empty()) return nullptr;
    for (const Format* f : FORMATS)
        if (in_set(ext, f->extensions)) return f;
    return nullptr;
}

}  // namespace

std::span<const Format* const> formats() { return FORMATS; }

namespace {

// The length of an ID3v2 tag at the start of `head` (its header, body and footer), or 0 when
// there is none. Such a tag leads MP3 files and, from some taggers, FLAC files, and may be far
// longer than the bytes a sniff sees (cover art): the content is told by what follows it.
std::uint64_t leading_id3v2_length(ByteSpan head) {
    if (head.size() < 10 || head[0] != 'I' || head[1] != 'D' || head[2] != '3') return 0;
    std::uint64_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) {
        if (head[i] & 0x80) return 0;  // not a syncsafe size: not a tag header
        size = (size << 7) | head[i];
    }
    bool footer = head[3] >= 4 && (head[5] & 0x10);
    return 10 + size + (footer ? 10 : 0);
}

FormatChoice sniff_all(ByteSpan head) {
    for (const Format* f : FORMATS) {
        if (!f->sniff) continue;
        if (const FileKind* kind = f->sniff(head)) return {f, kind};
    }
    return {};
}

// What the content says, unless it only says "a generic container" and the extension names
// another format: a .docx that does not begin as the Office sniff knows is still a document,
// not a plain ZIP archive.
FormatChoice sniff_named(ByteSpan head, std::string_view ext) {
    FormatChoice sniffed = sniff_all(head);
    if (sniffed.format && sniffed.format->generic_container) {
        const Format* named = format_for_ext(ext);
        if (named && named != sniffed.format) return {named, nullptr};
    }
    return sniffed;
}

}  // namespace

FormatChoice format_of_file(const fs::path& path, const fs::path& named_as) {
    FormatChoice choice;
    std::string ext = extension_of(named_as.empty() ? path : named_as);
    try {
        InputFile file(path);
        std::uint8_t head[SNIFF_BYTES];
        std::size_t got = file.read_at(0, head, sizeof head);
        if (std::uint64_t tag = leading_id3v2_length(ByteSpan(head, got)); tag > 0 && tag < file.size()) {
            std::uint8_t after[SNIFF_BYTES];
            std::size_t n = file.read_at(tag, after, sizeof after);
            if (FormatChoice behind = sniff_named(ByteSpan(after, n), ext); behind.format) return behind;
        }
        if (FormatChoice sniffed = sniff_named(ByteSpan(head, got), ext); sniffed.format) return sniffed;
    } catch (const std::exception&) {
        // Unreadable here is unreadable to the format's reader too, which words it.
    }
    choice.format = format_for(named_as.empty() ? path : named_as);
    return choice;
}

namespace {

const Format* format_for_bytes(ByteSpan data, std::string_view ext) {
    if (std::uint64_t tag = leading_id3v2_length(data); tag > 0 && tag < data.size()) {
        ByteSpan after = data.subspan(std::size_t(tag));
        if (const Format* f = sniff_named(after.first(std::min(after.size(), SNIFF_BYTES)), ext).format)
            return f;
    }
    if (const Format* f = sniff_named(data.first(std::min(data.size(), SNIFF_BYTES)), ext).format) return f;
    return format_for_ext(ext);
}

}  // namespace

bool member_readable(ByteSpan head) {
    head = head.first(std::min(head.size(), SNIFF_BYTES));
    for (const Format* f : FORMATS)
        if (f->sniff && f->sniff(head)) return f->read_bytes != nullptr;
    return false;
}

bool member_ext_readable(std::string_view ext) {
    const Format* f = format_for_ext(ext);
    return f && f->read_bytes;
}

std::vector<Field> read_member(ByteSpan data, std::string_view ext) {
    const Format* f = format_for_bytes(data, ext);
    if (!f || !f->read_bytes) return {};
    try {
        return f->read_bytes(data);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<Bytes> clean_member(ByteSpan data, std::string_view ext, const ScrubOptions& opts) {
    const Format* f = format_for_bytes(data, ext);
    if (!f || !f->clean_bytes) return std::nullopt;
    try {
        return f->clean_bytes(data, opts);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Preview> preview(const fs::path& path, int max_px) {
    const Format* f = format_of_file(path).format;
    if (!f || !f->preview) return std::nullopt;
    return f->preview(path, max_px);
}

namespace {

// Whether a kind's English name is said with a vowel sound first, and so takes "an": a word by
// its first letter ("an Excel", "an Ogg"), capitals read letter by letter by the first letter's
// name ("an SVG", "an MP4", "a PDF") unless they are said as a word ("a FLAC", "a HEIF").
bool takes_an(std::string_view name) {
    std::string_view word = name.substr(0, name.find_first_of(" ,("));
    if (word.empty()) return false;
    static constexpr std::string_view SAID_AS_WORDS[] = {"AIFF", "EPUB", "FLAC", "GIF", "HEIC", "HEIF",
                                                         "JPEG", "TAR",  "TIFF", "WAV", "ZIP"};
    bool capitals = word.size() > 1 && std::all_of(word.begin(), word.end(), [](char c) {
                        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                    });
    if (capitals &&
        std::find(std::begin(SAID_AS_WORDS), std::end(SAID_AS_WORDS), word) == std::end(SAID_AS_WORDS))
        return std::string_view("AEFHILMNORSX").find(word[0]) != std::string_view::npos;
    return std::string_view("AEIOUaeiou").find(word[0]) != std::string_view::npos;
}

}  // namespace

std::string file_type_note(const FileKind& kind, std::string_view ext) {
    // Two texts, for the English article; the other languages translate them alike.
    std::string_view text = takes_an(kind.name) ? N_("The file is an {format} named {ext}")
                                                : N_("The file is a {format} named {ext}");
    return tr(text, {{"format", tr(kind.name)}, {"ext", std::string(ext)}});
}

std::optional<Field> name_mismatch(const FormatChoice& choice, const fs::path& path) {
    std::string ext = extension_of(path);
    if (!choice.kind || ext.empty() || in_set(ext, choice.kind->extensions)) return std::nullopt;
    return _field(GROUP_OTHER, N_("File type"), file_type_note(*choice.kind, split_stem_ext(path).second),
                  false);
}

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
