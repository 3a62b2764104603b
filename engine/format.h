// What the engine knows about one kind of file: its names, its reader, its cleaner and its
// self-check step. Each format's folder defines one Format; engine/core/registry.cpp lists them,
// and the category lists, the supported extensions, the self-check and the page's category
// labels all derive from that list.
//
// Reader: takes the absolute path, returns its findings in its own order, or throws Unreadable.
// Cleaner: clean(src, out, opts) writes the complete clean file into `out`, which the scrub
// driver opened on an empty temporary file; it never touches the source and never creates,
// renames or deletes a file (the driver flushes `out`, and removes it when the cleaner throws).
// It throws ScrubError with a user-facing message; input/output failures may escape as
// std::system_error (std::filesystem::filesystem_error included).
// Sniff: recognises the format's files by their first bytes, so that a file is read as what it
// is whatever its name says (a PNG saved as .jpg is read as a PNG).
// Self-check step: builds its fixture in the given folder, runs it through `inspect` and `scrub`
// and throws SelftestFailure when a check does not hold.
//
// A format whose reading is costly (a photo is decoded to prove it readable) can also keep what
// its reader learned for its cleaner, so that `scrub` reads and decodes the source once:
// `open` reads like `read` and returns the opened source with the findings, `clean_opened`
// cleans from that opened source, and `read_copy` re-reads a clean copy whose coded data is the
// source's own (the cleaner says so) for its structure and metadata only, without decoding it.
// A format sets all three or none.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/findings.h"
#include "engine/core/scrub.h"
#include "engine/io/bytes.h"

namespace quietfile::engine {

class OutputFile;

using Reader = std::vector<Field> (*)(const fs::path& path);
using Cleaner = void (*)(const fs::path& src, OutputFile& out, const ScrubOptions& opts);
using SelfcheckStep = void (*)(const fs::path& dir);

// A source as its format's reader opened it (its bytes, its kind, that it decoded); each format
// that keeps one derives its own.
class OpenedSource {
  public:
    virtual ~OpenedSource() = default;
};

// The findings of a source together with the source as the reader opened it.
struct OpenedReading {
    std::vector<Field> fields;
    std::unique_ptr<OpenedSource> source;
};

// What a clean copy's coded data (a photo's compressed picture) is: written anew by the cleaner,
// or the source's own bytes in the source's own order, which decode exactly as the source did.
// `damaged_source` is the source's own coded data that does not decode (the copy is exactly as
// readable as the source); `undecoded_source` is the source's own coded data in a coding nothing
// here decodes (JPEG 2000 in HEIF); `encoded_again` is a picture the cleaner had to encode again.
// The result tells the user of each.
enum class CopiedData { rewritten, source, damaged_source, undecoded_source, encoded_again };

// One kind of file that a format reads, as its content tells it: its name as the reveal gives
// it ("PNG picture", a translation key) and the extensions such files go by.
struct FileKind {
    std::string_view name;
    std::span<const std::string_view> extensions;
};
// Recognises a format's files by their first bytes (up to SNIFF_BYTES of them, fewer for a
// short file): the kind the content is, or null when it is none of this format's.
using Sniff = const FileKind* (*)(ByteSpan head);
inline constexpr std::size_t SNIFF_BYTES = 1024;

// The reader and cleaner on bytes in memory, for a file that is a member of another (a picture
// inside an Office document): they answer as `read` and `clean` do, the cleaner returning the
// whole clean file.
using BytesReader = std::vector<Field> (*)(ByteSpan data);
using BytesCleaner = Bytes (*)(ByteSpan data, const ScrubOptions& opts);

// A card's preview: an encoded picture and its media type ("image/png").
struct Preview {
    std::string mime;
    Bytes bytes;
};
// The preview of a file fitting a square of 2 × max_px pixels, upright, its first frame or page;
// nothing when there is none or anything fails. Never throws.
using PreviewMaker = std::optional<Preview> (*)(const fs::path& path, int max_px);

using OpeningReader = OpenedReading (*)(const fs::path& path);
using OpenedCleaner = CopiedData (*)(const OpenedSource& source, OutputFile& out, const ScrubOptions& opts);
using CopyReader = std::vector<Field> (*)(const fs::path& copy);

struct Format {
    std::string_view id;        // "image", "pdf", "office", "mp4", "id3"
    std::string_view category;  // the category records carry: "image", "pdf", "office", "av" or "archive"
    std::span<const std::string_view> extensions;  // lower case, with the dot; no two formats share one
    Reader read;
    Cleaner clean;  // null for a format that is read but cannot be cleaned yet
    SelfcheckStep selfcheck;
    std::string_view selfcheck_claim;  // what the step proves, as the summary line says it
    std::string_view label;            // the category's English tag on the page (a translation key)
    OpeningReader open = nullptr;
    OpenedCleaner clean_opened = nullptr;
    CopyReader read_copy = nullptr;
    // How its files are told by their content; the registry tries every format's before it
    // goes by the extension.
    Sniff sniff = nullptr;
    BytesReader read_bytes = nullptr;
    BytesCleaner clean_bytes = nullptr;
    PreviewMaker preview = nullptr;
    // A container that other formats are built on (a ZIP archive holds Office and OpenDocument
    // files): its sniff yields to the format that the file's extension names.
    bool generic_container = false;
};

}  // namespace quietfile::engine
