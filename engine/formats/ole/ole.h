// Older Office files (Word, Excel and PowerPoint 97–2003) and the compound files that Office
// packages embed as objects: the format row, the reader and the in-place cleaner. The cleaner
// rewrites only the bytes of the values it removes, each with the same length, so every sector
// chain and the rest of the file stay as they were.
#pragma once

#include <string_view>
#include <vector>

#include "engine/format.h"
#include "engine/formats/ole/cfb.h"

namespace quietfile::engine {

inline constexpr std::string_view OLE_EXTS[] = {".doc", ".dot", ".xls", ".xlt", ".ppt", ".pot", ".pps"};

extern const Format OLE_FORMAT;

// Shown where the reveal and the card tell of names that the clean copy keeps.
inline constexpr std::string_view NAMES_KEPT_NOTE =
    N_("Word keeps these names inside the document itself, where Quietfile can't remove them. Save the "
       "file as .docx and clean that copy to remove them.");

namespace ole {

enum class Mode { reveal, everything, location };
enum class DocKind { word, excel, powerpoint, other };

struct Plan {
    DocKind kind = DocKind::other;
    bool encrypted = false;
    std::vector<Field> fields;
    std::vector<Patch> patches;  // in file order, never overlapping
};

// Reads the compound file and, in everything mode, plans the changes of its clean copy; throws
// CfbError when the container does not hold.
Plan analyse(const ReadAt& read, std::uint64_t size, Mode mode);
// Applies a plan to a copy held in memory.
void apply(const Plan& plan, std::span<std::uint8_t> copy);

// The names a Word document's tables hold (saved-by list, change and comment authors, and the
// properties Word keeps a copy of), from its document stream's header and its table stream.
std::vector<Field> word_table_fields(ByteSpan fib, ByteSpan table_0, ByteSpan table_1, bool& encrypted);

// A compound file built from streams named by their paths ("ObjectPool/_1/\x05Summary..."), for
// the self-check and the tests.
struct StreamSpec {
    std::string path;
    Bytes data;
};
Bytes write_compound(const std::vector<StreamSpec>& streams);
// Property-set stream bytes holding the given summary or document-summary strings (by property
// id), with dates where asked; the user-defined section gets one string when `custom` is given.
Bytes summary_stream(const std::vector<std::pair<std::uint32_t, std::string>>& strings,
                     std::uint64_t created_filetime = 0);
Bytes doc_summary_stream(const std::vector<std::pair<std::uint32_t, std::string>>& strings,
                         std::string_view custom_name = {}, std::string_view custom_value = {});

}  // namespace ole

std::vector<Field> _inspect_ole(const fs::path& path);
void _scrub_ole(const fs::path& path, OutputFile& out, const ScrubOptions& opts);
std::vector<Field> _inspect_ole_bytes(ByteSpan data);
Bytes _scrub_ole_bytes(ByteSpan data, const ScrubOptions& opts);
void _check_ole(const fs::path& dir);

}  // namespace quietfile::engine
