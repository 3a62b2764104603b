// The table of formats and what derives from it. The extension and category questions that
// every caller asks (`category_for`, `is_supported`, `supported_exts_sorted`) are declared in
// findings.h and answered from the same table.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/format.h"

namespace quietfile::engine {

// Every format, in the order the self-check runs them.
std::span<const Format* const> formats();

// The format that claims a path's extension; null when none does.
const Format* format_for(const fs::path& path);

// The format that reads a file and the kind its content is: the first format whose sniff knows
// the file's first bytes, else the one that claims its extension (with no kind then). Null when
// neither, or when the file cannot be read (the reader then says why). `named_as`, when given,
// is the name whose extension counts (a copy read before it has its own name).
struct FormatChoice {
    const Format* format = nullptr;
    const FileKind* kind = nullptr;
};
FormatChoice format_of_file(const fs::path& path, const fs::path& named_as = {});
// The note the reveal adds when a file's content is a kind that its extension does not name.
std::optional<Field> name_mismatch(const FormatChoice& choice, const fs::path& path);
// That note's text for a file of `kind` whose name ends in `ext` ("The file is an AVI video named
// .mp4"), in the current language.
std::string file_type_note(const FileKind& kind, std::string_view ext);

// A member of a container (a picture inside a document), read or cleaned in memory by the
// format its content is, else the one its name's extension `ext` gives, when that format reads
// bytes. Reading gives nothing, and cleaning nothing, when no such format takes it or it fails:
// the container decides what a member it cannot clean becomes.
std::vector<Field> read_member(ByteSpan data, std::string_view ext);
// Whether a member's first bytes are recognised by a format that reads bytes, and whether its
// name's extension (".png") is claimed by one.
bool member_readable(ByteSpan head);
bool member_ext_readable(std::string_view ext);
std::optional<Bytes> clean_member(ByteSpan data, std::string_view ext, const ScrubOptions& opts);

// The preview of a file by the format its content is (see PreviewMaker); nothing for a format
// without previews.
std::optional<Preview> preview(const fs::path& path, int max_px = 88);

// Whether files of this name can be cleaned (a format claims them and has a cleaner).
bool can_clean(const fs::path& path);

// `inspect`, keeping the source as its format's reader opened it in `source` when the format
// keeps one (null otherwise, and after a failure), for that format's `clean_opened`.
InspectResult inspect_opening(const fs::path& path, std::unique_ptr<OpenedSource>& source);
// `inspect` of a clean copy whose coded data is its source's, through the format's `read_copy`
// where it has one: structure and metadata, no decoding.
InspectResult inspect_copy(const fs::path& path);
// `inspect` (or `inspect_copy`, when `copy_of_source`) of an output not yet in place: its bytes
// are read through `read` (which may have no name of its own) and its format is the one its
// name `named_as` gives it.
InspectResult inspect_output(const fs::path& read, const fs::path& named_as, bool copy_of_source);

// Each category once, in table order, with the English tag the page shows for it.
std::vector<std::pair<std::string_view, std::string_view>> category_labels();

}  // namespace quietfile::engine
