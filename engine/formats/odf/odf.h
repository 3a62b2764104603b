// OpenDocument packages (.odt .ods .odp .odg and their templates) and EPUB books: the format
// rows, their readers and cleaners, and the fixtures the self-check and the tests build.
//
// Both are ZIP packages led by a stored "mimetype" member; they are read and written through
// the Office package code (libzip), and their markup is edited tag by tag with its scanners.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/findings.h"
#include "engine/core/scrub.h"
#include "engine/format.h"

namespace quietfile::engine {

inline constexpr std::string_view ODF_EXTS[] = {".odt", ".ods", ".odp", ".odg",
                                                ".ott", ".ots", ".otp", ".otg"};
inline constexpr std::string_view EPUB_EXTS[] = {".epub"};

extern const Format ODF_FORMAT;
extern const Format EPUB_FORMAT;

std::vector<Field> _inspect_odf(const fs::path& path);
void _scrub_odf(const fs::path& path, OutputFile& out, const ScrubOptions& opts);
std::vector<Field> _inspect_epub(const fs::path& path);
void _scrub_epub(const fs::path& path, OutputFile& out, const ScrubOptions& opts);
// The same readings on packages held in memory (the fuzz targets feed them arbitrary bytes).
std::vector<Field> inspect_odf_bytes(ByteSpan data);
std::vector<Field> inspect_epub_bytes(ByteSpan data);

namespace odf {

// The media type a package's first member declares, when that member is a stored "mimetype"
// whose whole content lies within `head`; empty otherwise.
std::string_view leading_mimetype(ByteSpan head);
bool is_opendocument_type(std::string_view mimetype);
inline constexpr std::string_view EPUB_MIMETYPE = "application/epub+zip";

// A text document holding every item the cleaner removes: properties naming `author`, printer
// settings, a thumbnail, a tracked change, an annotation, a linked file in the author's home
// folder and the editor's configuration folder.
fs::path make_min_odt(const fs::path& path, std::string_view author = "Ann Lee");
// A book with an author, a publisher, dates, a generator and a UUID identifier that the package
// names as its own.
fs::path make_min_epub(const fs::path& path, std::string_view author = "Ann Lee");

void check_odt(const fs::path& dir);
void check_epub(const fs::path& dir);

}  // namespace odf

}  // namespace quietfile::engine
