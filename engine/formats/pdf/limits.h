// Bounds of the PDF reader and cleaner, gathered in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quietfile::engine {

// Largest PDF that is opened. A document without a usable cross-reference table is rebuilt by
// scanning every byte, and the clean copy is made in memory, so both time and memory grow with
// the file: a 5 GiB file of zeros took over a minute to be found unreadable. 1 GiB, as for
// photos, is far above the documents people share.
inline constexpr std::uint64_t MAX_PDF_FILE_BYTES = 1ull << 30;
// Most memory set aside for a clean copy before qpdf has written any of it, so a size hint from
// a large file does not reserve more than a copy can need.
inline constexpr std::uint64_t MAX_PDF_COPY_RESERVE = std::uint64_t(1) << 31;

// Objects looked at in one document; the walk takes them from qpdf's table, so this bounds its time.
inline constexpr std::size_t MAX_PDF_OBJECTS = std::size_t(1) << 22;
// Annotations looked at over all pages, so a page tree that repeats a huge array ends.
inline constexpr std::size_t MAX_PDF_ANNOTS = std::size_t(1) << 20;
// Nesting of direct dictionaries and arrays that is followed, so deep nesting cannot exhaust the stack.
inline constexpr std::size_t MAX_PDF_DIRECT_DEPTH = 16;
// Direct sub-objects visited in one walk, the work budget that keeps a wide object from taking forever.
inline constexpr std::size_t MAX_PDF_DIRECT_VISITS = std::size_t(1) << 24;
// Depth and nodes of the embedded files' name tree that are walked, so a looping or deep tree ends.
inline constexpr std::size_t MAX_PDF_NAME_TREE_DEPTH = 32;
inline constexpr std::size_t MAX_PDF_NAME_TREE_NODES = 1 << 16;
// Largest XMP metadata stream that is decoded; real packets are a few kilobytes.
inline constexpr std::size_t MAX_PDF_XMP_STREAM_BYTES = std::size_t(16) << 20;
// Largest embedded JPEG picture that is read for its metadata segments.
inline constexpr std::size_t MAX_PDF_JPEG_STREAM_BYTES = std::size_t(256) << 20;
// Attached files read and cleaned in memory: those larger, or more of them, stay as they are.
inline constexpr std::size_t MAX_PDF_ATTACHMENT_BYTES = std::size_t(64) << 20;
inline constexpr std::size_t MAX_PDF_ATTACHMENTS = 256;
// Distinct authors, applications or file names shown, so a document of many cannot flood the list.
inline constexpr std::size_t MAX_PDF_NAMES_SHOWN = 64;
// Largest text of one object that the hints read from the file, so a lying offset reads little.
inline constexpr std::size_t MAX_PDF_OBJECT_TEXT_BYTES = 1 << 20;

// Values shown of one XMP property, and history events shown, so a long history stays readable.
inline constexpr std::size_t MAX_PDF_XMP_VALUES = 64;
inline constexpr std::size_t MAX_PDF_XMP_HISTORY = 64;
// What is shown of one XMP value; longer values are cut.
inline constexpr std::size_t MAX_PDF_XMP_VALUE_CHARS = 2048;

}  // namespace quietfile::engine
