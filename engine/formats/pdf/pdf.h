// PDF documents: the format row, the document-information reader, the reveal and removal of
// the parts beyond it, the clean-copy handler with its raw byte pass, and the one-page fixture
// the self-check builds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/findings.h"
#include "engine/core/rows.h"
#include "engine/format.h"
#include "engine/io/bytes.h"
#include "i18n/mark.h"

class QPDF;

namespace quietfile::engine {

namespace fs = std::filesystem;

inline constexpr std::string_view PDF_EXTS[] = {".pdf"};

extern const Format PDF_FORMAT;

// The format's reader and cleaner, through the PDF code's table (pdf_calls.cpp).
std::vector<Field> _inspect_pdf(const fs::path& path);
void _scrub_pdf(const fs::path& path, OutputFile& out, const ScrubOptions& opts);
// The self-check step: a document's producer does not survive cleaning. Does nothing when the
// PDF library is not part of the build.
void _check_pdf(const fs::path& dir);

// The revealed entries of the document information dictionary, in the order shown, keyed by the
// entry's name without its "/".
inline constexpr LabelRow<> PDF_MAP[] = {
    {"Author", GROUP_IDENTITY, N_("Author")},
    {"Creator", GROUP_IDENTITY, N_("Creator")},
    {"Producer", GROUP_DEVICE, N_("Producer (software)")},
    {"Title", GROUP_OTHER, N_("Title")},
    {"Subject", GROUP_OTHER, N_("Subject")},
    {"Keywords", GROUP_OTHER, N_("Keywords")},
    {"CreationDate", GROUP_TIMESTAMPS, N_("Created")},
    {"ModDate", GROUP_TIMESTAMPS, N_("Modified")},
};

// Names whose literal-string values the raw pass blanks wherever they stand.
inline constexpr std::string_view PDF_STR_KEYS[] = {"Producer", "CreationDate", "ModDate"};
// XMP elements whose content the raw pass blanks (prefixes matched as written).
inline constexpr std::string_view PDF_XMP_TAGS[] = {"pdf:Producer", "xmp:CreateDate", "xmp:ModifyDate",
                                                    "xmp:MetadataDate", "xmp:CreatorTool"};

// The PDF code is part of every build; on Linux it is a module the engine opens on the first PDF
// (pdf_module.h), and a missing module makes each PDF fail with a message saying so.
constexpr bool pdf_available() { return true; }

// The calls from here to pdf_part_findings and pdf_clean_parts belong to the qpdf-backed PDF
// code, which on Linux only the PDF module and the programs that link that code (tests, fuzz
// targets) hold; the engine itself reaches it through pdf_module.h.

// Opens a PDF with the empty password; throws Unreadable with the user-facing message when the
// file is no PDF qpdf can open (damaged files it can repair open normally) or needs a password.
std::unique_ptr<QPDF> _pdf_reader(const fs::path& path);

// The findings of a PDF held in memory, as `_inspect_pdf` gives them for a file.
std::vector<Field> inspect_pdf_bytes(ByteSpan data);

// Serialises the open document without its document information, without the catalog's XMP
// stream, unencrypted, with a new /ID and only the current revision: the bytes qpdf writes,
// before the raw pass. `size_hint` (the source's size) sizes the buffer. Throws ScrubError.
Bytes pdf_serialise_clean(QPDF& pdf, std::uint64_t size_hint = 0);

// The raw pass: blanks producer and date literals and five XMP elements in the file at `out`
// without changing its length. The file is replaced in one rename, so a failure (thrown)
// leaves it exactly as it was.
void _pdf_minimize(const fs::path& out);

// The pass on bytes in memory; returns whether any byte changed. Never changes the length.
bool pdf_minimize_bytes(Bytes& data);

// Every literal string value of "/"+key becomes spaces between its kept parentheses.
Bytes _blank_pdf_literal(ByteSpan data, std::string_view key);
// The content of every <tag ...>...</tag> element becomes spaces; the tags stay.
Bytes _blank_pdf_xmp(ByteSpan data, std::string_view tag);

// What a look at the text of a PDF's objects rules out, so the reveal can skip parsing every
// object of a document that has nothing beyond its catalog's packet. Names are matched as
// written; a file with object streams (whose dictionaries are compressed) rules nothing out.
struct PdfPartHints {
    bool hidden = false;  // object streams, or the objects could not be read
    bool parts = false;   // an annotation author, application data, a JPEG or an embedded file may be there
    std::size_t metadata_refs = 0;  // uses of /Metadata other than "/Type /Metadata"

    // Scans the text of one object.
    void feed(ByteSpan object_text);
};
// The hints of the open document, whose bytes are the file at `path` or `data`.
PdfPartHints pdf_part_hints(QPDF& pdf, const fs::path& path);
PdfPartHints pdf_part_hints(QPDF& pdf, ByteSpan data);

// The findings of the parts beyond the document information: annotation authors, XMP packets
// of every metadata stream, application data (/PieceInfo), metadata segments of the JPEG
// pictures and the names of embedded files. Never throws; a damaged part is skipped.
std::vector<Field> pdf_part_findings(QPDF& pdf, const PdfPartHints& hints = {.hidden = true});
// The findings of an attached file come from the PDF code with the file's name before the value,
// each between two ATTACHMENT_MARK characters, for the engine to word them in the user's
// language (`word_attachment_findings`); an "Embedded file" whose value is only the marked
// name is one that stays as it is.
inline constexpr char ATTACHMENT_MARK = '\x1f';
void word_attachment_findings(std::vector<Field>& fields);
// Removes those parts from the open document before it is serialised: annotation authors,
// every /Metadata and /PieceInfo entry, and the APP1, APP13 and COM segments of JPEG pictures.
// With `opts.remove_comments` the markup annotations (except file attachments) leave the pages
// with their popups. Embedded files stay, those of a type the table cleans as clean copies. Never throws; a
// damaged part is left as it is.
void pdf_clean_parts(QPDF& pdf, const ScrubOptions& opts);

// Whether the parts hold a location (GPS or place names in a metadata stream or a JPEG picture).
bool pdf_has_location(QPDF& pdf, const PdfPartHints& hints);
// Location-only cleaning: takes the location properties out of every metadata stream and the
// location out of every JPEG picture, and changes nothing else. True when something changed.
bool pdf_clean_location(QPDF& pdf, const ScrubOptions& opts);

// The findings of an XMP packet: creator, tool, producer, document and instance ids, editing
// history, dates, title, description and keywords, read by the engine's XMP reader.
void pdf_xmp_findings(std::string_view packet, std::vector<Field>& out);
// The findings of a JPEG's EXIF, XMP, IPTC and comment segments.
void pdf_jpeg_findings(ByteSpan jpeg, std::vector<Field>& out);
// The JPEG without its APP1, APP13 and COM segments (every other byte kept, the entropy-coded
// data untouched), or nothing when there is none to drop or the header does not walk cleanly
// to its first scan.
std::optional<Bytes> pdf_jpeg_without_metadata(ByteSpan jpeg);

// The self-check's fixture: one blank 200 by 200 point page and an information dictionary
// with /Author, /Producer "Quietfile test writer", and /Title and /Creator when non-empty.
fs::path _make_min_pdf(const fs::path& path, const std::string& author = "Author",
                       const std::string& title = "", const std::string& creator = "");

}  // namespace quietfile::engine
